/*
 * Turns the C interface of OpenFX into C++ types: enumerations replace its strings, exceptions its
 * failure codes, and PropertySet wraps a host handle. Code holding a PropertySet asks for a
 * property by name, and throwOnFailure lets the caller choose whether a failed call raises. The
 * exceptions sort failures by cause, and Suite also keeps the original status. The suite pointers
 * in Private are shared by the whole library and have to be set before anything calls through
 * them. Since the host calls in through C functions, exceptions must be caught before control
 * returns to it.
 */
#ifndef _ofxsCore_h_
#define _ofxsCore_h_

// Core of the OFX C++ support layer: enumerations, exceptions, property sets and the
// suite pointers fetched at load.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProgress.h"
#include "ofxProperty.h"
#include "ofxTimeLine.h"
#include "ofxsLog.h"

namespace OFX {

// Zero means no context, so a zero-initialised variable does not pass for a generator.
enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer,
};

// Enumerators are labels and not sizes: eBitDepthUShort is 2 and happens to equal its byte count,
// but eBitDepthFloat is 4 only by position and eBitDepthHalf is 3 for a two-byte sample.
enum BitDepthEnum {
  eBitDepthNone = 0,
  eBitDepthUByte,
  eBitDepthUShort,
  eBitDepthHalf,
  eBitDepthFloat,
  eBitDepthCustom,
};

// Not a channel count either: ePixelComponentRGBA is 1 and ePixelComponentAlpha is 3.
enum PixelComponentEnum {
  ePixelComponentNone = 0,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom,
};

enum PreMultiplicationEnum {
  eImageOpaque = 0,
  eImagePreMultiplied,
  eImageUnPreMultiplied,
};

// The order differs from that of the kOfxImageField macros, with eFieldBoth coming second, so
// convert through the map functions and not by position.
enum FieldEnum {
  eFieldNone = 0,
  eFieldBoth,
  eFieldLower,
  eFieldUpper,
  eFieldSingle,
  eFieldDoubled,
};

// Has no "none" value, so a zero-initialised variable means eFieldExtractBoth.
enum FieldExtractionEnum {
  eFieldExtractBoth,
  eFieldExtractSingle,
  eFieldExtractDoubled,
};

// Runs from the strictest limit on concurrent renders to the loosest: one at a time over all
// instances, one per instance, then no limit.
enum RenderSafetyEnum {
  eRenderUnsafe,
  eRenderInstanceSafe,
  eRenderFullySafe,
};

enum InstanceChangeReason {
  eChangeUserEdit = 0,
  eChangePluginEdit = 1,
  eChangeTime = 2,
};

enum NativeOriginEnum {
  eNativeOriginBottomLeft,
  eNativeOriginTopLeft,
  eNativeOriginCenter,
};

// eDummyParam takes zero, which keeps a zero-initialised type apart from the real ones. The bytes
// and parametric type strings have no enumerator here.
enum ParamTypeEnum {
  eDummyParam,
  eStringParam,
  eIntParam,
  eInt2DParam,
  eInt3DParam,
  eDoubleParam,
  eDouble2DParam,
  eDouble3DParam,
  eRGBParam,
  eRGBAParam,
  eBooleanParam,
  eChoiceParam,
  eStrChoiceParam,
  eCustomParam,
  eGroupParam,
  ePageParam,
  ePushButtonParam,
};

// Texts of the standard enumerations, and back.
const char* mapContextEnumToString(ContextEnum s);
ContextEnum mapContextStringToEnum(const std::string& s);
const char* mapBitDepthEnumToString(BitDepthEnum e);
BitDepthEnum mapBitDepthStringToEnum(const std::string& s);
const char* mapPixelComponentEnumToString(PixelComponentEnum e);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& s);
const char* mapPreMultiplicationEnumToString(PreMultiplicationEnum e);
PreMultiplicationEnum mapPreMultiplicationStringToEnum(const std::string& s);
const char* mapFieldEnumToString(FieldEnum e);
FieldEnum mapFieldStringToEnum(const std::string& s);
const char* mapParamTypeEnumToString(ParamTypeEnum t);
ParamTypeEnum mapParamTypeStringToEnum(const std::string& s);
// Converts one way only: the host tells the plug-in why something changed, and no function for the
// reverse is declared with it.
InstanceChangeReason mapInstanceChangedReasonStringToEnum(const std::string& s);

// The printed name of a status ("kOfxStatErrUnsupported"); "UNKNOWN STATUS CODE" for others.
const char* mapStatusToString(OfxStatus stat);

namespace Exception {

// A suite call failed with this status.
class Suite : public std::exception {
 protected:
  // Keeps the numeric code beside the text, so a handler can give the host the same status that
  // caused the failure.
  OfxStatus _status;
  std::string _what;

 public:
  // Being explicit, it stops a bare status, which is an int, from turning silently into an
  // exception object.
  explicit Suite(OfxStatus s, const std::string& msg = "");
  OfxStatus status() const { return _status; }
  // Lets a handler at the C boundary write "return ex;" in a function returning OfxStatus.
  operator OfxStatus() const { return _status; }
  const char* what() const noexcept override { return _what.c_str(); }
};

// The host lacks something the plug-in needs.
class HostInadequate : public std::exception {
 protected:
  std::string _what;

 public:
  // A null pointer becomes an empty text, because building a std::string from null is undefined.
  // The text is copied, so what() stays valid for as long as the exception lives, even if the
  // caller's buffer is gone.
  explicit HostInadequate(const char* s = "") : _what(s ? s : "") {}
  explicit HostInadequate(const std::string& s) : _what(s) {}
  const char* what() const noexcept override { return _what.c_str(); }
};

// A property the host does not know.
class PropertyUnknownToHost : public std::exception {
 protected:
  std::string _what;

 public:
  explicit PropertyUnknownToHost(const char* s = "") : _what(s ? s : "") {}
  const char* what() const noexcept override { return _what.c_str(); }
};

// The host refused a property value.
class PropertyValueIllegalToHost : public std::exception {
 protected:
  std::string _what;

 public:
  explicit PropertyValueIllegalToHost(const char* s = "") : _what(s ? s : "") {}
  const char* what() const noexcept override { return _what.c_str(); }
};

// A parameter was fetched as a type it does not have.
class TypeRequest : public std::exception {
 protected:
  std::string _what;

 public:
  explicit TypeRequest(const char* s = "") : _what(s ? s : "") {}
  const char* what() const noexcept override { return _what.c_str(); }
};

}  // namespace Exception

// Success statuses (OK, ReplyYes, ReplyNo, ReplyDefault) return; ErrMemory raises std::bad_alloc;
// anything else raises Exception::Suite.
void throwSuiteStatusException(OfxStatus stat);
// As above, but ErrUnknown raises PropertyUnknownToHost and ErrValue PropertyValueIllegalToHost.
void throwPropertyException(OfxStatus stat, const std::string& propName);
void throwHostMissingSuiteException(const std::string& name);

// A property set of the host, read and written through the property suite.
class PropertySet {
 protected:
  // Copying a PropertySet copies just this pointer, so both objects then refer to the same host
  // set and a write through one is seen through the other.
  OfxPropertySetHandle _propHandle;

 public:
  // The default leaves the handle null, for classes that learn it later; give it a value with
  // propSetHandle before reading or writing properties.
  explicit PropertySet(OfxPropertySetHandle h = nullptr) : _propHandle(h) {}
  // Virtual, so a derived object can be deleted through a PropertySet pointer.
  virtual ~PropertySet();

  // Replaces the pointer and does nothing to the set it referred to before.
  void propSetHandle(OfxPropertySetHandle h) { _propHandle = h; }
  // Shares its name with the setter above; calling it with no argument selects this getter.
  OfxPropertySetHandle propSetHandle(void) const { return _propHandle; }

  // Gives the number of values a property holds, so valid indices run from 0 to one less than the
  // result.
  int propGetDimension(const char* property, bool throwOnFailure = true) const;
  void propReset(const char* property);

  void propSetPointer(const char* property, void* value, int idx, bool throwOnFailure = true);
  void propSetString(const char* property, const std::string& value, int idx, bool throwOnFailure = true);
  void propSetDouble(const char* property, double value, int idx, bool throwOnFailure = true);
  void propSetInt(const char* property, int value, int idx, bool throwOnFailure = true);
  // Forwards to index 0. The third argument's type decides between the overloads: a bool such as
  // false selects this one and is the throw flag, while an int such as 0 selects the one above and
  // is an index.
  void propSetPointer(const char* property, void* value, bool throwOnFailure = true) {
    propSetPointer(property, value, 0, throwOnFailure);
  }
  void propSetString(const char* property, const std::string& value, bool throwOnFailure = true) {
    propSetString(property, value, 0, throwOnFailure);
  }
  void propSetDouble(const char* property, double value, bool throwOnFailure = true) {
    propSetDouble(property, value, 0, throwOnFailure);
  }
  void propSetInt(const char* property, int value, bool throwOnFailure = true) {
    propSetInt(property, value, 0, throwOnFailure);
  }
  void propSetStringN(const char* property, const std::vector<std::string>& values, bool throwOnFailure = true);
  // The array must hold at least count elements, as a bare pointer carries no length.
  void propSetDoubleN(const char* property, const double* values, int count, bool throwOnFailure = true);
  void propSetIntN(const char* property, const int* values, int count, bool throwOnFailure = true);

  // Returns an untyped pointer, so the caller must cast it to the type that the property is known
  // to hold.
  void* propGetPointer(const char* property, int idx, bool throwOnFailure = true) const;
  std::string propGetString(const char* property, int idx, bool throwOnFailure = true) const;
  double propGetDouble(const char* property, int idx, bool throwOnFailure = true) const;
  int propGetInt(const char* property, int idx, bool throwOnFailure = true) const;
  void* propGetPointer(const char* property, bool throwOnFailure = true) const {
    return propGetPointer(property, 0, throwOnFailure);
  }
  std::string propGetString(const char* property, bool throwOnFailure = true) const {
    return propGetString(property, 0, throwOnFailure);
  }
  double propGetDouble(const char* property, bool throwOnFailure = true) const {
    return propGetDouble(property, 0, throwOnFailure);
  }
  // The same rule applies to reads: propGetInt(name, 1) reads index 1, but propGetInt(name, true)
  // reads index 0 and throws on failure.
  int propGetInt(const char* property, bool throwOnFailure = true) const {
    return propGetInt(property, 0, throwOnFailure);
  }
  // Every index of a string property; empty when the host lacks it and throwOnFailure is false.
  std::vector<std::string> propGetStringN(const char* property, bool throwOnFailure = true) const;
  // Writes into the caller's array, which must have room for count doubles.
  void propGetDoubleN(const char* property, double* values, int count, bool throwOnFailure = true) const;
  void propGetIntN(const char* property, int* values, int count, bool throwOnFailure = true) const;
};

// The host's reverse-domain prefix of its own properties and actions (default "com.corvelane.host").
const std::string& getHostPrefix();
// Set this before composing names from the prefix, since strings already built keep the old text.
void setHostPrefix(const std::string& prefix);

namespace Private {
// Declared extern so that all source files share one set of pointers, each defined in a single
// source file.
extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxMessageSuiteV1* gMessageSuite;
// Held beside the version 1 pointer because the versions are separate struct types; test the one
// you need before calling through it.
extern const OfxMessageSuiteV2* gMessageSuiteV2;
extern const OfxProgressSuiteV1* gProgressSuite;
extern const OfxTimeLineSuiteV1* gTimeLineSuite;
extern const OfxInteractSuiteV1* gInteractSuite;

// The result is untyped, and the cast must agree with both the name and the version:
// kOfxImageEffectSuite with version 1 goes to OfxImageEffectSuiteV1. A mismatch compiles and then
// calls through the wrong layout.
const void* fetchSuite(const char* suiteName, int suiteVersion, bool optional = false);
}  // namespace Private

}  // namespace OFX

#endif
