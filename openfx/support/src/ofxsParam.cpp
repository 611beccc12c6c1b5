/*
 * Wraps OFX parameters in typed C++ objects for two phases: descriptors, which define a parameter
 * to the host, and instances, which read and write a parameter that exists. Both keep attributes
 * such as labels, ranges and defaults as host properties reached through _paramProps, while
 * values, keys and edit blocks go through the parameter suite. A ParamSetDescriptor or ParamSet
 * needs its host handle first; its define or fetch methods then create one wrapper per name, own
 * it, and return the same pointer when the name is asked for again.
 */
#include "ofxsParam.h"

namespace OFX {

namespace {

// Every suite call goes through here, so a host without the parameter suite causes an exception
// that names the suite instead of a null dereference. Methods that only touch _paramProps do not
// need it.
const OfxParameterSuiteV1& psuite() {
  if (!Private::gParamSuite) throwHostMissingSuiteException(kOfxParameterSuite);
  return *Private::gParamSuite;
}

// Variadic suite members are checked in one place so that every call site stays short.
void checkParam(OfxStatus stat) { throwSuiteStatusException(stat); }

// Gives the host's string for a double type. BaseDoubleParam::getDoubleType runs this mapping
// backwards, so a new enumerator needs its own case here; otherwise it falls to the default, is
// sent as plain and is read back as plain.
const char* doubleTypeName(DoubleTypeEnum v) {
  switch (v) {
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypeX: return kOfxParamDoubleTypeX;
    case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
    case eDoubleTypeY: return kOfxParamDoubleTypeY;
    case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
    case eDoubleTypeXY: return kOfxParamDoubleTypeXY;
    case eDoubleTypeXYAbsolute: return kOfxParamDoubleTypeXYAbsolute;
    default: return kOfxParamDoubleTypePlain;
  }
}

// Values without a case, the single line type among them, fall to the default and are sent as
// single line.
const char* stringTypeName(StringTypeEnum v) {
  switch (v) {
    case eStringTypeMultiLine: return kOfxParamStringIsMultiLine;
    case eStringTypeFilePath: return kOfxParamStringIsFilePath;
    case eStringTypeDirectoryPath: return kOfxParamStringIsDirectoryPath;
    case eStringTypeLabel: return kOfxParamStringIsLabel;
    case eStringTypeRichTextFormat: return kOfxParamStringIsRichTextFormat;
    default: return kOfxParamStringIsSingleLine;
  }
}

// Its inverse is ValueParam::getCacheInvalidation, and the two must be changed together. Both
// treat anything they do not recognise as a plain value change.
const char* cacheInvalidationName(CacheInvalidationEnum v) {
  switch (v) {
    case eCacheInvalidateValueChangeToEnd: return kOfxParamInvalidateValueChangeToEnd;
    case eCacheInvalidateValueAll: return kOfxParamInvalidateAll;
    default: return kOfxParamInvalidateValueChange;
  }
}

// Shared by descriptors and instances. The main label must be accepted by the host, while the
// short and long labels pass false so that a host without them does not cause an exception.
void setLabelsOn(PropertySet& p, const std::string& label, const std::string& shortLabel,
                 const std::string& longLabel) {
  p.propSetString(kOfxPropLabel, label);
  p.propSetString(kOfxPropShortLabel, shortLabel, false);
  p.propSetString(kOfxPropLongLabel, longLabel, false);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Descriptors

ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : _paramName(name), _paramType(type), _paramProps(props) {}
// Defaulted because the descriptor holds only a name, a type and access to properties that belong
// to the host; there is nothing to hand back.
ParamDescriptor::~ParamDescriptor() = default;

void ParamDescriptor::setLabel(const std::string& label) { _paramProps.propSetString(kOfxPropLabel, label); }
void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                const std::string& longLabel) {
  setLabelsOn(_paramProps, label, shortLabel, longLabel);
}
// The trailing false, here and in the other setters that have it, means that a host which refuses
// the property is tolerated rather than reported with an exception.
void ParamDescriptor::setHint(const std::string& hint) { _paramProps.propSetString(kOfxParamPropHint, hint, false); }
void ParamDescriptor::setScriptName(const std::string& name) {
  _paramProps.propSetString(kOfxParamPropScriptName, name, false);
}
// OFX has no boolean property type, so flags travel as the integers 1 and 0 throughout, and the
// getters on the instance side test for non-zero.
void ParamDescriptor::setIsSecret(bool v) { _paramProps.propSetInt(kOfxParamPropSecret, v ? 1 : 0); }
void ParamDescriptor::setEnabled(bool v) { _paramProps.propSetInt(kOfxParamPropEnabled, v ? 1 : 0); }
// The link is made by name, not by pointer: the property stores the group's name, which is also
// what Param::getParentName returns. The group object is not kept.
void ParamDescriptor::setParent(const GroupParamDescriptor& group) {
  _paramProps.propSetString(kOfxParamPropParent, group.getName());
}
// Only the address is stored as a property, so whoever sets it must keep the object alive for as
// long as it may be read back through Param::getDataPtr.
void ParamDescriptor::setDataPtr(void* ptr) { _paramProps.propSetPointer(kOfxParamPropDataPtr, ptr); }
// The icon property has two slots, index 0 for SVG and index 1 for PNG. Calling this once with
// each format fills both, as neither call overwrites the other.
void ParamDescriptor::setIcon(const std::string& file, bool pngFormat) {
  _paramProps.propSetString(kOfxPropIcon, file, pngFormat ? 1 : 0, false);
}

// Base for parameters that hold a value and so can animate, persist and take part in undo. Groups,
// pages and push buttons derive from ParamDescriptor directly because they hold none.
ValueParamDescriptor::ValueParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : ParamDescriptor(name, type, props) {}
void ValueParamDescriptor::setAnimates(bool v) { _paramProps.propSetInt(kOfxParamPropAnimates, v ? 1 : 0); }
void ValueParamDescriptor::setIsPersistant(bool v) { _paramProps.propSetInt(kOfxParamPropPersistant, v ? 1 : 0); }
void ValueParamDescriptor::setEvaluateOnChange(bool v) {
  _paramProps.propSetInt(kOfxParamPropEvaluateOnChange, v ? 1 : 0);
}
// Optional for the host, unlike the neighbouring flags, which are set without the trailing false.
void ValueParamDescriptor::setCanUndo(bool v) { _paramProps.propSetInt(kOfxParamPropCanUndo, v ? 1 : 0, false); }
void ValueParamDescriptor::setCacheInvalidation(CacheInvalidationEnum v) {
  _paramProps.propSetString(kOfxParamPropCacheInvalidation, cacheInvalidationName(v));
}

StringParamDescriptor::StringParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eStringParam, props) {}
void StringParamDescriptor::setDefault(const std::string& v) { _paramProps.propSetString(kOfxParamPropDefault, v); }
// The enumerator is translated by stringTypeName, since the host knows the mode only as a string.
void StringParamDescriptor::setStringType(StringTypeEnum v) {
  _paramProps.propSetString(kOfxParamPropStringMode, stringTypeName(v));
}
void StringParamDescriptor::setFilePathExists(bool v) {
  _paramProps.propSetInt(kOfxParamPropStringFilePathExists, v ? 1 : 0);
}

IntParamDescriptor::IntParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eIntParam, props) {}
void IntParamDescriptor::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v); }
// Sets the hard limits, which are separate from the display range: the latter only guides the user
// interface. Both ends are inclusive properties of their own, so a refusal of the second leaves
// the first already set.
void IntParamDescriptor::setRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropMin, min);
  _paramProps.propSetInt(kOfxParamPropMax, max);
}
void IntParamDescriptor::setDisplayRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropDisplayMin, min);
  _paramProps.propSetInt(kOfxParamPropDisplayMax, max);
}

// Holds what one and two dimensional doubles share. The type is passed in by the derived class so
// that getType() tells them apart, which the lookup in defineParam depends on.
BaseDoubleParamDescriptor::BaseDoubleParamDescriptor(const std::string& name, ParamTypeEnum type,
                                                     OfxPropertySetHandle props)
    : ValueParamDescriptor(name, type, props) {}
void BaseDoubleParamDescriptor::setDoubleType(DoubleTypeEnum v) {
  _paramProps.propSetString(kOfxParamPropDoubleType, doubleTypeName(v));
}
// Anything other than eCoordinatesNormalised is sent as canonical. The choice says how the default
// value is to be read, so it belongs together with setDefault.
void BaseDoubleParamDescriptor::setDefaultCoordinateSystem(DefaultCoordinateSystemEnum v) {
  _paramProps.propSetString(kOfxParamPropDefaultCoordinateSystem,
                            v == eCoordinatesNormalised ? kOfxParamCoordinatesNormalised
                                                        : kOfxParamCoordinatesCanonical,
                            false);
}
void BaseDoubleParamDescriptor::setIncrement(double v) { _paramProps.propSetDouble(kOfxParamPropIncrement, v); }
void BaseDoubleParamDescriptor::setDigits(int v) { _paramProps.propSetInt(kOfxParamPropDigits, v); }

DoubleParamDescriptor::DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : BaseDoubleParamDescriptor(name, eDoubleParam, props) {}
void DoubleParamDescriptor::setDefault(double v) { _paramProps.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParamDescriptor::setRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropMin, min);
  _paramProps.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropDisplayMin, min);
  _paramProps.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::setShowTimeMarker(bool v) {
  _paramProps.propSetInt(kOfxParamPropShowTimeMarker, v ? 1 : 0, false);
}

Double2DParamDescriptor::Double2DParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : BaseDoubleParamDescriptor(name, eDouble2DParam, props) {}
// Both components go out in one call as an array, x first, so the host never sees a default with
// only one of them changed.
void Double2DParamDescriptor::setDefault(double x, double y) {
  double v[2] = {x, y};
  _paramProps.propSetDoubleN(kOfxParamPropDefault, v, 2);
}
// The arguments come corner by corner, but the host wants all minima and all maxima. For example
// setRange(0, 0, 1920, 1080) sends the minimum {0, 0} and the maximum {1920, 1080}.
void Double2DParamDescriptor::setRange(double xmin, double ymin, double xmax, double ymax) {
  double lo[2] = {xmin, ymin}, hi[2] = {xmax, ymax};
  _paramProps.propSetDoubleN(kOfxParamPropMin, lo, 2);
  _paramProps.propSetDoubleN(kOfxParamPropMax, hi, 2);
}
// Regroups its corners in the same way as setRange, but writes the display properties.
void Double2DParamDescriptor::setDisplayRange(double xmin, double ymin, double xmax, double ymax) {
  double lo[2] = {xmin, ymin}, hi[2] = {xmax, ymax};
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMin, lo, 2);
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMax, hi, 2);
}
// One property holds both labels, told apart by index: 0 for x and 1 for y, the same order as in
// the value arrays.
void Double2DParamDescriptor::setDimensionLabels(const std::string& x, const std::string& y) {
  _paramProps.propSetString(kOfxParamPropDimensionLabel, x, 0);
  _paramProps.propSetString(kOfxParamPropDimensionLabel, y, 1);
}
// Asks about index 0 and does not throw if the property is absent, so it can be used as a probe
// before setUseHostNativeOverlayHandle, which does not tolerate a refusal.
bool Double2DParamDescriptor::getHostHasNativeOverlayHandle() const {
  return _paramProps.propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0;
}
void Double2DParamDescriptor::setUseHostNativeOverlayHandle(bool use) {
  _paramProps.propSetInt(kOfxParamPropUseHostOverlayHandle, use ? 1 : 0);
}

RGBParamDescriptor::RGBParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eRGBParam, props) {}
void RGBParamDescriptor::setDefault(double r, double g, double b) {
  double v[3] = {r, g, b};
  _paramProps.propSetDoubleN(kOfxParamPropDefault, v, 3);
}
// Takes all three minima before the maxima. For example setRange(0, 0, 0, 1, 1, 2) sends the
// minimum {0, 0, 0} and the maximum {1, 1, 2}, so only blue may reach 2.
void RGBParamDescriptor::setRange(double rmin, double gmin, double bmin, double rmax, double gmax, double bmax) {
  double lo[3] = {rmin, gmin, bmin}, hi[3] = {rmax, gmax, bmax};
  _paramProps.propSetDoubleN(kOfxParamPropMin, lo, 3);
  _paramProps.propSetDoubleN(kOfxParamPropMax, hi, 3);
}
// Same argument order as setRange: the three lower ends first, then the three upper ends.
void RGBParamDescriptor::setDisplayRange(double rmin, double gmin, double bmin, double rmax, double gmax,
                                         double bmax) {
  double lo[3] = {rmin, gmin, bmin}, hi[3] = {rmax, gmax, bmax};
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMin, lo, 3);
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMax, hi, 3);
}

RGBAParamDescriptor::RGBAParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eRGBAParam, props) {}
// Alpha is the last of the four components, and that order is kept in the range arrays and in the
// suite calls on the instance side.
void RGBAParamDescriptor::setDefault(double r, double g, double b, double a) {
  double v[4] = {r, g, b, a};
  _paramProps.propSetDoubleN(kOfxParamPropDefault, v, 4);
}
// Four minima come first, then four maxima. The parameters are all doubles, so the compiler cannot
// catch a call that pairs them up as rmin, rmax.
void RGBAParamDescriptor::setRange(double rmin, double gmin, double bmin, double amin, double rmax, double gmax,
                                   double bmax, double amax) {
  double lo[4] = {rmin, gmin, bmin, amin}, hi[4] = {rmax, gmax, bmax, amax};
  _paramProps.propSetDoubleN(kOfxParamPropMin, lo, 4);
  _paramProps.propSetDoubleN(kOfxParamPropMax, hi, 4);
}
void RGBAParamDescriptor::setDisplayRange(double rmin, double gmin, double bmin, double amin, double rmax,
                                          double gmax, double bmax, double amax) {
  double lo[4] = {rmin, gmin, bmin, amin}, hi[4] = {rmax, gmax, bmax, amax};
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMin, lo, 4);
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMax, hi, 4);
}

BooleanParamDescriptor::BooleanParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eBooleanParam, props) {}
void BooleanParamDescriptor::setDefault(bool v) { _paramProps.propSetInt(kOfxParamPropDefault, v ? 1 : 0); }

ChoiceParamDescriptor::ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eChoiceParam, props) {}
// The default is an index into the options, counted from 0 in the order in which they were
// appended.
void ChoiceParamDescriptor::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v); }
// The number of options so far is also the next free index: with two options stored at 0 and 1, n
// is 2 and the new one lands at 2. The second argument is accepted but not used.
void ChoiceParamDescriptor::appendOption(const std::string& v, const std::string&) {
  int n = getNOptions();
  _paramProps.propSetString(kOfxParamPropChoiceOption, v, n);
}
int ChoiceParamDescriptor::getNOptions(void) { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }
// Empties the list, after which appendOption starts again at index 0.
void ChoiceParamDescriptor::resetOptions(void) { _paramProps.propReset(kOfxParamPropChoiceOption); }

StrChoiceParamDescriptor::StrChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eStrChoiceParam, props) {}
// Takes the enum string of an option, not its label and not its index.
void StrChoiceParamDescriptor::setDefault(const std::string& enumValue) {
  _paramProps.propSetString(kOfxParamPropDefault, enumValue);
}
// Keeps two parallel lists, enum strings and labels, in which equal indices belong to the same
// option.
void StrChoiceParamDescriptor::appendOption(const std::string& enumValue, const std::string& label) {
  // Read once before either write. Counting again after the label had been stored would give the
  // next index and pull the two lists apart.
  int n = getNOptions();
  _paramProps.propSetString(kOfxParamPropChoiceEnum, enumValue, n);
  _paramProps.propSetString(kOfxParamPropChoiceOption, label, n);
}
int StrChoiceParamDescriptor::getNOptions(void) { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }
// Both lists must be emptied together. Since appendOption takes its index from the labels alone,
// leftover enum strings would stay behind beyond the newly added options.
void StrChoiceParamDescriptor::resetOptions(void) {
  _paramProps.propReset(kOfxParamPropChoiceOption);
  _paramProps.propReset(kOfxParamPropChoiceEnum);
}

// A group only gives structure: other parameters name it through setParent, and it carries no list
// of its own children.
GroupParamDescriptor::GroupParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, eGroupParam, props) {}
void GroupParamDescriptor::setOpen(bool v) { _paramProps.propSetInt(kOfxParamPropGroupOpen, v ? 1 : 0, false); }

PageParamDescriptor::PageParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, ePageParam, props) {}
// A page, unlike a group, lists its children itself, by name. Each one is written at the current
// length of the list, so the order of the calls is the order on the page.
void PageParamDescriptor::addChild(const ParamDescriptor& p) {
  int n = _paramProps.propGetDimension(kOfxParamPropPageChild);
  _paramProps.propSetString(kOfxParamPropPageChild, p.getName(), n);
}

PushButtonParamDescriptor::PushButtonParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, ePushButtonParam, props) {}

ParamSetDescriptor::ParamSetDescriptor(void) : _paramSetHandle(nullptr) {}
// Destroying the set destroys the descriptors in _definedParams, so pointers returned by the
// define methods must not outlive it.
ParamSetDescriptor::~ParamSetDescriptor() = default;

// Must run before any define method, because those pass the stored handle to the host.
void ParamSetDescriptor::setParamSetHandle(OfxParamSetHandle h) {
  _paramSetHandle = h;
  OfxPropertySetHandle props = nullptr;
  // A null handle skips the suite call, so it also works when the host offers no parameter suite;
  // the set's properties are then bound to null.
  if (h) checkParam(psuite().paramSetGetPropertySet(h, &props));
  _paramSetProps.propSetHandle(props);
}

// A pure lookup among the parameters defined so far. It returns null for an unknown name and does
// not ask the host. The pointer stays owned by this set.
ParamDescriptor* ParamSetDescriptor::getParamDescriptor(const std::string& name) const {
  auto it = _definedParams.find(name);
  return it == _definedParams.end() ? nullptr : it->second.get();
}

// Common body of the typed define methods: look the name up, otherwise define it with the host,
// wrap the returned properties in a T and store that. The set owns the result and the caller gets
// a plain pointer.
template <class T>
T* ParamSetDescriptor::defineParam(const std::string& name, ParamTypeEnum type) {
  auto it = _definedParams.find(name);
  if (it != _definedParams.end()) {
    // Defining a name twice hands back the first definition, if the type agrees.
    if (it->second->getType() != type) throw Exception::TypeRequest(name.c_str());
    // The cast is sound because the type was just compared: each T passes its own enumerator to
    // its base constructor, so an equal type means an object of class T.
    return static_cast<T*>(it->second.get());
  }
  OfxPropertySetHandle props = nullptr;
  // The host creates the parameter and returns its property set, which every setter of the
  // descriptor then writes to.
  OfxStatus stat = psuite().paramDefine(_paramSetHandle, mapParamTypeEnumToString(type), name.c_str(), &props);
  // Logged before the next line throws, as the exception knows only the status while the log line
  // also has the parameter's name and type.
  Log::error(stat != kOfxStatOK, "Could not define parameter '%s' of type %s: %s", name.c_str(),
             mapParamTypeEnumToString(type), mapStatusToString(stat));
  throwSuiteStatusException(stat);
  auto* p = new T(name, props);
  // Only reached after the host has accepted the parameter, so a failed definition leaves no entry
  // and the same name may be tried again.
  _definedParams[name].reset(p);
  return p;
}

// Here and in the methods below, the class and the enumerator must match. If IntParamDescriptor
// were paired with eDoubleParam, the stored object would still report eIntParam, and a second call
// with the same name would throw a TypeRequest.
IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& name) {
  return defineParam<IntParamDescriptor>(name, eIntParam);
}
DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& name) {
  return defineParam<DoubleParamDescriptor>(name, eDoubleParam);
}
Double2DParamDescriptor* ParamSetDescriptor::defineDouble2DParam(const std::string& name) {
  return defineParam<Double2DParamDescriptor>(name, eDouble2DParam);
}
StringParamDescriptor* ParamSetDescriptor::defineStringParam(const std::string& name) {
  return defineParam<StringParamDescriptor>(name, eStringParam);
}
RGBParamDescriptor* ParamSetDescriptor::defineRGBParam(const std::string& name) {
  return defineParam<RGBParamDescriptor>(name, eRGBParam);
}
RGBAParamDescriptor* ParamSetDescriptor::defineRGBAParam(const std::string& name) {
  return defineParam<RGBAParamDescriptor>(name, eRGBAParam);
}
BooleanParamDescriptor* ParamSetDescriptor::defineBooleanParam(const std::string& name) {
  return defineParam<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& name) {
  return defineParam<ChoiceParamDescriptor>(name, eChoiceParam);
}
StrChoiceParamDescriptor* ParamSetDescriptor::defineStrChoiceParam(const std::string& name) {
  return defineParam<StrChoiceParamDescriptor>(name, eStrChoiceParam);
}
GroupParamDescriptor* ParamSetDescriptor::defineGroupParam(const std::string& name) {
  return defineParam<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ParamSetDescriptor::definePageParam(const std::string& name) {
  return defineParam<PageParamDescriptor>(name, ePageParam);
}
PushButtonParamDescriptor* ParamSetDescriptor::definePushButtonParam(const std::string& name) {
  return defineParam<PushButtonParamDescriptor>(name, ePushButtonParam);
}

// ---------------------------------------------------------------------------------------------
// Instances

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : _paramName(name), _paramType(type), _paramHandle(handle) {
  // Unlike a descriptor, which is given its properties by paramDefine, an instance has to ask for
  // them by handle. If that fails the constructor throws, so no Param exists without properties
  // bound to it.
  OfxPropertySetHandle props = nullptr;
  checkParam(psuite().paramGetPropertySet(handle, &props));
  _paramProps.propSetHandle(props);
}
Param::~Param() = default;

void Param::setLabel(const std::string& label) { _paramProps.propSetString(kOfxPropLabel, label); }
void Param::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  // Goes through the same helper as the descriptors, so only the main label has to be accepted.
  setLabelsOn(_paramProps, label, shortLabel, longLabel);
}
void Param::setHint(const std::string& hint) { _paramProps.propSetString(kOfxParamPropHint, hint, false); }
void Param::setIsSecret(bool v) { _paramProps.propSetInt(kOfxParamPropSecret, v ? 1 : 0); }
void Param::setEnabled(bool v) { _paramProps.propSetInt(kOfxParamPropEnabled, v ? 1 : 0); }
void Param::setDataPtr(void* ptr) { _paramProps.propSetPointer(kOfxParamPropDataPtr, ptr); }
// The getters here pass false so that a property the host does not supply does not raise an
// exception. The result alone therefore does not show whether the host really had the property.
std::string Param::getLabel(void) const { return _paramProps.propGetString(kOfxPropLabel, false); }
std::string Param::getHint(void) const { return _paramProps.propGetString(kOfxParamPropHint, false); }
std::string Param::getScriptName(void) const { return _paramProps.propGetString(kOfxParamPropScriptName, false); }
// Returns the name given to setParent on the descriptor. To reach the group itself, pass the name
// to ParamSet::fetchGroupParam.
std::string Param::getParentName(void) const { return _paramProps.propGetString(kOfxParamPropParent, false); }
bool Param::getIsSecret(void) const { return _paramProps.propGetInt(kOfxParamPropSecret, false) != 0; }
bool Param::getIsEnable(void) const { return _paramProps.propGetInt(kOfxParamPropEnabled, false) != 0; }
void* Param::getDataPtr(void) const { return _paramProps.propGetPointer(kOfxParamPropDataPtr, false); }

// Adds what depends on a value over time: keys, animation state, persistence and copying. The
// typed get and set methods are in the derived classes, since the suite's calls need the exact C
// type.
ValueParam::ValueParam(const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : Param(name, type, handle) {}
bool ValueParam::getIsAnimating(void) const { return _paramProps.propGetInt(kOfxParamPropIsAnimating, false) != 0; }
bool ValueParam::getIsAutoKeying(void) const {
  return _paramProps.propGetInt(kOfxParamPropIsAutoKeying, false) != 0;
}
bool ValueParam::getIsPersistant(void) const {
  return _paramProps.propGetInt(kOfxParamPropPersistant, false) != 0;
}
bool ValueParam::getEvaluateOnChange(void) const {
  return _paramProps.propGetInt(kOfxParamPropEvaluateOnChange, false) != 0;
}
void ValueParam::setEvaluateOnChange(bool v) { _paramProps.propSetInt(kOfxParamPropEvaluateOnChange, v ? 1 : 0); }
// Translates the host's string back to an enumerator. An empty or unknown string counts as
// eCacheInvalidateValueChange, the same fallback that cacheInvalidationName uses.
CacheInvalidationEnum ValueParam::getCacheInvalidation(void) const {
  std::string v = _paramProps.propGetString(kOfxParamPropCacheInvalidation, false);
  if (v == kOfxParamInvalidateValueChangeToEnd) return eCacheInvalidateValueChangeToEnd;
  if (v == kOfxParamInvalidateAll) return eCacheInvalidateValueAll;
  return eCacheInvalidateValueChange;
}

unsigned int ValueParam::getNumKeys(void) const {
  unsigned int n = 0;
  checkParam(psuite().paramGetNumKeys(_paramHandle, &n));
  return n;
}
// Keys are counted from 0, so nthKey must lie between 0 and getNumKeys() - 1. With three keys the
// valid arguments are 0, 1 and 2.
double ValueParam::getKeyTime(int nthKey) const {
  OfxTime t = 0;
  checkParam(psuite().paramGetKeyTime(_paramHandle, unsigned(nthKey), &t));
  return t;
}
// Returns the index of a key near the given time, or -1 if there is none in that direction. A
// caller must test for -1 before passing the result to getKeyTime.
int ValueParam::getKeyIndex(double time, KeySearchEnum searchDir) const {
  int index = -1;
  // The enumerator's number goes to the host unchanged, so KeySearchEnum has to follow the suite's
  // convention: negative searches before the time, zero exactly at it, positive after it.
  OfxStatus stat = psuite().paramGetKeyIndex(_paramHandle, time, int(searchDir), &index);
  // Failed means "no such key", which is an answer, not an error.
  if (stat == kOfxStatFailed) return -1;
  // Other bad statuses, such as an invalid handle, are real errors and still throw.
  checkParam(stat);
  return index;
}
void ValueParam::deleteKeyAtTime(double time) { checkParam(psuite().paramDeleteKey(_paramHandle, time)); }
void ValueParam::deleteAllKeys(void) { checkParam(psuite().paramDeleteAllKeys(_paramHandle)); }
// This parameter is the destination and comes first in the suite call. dstOffset shifts the copied
// keys in time, and a null frameRange means that all keys are copied.
void ValueParam::copyFrom(const ValueParam& from, double dstOffset, const OfxRangeD* frameRange) {
  checkParam(psuite().paramCopy(_paramHandle, from._paramHandle, dstOffset, frameRange));
}

StringParam::StringParam(const std::string& name, OfxParamHandle handle) : ValueParam(name, eStringParam, handle) {}
void StringParam::setDefault(const std::string& v) { _paramProps.propSetString(kOfxParamPropDefault, v, false); }
void StringParam::getDefault(std::string& v) const { v = _paramProps.propGetString(kOfxParamPropDefault, false); }
// The host fills in a pointer to text that it owns and may reuse, so the text is copied into v at
// once. A null pointer is turned into an empty string, because assigning null to a std::string is
// undefined.
void StringParam::getValue(std::string& v) const {
  char* s = nullptr;
  checkParam(psuite().paramGetValue(_paramHandle, &s));
  v = s ? s : "";
}
// Same handling of the host's text as in getValue, but evaluated at time t.
void StringParam::getValueAtTime(double t, std::string& v) const {
  char* s = nullptr;
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &s));
  v = s ? s : "";
}
// The suite function is variadic and takes a C string. Passing the std::string object itself would
// not be converted, hence c_str().
void StringParam::setValue(const std::string& v) { checkParam(psuite().paramSetValue(_paramHandle, v.c_str())); }
void StringParam::setValueAtTime(double t, const std::string& v) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, v.c_str()));
}

IntParam::IntParam(const std::string& name, OfxParamHandle handle) : ValueParam(name, eIntParam, handle) {}
// Hosts may refuse a default on an instance; that is not worth failing for.
void IntParam::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v, false); }
// Unlike setDefault, a refusal by the host is not ignored here, since later values are expected to
// respect the limits.
void IntParam::setRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropMin, min);
  _paramProps.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropDisplayMin, min);
  _paramProps.propSetInt(kOfxParamPropDisplayMax, max);
}
void IntParam::getDefault(int& v) const { v = _paramProps.propGetInt(kOfxParamPropDefault, false); }
int IntParam::getDefault(void) const { return _paramProps.propGetInt(kOfxParamPropDefault, false); }
void IntParam::getRange(int& min, int& max) const {
  min = _paramProps.propGetInt(kOfxParamPropMin, false);
  max = _paramProps.propGetInt(kOfxParamPropMax, false);
}
void IntParam::getDisplayRange(int& min, int& max) const {
  min = _paramProps.propGetInt(kOfxParamPropDisplayMin, false);
  max = _paramProps.propGetInt(kOfxParamPropDisplayMax, false);
}
// The host writes through the pointer without knowing its type, so it must be a pointer to int.
// The compiler does not check arguments passed through the suite's variadic functions.
void IntParam::getValue(int& v) const { checkParam(psuite().paramGetValue(_paramHandle, &v)); }
// The form that returns its value calls the one with a reference, so the suite call and its status
// check exist only once. The other parameter classes follow the same pattern.
int IntParam::getValue(void) const {
  int v = 0;
  getValue(v);
  return v;
}
void IntParam::getValueAtTime(double t, int& v) const {
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &v));
}
int IntParam::getValueAtTime(double t) const {
  int v = 0;
  getValueAtTime(t, v);
  return v;
}
void IntParam::setValue(int v) { checkParam(psuite().paramSetValue(_paramHandle, v)); }
// t is a named argument of the suite function and the value follows as a variadic one. A call with
// the two swapped would compile here, as int and double convert to each other.
void IntParam::setValueAtTime(double t, int v) { checkParam(psuite().paramSetValueAtTime(_paramHandle, t, v)); }

BaseDoubleParam::BaseDoubleParam(const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : ValueParam(name, type, handle) {}
void BaseDoubleParam::setIncrement(double v) { _paramProps.propSetDouble(kOfxParamPropIncrement, v); }
void BaseDoubleParam::setDigits(int v) { _paramProps.propSetInt(kOfxParamPropDigits, v); }
double BaseDoubleParam::getIncrement(void) const { return _paramProps.propGetDouble(kOfxParamPropIncrement, false); }
int BaseDoubleParam::getDigits(void) const { return _paramProps.propGetInt(kOfxParamPropDigits, false); }
// Finds the enumerator by trying each one through doubleTypeName until the strings agree. If the
// host reports kOfxParamDoubleTypeScale, for example, the loop stops at eDoubleTypeScale. A string
// that matches none gives eDoubleTypePlain.
DoubleTypeEnum BaseDoubleParam::getDoubleType(void) const {
  std::string v = _paramProps.propGetString(kOfxParamPropDoubleType, false);
  // Relies on the enumerators being consecutive, with eDoubleTypePlain first and
  // eDoubleTypeXYAbsolute last. One added after the last would never be tried.
  for (int i = eDoubleTypePlain; i <= eDoubleTypeXYAbsolute; ++i)
    if (v == doubleTypeName(DoubleTypeEnum(i))) return DoubleTypeEnum(i);
  return eDoubleTypePlain;
}

DoubleParam::DoubleParam(const std::string& name, OfxParamHandle handle)
    : BaseDoubleParam(name, eDoubleParam, handle) {}
// Tolerates a refusal, as IntParam::setDefault does.
void DoubleParam::setDefault(double v) { _paramProps.propSetDouble(kOfxParamPropDefault, v, false); }
void DoubleParam::setRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropMin, min);
  _paramProps.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropDisplayMin, min);
  _paramProps.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParam::getDefault(double& v) const { v = _paramProps.propGetDouble(kOfxParamPropDefault, false); }
double DoubleParam::getDefault(void) const { return _paramProps.propGetDouble(kOfxParamPropDefault, false); }
void DoubleParam::getRange(double& min, double& max) const {
  min = _paramProps.propGetDouble(kOfxParamPropMin, false);
  max = _paramProps.propGetDouble(kOfxParamPropMax, false);
}
void DoubleParam::getDisplayRange(double& min, double& max) const {
  min = _paramProps.propGetDouble(kOfxParamPropDisplayMin, false);
  max = _paramProps.propGetDouble(kOfxParamPropDisplayMax, false);
}
// Needs a pointer to double, as the host writes a whole double through it.
void DoubleParam::getValue(double& v) const { checkParam(psuite().paramGetValue(_paramHandle, &v)); }
double DoubleParam::getValue(void) const {
  double v = 0;
  getValue(v);
  return v;
}
void DoubleParam::getValueAtTime(double t, double& v) const {
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &v));
}
double DoubleParam::getValueAtTime(double t) const {
  double v = 0;
  getValueAtTime(t, v);
  return v;
}
// The double in the signature matters: setValue(1) turns the integer into 1.0 here, whereas the
// variadic suite function would take the int as it is and the host would misread it.
void DoubleParam::setValue(double v) { checkParam(psuite().paramSetValue(_paramHandle, v)); }
void DoubleParam::setValueAtTime(double t, double v) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, v));
}
// The slope at time t is worked out by the host from the parameter's animation curve; nothing is
// approximated here.
double DoubleParam::differentiate(double t) const {
  double v = 0;
  checkParam(psuite().paramGetDerivative(_paramHandle, t, &v));
  return v;
}
// The host integrates the curve from t1 to t2. For a constant value of 3 between times 10 and 14
// the result is 12.
double DoubleParam::integrate(double t1, double t2) const {
  double v = 0;
  checkParam(psuite().paramGetIntegral(_paramHandle, t1, t2, &v));
  return v;
}

Double2DParam::Double2DParam(const std::string& name, OfxParamHandle handle)
    : BaseDoubleParam(name, eDouble2DParam, handle) {}
// Sends x and y together and, as with the other instance defaults, accepts that the host may
// refuse.
void Double2DParam::setDefault(double x, double y) {
  double v[2] = {x, y};
  _paramProps.propSetDoubleN(kOfxParamPropDefault, v, 2, false);
}
// Same corner order as on the descriptor: xmin and ymin first, then xmax and ymax.
void Double2DParam::setRange(double xmin, double ymin, double xmax, double ymax) {
  double lo[2] = {xmin, ymin}, hi[2] = {xmax, ymax};
  _paramProps.propSetDoubleN(kOfxParamPropMin, lo, 2);
  _paramProps.propSetDoubleN(kOfxParamPropMax, hi, 2);
}
void Double2DParam::setDisplayRange(double xmin, double ymin, double xmax, double ymax) {
  double lo[2] = {xmin, ymin}, hi[2] = {xmax, ymax};
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMin, lo, 2);
  _paramProps.propSetDoubleN(kOfxParamPropDisplayMax, hi, 2);
}
// Properties are read as one array, while values are read through a separate pointer for each
// component, so the array is unpacked here.
void Double2DParam::getDefault(double& x, double& y) const {
  double v[2];
  _paramProps.propGetDoubleN(kOfxParamPropDefault, v, 2, false);
  x = v[0];
  y = v[1];
}
OfxPointD Double2DParam::getDefault(void) const {
  OfxPointD p;
  getDefault(p.x, p.y);
  return p;
}
// The suite expects one pointer to double for each dimension, in the order x, y. A missing one
// would not be noticed by the compiler and the host would write through a garbage address.
void Double2DParam::getValue(double& x, double& y) const {
  checkParam(psuite().paramGetValue(_paramHandle, &x, &y));
}
OfxPointD Double2DParam::getValue(void) const {
  OfxPointD p{0, 0};
  getValue(p.x, p.y);
  return p;
}
void Double2DParam::getValueAtTime(double t, double& x, double& y) const {
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &x, &y));
}
OfxPointD Double2DParam::getValueAtTime(double t) const {
  OfxPointD p{0, 0};
  getValueAtTime(t, p.x, p.y);
  return p;
}
// Both components are set by a single suite call, so the change is one step for the host rather
// than two.
void Double2DParam::setValue(double x, double y) { checkParam(psuite().paramSetValue(_paramHandle, x, y)); }
void Double2DParam::setValueAtTime(double t, double x, double y) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, x, y));
}

RGBParam::RGBParam(const std::string& name, OfxParamHandle handle) : ValueParam(name, eRGBParam, handle) {}
void RGBParam::setDefault(double r, double g, double b) {
  double v[3] = {r, g, b};
  _paramProps.propSetDoubleN(kOfxParamPropDefault, v, 3, false);
}
// Red, green and blue each get their own pointer, in that order, which must match the order in
// setValue.
void RGBParam::getValue(double& r, double& g, double& b) const {
  checkParam(psuite().paramGetValue(_paramHandle, &r, &g, &b));
}
void RGBParam::getValueAtTime(double t, double& r, double& g, double& b) const {
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &r, &g, &b));
}
void RGBParam::setValue(double r, double g, double b) { checkParam(psuite().paramSetValue(_paramHandle, r, g, b)); }
void RGBParam::setValueAtTime(double t, double r, double g, double b) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, r, g, b));
}

RGBAParam::RGBAParam(const std::string& name, OfxParamHandle handle) : ValueParam(name, eRGBAParam, handle) {}
// Alpha comes last, as on the descriptor, and a refusal by the host is ignored.
void RGBAParam::setDefault(double r, double g, double b, double a) {
  double v[4] = {r, g, b, a};
  _paramProps.propSetDoubleN(kOfxParamPropDefault, v, 4, false);
}
// Four pointers are needed here. An RGBA parameter read with only three would leave the host
// without an address for alpha, which is one reason why fetchParam checks the type.
void RGBAParam::getValue(double& r, double& g, double& b, double& a) const {
  checkParam(psuite().paramGetValue(_paramHandle, &r, &g, &b, &a));
}
void RGBAParam::getValueAtTime(double t, double& r, double& g, double& b, double& a) const {
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &r, &g, &b, &a));
}
void RGBAParam::setValue(double r, double g, double b, double a) {
  checkParam(psuite().paramSetValue(_paramHandle, r, g, b, a));
}
void RGBAParam::setValueAtTime(double t, double r, double g, double b, double a) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, r, g, b, a));
}

BooleanParam::BooleanParam(const std::string& name, OfxParamHandle handle)
    : ValueParam(name, eBooleanParam, handle) {}
void BooleanParam::setDefault(bool v) { _paramProps.propSetInt(kOfxParamPropDefault, v ? 1 : 0, false); }
void BooleanParam::getDefault(bool& v) const { v = _paramProps.propGetInt(kOfxParamPropDefault, false) != 0; }
bool BooleanParam::getDefault(void) const { return _paramProps.propGetInt(kOfxParamPropDefault, false) != 0; }
// The host stores a boolean as an int and writes a whole int, so a local int receives it. Passing
// the address of v would let the host write past the end of the bool. Any non-zero value counts as
// true.
void BooleanParam::getValue(bool& v) const {
  int i = 0;
  checkParam(psuite().paramGetValue(_paramHandle, &i));
  v = i != 0;
}
bool BooleanParam::getValue(void) const {
  bool v = false;
  getValue(v);
  return v;
}
// Reads through an int for the same reason as getValue.
void BooleanParam::getValueAtTime(double t, bool& v) const {
  int i = 0;
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &i));
  v = i != 0;
}
bool BooleanParam::getValueAtTime(double t) const {
  bool v = false;
  getValueAtTime(t, v);
  return v;
}
// Sent as an int that is exactly 0 or 1, the counterpart of the conversion in getValue.
void BooleanParam::setValue(bool v) { checkParam(psuite().paramSetValue(_paramHandle, int(v ? 1 : 0))); }
void BooleanParam::setValueAtTime(double t, bool v) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, int(v ? 1 : 0)));
}

ChoiceParam::ChoiceParam(const std::string& name, OfxParamHandle handle) : ValueParam(name, eChoiceParam, handle) {}
void ChoiceParam::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v, false); }
void ChoiceParam::getDefault(int& v) const { v = _paramProps.propGetInt(kOfxParamPropDefault, false); }
int ChoiceParam::getDefault(void) const { return _paramProps.propGetInt(kOfxParamPropDefault, false); }
// The value is the index of the chosen option, not its text; getOption gives the label for it.
void ChoiceParam::getValue(int& v) const { checkParam(psuite().paramGetValue(_paramHandle, &v)); }
int ChoiceParam::getValue(void) const {
  int v = 0;
  getValue(v);
  return v;
}
void ChoiceParam::getValueAtTime(double t, int& v) const {
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &v));
}
int ChoiceParam::getValueAtTime(double t) const {
  int v = 0;
  getValueAtTime(t, v);
  return v;
}
void ChoiceParam::setValue(int v) { checkParam(psuite().paramSetValue(_paramHandle, v)); }
void ChoiceParam::setValueAtTime(double t, int v) { checkParam(psuite().paramSetValueAtTime(_paramHandle, t, v)); }
int ChoiceParam::getNOptions(void) const { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }
// Adds at the end, as the descriptor's version does, but changes only this instance. Existing
// options keep their index, so the current value still means the same option.
void ChoiceParam::appendOption(const std::string& v, const std::string&) {
  int n = getNOptions();
  _paramProps.propSetString(kOfxParamPropChoiceOption, v, n);
}
// Replaces the label at the given index and leaves the rest alone, whereas appendOption makes the
// list longer.
void ChoiceParam::setOption(int item, const std::string& str) {
  _paramProps.propSetString(kOfxParamPropChoiceOption, str, item);
}
void ChoiceParam::getOption(int ix, std::string& v) const {
  v = _paramProps.propGetString(kOfxParamPropChoiceOption, ix);
}
// Clears the labels only. The value is a separate index that is not touched here, so it should be
// set again if the new list is ordered differently.
void ChoiceParam::resetOptions(void) { _paramProps.propReset(kOfxParamPropChoiceOption); }

// A choice whose value is the option's enum string instead of its index, so adding or reordering
// options does not change what a stored value refers to.
StrChoiceParam::StrChoiceParam(const std::string& name, OfxParamHandle handle)
    : ValueParam(name, eStrChoiceParam, handle) {}
void StrChoiceParam::setDefault(const std::string& enumValue) {
  _paramProps.propSetString(kOfxParamPropDefault, enumValue, false);
}
void StrChoiceParam::getDefault(std::string& v) const { v = _paramProps.propGetString(kOfxParamPropDefault, false); }
// Returns the enum string of the chosen option. The text is the host's and is copied straight
// away, with null read as an empty string, just as in StringParam.
void StrChoiceParam::getValue(std::string& v) const {
  char* s = nullptr;
  checkParam(psuite().paramGetValue(_paramHandle, &s));
  v = s ? s : "";
}
std::string StrChoiceParam::getValue(void) const {
  std::string v;
  getValue(v);
  return v;
}
void StrChoiceParam::getValueAtTime(double t, std::string& v) const {
  char* s = nullptr;
  checkParam(psuite().paramGetValueAtTime(_paramHandle, t, &s));
  v = s ? s : "";
}
std::string StrChoiceParam::getValueAtTime(double t) const {
  std::string v;
  getValueAtTime(t, v);
  return v;
}
// Expects an enum string as given to appendOption. The text is passed on without being compared
// with the known options.
void StrChoiceParam::setValue(const std::string& enumValue) {
  checkParam(psuite().paramSetValue(_paramHandle, enumValue.c_str()));
}
void StrChoiceParam::setValueAtTime(double t, const std::string& enumValue) {
  checkParam(psuite().paramSetValueAtTime(_paramHandle, t, enumValue.c_str()));
}
int StrChoiceParam::getNOptions(void) const { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }
// The index is taken once and used for both lists, so that getEnum(ix) and getOption(ix) describe
// the same option.
void StrChoiceParam::appendOption(const std::string& enumValue, const std::string& label) {
  int n = getNOptions();
  _paramProps.propSetString(kOfxParamPropChoiceEnum, enumValue, n);
  _paramProps.propSetString(kOfxParamPropChoiceOption, label, n);
}
void StrChoiceParam::getOption(int ix, std::string& label) const {
  label = _paramProps.propGetString(kOfxParamPropChoiceOption, ix);
}
// Together with getOption this allows a search from value to label: find the ix whose enum equals
// getValue(), then read the label at that ix.
void StrChoiceParam::getEnum(int ix, std::string& enumValue) const {
  enumValue = _paramProps.propGetString(kOfxParamPropChoiceEnum, ix);
}
// Clears both lists, for the same reason as on the descriptor: the next append counts the labels
// only.
void StrChoiceParam::resetOptions(void) {
  _paramProps.propReset(kOfxParamPropChoiceOption);
  _paramProps.propReset(kOfxParamPropChoiceEnum);
}

GroupParam::GroupParam(const std::string& name, OfxParamHandle handle) : Param(name, eGroupParam, handle) {}
// Reads the property that the descriptor's setOpen writes, without an exception if the host lacks
// it.
bool GroupParam::getIsOpen(void) const { return _paramProps.propGetInt(kOfxParamPropGroupOpen, false) != 0; }

PageParam::PageParam(const std::string& name, OfxParamHandle handle) : Param(name, ePageParam, handle) {}

PushButtonParam::PushButtonParam(const std::string& name, OfxParamHandle handle)
    : Param(name, ePushButtonParam, handle) {}

ParamSet::ParamSet(void) : _paramSetHandle(nullptr) {}
// Destroys the wrappers in _fetchedParams, so pointers from the fetch methods end with the set.
// The parameters themselves belong to the host and are not affected.
ParamSet::~ParamSet() = default;

// Must be called before anything is fetched, as every lookup by name uses the stored handle. A
// null handle is accepted and binds the set's properties to null.
void ParamSet::setParamSetHandle(OfxParamSetHandle h) {
  _paramSetHandle = h;
  OfxPropertySetHandle props = nullptr;
  if (h) checkParam(psuite().paramSetGetPropertySet(h, &props));
  _paramSetProps.propSetHandle(props);
}

// Answers from the cache if it can, otherwise asks the host. An unknown name gives false with
// neither a log entry nor a status exception, so this is the way to test for an optional parameter
// before fetching it. No wrapper is created.
bool ParamSet::paramExists(const std::string& name) const {
  if (_fetchedParams.count(name)) return true;
  OfxParamHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  return psuite().paramGetHandle(_paramSetHandle, name.c_str(), &h, &props) == kOfxStatOK && h;
}

// Asks the host each time and does not use the cache. In contrast to paramExists, an unknown name
// throws.
ParamTypeEnum ParamSet::getParamType(const std::string& name) const {
  OfxParamHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  checkParam(psuite().paramGetHandle(_paramSetHandle, name.c_str(), &h, &props));
  // The host may return a handle without its properties, so they are requested separately in that
  // case.
  if (!props) checkParam(psuite().paramGetPropertySet(h, &props));
  PropertySet p(props);
  return mapParamTypeStringToEnum(p.propGetString(kOfxParamPropType));
}

// Common body of the typed fetch methods. A name is looked up in the cache, then with the host;
// the host's type is checked before a T is built. The set owns the wrapper, and later calls return
// the same pointer.
template <class T>
T* ParamSet::fetchParam(const std::string& name, ParamTypeEnum type) {
  auto it = _fetchedParams.find(name);
  if (it != _fetchedParams.end()) {
    // A name already fetched as another type is refused, which is also what makes the cast below
    // it valid.
    if (it->second->getType() != type) throw Exception::TypeRequest(name.c_str());
    return static_cast<T*>(it->second.get());
  }
  OfxParamHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  OfxStatus stat = psuite().paramGetHandle(_paramSetHandle, name.c_str(), &h, &props);
  // Written before checkParam throws, so that the log names the parameter that was missing.
  Log::error(stat != kOfxStatOK, "Could not fetch parameter '%s': %s", name.c_str(), mapStatusToString(stat));
  checkParam(stat);
  if (!props) checkParam(psuite().paramGetPropertySet(h, &props));
  PropertySet p(props);
  // The host does not compare types when a handle is fetched, so it is done here. Without the
  // check a DoubleParam could wrap an integer parameter, and the host would write an int into its
  // double.
  if (mapParamTypeStringToEnum(p.propGetString(kOfxParamPropType)) != type) {
    Log::error(true, "Parameter '%s' is not of type %s.", name.c_str(), mapParamTypeEnumToString(type));
    throw Exception::TypeRequest(name.c_str());
  }
  auto* param = new T(name, h);
  // Stored only after every check has passed, so a failed fetch leaves nothing in the cache and
  // can be repeated.
  _fetchedParams[name].reset(param);
  return param;
}

// Fetches a parameter whose type the caller does not know. A cached wrapper is returned as it is;
// otherwise the host's type selects the fetch method, which also fills the cache.
Param* ParamSet::getParam(const std::string& name) {
  auto it = _fetchedParams.find(name);
  if (it != _fetchedParams.end()) return it->second.get();
  switch (getParamType(name)) {
    case eStringParam: return fetchStringParam(name);
    case eIntParam: return fetchIntParam(name);
    case eDoubleParam: return fetchDoubleParam(name);
    case eDouble2DParam: return fetchDouble2DParam(name);
    case eRGBParam: return fetchRGBParam(name);
    case eRGBAParam: return fetchRGBAParam(name);
    case eBooleanParam: return fetchBooleanParam(name);
    case eChoiceParam: return fetchChoiceParam(name);
    case eStrChoiceParam: return fetchStrChoiceParam(name);
    case eGroupParam: return fetchGroupParam(name);
    case ePageParam: return fetchPageParam(name);
    case ePushButtonParam: return fetchPushButtonParam(name);
    // Null stands for a type that has no case above. An unknown name does not get this far,
    // because getParamType throws first.
    default: return nullptr;
  }
}

// In each of these methods the class and enumerator must belong together, since the enumerator is
// what gets compared with the host's type and with the cached wrapper.
IntParam* ParamSet::fetchIntParam(const std::string& name) { return fetchParam<IntParam>(name, eIntParam); }
DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) {
  return fetchParam<DoubleParam>(name, eDoubleParam);
}
Double2DParam* ParamSet::fetchDouble2DParam(const std::string& name) {
  return fetchParam<Double2DParam>(name, eDouble2DParam);
}
StringParam* ParamSet::fetchStringParam(const std::string& name) {
  return fetchParam<StringParam>(name, eStringParam);
}
RGBParam* ParamSet::fetchRGBParam(const std::string& name) { return fetchParam<RGBParam>(name, eRGBParam); }
RGBAParam* ParamSet::fetchRGBAParam(const std::string& name) { return fetchParam<RGBAParam>(name, eRGBAParam); }
BooleanParam* ParamSet::fetchBooleanParam(const std::string& name) {
  return fetchParam<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) {
  return fetchParam<ChoiceParam>(name, eChoiceParam);
}
StrChoiceParam* ParamSet::fetchStrChoiceParam(const std::string& name) {
  return fetchParam<StrChoiceParam>(name, eStrChoiceParam);
}
GroupParam* ParamSet::fetchGroupParam(const std::string& name) { return fetchParam<GroupParam>(name, eGroupParam); }
PageParam* ParamSet::fetchPageParam(const std::string& name) { return fetchParam<PageParam>(name, ePageParam); }
PushButtonParam* ParamSet::fetchPushButtonParam(const std::string& name) {
  return fetchParam<PushButtonParam>(name, ePushButtonParam);
}

// Groups the changes made until endEditBlock into one step for undo, with name as its label. The
// two calls must be paired, also when something in between throws.
void ParamSet::beginEditBlock(const std::string& name) {
  checkParam(psuite().paramEditBegin(_paramSetHandle, name.c_str()));
}
void ParamSet::endEditBlock() { checkParam(psuite().paramEditEnd(_paramSetHandle)); }

}  // namespace OFX
