// The C declarations must match the binary interface every host expects.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "ofxImageEffect.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"

// These checks are evaluated by the compiler, so a mismatch stops the build before a test can run.
static_assert(sizeof(OfxStatus) == 4);
static_assert(sizeof(OfxTime) == 8);
// Handles are pointers, so these sizes hold only on a 64-bit target.
static_assert(sizeof(OfxPropertySetHandle) == 8 && sizeof(OfxImageEffectHandle) == 8 &&
              sizeof(OfxImageClipHandle) == 8 && sizeof(OfxImageMemoryHandle) == 8 &&
              sizeof(OfxParamHandle) == 8 && sizeof(OfxParamSetHandle) == 8 && sizeof(OfxMutexHandle) == 8 &&
              sizeof(OfxInteractHandle) == 8);
// Integer variants use four-byte members and double variants eight-byte ones, hence half the size
// in each pair.
static_assert(sizeof(OfxPointI) == 8 && sizeof(OfxPointD) == 16);
static_assert(sizeof(OfxRangeI) == 8 && sizeof(OfxRangeD) == 16);
static_assert(sizeof(OfxRectI) == 16 && sizeof(OfxRectD) == 32);
// The size alone would not notice swapped members, so the order x1, y1, x2, y2 is pinned as well.
static_assert(offsetof(OfxRectI, x1) == 0 && offsetof(OfxRectI, y1) == 4 && offsetof(OfxRectI, x2) == 8 &&
              offsetof(OfxRectI, y2) == 12);
// Pinning length at 8 keeps it in the second half of the record, which the total of 16 could not
// show.
static_assert(sizeof(OfxBytes) == 16 && offsetof(OfxBytes, length) == 8);

// Two eight-byte members, with the host's property handle ahead of the function that fetches
// suites.
static_assert(sizeof(OfxHost) == 16);
static_assert(offsetof(OfxHost, host) == 0 && offsetof(OfxHost, fetchSuite) == 8);

// The total adds up as 8 + 4 + 4 of padding + 8 + 4 + 4 + 8 + 8 = 48.
static_assert(sizeof(OfxPlugin) == 48);
static_assert(offsetof(OfxPlugin, pluginApi) == 0);
static_assert(offsetof(OfxPlugin, apiVersion) == 8);
// apiVersion ends at byte 12, but a pointer needs eight-byte alignment, so four bytes of padding
// come before this member.
static_assert(offsetof(OfxPlugin, pluginIdentifier) == 16);
static_assert(offsetof(OfxPlugin, pluginVersionMajor) == 24);
static_assert(offsetof(OfxPlugin, pluginVersionMinor) == 28);
// The two version numbers share bytes 24 to 31, so this pointer follows them without padding.
static_assert(offsetof(OfxPlugin, setHost) == 32);
static_assert(offsetof(OfxPlugin, mainEntry) == 40);

// A suite is a table of function pointers, so offsets are written as slot * 8. Here 144 / 8 gives
// 18 slots, and propGetDimension in slot 17 is the last. Inserting or reordering an entry would
// make a plug-in built earlier call the wrong function.
static_assert(sizeof(OfxPropertySuiteV1) == 144);
// The property calls come in groups of four, so checking the start of a group catches a shift in
// the groups before it.
static_assert(offsetof(OfxPropertySuiteV1, propSetPointerN) == 4 * 8);
static_assert(offsetof(OfxPropertySuiteV1, propGetPointer) == 8 * 8);
static_assert(offsetof(OfxPropertySuiteV1, propGetPointerN) == 12 * 8);
static_assert(offsetof(OfxPropertySuiteV1, propReset) == 16 * 8);
static_assert(offsetof(OfxPropertySuiteV1, propGetDimension) == 17 * 8);
// 104 / 8 gives 13 slots, which makes imageMemoryUnlock in slot 12 the final one.
static_assert(sizeof(OfxImageEffectSuiteV1) == 104);
static_assert(offsetof(OfxImageEffectSuiteV1, clipGetImage) == 5 * 8);
static_assert(offsetof(OfxImageEffectSuiteV1, abort) == 8 * 8);
static_assert(offsetof(OfxImageEffectSuiteV1, imageMemoryUnlock) == 12 * 8);
// 18 slots again, ending with paramEditEnd in slot 17.
static_assert(sizeof(OfxParameterSuiteV1) == 144);
static_assert(offsetof(OfxParameterSuiteV1, paramGetValue) == 4 * 8);
static_assert(offsetof(OfxParameterSuiteV1, paramSetValue) == 8 * 8);
static_assert(offsetof(OfxParameterSuiteV1, paramGetNumKeys) == 10 * 8);
static_assert(offsetof(OfxParameterSuiteV1, paramCopy) == 15 * 8);
static_assert(offsetof(OfxParameterSuiteV1, paramEditEnd) == 17 * 8);
static_assert(sizeof(OfxMemorySuiteV1) == 16);
// Nine slots, with mutexTryLock in slot 8 closing the table.
static_assert(sizeof(OfxMultiThreadSuiteV1) == 72);
static_assert(offsetof(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread) == 3 * 8);
static_assert(offsetof(OfxMultiThreadSuiteV1, mutexTryLock) == 8 * 8);
// The second version grows from one slot to three but keeps message in slot 0.
static_assert(sizeof(OfxMessageSuiteV1) == 8 && sizeof(OfxMessageSuiteV2) == 24);
static_assert(offsetof(OfxMessageSuiteV2, message) == 0);
static_assert(sizeof(OfxInteractSuiteV1) == 24 && sizeof(OfxProgressSuiteV1) == 24 &&
              sizeof(OfxProgressSuiteV2) == 24 && sizeof(OfxTimeLineSuiteV1) == 24);

// Status codes cross the binary boundary as plain integers, so renumbering one would change its
// meaning for modules already built. The values run without a gap from 0 to 15 and resume at 1000.
static_assert(kOfxStatOK == 0 && kOfxStatFailed == 1 && kOfxStatErrFatal == 2 && kOfxStatErrUnknown == 3 &&
              kOfxStatErrMissingHostFeature == 4 && kOfxStatErrUnsupported == 5 && kOfxStatErrExists == 6 &&
              kOfxStatErrFormat == 7 && kOfxStatErrMemory == 8 && kOfxStatErrBadHandle == 9 &&
              kOfxStatErrBadIndex == 10 && kOfxStatErrValue == 11 && kOfxStatReplyYes == 12 &&
              kOfxStatReplyNo == 13 && kOfxStatReplyDefault == 14 && kOfxStatUnlicensed == 15 &&
              kOfxStatErrImageFormat == 1000 && kOfxStatGPUOutOfMemory == 1001 && kOfxStatGPURenderFailed == 1002);
static_assert(kOfxImageEffectPluginApiVersion == 1);

using sv = std::string_view;
// Strings that differ from their macro names.
static_assert(sv(kOfxImageEffectPropSupportsMultipleClipDepths) == "OfxImageEffectPropMultipleClipDepths");
// string_view compares characters at compile time, whereas == on the raw literals would compare
// addresses.
static_assert(sv(kOfxImageEffectPropProjectPixelAspectRatio) == "OfxImageEffectPropPixelAspectRatio");
static_assert(sv(kOfxImagePreMultiplied) == "OfxImageAlphaPremultiplied");
static_assert(sv(kOfxImageUnPreMultiplied) == "OfxImageAlphaUnPremultiplied");
// The field texts drop the word Image that their macros carry.
static_assert(sv(kOfxImageFieldNone) == "OfxFieldNone" && sv(kOfxImageFieldLower) == "OfxFieldLower" &&
              sv(kOfxImageFieldUpper) == "OfxFieldUpper" && sv(kOfxImageFieldBoth) == "OfxFieldBoth" &&
              sv(kOfxImageFieldSingle) == "OfxFieldSingle" && sv(kOfxImageFieldDoubled) == "OfxFieldDoubled");
// The leading k belongs to the text itself here, as it does in the three origin values below.
static_assert(sv(kOfxParamPropUseHostOverlayHandle) == "kOfxParamPropUseHostOverlayHandle");
static_assert(sv(kOfxHostNativeOriginBottomLeft) == "kOfxImageEffectHostPropNativeOriginBottomLeft" &&
              sv(kOfxHostNativeOriginTopLeft) == "kOfxImageEffectHostPropNativeOriginTopLeft" &&
              sv(kOfxHostNativeOriginCenter) == "kOfxImageEffectHostPropNativeOriginCenter");
// From here on the texts mostly equal the macro name without its k; they are pinned because host
// and plug-in match them character by character.
static_assert(sv(kOfxTypeImageEffectInstance) == "OfxTypeImageEffectInstance");
static_assert(sv(kOfxImageEffectPluginPropFieldRenderTwiceAlways) == "OfxImageEffectPluginPropFieldRenderTwiceAlways");
// The text ends in upper-case API although the macro ends in Api.
static_assert(sv(kOfxImageEffectPluginApi) == "OfxImageEffectPluginAPI");
static_assert(sv(kOfxImageEffectActionGetOutputColourspace) == "OfxImageEffectActionGetOutputColourspace");
static_assert(sv(kOfxImageClipPropPreferredColourspaces) == "OfxImageClipPropPreferredColourspaces");
static_assert(sv(kOfxImageEffectPropNoSpatialAwareness) == "OfxImageEffectPropNoSpatialAwareness");
// The spelling is part of the interface, so correcting it would break lookups by this name.
static_assert(sv(kOfxParamPropPersistant) == "OfxParamPropPersistant");

TEST(OfxApi, EntryPointTypesFitThePluginRecord) {
  // A record filled through the declared function types must hand them back unchanged.
  OfxPluginEntryPoint* entry = [](const char*, const void*, OfxPropertySetHandle, OfxPropertySetHandle) -> OfxStatus {
    // A lambda without captures converts to a plain function pointer, which is what the record
    // stores.
    return kOfxStatReplyDefault;
  };
  // Members are filled in declaration order, so 7 and 4 become the major and minor version,
  // setHost is null and entry lands in mainEntry.
  OfxPlugin plugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, "a.b", 7, 4, nullptr, entry};
  EXPECT_EQ(plugin.mainEntry("x", nullptr, nullptr, nullptr), kOfxStatReplyDefault);
  EXPECT_EQ(kOfxFlagInfiniteMin, INT_MIN);
  EXPECT_EQ(kOfxFlagInfiniteMax, INT_MAX);
}
