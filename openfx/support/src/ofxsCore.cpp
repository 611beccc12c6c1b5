/*
 * Turns the host's C property calls into C++ methods on PropertySet, its status codes into
 * exceptions, and its text constants into enums and back. A property call goes through props(),
 * which needs the property suite pointer to be set, then to the host, and its status then goes to
 * check(), which either throws or lets the caller return a zero or empty value. The suite pointers
 * and the host prefix are state shared by the whole library; the suite pointers stay null until
 * the load action fetches them. The enum maps keep no state and answer unknown input with a
 * fallback value instead of an error.
 */
#include "ofxsCore.h"

#include <cstring>
#include <mutex>

#ifndef MORVANTA_OFX_HOST_PREFIX
// A build can define this macro to choose another default; setHostPrefix replaces the value at run
// time.
#define MORVANTA_OFX_HOST_PREFIX "com.corvelane.host"
#endif

namespace OFX {

namespace Private {
// Borrowed from the host and never freed here. It is set through OfxSetHost or a plug-in's
// setHost, and fetchSuite needs it before any suite can be found.
OfxHost* gHost = nullptr;
// This suite, the effect suite and the parameter suite are fetched as required, so the load action
// fails when the host lacks one of them.
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
// From here on the suites are fetched as optional: a pointer can still be null after a successful
// load, so test it before use.
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
// May point at the version 2 table when the host offers no version 1; see fetchSuites.
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const OfxMessageSuiteV2* gMessageSuiteV2 = nullptr;
const OfxProgressSuiteV1* gProgressSuite = nullptr;
const OfxTimeLineSuiteV1* gTimeLineSuite = nullptr;
const OfxInteractSuiteV1* gInteractSuite = nullptr;

// A missing host, a host without a fetch function and a suite the host doesn't know all end the
// same way: an exception for a required suite, null for an optional one. The caller casts the
// result, so the name and version must match the struct it casts to.
const void* fetchSuite(const char* suiteName, int suiteVersion, bool optional) {
  const void* suite = nullptr;
  if (gHost && gHost->fetchSuite) suite = gHost->fetchSuite(gHost->host, suiteName, suiteVersion);
  if (!suite && !optional) throwHostMissingSuiteException(suiteName);
  return suite;
}
}  // namespace Private

namespace {
// A function-local static is built on first use, so code that runs during static initialisation in
// another source file can already take this lock.
std::mutex& prefix_mutex() {
  static std::mutex m;
  return m;
}
std::string& prefix_storage() {
  static std::string prefix = MORVANTA_OFX_HOST_PREFIX;
  return prefix;
}
}  // namespace

const std::string& getHostPrefix() {
  std::lock_guard<std::mutex> lock(prefix_mutex());
  return prefix_storage();
}

// The prefix is part of property and action names, such as prefix + ".nodetype", which is read
// during the load action. Set it before the host loads the plug-ins, or the host description is
// read under the old names.
void setHostPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(prefix_mutex());
  prefix_storage() = prefix;
}

// Returns string literals, so the caller never frees the result and may keep the pointer.
const char* mapStatusToString(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatErrImageFormat: return "kOfxStatErrImageFormat";
    default: return "UNKNOWN STATUS CODE";
  }
}

namespace Exception {
// An empty message is replaced by the name of the status, so Suite(kOfxStatFailed) carries the
// text "kOfxStatFailed".
Suite::Suite(OfxStatus s, const std::string& msg) : _status(s), _what(msg.empty() ? mapStatusToString(s) : msg) {}
}  // namespace Exception

// The three reply codes are answers, not failures, so they return normally like kOfxStatOK. A
// caller can't take a normal return as proof that the status was kOfxStatOK.
void throwSuiteStatusException(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
      return;
    case kOfxStatErrMemory:
      // Becomes the standard exception, which mainEntryStr turns back into kOfxStatErrMemory for
      // the host.
      throw std::bad_alloc();
    default:
      throw Exception::Suite(stat);
  }
}

// Only two statuses have a meaning specific to properties. The rest take the general route, so
// kOfxStatErrMemory still becomes bad_alloc and kOfxStatErrBadHandle a Suite exception.
void throwPropertyException(OfxStatus stat, const std::string& propName) {
  switch (stat) {
    case kOfxStatErrUnknown:
      throw Exception::PropertyUnknownToHost(propName.c_str());
    case kOfxStatErrValue:
      throw Exception::PropertyValueIllegalToHost(propName.c_str());
    default:
      throwSuiteStatusException(stat);
  }
}

// Never returns normally. props() relies on this when it dereferences the suite pointer right
// after the call.
void throwHostMissingSuiteException(const std::string& name) {
  Log::error(true, "Host is missing the suite '%s'.", name.c_str());
  throw Exception::Suite(kOfxStatErrUnsupported);
}

// Property sets

namespace {
// Every property call passes through here, so using a PropertySet before the load action has
// fetched the suites raises an exception instead of following a null pointer.
const OfxPropertySuiteV1& props() {
  if (!Private::gPropSuite) throwHostMissingSuiteException(kOfxPropertySuite);
  return *Private::gPropSuite;
}

// May return after a failure even when throwOnFailure is true: a reply code such as
// kOfxStatReplyDefault is logged but passes through throwSuiteStatusException without a throw.
// That is why the getters test the status again after this call.
void check(OfxStatus stat, const char* property, bool throwOnFailure, const char* what) {
  if (stat == kOfxStatOK) return;
  Log::error(throwOnFailure, "Failed on %s of property '%s', host returned status %s.", what, property,
             mapStatusToString(stat));
  if (throwOnFailure) throwPropertyException(stat, property);
}
}  // namespace

PropertySet::~PropertySet() = default;

// Gives 0 on a tolerated failure, so a loop bounded by the result, as in propGetStringN, simply
// doesn't run.
int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
  int dim = 0;
  OfxStatus stat = props().propGetDimension(_propHandle, property, &dim);
  check(stat, property, throwOnFailure, "getting the dimension");
  return stat == kOfxStatOK ? dim : 0;
}

void PropertySet::propReset(const char* property) {
  check(props().propReset(_propHandle, property), property, true, "resetting");
}

// The suite takes the index before the value, while this wrapper takes the value first. The
// single-value setters below swap the two in the same way.
void PropertySet::propSetPointer(const char* property, void* value, int idx, bool throwOnFailure) {
  check(props().propSetPointer(_propHandle, property, idx, value), property, throwOnFailure, "setting pointer");
}

// The text crosses the C interface as a null-terminated string, so anything after an embedded null
// character is not seen by the host.
void PropertySet::propSetString(const char* property, const std::string& value, int idx, bool throwOnFailure) {
  check(props().propSetString(_propHandle, property, idx, value.c_str()), property, throwOnFailure,
        "setting string");
}

void PropertySet::propSetDouble(const char* property, double value, int idx, bool throwOnFailure) {
  check(props().propSetDouble(_propHandle, property, idx, value), property, throwOnFailure, "setting double");
}

void PropertySet::propSetInt(const char* property, int value, int idx, bool throwOnFailure) {
  check(props().propSetInt(_propHandle, property, idx, value), property, throwOnFailure, "setting int");
}

void PropertySet::propSetStringN(const char* property, const std::vector<std::string>& values,
                                 bool throwOnFailure) {
  // Holds borrowed pointers into the caller's strings. They stay valid through the host call
  // because values outlives it and is not changed. Two strings give a count of 2; an empty vector
  // gives a count of 0.
  std::vector<const char*> ptrs;
  ptrs.reserve(values.size());
  for (const auto& v : values) ptrs.push_back(v.c_str());
  check(props().propSetStringN(_propHandle, property, int(ptrs.size()), ptrs.data()), property, throwOnFailure,
        "setting strings");
}

// The caller guarantees count readable doubles from values on. Dispatch code uses this to send a
// rectangle as four doubles starting at its x1 member.
void PropertySet::propSetDoubleN(const char* property, const double* values, int count, bool throwOnFailure) {
  check(props().propSetDoubleN(_propHandle, property, count, values), property, throwOnFailure, "setting doubles");
}

void PropertySet::propSetIntN(const char* property, const int* values, int count, bool throwOnFailure) {
  check(props().propSetIntN(_propHandle, property, count, values), property, throwOnFailure, "setting ints");
}

void* PropertySet::propGetPointer(const char* property, int idx, bool throwOnFailure) const {
  void* value = nullptr;
  OfxStatus stat = props().propGetPointer(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure, "getting pointer");
  // Whatever the host wrote before reporting a failure is dropped, so the caller sees either a
  // value from a successful call or null.
  return stat == kOfxStatOK ? value : nullptr;
}

// A successful call that leaves the pointer null also gives an empty string, because building a
// std::string from null is undefined.
std::string PropertySet::propGetString(const char* property, int idx, bool throwOnFailure) const {
  char* value = nullptr;
  OfxStatus stat = props().propGetString(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure, "getting string");
  // The host's text is valid only until the next call: copy it now.
  return (stat == kOfxStatOK && value) ? std::string(value) : std::string();
}

double PropertySet::propGetDouble(const char* property, int idx, bool throwOnFailure) const {
  double value = 0;
  OfxStatus stat = props().propGetDouble(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure, "getting double");
  return stat == kOfxStatOK ? value : 0.0;
}

int PropertySet::propGetInt(const char* property, int idx, bool throwOnFailure) const {
  int value = 0;
  OfxStatus stat = props().propGetInt(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure, "getting int");
  return stat == kOfxStatOK ? value : 0;
}

// Reads one element at a time so that each string is copied before the next host call. When
// failures are tolerated, an element that can't be read becomes an empty string and the later ones
// keep their index.
std::vector<std::string> PropertySet::propGetStringN(const char* property, bool throwOnFailure) const {
  std::vector<std::string> out;
  int dim = propGetDimension(property, throwOnFailure);
  for (int i = 0; i < dim; ++i) out.push_back(propGetString(property, i, throwOnFailure));
  return out;
}

// A tolerated failure overwrites the whole array with zeros, including defaults the caller had put
// there. renderScale, for example, starts from 1,1, gets 0,0 back when the property can't be read,
// and has to restore the 1s itself.
void PropertySet::propGetDoubleN(const char* property, double* values, int count, bool throwOnFailure) const {
  OfxStatus stat = props().propGetDoubleN(_propHandle, property, count, values);
  check(stat, property, throwOnFailure, "getting doubles");
  if (stat != kOfxStatOK)
    for (int i = 0; i < count; ++i) values[i] = 0;
}

// The same zeroing applies here: a render window that can't be read comes back as 0,0,0,0, which
// is an empty rectangle.
void PropertySet::propGetIntN(const char* property, int* values, int count, bool throwOnFailure) const {
  OfxStatus stat = props().propGetIntN(_propHandle, property, count, values);
  check(stat, property, throwOnFailure, "getting ints");
  if (stat != kOfxStatOK)
    for (int i = 0; i < count; ++i) values[i] = 0;
}

// Enumerations

const char* mapContextEnumToString(ContextEnum s) {
  // eContextNone has no host name and falls to the empty string.
  switch (s) {
    case eContextGenerator: return kOfxImageEffectContextGenerator;
    case eContextFilter: return kOfxImageEffectContextFilter;
    case eContextTransition: return kOfxImageEffectContextTransition;
    case eContextPaint: return kOfxImageEffectContextPaint;
    case eContextGeneral: return kOfxImageEffectContextGeneral;
    case eContextRetimer: return kOfxImageEffectContextRetimer;
    default: return "";
  }
}

// The comparison is exact and case-sensitive. An unknown context gives eContextNone, so the caller
// has to handle that value.
ContextEnum mapContextStringToEnum(const std::string& s) {
  if (s == kOfxImageEffectContextGenerator) return eContextGenerator;
  if (s == kOfxImageEffectContextFilter) return eContextFilter;
  if (s == kOfxImageEffectContextTransition) return eContextTransition;
  if (s == kOfxImageEffectContextPaint) return eContextPaint;
  if (s == kOfxImageEffectContextGeneral) return eContextGeneral;
  if (s == kOfxImageEffectContextRetimer) return eContextRetimer;
  return eContextNone;
}

// Not a full inverse of mapBitDepthStringToEnum: an unknown depth name maps to eBitDepthCustom
// there, and here that value comes out as kOfxBitDepthNone. The host's own name is lost on the
// way.
const char* mapBitDepthEnumToString(BitDepthEnum e) {
  switch (e) {
    case eBitDepthUByte: return kOfxBitDepthByte;
    case eBitDepthUShort: return kOfxBitDepthShort;
    case eBitDepthHalf: return kOfxBitDepthHalf;
    case eBitDepthFloat: return kOfxBitDepthFloat;
    default: return kOfxBitDepthNone;
  }
}

// An empty string counts as no depth. Only text that is neither empty nor known becomes
// eBitDepthCustom.
BitDepthEnum mapBitDepthStringToEnum(const std::string& s) {
  if (s == kOfxBitDepthByte) return eBitDepthUByte;
  if (s == kOfxBitDepthShort) return eBitDepthUShort;
  if (s == kOfxBitDepthHalf) return eBitDepthHalf;
  if (s == kOfxBitDepthFloat) return eBitDepthFloat;
  if (s == kOfxBitDepthNone || s.empty()) return eBitDepthNone;
  return eBitDepthCustom;
}

const char* mapPixelComponentEnumToString(PixelComponentEnum e) {
  switch (e) {
    case ePixelComponentRGBA: return kOfxImageComponentRGBA;
    case ePixelComponentRGB: return kOfxImageComponentRGB;
    case ePixelComponentAlpha: return kOfxImageComponentAlpha;
    default: return kOfxImageComponentNone;
  }
}

// Follows the same rule as the bit depths: empty means none, unknown text means custom, and a
// custom value can't be turned back into its name.
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& s) {
  if (s == kOfxImageComponentRGBA) return ePixelComponentRGBA;
  if (s == kOfxImageComponentRGB) return ePixelComponentRGB;
  if (s == kOfxImageComponentAlpha) return ePixelComponentAlpha;
  if (s == kOfxImageComponentNone || s.empty()) return ePixelComponentNone;
  return ePixelComponentCustom;
}

const char* mapPreMultiplicationEnumToString(PreMultiplicationEnum e) {
  switch (e) {
    case eImagePreMultiplied: return kOfxImagePreMultiplied;
    case eImageUnPreMultiplied: return kOfxImageUnPreMultiplied;
    default: return kOfxImageOpaque;
  }
}

// Anything unknown, including an empty string, is taken as opaque.
PreMultiplicationEnum mapPreMultiplicationStringToEnum(const std::string& s) {
  if (s == kOfxImagePreMultiplied) return eImagePreMultiplied;
  if (s == kOfxImageUnPreMultiplied) return eImageUnPreMultiplied;
  return eImageOpaque;
}

const char* mapFieldEnumToString(FieldEnum e) {
  switch (e) {
    case eFieldBoth: return kOfxImageFieldBoth;
    case eFieldLower: return kOfxImageFieldLower;
    case eFieldUpper: return kOfxImageFieldUpper;
    case eFieldSingle: return kOfxImageFieldSingle;
    case eFieldDoubled: return kOfxImageFieldDoubled;
    default: return kOfxImageFieldNone;
  }
}

// Unknown or empty text becomes eFieldNone, so a caller can't tell a missing field from an
// explicit none.
FieldEnum mapFieldStringToEnum(const std::string& s) {
  if (s == kOfxImageFieldBoth) return eFieldBoth;
  if (s == kOfxImageFieldLower) return eFieldLower;
  if (s == kOfxImageFieldUpper) return eFieldUpper;
  if (s == kOfxImageFieldSingle) return eFieldSingle;
  if (s == kOfxImageFieldDoubled) return eFieldDoubled;
  return eFieldNone;
}

namespace {
struct ParamTypeName {
  ParamTypeEnum type;
  const char* name;
};
// Serves both directions of the parameter type mapping, so one new row here extends both
// functions. Each type and each name must appear once, because the searches stop at the first
// match.
constexpr ParamTypeName kParamTypeNames[] = {
    {eStringParam, kOfxParamTypeString},     {eIntParam, kOfxParamTypeInteger},
    {eInt2DParam, kOfxParamTypeInteger2D},   {eInt3DParam, kOfxParamTypeInteger3D},
    {eDoubleParam, kOfxParamTypeDouble},     {eDouble2DParam, kOfxParamTypeDouble2D},
    {eDouble3DParam, kOfxParamTypeDouble3D}, {eRGBParam, kOfxParamTypeRGB},
    {eRGBAParam, kOfxParamTypeRGBA},         {eBooleanParam, kOfxParamTypeBoolean},
    {eChoiceParam, kOfxParamTypeChoice},     {eStrChoiceParam, kOfxParamTypeStrChoice},
    {eCustomParam, kOfxParamTypeCustom},     {eGroupParam, kOfxParamTypeGroup},
    {ePageParam, kOfxParamTypePage},         {ePushButtonParam, kOfxParamTypePushButton},
};
}  // namespace

const char* mapParamTypeEnumToString(ParamTypeEnum t) {
  for (const auto& e : kParamTypeNames)
    if (e.type == t) return e.name;
  return "";
}

// A name missing from the table gives eDummyParam, while the opposite lookup gives an empty
// string.
ParamTypeEnum mapParamTypeStringToEnum(const std::string& s) {
  for (const auto& e : kParamTypeNames)
    if (s == e.name) return e.type;
  return eDummyParam;
}

// User edit is the fallback for every other text, so a missing or unknown reason is handled as if
// the user had made the change.
InstanceChangeReason mapInstanceChangedReasonStringToEnum(const std::string& s) {
  if (s == kOfxChangePluginEdited) return eChangePluginEdit;
  if (s == kOfxChangeTime) return eChangeTime;
  return eChangeUserEdit;
}

}  // namespace OFX
