/*
 * Defines the C types, entry points and string constants through which a host and a plug-in
 * library talk. The host asks the library for its plug-in count and fetches an OfxPlugin for each
 * index, then hands over its OfxHost through setHost. After that, work arrives through mainEntry
 * as a named action with a handle and two property sets, and an OfxStatus goes back. The plug-in
 * reaches the host's services the other way, through fetchSuite. Both sides are compiled
 * separately, so struct layouts, signatures and string values must agree exactly.
 */
#ifndef _ofxCore_h_
#define _ofxCore_h_

/* OFX core: the binary interface between a host and the plug-ins of a shared object. */

#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
/* Keeps the entry points visible to the host's symbol lookup even when the library is built with
   hidden visibility. */
#define OfxExport __attribute__((visibility("default")))
#else
#define OfxExport
#endif

typedef int OfxStatus;
typedef double OfxTime;

/* The struct is only declared, so code can pass the handle around but not look inside it. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;

/* Fetches a suite by name and version; NULL when the host lacks it. */
typedef struct OfxHost {
  OfxPropertySetHandle host;
  /* The result is untyped: the caller must cast it to the suite struct that belongs to the name
     and version asked for, and check for NULL first. */
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* A function type, not a pointer type, which is why its users write OfxPluginEntryPoint*. What the
   handle refers to depends on the action. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

/* Read directly by the host, so the order and types of the fields are part of the binary
   interface. */
typedef struct OfxPlugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  void (*setHost)(OfxHost* host);
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

typedef struct OfxPointI { int x, y; } OfxPointI;
typedef struct OfxPointD { double x, y; } OfxPointD;
typedef struct OfxRangeI { int min, max; } OfxRangeI;
typedef struct OfxRangeD { double min, max; } OfxRangeD;
typedef struct OfxRectI { int x1, y1, x2, y2; } OfxRectI;
typedef struct OfxRectD { double x1, y1, x2, y2; } OfxRectD;
/* The length is explicit, so the data may contain zero bytes and needs no terminator. */
typedef struct OfxBytes {
  const unsigned char* data;
  size_t length;
} OfxBytes;

/* These are the limits of int, so test for them before doing arithmetic: INT_MAX - INT_MIN already
   overflows. */
#define kOfxFlagInfiniteMax INT_MAX
#define kOfxFlagInfiniteMin INT_MIN

/* Entry points of a plug-in library. */
OfxExport int OfxGetNumberOfPlugins(void);
/* nth counts from 0 and stays below OfxGetNumberOfPlugins(). */
OfxExport OfxPlugin* OfxGetPlugin(int nth);
OfxExport OfxStatus OfxSetHost(const OfxHost* host);

/* Function types for casting the symbols that a host looks up by name. */
typedef int(OfxGetNumberOfPluginsFunc)(void);
typedef OfxPlugin*(OfxGetPluginFunc)(int nth);
typedef OfxStatus(OfxSetHostFunc)(const OfxHost* host);

/* Actions */
#define kOfxActionLoad "OfxActionLoad"
/* Actions are compared by content, as with strcmp; host and plug-in hold separate copies of each
   literal, so their addresses differ. */
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"

/* Generic properties */
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropIcon "OfxPropIcon"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"

/* Change reasons */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
/* Lets a change handler tell its own edits from the user's and so avoid reacting to itself. */
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* Types */
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"

/* Status codes */
#define kOfxStatOK 0
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
/* The replies are non-zero without being errors, so a plain test against kOfxStatOK would take 12,
   13 and 14 for failures. */
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
#define kOfxStatReplyDefault ((int)14)
#define kOfxStatUnlicensed ((int)15)

#ifdef __cplusplus
}
#endif

#endif
