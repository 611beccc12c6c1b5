/*
 * Tests the support layer without a host: how status codes become exceptions, how enums map to
 * texts, the host prefix setting and the exported plug-in entry points. The getPluginIDs defined
 * here adds no factory, which is why the last test expects a count of zero.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "ofxsImageEffect.h"

// The factory hook the support layer calls; this program registers no plug-in.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace {

TEST(SupportStatus, SuccessStatusesDoNotThrowAndOthersCarryTheirName) {
  // The three reply codes are answers to an action, not errors, so they pass like kOfxStatOK.
  for (OfxStatus ok : {kOfxStatOK, kOfxStatReplyYes, kOfxStatReplyNo, kOfxStatReplyDefault})
    EXPECT_NO_THROW(OFX::throwSuiteStatusException(ok)) << ok;
  // Memory failure maps to the standard exception and so stays out of the table below, which
  // expects Exception::Suite.
  EXPECT_THROW(OFX::throwSuiteStatusException(kOfxStatErrMemory), std::bad_alloc);

  // The last two rows are valid codes that have no text of their own; what() gives the fallback
  // while status() still returns the exact number.
  const std::tuple<OfxStatus, const char*> cases[] = {
      {kOfxStatFailed, "kOfxStatFailed"},
      {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
      {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
      {kOfxStatErrValue, "kOfxStatErrValue"},
      {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
      {kOfxStatUnlicensed, "UNKNOWN STATUS CODE"},
      {kOfxStatGPUOutOfMemory, "UNKNOWN STATUS CODE"},
  };
  for (const auto& [status, text] : cases) {
    try {
      OFX::throwSuiteStatusException(status);
      // Reached only if nothing was thrown; it records the failure and lets the loop go on to the
      // remaining codes.
      ADD_FAILURE() << "no exception for " << status;
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), status);
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST(SupportStatus, PropertyFailuresMapToTheirOwnExceptions) {
  EXPECT_THROW(OFX::throwPropertyException(kOfxStatErrUnknown, "p"), OFX::Exception::PropertyUnknownToHost);
  EXPECT_THROW(OFX::throwPropertyException(kOfxStatErrValue, "p"), OFX::Exception::PropertyValueIllegalToHost);
  // A code without a property exception of its own falls back to the general Suite exception.
  EXPECT_THROW(OFX::throwPropertyException(kOfxStatErrBadIndex, "p"), OFX::Exception::Suite);
  EXPECT_NO_THROW(OFX::throwPropertyException(kOfxStatOK, "p"));
}

TEST(SupportEnums, TextsRoundTrip) {
  // If two enumerators shared one text, the way back could yield only one of them and the other
  // would fail here.
  for (auto d : {OFX::eBitDepthUByte, OFX::eBitDepthUShort, OFX::eBitDepthHalf, OFX::eBitDepthFloat})
    EXPECT_EQ(OFX::mapBitDepthStringToEnum(OFX::mapBitDepthEnumToString(d)), d);
  for (auto c : {OFX::ePixelComponentRGBA, OFX::ePixelComponentRGB, OFX::ePixelComponentAlpha})
    EXPECT_EQ(OFX::mapPixelComponentStringToEnum(OFX::mapPixelComponentEnumToString(c)), c);
  for (auto c : {OFX::eContextFilter, OFX::eContextGeneral, OFX::eContextGenerator})
    EXPECT_EQ(OFX::mapContextStringToEnum(OFX::mapContextEnumToString(c)), c);
  // The numbers the render path logs.
  EXPECT_EQ(int(OFX::eBitDepthFloat), 4);
  EXPECT_EQ(int(OFX::ePixelComponentRGBA), 1);
  // Change reasons are checked in one direction only, from the host's text to the enum.
  EXPECT_EQ(OFX::mapInstanceChangedReasonStringToEnum(kOfxChangePluginEdited), OFX::eChangePluginEdit);
  EXPECT_EQ(OFX::mapInstanceChangedReasonStringToEnum(kOfxChangeTime), OFX::eChangeTime);
  EXPECT_EQ(OFX::mapInstanceChangedReasonStringToEnum(kOfxChangeUserEdited), OFX::eChangeUserEdit);
}

TEST(SupportHostPrefix, DefaultsToTheCorvelanePrefixAndIsASetting) {
  EXPECT_EQ(OFX::getHostPrefix(), "com.corvelane.host");
  OFX::setHostPrefix("org.example.host");
  EXPECT_EQ(OFX::getHostPrefix(), "org.example.host");
  // The prefix outlives this test, so the default is put back; otherwise a repeated run in the
  // same process would fail at the first check.
  OFX::setHostPrefix("com.corvelane.host");
}

TEST(SupportEntryPoints, NoFactoryMeansNoPlugins) {
  EXPECT_EQ(OfxGetNumberOfPlugins(), 0);
  // With no plug-ins even index 0 is out of range, and it gives null just as a negative index
  // does.
  EXPECT_EQ(OfxGetPlugin(0), nullptr);
  EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

}  // namespace
