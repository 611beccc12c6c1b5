// The fixed property lists of the host's sets, with their defaults.

#include <cfloat>
#include <climits>

#include "HostImpl.h"
#include "ofxColour.h"
#include "ofxGPURender.h"

namespace morvanta::host {

// Fills property sets with the names, starting values and plug-in write access that the host
// offers for itself, its effects, clips and parameters. The host's own set is read-only
// throughout, while the descriptor functions leave open what a plug-in may state about itself. The
// instance functions then add or lock what belongs to a running instance. For parameters,
// define_param_descriptor takes the value kind and dimension from a type table, and
// make_param_instance later turns the default into the current value, so it must run after the
// plug-in has set defaults and options. HostConfig decides which optional entries exist at all.
void define_host_properties(PropSet& p, const HostConfig& c) {
  p.define_string(kOfxPropType, {kOfxTypeImageEffectHost}, true);
  p.define_string(kOfxPropName, {c.name}, true);
  p.define_string(kOfxPropLabel, {c.label}, true);
  p.define_int(kOfxPropAPIVersion, {1, 5}, true);
  p.define_int(kOfxPropVersion, {1, 0, 0}, true);
  p.define_string(kOfxPropVersionLabel, {c.version_label}, true);
  p.define_int(kOfxImageEffectHostPropIsBackground, {1}, true);
  p.define_int(kOfxImageEffectPropSupportsOverlays, {0}, true);
  p.define_int(kOfxImageEffectPropSupportsMultiResolution, {1}, true);
  p.define_int(kOfxImageEffectPropSupportsTiles, {0}, true);
  p.define_int(kOfxImageEffectPropTemporalClipAccess, {0}, true);
  p.define_string(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA}, true);
  p.define_string(kOfxImageEffectPropSupportedContexts, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral},
                  true);
  p.define_string(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat}, true);
  p.define_int(kOfxImageEffectPropSupportsMultipleClipDepths, {0}, true);
  p.define_int(kOfxImageEffectPropSupportsMultipleClipPARs, {0}, true);
  p.define_int(kOfxImageEffectPropSetableFrameRate, {0}, true);
  p.define_int(kOfxImageEffectPropSetableFielding, {0}, true);
  p.define_int(kOfxImageEffectInstancePropSequentialRender, {2}, true);
  p.define_int(kOfxParamHostPropSupportsCustomInteract, {0}, true);
  p.define_int(kOfxParamHostPropSupportsStringAnimation, {0}, true);
  p.define_int(kOfxParamHostPropSupportsChoiceAnimation, {1}, true);
  p.define_int(kOfxParamHostPropSupportsBooleanAnimation, {1}, true);
  p.define_int(kOfxParamHostPropSupportsCustomAnimation, {0}, true);
  p.define_int(kOfxParamHostPropSupportsStrChoice, {c.supports_str_choice ? 1 : 0}, true);
  p.define_int(kOfxParamHostPropSupportsStrChoiceAnimation, {0}, true);
  p.define_int(kOfxParamHostPropMaxParameters, {-1}, true);
  p.define_int(kOfxParamHostPropMaxPages, {0}, true);
  p.define_int(kOfxParamHostPropPageRowColumnCount, {0, 0}, true);
  p.define_pointer(kOfxPropHostOSHandle, {nullptr}, true);
  p.define_int(kOfxImageEffectPropRenderQualityDraft, {0}, true);
  p.define_string(kOfxImageEffectHostPropNativeOrigin, {kOfxHostNativeOriginBottomLeft}, true);
  // The GPU support properties are strings holding "true" or "false", not ints, so an int
  // definition here would not be found by a plug-in that reads a string. One config flag answers
  // for both CUDA rendering and CUDA streams.
  const char* cuda = c.supports_cuda ? "true" : "false";
  p.define_string(kOfxImageEffectPropCudaRenderSupported, {cuda}, true);
  p.define_string(kOfxImageEffectPropCudaStreamSupported, {cuda}, true);
  p.define_string(kOfxImageEffectPropOpenCLRenderSupported, {"false"}, true);
  p.define_string(kOfxImageEffectPropMetalRenderSupported, {"false"}, true);
  p.define_string(kOfxImageEffectPropOpenGLRenderSupported, {"false"}, true);
  p.define_string(kOfxImageEffectPropCPURenderSupported, {"true"}, true);
  // Without a style neither property is defined, so has() is false for both of them, which differs
  // from defining them with an empty value.
  if (!c.colour_management_style.empty()) {
    p.define_string(kOfxImageEffectPropColourManagementStyle, {c.colour_management_style}, true);
    p.define_string(kOfxImageEffectPropColourManagementAvailableConfigs, {"ofx-native-v1.5_aces-v1.3_ocio-v2.3"},
                    true);
  }
  // Everything below uses names that start with the configured prefix, so it must stay behind this
  // return. A prefix of "abc" gives "abc.nodetype", for example. A host without extensions shows
  // standard names only.
  if (!c.extensions) return;
  if (!c.node_type.empty()) p.define_string(c.prefix + ".nodetype", {c.node_type}, true);
  if (!c.supported_colour_spaces.empty())
    p.define_string(c.prefix + ".OfxImageEffectPropSupportedColourSpaces", c.supported_colour_spaces, true);
}

// Only the type and the bundle path are locked; the rest are starting values that the plug-in may
// overwrite while it describes itself. An empty list and a list with one empty string are
// different here: {} has dimension 0 and is meant to be filled, while {""} already has an element
// at index 0.
void define_effect_descriptor(PropSet& p, const HostConfig& c, const std::string& bundle_path) {
  p.define_string(kOfxPropType, {kOfxTypeImageEffect}, true);
  p.define_string(kOfxPropLabel, {""});
  p.define_string(kOfxPropShortLabel, {""});
  p.define_string(kOfxPropLongLabel, {""});
  p.define_int(kOfxPropVersion, {0});
  p.define_string(kOfxPropVersionLabel, {""});
  p.define_string(kOfxPropPluginDescription, {""});
  p.define_string(kOfxPluginPropFilePath, {bundle_path}, true);
  p.define_string(kOfxImageEffectPluginPropGrouping, {""});
  // Contexts and pixel depths start with no entries, so whatever is found here later was put there
  // by the plug-in and not by the host.
  p.define_string(kOfxImageEffectPropSupportedContexts, {});
  p.define_string(kOfxImageEffectPropSupportedPixelDepths, {});
  p.define_int(kOfxImageEffectPluginPropSingleInstance, {0});
  p.define_int(kOfxImageEffectPluginPropHostFrameThreading, {1});
  p.define_int(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.define_int(kOfxImageEffectPropSupportsTiles, {1});
  p.define_int(kOfxImageEffectPropTemporalClipAccess, {0});
  p.define_int(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
  p.define_int(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.define_int(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.define_string(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  p.define_int(kOfxImageEffectInstancePropSequentialRender, {0});
  p.define_string(kOfxImageEffectPropClipPreferencesSlaveParam, {});
  p.define_pointer(kOfxImageEffectPluginPropOverlayInteractV1, {nullptr});
  p.define_pointer(kOfxImageEffectPluginPropOverlayInteractV2, {nullptr});
  p.define_string(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.define_string(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.define_string(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
  p.define_string(kOfxImageEffectPropOpenCLSupported, {"false"});
  p.define_string(kOfxImageEffectPropMetalRenderSupported, {"false"});
  p.define_string(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.define_string(kOfxImageEffectPropCPURenderSupported, {"true"});
  p.define_string(kOfxImageEffectPropNoSpatialAwareness, {"false"});
  p.define_string(kOfxImageEffectPropColourManagementStyle, {kOfxImageEffectColourManagementNone});
  p.define_string(kOfxImageEffectPropColourManagementAvailableConfigs, {});
  // Added only when extensions are on, again under the prefix. Zero means that a plug-in which
  // never touches the property is taken not to support the request.
  if (c.extensions) p.define_int(c.prefix + ".GetVRAMRequirementsSupported", {0});
}

// The three labels start as copies of the name, so a clip that the plug-in never labels still
// shows something readable. The name itself is locked, because clips are looked up by it.
void define_clip_descriptor(PropSet& p, const std::string& name, const HostConfig& c) {
  p.define_string(kOfxPropType, {kOfxTypeClip}, true);
  p.define_string(kOfxPropName, {name}, true);
  p.define_string(kOfxPropLabel, {name});
  p.define_string(kOfxPropShortLabel, {name});
  p.define_string(kOfxPropLongLabel, {name});
  p.define_string(kOfxImageEffectPropSupportedComponents, {});
  p.define_int(kOfxImageEffectPropTemporalClipAccess, {0});
  p.define_int(kOfxImageClipPropOptional, {0});
  p.define_string(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
  p.define_int(kOfxImageClipPropIsMask, {0});
  p.define_int(kOfxImageEffectPropSupportsTiles, {1});
  if (c.extensions) p.define_string(c.prefix + ".OfxImageEffectPropSupportedColourSpaces", {});
}

void define_clip_instance(PropSet& p) {
  // Locks whatever the set already holds, so the choices made in the descriptor can no longer be
  // changed by the plug-in. The properties defined afterwards pass true themselves, because this
  // loop has already run and does not reach them.
  for (auto& [name, prop] : p.props) prop.read_only = true;
  p.define_string(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat}, true);
  p.define_string(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA}, true);
  p.define_string(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat}, true);
  p.define_string(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA}, true);
  p.define_string(kOfxImageEffectPropPreMultiplication, {kOfxImageUnPreMultiplied}, true);
  p.define_double(kOfxImagePropPixelAspectRatio, {1.0}, true);
  p.define_double(kOfxImageEffectPropFrameRate, {24.0}, true);
  p.define_double(kOfxImageEffectPropUnmappedFrameRate, {24.0}, true);
  // Frame ranges, like the rates and the aspect ratio around them, are neutral starting values.
  // The range has two elements, first and last frame, and both have to exist before a caller can
  // set index 1 on its own.
  p.define_double(kOfxImageEffectPropFrameRange, {0.0, 0.0}, true);
  p.define_double(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0}, true);
  p.define_string(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone}, true);
  p.define_int(kOfxImageClipPropConnected, {1}, true);
  p.define_int(kOfxImageClipPropContinuousSamples, {0}, true);
  p.define_string(kOfxImageClipPropColourspace, {}, true);
  p.define_string(kOfxImageClipPropPreferredColourspaces, {}, true);
}

// Unlike define_clip_instance, this does not lock properties already in the set; it only defines
// its own. Instance data, tile support and sequential rendering stay writable for the plug-in,
// while the context, the project geometry and the plug-in handle are the host's to set.
void define_effect_instance(PropSet& p, const std::string& context, const HostConfig& c) {
  p.define_string(kOfxPropType, {kOfxTypeImageEffectInstance}, true);
  p.define_string(kOfxImageEffectPropContext, {context}, true);
  p.define_pointer(kOfxPropInstanceData, {nullptr});
  p.define_int(kOfxPropIsInteractive, {0}, true);
  p.define_double(kOfxImageEffectPropProjectSize, {0, 0}, true);
  p.define_double(kOfxImageEffectPropProjectOffset, {0, 0}, true);
  p.define_double(kOfxImageEffectPropProjectExtent, {0, 0}, true);
  p.define_double(kOfxImageEffectPropProjectPixelAspectRatio, {1.0}, true);
  p.define_double(kOfxImageEffectInstancePropEffectDuration, {1.0}, true);
  p.define_double(kOfxImageEffectPropFrameRate, {24.0}, true);
  p.define_int(kOfxImageEffectPropSupportsTiles, {0});
  p.define_int(kOfxImageEffectInstancePropSequentialRender, {0});
  p.define_pointer(kOfxImageEffectPropPluginHandle, {nullptr}, true);
  // The instance repeats the style the host announced. With an empty style nothing is defined
  // here, and a value already in the set stays as it is.
  if (!c.colour_management_style.empty())
    p.define_string(kOfxImageEffectPropColourManagementStyle, {c.colour_management_style}, true);
}

namespace {
// One row per parameter type. dims is the number of elements in a value, and so also the number of
// variadic arguments that the get and set calls read for it. ValueKind::None with 0 dims marks
// types that carry no value.
struct TypeInfo {
  const char* type;
  ValueKind kind;
  int dims;
};
// RGB and RGBA are plain Double kinds with 3 and 4 elements; code that must treat colours apart
// compares the type string. A type missing from this table cannot be defined by a plug-in. A new
// row with a value also needs its case in the switch of define_param_descriptor.
constexpr TypeInfo kTypes[] = {
    {kOfxParamTypeInteger, ValueKind::Int, 1},       {kOfxParamTypeInteger2D, ValueKind::Int, 2},
    {kOfxParamTypeInteger3D, ValueKind::Int, 3},     {kOfxParamTypeDouble, ValueKind::Double, 1},
    {kOfxParamTypeDouble2D, ValueKind::Double, 2},   {kOfxParamTypeDouble3D, ValueKind::Double, 3},
    {kOfxParamTypeRGB, ValueKind::Double, 3},        {kOfxParamTypeRGBA, ValueKind::Double, 4},
    {kOfxParamTypeBoolean, ValueKind::Bool, 1},      {kOfxParamTypeChoice, ValueKind::Choice, 1},
    {kOfxParamTypeStrChoice, ValueKind::StrChoice, 1}, {kOfxParamTypeString, ValueKind::String, 1},
    {kOfxParamTypeGroup, ValueKind::None, 0},        {kOfxParamTypePage, ValueKind::None, 0},
    {kOfxParamTypePushButton, ValueKind::None, 0},
};
}  // namespace

// Needs param.name to be set already, since the name, script name and labels are copied from it
// here. An unknown type returns false before anything in param is changed. Otherwise the common
// properties come first, and groups, pages and push buttons leave early, each with just the part
// that applies to them.
bool define_param_descriptor(ParamImpl& param, const std::string& type) {
  const TypeInfo* info = nullptr;
  for (const auto& t : kTypes)
    if (type == t.type) info = &t;
  // info points into the constant table, so it stays valid for the rest of the function.
  if (!info) return false;
  param.type = type;
  param.kind = info->kind;
  param.dims = info->dims;
  PropSet& p = param.props;
  p.define_string(kOfxPropType, {kOfxTypeParameter}, true);
  p.define_string(kOfxPropName, {param.name}, true);
  p.define_string(kOfxPropLabel, {param.name});
  p.define_string(kOfxPropShortLabel, {param.name});
  p.define_string(kOfxPropLongLabel, {param.name});
  p.define_string(kOfxParamPropType, {type}, true);
  p.define_int(kOfxParamPropSecret, {0});
  p.define_string(kOfxParamPropHint, {""});
  p.define_string(kOfxParamPropScriptName, {param.name});
  p.define_string(kOfxParamPropParent, {""});
  p.define_int(kOfxParamPropEnabled, {1});
  p.define_pointer(kOfxParamPropDataPtr, {nullptr});
  p.define_string(kOfxPropIcon, {"", ""});
  // A group has no value, so it gets neither a default nor any of the animation properties.
  // make_param_instance relies on that absence when it checks for a default.
  if (type == kOfxParamTypeGroup) {
    p.define_int(kOfxParamPropGroupOpen, {1});
    return true;
  }
  if (type == kOfxParamTypePage) {
    p.define_string(kOfxParamPropPageChild, {});
    return true;
  }
  p.define_pointer(kOfxParamPropInteractV1, {nullptr});
  p.define_double(kOfxParamPropInteractSize, {0, 0});
  p.define_double(kOfxParamPropInteractSizeAspect, {1.0});
  p.define_int(kOfxParamPropInteractMinimumSize, {10, 10});
  p.define_int(kOfxParamPropInteractPreferedSize, {10, 10});
  p.define_int(kOfxParamPropHasHostOverlayHandle, {0}, true);
  p.define_int(kOfxParamPropUseHostOverlayHandle, {0});
  // A push button has the interact properties but no value, so it stops before the animation flags
  // and the default.
  if (type == kOfxParamTypePushButton) return true;

  // Integer and double types, colours included, start as animating; booleans, choices and strings
  // start at 0. For example, an RGBA parameter gets 1 and a boolean gets 0.
  p.define_int(kOfxParamPropAnimates, {info->kind == ValueKind::Int || info->kind == ValueKind::Double ? 1 : 0});
  p.define_int(kOfxParamPropIsAnimating, {0}, true);
  p.define_int(kOfxParamPropIsAutoKeying, {0}, true);
  p.define_int(kOfxParamPropPersistant, {1});
  p.define_int(kOfxParamPropEvaluateOnChange, {1});
  p.define_string(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
  p.define_int(kOfxParamPropCanUndo, {1});
  // Default and limits get one element per dimension. For a 2D integer n is 2, so the default is
  // {0, 0} and the maximum is {INT_MAX, INT_MAX}.
  const size_t n = size_t(info->dims);
  switch (info->kind) {
    case ValueKind::Int:
      p.define_int(kOfxParamPropDefault, std::vector<int>(n, 0));
      p.define_int(kOfxParamPropMin, std::vector<int>(n, INT_MIN));
      p.define_int(kOfxParamPropMax, std::vector<int>(n, INT_MAX));
      p.define_int(kOfxParamPropDisplayMin, std::vector<int>(n, INT_MIN));
      p.define_int(kOfxParamPropDisplayMax, std::vector<int>(n, INT_MAX));
      if (n > 1) p.define_string(kOfxParamPropDimensionLabel, {"x", "y", "z"});
      break;
    case ValueKind::Double: {
      bool colour = type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
      p.define_double(kOfxParamPropDefault, std::vector<double>(n, 0.0));
      // The lower limit is -DBL_MAX, because DBL_MIN is the smallest positive normal double and
      // would shut out zero and all negatives. Colours get 0 to 1 instead; an RGB parameter thus
      // starts with minimum {0, 0, 0} and maximum {1, 1, 1}.
      p.define_double(kOfxParamPropMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
      p.define_double(kOfxParamPropMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
      p.define_double(kOfxParamPropDisplayMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
      p.define_double(kOfxParamPropDisplayMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
      if (n > 1)
        p.define_string(kOfxParamPropDimensionLabel,
                        colour ? std::vector<std::string>{"r", "g", "b", "a"} : std::vector<std::string>{"x", "y", "z"});
      // Increment, digits, double type and coordinate system are defined for plain doubles only.
      // The time marker is narrower still and exists just for the one-dimensional type.
      if (!colour) {
        p.define_double(kOfxParamPropIncrement, {1.0});
        p.define_int(kOfxParamPropDigits, {2});
        p.define_string(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
        p.define_string(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
        if (n == 1) p.define_int(kOfxParamPropShowTimeMarker, {0});
      }
      break;
    }
    case ValueKind::Bool:
      p.define_int(kOfxParamPropDefault, {0});
      break;
    case ValueKind::Choice:
      p.define_int(kOfxParamPropDefault, {0});
      p.define_string(kOfxParamPropChoiceOption, {});
      p.define_int(kOfxParamPropChoiceOrder, {});
      break;
    case ValueKind::StrChoice:
      p.define_string(kOfxParamPropDefault, {""});
      p.define_string(kOfxParamPropChoiceOption, {});
      p.define_string(kOfxParamPropChoiceEnum, {});
      p.define_int(kOfxParamPropChoiceOrder, {});
      break;
    case ValueKind::String:
      p.define_string(kOfxParamPropDefault, {""});
      p.define_string(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
      p.define_int(kOfxParamPropStringFilePathExists, {1});
      break;
    // Not reached with the present table, since the three None types have returned above.
    default:
      break;
  }
  return true;
}

// Expects a set already filled by define_param_descriptor and by the plug-in. It changes the type
// to that of an instance, locks the descriptor-only properties and builds the starting value.
void make_param_instance(ParamImpl& param) {
  PropSet& p = param.props;
  // Writes the string in place and does not define the property again, so its read-only flag is
  // kept.
  p.props[kOfxPropType].strings = {kOfxTypeParameterInstance};
  // Descriptor-only properties become read-only on the instance.
  for (const char* name : {kOfxParamPropScriptName, kOfxParamPropParent, kOfxPropIcon, kOfxParamPropGroupOpen,
                           kOfxParamPropPageChild, kOfxParamPropAnimates, kOfxParamPropPersistant,
                           kOfxParamPropCacheInvalidation, kOfxParamPropCanUndo, kOfxParamPropDoubleType,
                           kOfxParamPropDefaultCoordinateSystem, kOfxParamPropStringMode,
                           kOfxParamPropDimensionLabel, kOfxParamPropUseHostOverlayHandle}) {
    // Not each type has all of these names; a group has no string mode, for example. find() skips
    // the absent ones, where operator[] would create empty properties.
    auto it = p.props.find(name);
    if (it != p.props.end()) it->second.read_only = true;
  }
  // The current value starts at the default.
  Value v;
  // Groups, pages and push buttons have no default and keep an empty value. Integers, booleans and
  // choice indices are widened to double, because a Value keeps numbers of every kind in one
  // vector.
  if (p.has(kOfxParamPropDefault)) {
    const Property& d = p.props.at(kOfxParamPropDefault);
    if (d.kind == PropKind::Int)
      for (int i : d.ints) v.numbers.push_back(i);
    else if (d.kind == PropKind::Double)
      v.numbers = d.doubles;
    else if (d.kind == PropKind::String && !d.strings.empty())
      v.text = d.strings[0];
  }
  if (param.kind == ValueKind::StrChoice) {
    // A default that is not one of the enums selects the first option.
    auto enums = p.get_strings(kOfxParamPropChoiceEnum);
    // With the enums "low" and "high", a default of "" becomes "low", while "high" stays. With no
    // enums at all the default text is kept.
    bool found = false;
    for (const auto& e : enums) found = found || e == v.text;
    if (!found && !enums.empty()) v.text = enums[0];
  }
  // read_value and take_value index numbers up to dims without a check, so the size is fixed here.
  // A 3D default for which the plug-in left only {1, 2} becomes {1, 2, 0}, and surplus elements
  // are cut off.
  v.numbers.resize(size_t(param.dims), 0.0);
  param.value = v;
}

}  // namespace morvanta::host
