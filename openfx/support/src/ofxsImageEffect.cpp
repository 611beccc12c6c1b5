/*
 * Wraps the OpenFX C suites in C++ objects, turning host handles, property sets and status codes
 * into typed calls, enums and exceptions. An effect is first described: its descriptor writes
 * capabilities into host properties and defines named clips. An instance later fetches those clips
 * by name, and a clip hands out images that give themselves back to the host when destroyed. The
 * suite pointers are shared state and must be set before descriptors or instances are built.
 * Descriptors and instances own the clip objects they create, while the caller owns fetched
 * images.
 */
#include "ofxsImageEffect.h"

#include <algorithm>

namespace OFX {

namespace {
// Tests the shared suite pointer on each use, so a call made before the suite is loaded ends in an
// exception instead of a null dereference. Image's destructor avoids this helper because it must
// not throw.
const OfxImageEffectSuiteV1& esuite() {
  if (!Private::gEffectSuite) throwHostMissingSuiteException(kOfxImageEffectSuite);
  return *Private::gEffectSuite;
}
// Some host properties hold the words "true" and "false" as strings where others use the integers
// 1 and 0. Writing the wrong kind makes the host reject or ignore the property.
const char* sbool(bool v) { return v ? "true" : "false"; }
}  // namespace

namespace Message {
// Types without a case of their own fall back to the plain message string, so the result is never
// null and can go straight to the message suites.
const char* mapMessageTypeEnumToString(MessageTypeEnum type) {
  switch (type) {
    case eMessageFatal: return kOfxMessageFatal;
    case eMessageError: return kOfxMessageError;
    case eMessageWarning: return kOfxMessageWarning;
    case eMessageLog: return kOfxMessageLog;
    case eMessageQuestion: return kOfxMessageQuestion;
    default: return kOfxMessageMessage;
  }
}
}  // namespace Message

// Linear search of the list the host declared; an empty list means nothing is supported. The two
// queries below work the same way.
bool ImageEffectHostDescription::supportsContext(ContextEnum context) const {
  return std::find(supportedContexts.begin(), supportedContexts.end(), context) != supportedContexts.end();
}
bool ImageEffectHostDescription::supportsBitDepth(BitDepthEnum depth) const {
  return std::find(supportedPixelDepths.begin(), supportedPixelDepths.end(), depth) != supportedPixelDepths.end();
}
bool ImageEffectHostDescription::supportsPixelComponent(PixelComponentEnum component) const {
  return std::find(supportedComponents.begin(), supportedComponents.end(), component) !=
         supportedComponents.end();
}

// ---------------------------------------------------------------------------------------------
// Clip descriptor

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props)
    : _clipName(name), _clipProps(props) {}

void ClipDescriptor::setLabel(const std::string& label) { _clipProps.propSetString(kOfxPropLabel, label); }
// Only the main label is written with failures reported. The short and long forms pass false, so a
// host lacking those properties does not stop the description.
void ClipDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                               const std::string& longLabel) {
  _clipProps.propSetString(kOfxPropLabel, label);
  _clipProps.propSetString(kOfxPropShortLabel, shortLabel, false);
  _clipProps.propSetString(kOfxPropLongLabel, longLabel, false);
}
void ClipDescriptor::addSupportedComponent(PixelComponentEnum v) {
  addSupportedComponent(std::string(mapPixelComponentEnumToString(v)));
}
// Appends by writing at the current dimension: with two components already stored the dimension is
// 2, so the new one lands at index 2. The first call writes index 0. Duplicates are not filtered,
// and the order of calls becomes the order the host sees.
void ClipDescriptor::addSupportedComponent(const std::string& comp) {
  int n = _clipProps.propGetDimension(kOfxImageEffectPropSupportedComponents);
  _clipProps.propSetString(kOfxImageEffectPropSupportedComponents, comp, n);
}
void ClipDescriptor::setTemporalClipAccess(bool v) {
  _clipProps.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ClipDescriptor::setOptional(bool v) { _clipProps.propSetInt(kOfxImageClipPropOptional, v ? 1 : 0); }
// Any value other than single or doubled is written as "both", so the property always gets a valid
// string.
void ClipDescriptor::setFieldExtraction(FieldExtractionEnum v) {
  const char* s = v == eFieldExtractSingle    ? kOfxImageFieldSingle
                  : v == eFieldExtractDoubled ? kOfxImageFieldDoubled
                                              : kOfxImageFieldBoth;
  _clipProps.propSetString(kOfxImageClipPropFieldExtraction, s);
}
void ClipDescriptor::setSupportsTiles(bool v) { _clipProps.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0); }
void ClipDescriptor::setIsMask(bool v) { _clipProps.propSetInt(kOfxImageClipPropIsMask, v ? 1 : 0); }
void ClipDescriptor::setSupportedColorSpaces(const std::vector<std::string>& spaces) {
  // The property name is built at run time because its prefix depends on the host. Entry i goes to
  // index i from zero, so a second call writes over the first entries instead of adding after
  // them, unlike addSupportedComponent. An empty list writes nothing.
  const std::string name = getHostPrefix() + ".OfxImageEffectPropSupportedColourSpaces";
  for (size_t i = 0; i < spaces.size(); ++i) _clipProps.propSetString(name.c_str(), spaces[i], int(i));
}

// ---------------------------------------------------------------------------------------------
// Effect descriptor

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : _effectHandle(handle) {
  // Both host handles are fetched and checked before use, so a failed status throws out of the
  // constructor and no half-attached descriptor exists. The property set must be attached before
  // any setter below can write, and the parameter set before parameters can be defined.
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(esuite().getPropertySet(handle, &props));
  _effectProps.propSetHandle(props);
  OfxParamSetHandle paramSet = nullptr;
  throwSuiteStatusException(esuite().getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
}
ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) { _effectProps.propSetString(kOfxPropLabel, label); }
void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  _effectProps.propSetString(kOfxPropLabel, label);
  _effectProps.propSetString(kOfxPropShortLabel, shortLabel, false);
  _effectProps.propSetString(kOfxPropLongLabel, longLabel, false);
}
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& versionLabel) {
  // The order in the array is the order of significance the host compares by, major first. All
  // four numbers go in one call, so the property has dimension 4 even when the later ones are
  // zero.
  int v[4] = {major, minor, micro, build};
  _effectProps.propSetIntN(kOfxPropVersion, v, 4, false);
  // An empty label leaves the property untouched, so the host can build its own text from the
  // numbers.
  if (!versionLabel.empty()) _effectProps.propSetString(kOfxPropVersionLabel, versionLabel, false);
}
void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
  _effectProps.propSetString(kOfxPropPluginDescription, description, false);
}
void ImageEffectDescriptor::setPluginGrouping(const std::string& group) {
  _effectProps.propSetString(kOfxImageEffectPluginPropGrouping, group);
}
// Adds to the list at its current end, as the clip descriptor does for components; call it once
// for each context. addSupportedBitDepth follows the same pattern with its own property.
void ImageEffectDescriptor::addSupportedContext(ContextEnum v) {
  int n = _effectProps.propGetDimension(kOfxImageEffectPropSupportedContexts);
  _effectProps.propSetString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(v), n);
}
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum v) {
  int n = _effectProps.propGetDimension(kOfxImageEffectPropSupportedPixelDepths);
  _effectProps.propSetString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(v), n);
}
void ImageEffectDescriptor::setSingleInstance(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropSingleInstance, v ? 1 : 0);
}
void ImageEffectDescriptor::setHostFrameThreading(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsTiles(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v ? 1 : 0);
}
// Unrecognised values fall to the unsafe setting, the most restrictive choice: the host then
// renders one instance at a time instead of assuming concurrency the effect never promised.
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum v) {
  const char* s = v == eRenderFullySafe      ? kOfxImageEffectRenderFullySafe
                  : v == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                             : kOfxImageEffectRenderUnsafe;
  _effectProps.propSetString(kOfxImageEffectPluginRenderThreadSafety, s);
}
void ImageEffectDescriptor::setSequentialRender(bool v) {
  _effectProps.propSetInt(kOfxImageEffectInstancePropSequentialRender, v ? 1 : 0, false);
}
// Adds one parameter name to a list; when a listed parameter changes, the host asks for clip
// preferences again. A parameter that affects those preferences but is not listed can leave the
// host working with stale ones.
void ImageEffectDescriptor::addClipPreferencesSlaveParam(ParamDescriptor& p) {
  int n = _effectProps.propGetDimension(kOfxImageEffectPropClipPreferencesSlaveParam);
  _effectProps.propSetString(kOfxImageEffectPropClipPreferencesSlaveParam, p.getName(), n);
}
// The GPU and colour-management properties are newer than many hosts: a host that does not
// know them simply does not get them.
void ImageEffectDescriptor::setSupportsOpenCLRender(bool v) {
  _effectProps.propSetString(kOfxImageEffectPropOpenCLRenderSupported, sbool(v), false);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool v) {
  _effectProps.propSetString(kOfxImageEffectPropCudaRenderSupported, sbool(v), false);
}
void ImageEffectDescriptor::setSupportsCudaStream(bool v) {
  _effectProps.propSetString(kOfxImageEffectPropCudaStreamSupported, sbool(v), false);
}
void ImageEffectDescriptor::setSupportsMetalRender(bool v) {
  _effectProps.propSetString(kOfxImageEffectPropMetalRenderSupported, sbool(v), false);
}
void ImageEffectDescriptor::setNoSpatialAwareness(bool v) {
  _effectProps.propSetString(kOfxImageEffectPropNoSpatialAwareness, sbool(v), false);
}
// The style is written even when empty or "none", but the configuration list is filled in only for
// a managed style. Both writes tolerate a host that lacks the properties.
void ImageEffectDescriptor::setOFXColorManagementStyle(const std::string& style) {
  _effectProps.propSetString(kOfxImageEffectPropColourManagementStyle, style, false);
  // A managed style comes with the configuration its names belong to.
  if (!style.empty() && style != kOfxImageEffectColourManagementNone)
    _effectProps.propSetString(kOfxImageEffectPropColourManagementAvailableConfigs,
                               "ofx-native-v1.5_aces-v1.3_ocio-v2.3", 0, false);
}
void ImageEffectDescriptor::setGetVRAMRequirementsSupported(bool v) {
  const std::string name = getHostPrefix() + ".GetVRAMRequirementsSupported";
  _effectProps.propSetInt(name.c_str(), v ? 1 : 0, 0);
}

// Defining the same name twice returns the first descriptor and does not call the host again, so
// settings made through either pointer reach the same clip. A failed definition throws before
// anything is stored, which lets a later call try again.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  auto it = _definedClips.find(name);
  if (it != _definedClips.end()) return it->second.get();
  OfxPropertySetHandle props = nullptr;
  OfxStatus stat = esuite().clipDefine(_effectHandle, name.c_str(), &props);
  throwSuiteStatusException(stat);
  auto* clip = new ClipDescriptor(name, props);
  // The map takes ownership here. The returned pointer stays valid as long as this descriptor
  // does, and the caller must not delete it.
  _definedClips[name].reset(clip);
  return clip;
}

// ---------------------------------------------------------------------------------------------
// Images

ImageBase::ImageBase(OfxPropertySetHandle props) : _imageProps(props) {
  // Image attributes are read once into members, so later getters and pixel addressing do not go
  // back to the host. The reads pass false, so one missing property does not make the whole image
  // unusable.
  _pixelComponentsStr = _imageProps.propGetString(kOfxImageEffectPropComponents, false);
  _pixelComponents = mapPixelComponentStringToEnum(_pixelComponentsStr);
  _pixelDepth = mapBitDepthStringToEnum(_imageProps.propGetString(kOfxImageEffectPropPixelDepth, false));
  _preMultiplication =
      mapPreMultiplicationStringToEnum(_imageProps.propGetString(kOfxImageEffectPropPreMultiplication, false));
  // Passing the address of x1 with a count of 4 fills x1, y1, x2 and y2 in that order. This relies
  // on the rectangle's four integers lying next to each other, as the OpenFX struct lays them out.
  _imageProps.propGetIntN(kOfxImagePropRegionOfDefinition, &_regionOfDefinition.x1, 4, false);
  _imageProps.propGetIntN(kOfxImagePropBounds, &_bounds.x1, 4, false);
  // May be negative when the host stores rows from the top down, so it must stay signed wherever
  // it is used.
  _rowBytes = _imageProps.propGetInt(kOfxImagePropRowBytes, false);
  double par = _imageProps.propGetDouble(kOfxImagePropPixelAspectRatio, false);
  // A zero or negative ratio is replaced by square pixels, which keeps later scaling and division
  // meaningful.
  _pixelAspectRatio = par > 0 ? par : 1.0;
  double scale[2] = {1, 1};
  _imageProps.propGetDoubleN(kOfxImageEffectPropRenderScale, scale, 2, false);
  // Each axis is checked on its own: a reported scale of (0.5, 0) becomes (0.5, 1).
  _renderScale = {scale[0] > 0 ? scale[0] : 1.0, scale[1] > 0 ? scale[1] : 1.0};
  _field = mapFieldStringToEnum(_imageProps.propGetString(kOfxImagePropField, false));
  _uniqueID = _imageProps.propGetString(kOfxImagePropUniqueIdentifier, false);
}
ImageBase::~ImageBase() = default;

// Layouts other than these three give 0, not an error. Code that divides by the count or steps
// through pixels with it must handle that value first.
int ImageBase::getPixelComponentCount(void) const {
  switch (_pixelComponents) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    default: return 0;
  }
}

Image::Image(OfxPropertySetHandle props) : ImageBase(props) {
  // The memory belongs to the host and is only borrowed. It may be used until this object is
  // destroyed, and getPixelAddress returns null when the pointer is null.
  _pixelData = _imageProps.propGetPointer(kOfxImagePropData, false);
}

// Hands the image back to the host, which may then reuse or free the pixels, so addresses taken
// from this object must not outlive it. The tests let destruction pass quietly when the suite or
// the handle is absent.
Image::~Image() {
  if (Private::gEffectSuite && _imageProps.propSetHandle())
    Private::gEffectSuite->clipReleaseImage(_imageProps.propSetHandle());
}

// Bounds are half open: x1 and y1 are inside, x2 and y2 are not. With bounds from 0 to 100 in x,
// column 99 is valid and column 100 gives null. Empty bounds therefore reject every coordinate.
void* Image::getPixelAddress(int x, int y) {
  if (!_pixelData || x < _bounds.x1 || x >= _bounds.x2 || y < _bounds.y1 || y >= _bounds.y2) return nullptr;
  // Unsigned bytes take 1 byte, shorts and halves 2, and any other depth is counted as 4, the size
  // of a float.
  int bytesPerComponent = _pixelDepth == eBitDepthUByte                                ? 1
                          : (_pixelDepth == eBitDepthUShort || _pixelDepth == eBitDepthHalf) ? 2
                                                                                         : 4;
  // Coordinates are relative to the bounds, not to zero. For bounds starting at (10, 20), RGBA
  // float pixels and 1600 bytes per row, pixel (12, 21) lies at 1 * 1600 + 2 * 4 * 4 = 1632 bytes.
  // Widening before the multiplication keeps large images from overflowing int where ptrdiff_t is
  // wider, and lets a negative row stride step backwards.
  ptrdiff_t offset = ptrdiff_t(y - _bounds.y1) * _rowBytes +
                     ptrdiff_t(x - _bounds.x1) * getPixelComponentCount() * bytesPerComponent;
  return static_cast<char*>(_pixelData) + offset;
}

// ---------------------------------------------------------------------------------------------
// Clips

Clip::Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : _clipName(name), _clipProps(props), _clipHandle(handle) {}
Clip::~Clip() = default;

// Clip getters read the host property on each call instead of caching it as ImageBase does,
// because connections and preferences can change during the clip's life.
std::string Clip::getLabel(void) const { return _clipProps.propGetString(kOfxPropLabel, false); }
BitDepthEnum Clip::getPixelDepth(void) const {
  return mapBitDepthStringToEnum(_clipProps.propGetString(kOfxImageEffectPropPixelDepth, false));
}
PixelComponentEnum Clip::getPixelComponents(void) const {
  return mapPixelComponentStringToEnum(_clipProps.propGetString(kOfxImageEffectPropComponents, false));
}
// Returns the host's own string, which keeps component names that the enum from getPixelComponents
// cannot express.
std::string Clip::getPixelComponentsProperty(void) const {
  return _clipProps.propGetString(kOfxImageEffectPropComponents, false);
}
// Unmapped values describe the clip before the host converts it to what the effect asked for, so
// they can differ from getPixelDepth and getPixelComponents.
BitDepthEnum Clip::getUnmappedPixelDepth(void) const {
  return mapBitDepthStringToEnum(_clipProps.propGetString(kOfxImageClipPropUnmappedPixelDepth, false));
}
PixelComponentEnum Clip::getUnmappedPixelComponents(void) const {
  return mapPixelComponentStringToEnum(_clipProps.propGetString(kOfxImageClipPropUnmappedComponents, false));
}
PreMultiplicationEnum Clip::getPreMultiplication(void) const {
  return mapPreMultiplicationStringToEnum(_clipProps.propGetString(kOfxImageEffectPropPreMultiplication, false));
}
FieldEnum Clip::getFieldOrder(void) const {
  return mapFieldStringToEnum(_clipProps.propGetString(kOfxImageClipPropFieldOrder, false));
}
bool Clip::isConnected(void) const { return _clipProps.propGetInt(kOfxImageClipPropConnected, false) != 0; }
bool Clip::hasContinuousSamples(void) const {
  return _clipProps.propGetInt(kOfxImageClipPropContinuousSamples, false) != 0;
}
// Falls back to square pixels for a zero or negative value, matching what ImageBase does for a
// fetched image.
double Clip::getPixelAspectRatio(void) const {
  double par = _clipProps.propGetDouble(kOfxImagePropPixelAspectRatio, false);
  return par > 0 ? par : 1.0;
}
double Clip::getFrameRate(void) const { return _clipProps.propGetDouble(kOfxImageEffectPropFrameRate, false); }
// Starts from 0,0 so the result is defined even if the read writes nothing. The host fills min and
// then max through the address of min.
OfxRangeD Clip::getFrameRange(void) const {
  OfxRangeD r{0, 0};
  _clipProps.propGetDoubleN(kOfxImageEffectPropFrameRange, &r.min, 2, false);
  return r;
}
std::string Clip::getColourspace(void) const {
  return _clipProps.propGetString(kOfxImageClipPropColourspace, false);
}
// The result is in canonical coordinates, not pixels, so it must be scaled before being compared
// with an image's integer bounds. Any failure status throws, whereas fetchImage treats one of them
// as a normal answer.
OfxRectD Clip::getRegionOfDefinition(double t) {
  OfxRectD rod{0, 0, 0, 0};
  throwSuiteStatusException(esuite().clipGetRegionOfDefinition(_clipHandle, t, &rod));
  return rod;
}
// A plain failed status means there is no image at this time, for example outside the clip's
// range, and comes back as null; callers must test for it. Other errors throw. The caller owns the
// new object and must delete it to release the host's image.
Image* Clip::fetchImage(double t) {
  OfxPropertySetHandle imageHandle = nullptr;
  OfxStatus stat = esuite().clipGetImage(_clipHandle, t, nullptr, &imageHandle);
  if (stat == kOfxStatFailed) return nullptr;
  throwSuiteStatusException(stat);
  return new Image(imageHandle);
}
// Same contract as the overload above, but asks for a region in canonical coordinates. Pixel
// access still goes by the bounds of the image that comes back, which need not equal the request.
Image* Clip::fetchImage(double t, const OfxRectD& bounds) {
  OfxPropertySetHandle imageHandle = nullptr;
  OfxStatus stat = esuite().clipGetImage(_clipHandle, t, &bounds, &imageHandle);
  if (stat == kOfxStatFailed) return nullptr;
  throwSuiteStatusException(stat);
  return new Image(imageHandle);
}

// ---------------------------------------------------------------------------------------------
// Clip preferences

std::string ClipPreferencesSetter::extendedName(const std::string& prefix, const std::string& clip) {
  // The prefix must already end in its separator: "Depth_" and "Source" give "Depth_Source". The
  // host matches the result by exact name.
  return prefix + clip;
}
// The flag is raised before the write in each setter of this class, so it tells that a preference
// was requested even if the host call then throws.
void ClipPreferencesSetter::setClipComponents(Clip& clip, PixelComponentEnum comps) {
  _doneSomething = true;
  // The joined name is a temporary that lives until the end of the whole statement, so its
  // character pointer is valid during the call but must not be kept.
  _outArgs.propSetString(extendedName(kOfxImageClipPropComponents_, clip.name()).c_str(),
                         mapPixelComponentEnumToString(comps));
}
void ClipPreferencesSetter::setClipBitDepth(Clip& clip, BitDepthEnum bitDepth) {
  _doneSomething = true;
  _outArgs.propSetString(extendedName(kOfxImageClipPropDepth_, clip.name()).c_str(),
                         mapBitDepthEnumToString(bitDepth));
}
void ClipPreferencesSetter::setPixelAspectRatio(Clip& clip, double PAR) {
  _doneSomething = true;
  _outArgs.propSetDouble(extendedName(kOfxImageClipPropPAR_, clip.name()).c_str(), PAR);
}
void ClipPreferencesSetter::setClipPreferredColourspaces(Clip& clip, const std::vector<std::string>& spaces) {
  _doneSomething = true;
  // This constant lacks the trailing underscore the other per-clip prefixes have, so it is added
  // here. The list goes out in one call, in the caller's order of preference, and a host without
  // colour management may refuse it without an exception.
  _outArgs.propSetStringN(extendedName(std::string(kOfxImageClipPropPreferredColourspaces) + "_", clip.name()).c_str(),
                          spaces, false);
}
// Output preferences use the plain property name with no clip suffix, because they describe the
// effect's single output.
void ClipPreferencesSetter::setOutputFrameRate(double v) {
  _doneSomething = true;
  _outArgs.propSetDouble(kOfxImageEffectPropFrameRate, v);
}
void ClipPreferencesSetter::setOutputFielding(FieldEnum v) {
  _doneSomething = true;
  _outArgs.propSetString(kOfxImageClipPropFieldOrder, mapFieldEnumToString(v));
}
void ClipPreferencesSetter::setOutputPremultiplication(PreMultiplicationEnum v) {
  _doneSomething = true;
  _outArgs.propSetString(kOfxImageEffectPropPreMultiplication, mapPreMultiplicationEnumToString(v));
}
void ClipPreferencesSetter::setOutputHasContinousSamples(bool v) {
  _doneSomething = true;
  _outArgs.propSetInt(kOfxImageClipPropContinuousSamples, v ? 1 : 0);
}
// Tells the host that the output can change from frame to frame even when inputs and parameters do
// not, as with generated noise. Without it the host may reuse one cached frame for other times.
void ClipPreferencesSetter::setOutputFrameVarying(bool v) {
  _doneSomething = true;
  _outArgs.propSetInt(kOfxImageEffectFrameVarying, v ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Effect instance

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : _effectHandle(handle), _context(eContextNone) {
  // Attaches the property set first and the parameter set second, as the descriptor does, with any
  // failure throwing out of the constructor.
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(esuite().getPropertySet(handle, &props));
  _effectProps.propSetHandle(props);
  OfxParamSetHandle paramSet = nullptr;
  throwSuiteStatusException(esuite().getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
  // Must come after the property set is attached, since the context is read from it. Until then
  // the context is eContextNone.
  _context = mapContextStringToEnum(_effectProps.propGetString(kOfxImageEffectPropContext, false));
}
ImageEffect::~ImageEffect() = default;

// Reads x and y as two adjacent doubles into a point that starts at zero. Offset and extent below
// are read the same way, all in canonical coordinates.
OfxPointD ImageEffect::getProjectSize(void) const {
  OfxPointD v{0, 0};
  _effectProps.propGetDoubleN(kOfxImageEffectPropProjectSize, &v.x, 2, false);
  return v;
}
OfxPointD ImageEffect::getProjectOffset(void) const {
  OfxPointD v{0, 0};
  _effectProps.propGetDoubleN(kOfxImageEffectPropProjectOffset, &v.x, 2, false);
  return v;
}
OfxPointD ImageEffect::getProjectExtent(void) const {
  OfxPointD v{0, 0};
  _effectProps.propGetDoubleN(kOfxImageEffectPropProjectExtent, &v.x, 2, false);
  return v;
}
double ImageEffect::getProjectPixelAspectRatio(void) const {
  double par = _effectProps.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio, false);
  return par > 0 ? par : 1.0;
}
double ImageEffect::getEffectDuration(void) const {
  return _effectProps.propGetDouble(kOfxImageEffectInstancePropEffectDuration, false);
}
double ImageEffect::getFrameRate(void) const {
  return _effectProps.propGetDouble(kOfxImageEffectPropFrameRate, false);
}
bool ImageEffect::isInteractive(void) const { return _effectProps.propGetInt(kOfxPropIsInteractive, false) != 0; }
std::string ImageEffect::getColourManagementStyle(void) const {
  return _effectProps.propGetString(kOfxImageEffectPropColourManagementStyle, false);
}
// Changes the setting for this instance only. Failure is tolerated here because a host may not
// allow the change after description; setSupportsTiles below does the same.
void ImageEffect::setSequentialRender(bool v) {
  _effectProps.propSetInt(kOfxImageEffectInstancePropSequentialRender, v ? 1 : 0, false);
}
void ImageEffect::setSupportsTiles(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0, false);
}

// Checks clips already fetched before asking the host. A null goes in place of the property set
// because only existence matters, and neither a log entry nor a cached clip results. Use it to
// test for optional clips before calling fetchClip, which logs an error for unknown names.
bool ImageEffect::clipExists(const std::string& name) const {
  if (_fetchedClips.count(name)) return true;
  OfxImageClipHandle h = nullptr;
  return esuite().clipGetHandle(_effectHandle, name.c_str(), &h, nullptr) == kOfxStatOK && h;
}

// A name fetched before returns the same object without a host call. An unknown name is logged and
// gives null, but is not remembered, so the next call asks the host again.
Clip* ImageEffect::fetchClip(const std::string& name) {
  auto it = _fetchedClips.find(name);
  if (it != _fetchedClips.end()) return it->second.get();
  OfxImageClipHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  OfxStatus stat = esuite().clipGetHandle(_effectHandle, name.c_str(), &h, &props);
  Log::error(stat != kOfxStatOK, "Could not fetch clip '%s': %s", name.c_str(), mapStatusToString(stat));
  // A clip the host does not know is no clip; other failures are errors.
  if (stat == kOfxStatErrUnknown) return nullptr;
  throwSuiteStatusException(stat);
  // Covers a host that returns the clip handle but leaves the property set empty; the Clip's
  // getters need that set.
  if (!props) throwSuiteStatusException(esuite().clipGetPropertySet(h, &props));
  auto* clip = new Clip(name, h, props);
  // The effect owns the clip from here on. Callers may keep the pointer for the effect's lifetime
  // but must not delete it.
  _fetchedClips[name].reset(clip);
  return clip;
}

namespace {
// Statuses other than OK, yes and no become a failed reply, so a host error on a question cannot
// be mistaken for an answer.
Message::MessageReplyEnum mapReply(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK: return Message::eMessageReplyOK;
    case kOfxStatReplyYes: return Message::eMessageReplyYes;
    case kOfxStatReplyNo: return Message::eMessageReplyNo;
    default: return Message::eMessageReplyFailed;
  }
}
}  // namespace

Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                                   const std::string& msg) {
  // A missing message suite gives a failed reply instead of an exception, so reporting a problem
  // does not itself break the effect.
  if (!Private::gMessageSuite) return Message::eMessageReplyFailed;
  // The text is passed as an argument to a fixed "%s" format. Given as the format itself, a
  // message such as "50% done" would have its percent sign read as a conversion.
  OfxStatus stat = Private::gMessageSuite->message(_effectHandle, Message::mapMessageTypeEnumToString(type),
                                                   id.c_str(), "%s", msg.c_str());
  return mapReply(stat);
}

Message::MessageReplyEnum ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                                            const std::string& msg) {
  // Persistent messages need the second version of the message suite, so this can fail on a host
  // where sendMessage works. The message stays with the effect until clearPersistentMessage is
  // called.
  if (!Private::gMessageSuiteV2) return Message::eMessageReplyFailed;
  OfxStatus stat = Private::gMessageSuiteV2->setPersistentMessage(
      _effectHandle, Message::mapMessageTypeEnumToString(type), id.c_str(), "%s", msg.c_str());
  return mapReply(stat);
}

void ImageEffect::clearPersistentMessage() {
  if (Private::gMessageSuiteV2) Private::gMessageSuiteV2->clearPersistentMessage(_effectHandle);
}

// Long renders should poll this and return early once it is true. It asks the host each time, so
// checking once per row costs far less than once per pixel.
bool ImageEffect::abort(void) const { return esuite().abort(_effectHandle) != 0; }

// Default actions for effects that do not override them. The empty ones leave their arguments
// untouched, and those returning bool answer false to say the effect has nothing to supply.
void ImageEffect::purgeCaches(void) {}
void ImageEffect::syncPrivateData(void) {}
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
// False means the frame must be rendered; the clip and time arguments then carry no answer.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
// False leaves the host to use its own default region, and the rectangle is not written.
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) { return false; }
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments&, RegionOfInterestSetter&) {}
void ImageEffect::getFramesNeeded(const FramesNeededArguments&, FramesNeededSetter&) {}
// Sets no preference, so the setter's flag stays as it was and the host's defaults apply.
void ImageEffect::getClipPreferences(ClipPreferencesSetter&) {}
void ImageEffect::beginEdit(void) {}
void ImageEffect::endEdit(void) {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::endChanged(InstanceChangeReason) {}
void ImageEffect::setAllocatedVRAM(void*, double) {}
void ImageEffect::getOutputColorSpace(const std::vector<std::string>&, std::string&) {}
// Returns the value of the earlier key unchanged, so a custom parameter holds until the next key
// instead of blending. Effects whose strings can be mixed need an override.
std::string ImageEffect::interpolateCustomParam(const InterpolateCustomArgs& args, const std::string&) {
  return args.value1;
}
bool ImageEffect::getTimeDomain(OfxRangeD&) { return false; }

}  // namespace OFX
