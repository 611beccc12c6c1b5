// The plug-in library's entry points and the action dispatcher.

#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "ofxsImageEffect.h"

namespace OFX {

namespace {

// Replaced as a whole by each successful load action. Its address stays the same, so a pointer
// from getImageEffectHostDescription remains valid while the contents may change.
ImageEffectHostDescription gHostDescription;

// The table of plug-ins that this library offers. It is filled once under the once flag and only
// read afterwards, which is why lookups take no lock.
struct Registry {
  std::once_flag once;
  PluginFactoryArray factories;
  // The host receives pointers to these elements from OfxGetPlugin, so the vector must not grow or
  // shrink once it has been built.
  std::vector<OfxPlugin> plugins;
  // Finds the factory for the name that mainEntryStr receives. The keys come from getUID, not from
  // the identifier shown to the host.
  std::map<std::string, PluginFactory*> byUID;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Descriptors live from describe until the last unload; instances from create to destroy.
std::mutex gStateMutex;
// Counts load actions across all plug-ins of the library, since the suites and descriptors are
// shared between them.
int gLoadCount = 0;
std::map<OfxImageEffectHandle, std::unique_ptr<ImageEffectDescriptor>> gEffectDescriptors;
// Keyed by handle and context together, so a plug-in described for both filter and general gets
// two separate descriptors.
std::map<std::pair<OfxImageEffectHandle, int>, std::unique_ptr<ImageEffectDescriptor>> gContextDescriptors;
// The pointers that may be treated as live instances. The set doesn't own them: the destroy action
// removes an entry and then deletes the object.
std::set<const ImageEffect*> gInstances;

// Every plug-in entry carries this same function, and all of them write one global, so the host
// set last serves the whole library.
void setHostFunc(OfxHost* host) { Private::gHost = host; }

// Called from each exported entry point, because the host may start with any of them. The first
// call does the work, and concurrent callers wait until it is done.
void buildRegistry() {
  Registry& r = registry();
  std::call_once(r.once, [&r] {
    try {
      Plugin::getPluginIDs(r.factories);
    } catch (const std::exception& e) {
      // The exception stops here, so call_once counts the attempt as finished and doesn't repeat
      // it. Factories added before the failure are still registered below.
      Log::error(true, "getPluginIDs failed: %s", e.what());
    } catch (...) {
      Log::error(true, "getPluginIDs failed with an unknown exception");
    }
    for (PluginFactory* f : r.factories) {
      // Null factories are skipped, so a position in plugins can differ from the position in
      // factories. Don't use one index for both.
      if (!f) continue;
      OfxPlugin p{};
      p.pluginApi = kOfxImageEffectPluginApi;
      p.apiVersion = kOfxImageEffectPluginApiVersion;
      // The host gets a raw pointer into the factory's string, so that string must stay alive and
      // unchanged for as long as the host may read the entry.
      p.pluginIdentifier = f->getID().c_str();
      p.pluginVersionMajor = f->getMajorVersion();
      p.pluginVersionMinor = f->getMinorVersion();
      p.setHost = setHostFunc;
      p.mainEntry = f->getMainEntry();
      r.plugins.push_back(p);
      // If two factories share a UID, the later one takes over the lookup while both remain in the
      // list shown to the host.
      r.byUID[f->getUID()] = f;
    }
  });
}

// Each action states which of its three handles it needs. A missing required handle ends the
// action with kOfxStatErrBadHandle, while an unexpected extra one leads only to a warning, so
// hosts that pass more than needed still work.
void checkForNullHandles(const std::string& action, const void* handle, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs, bool handleRequired, bool inRequired, bool outRequired) {
  auto checkOne = [&](const void* h, bool required, const char* requiredText, const char* notNullText) {
    if (required && !h) {
      Log::error(true, requiredText, action.c_str());
      throw Exception::Suite(kOfxStatErrBadHandle);
    }
    if (!required) Log::warning(h != nullptr, notNullText, action.c_str());
  };
  checkOne(handle, handleRequired, "Handle passed to '%s' is null.", "Handle passed to '%s' is not null.");
  checkOne(inArgs, inRequired, "'inArgs' Handle passed to '%s' is null.",
           "'inArgs' Handle passed to '%s' is not null.");
  checkOne(outArgs, outRequired, "'outArgs' Handle passed to '%s' is null.",
           "'outArgs' Handle passed to '%s' is not null.");
}

// Runs under gStateMutex from loadAction. The required suites come first, so a host that lacks one
// fails the load before any optional suite is asked for.
void fetchSuites() {
  using namespace Private;
  gPropSuite = static_cast<const OfxPropertySuiteV1*>(fetchSuite(kOfxPropertySuite, 1));
  gEffectSuite = static_cast<const OfxImageEffectSuiteV1*>(fetchSuite(kOfxImageEffectSuite, 1));
  gParamSuite = static_cast<const OfxParameterSuiteV1*>(fetchSuite(kOfxParameterSuite, 1));
  gMemorySuite = static_cast<const OfxMemorySuiteV1*>(fetchSuite(kOfxMemorySuite, 1, true));
  gThreadSuite = static_cast<const OfxMultiThreadSuiteV1*>(fetchSuite(kOfxMultiThreadSuite, 1, true));
  gMessageSuiteV2 = static_cast<const OfxMessageSuiteV2*>(fetchSuite(kOfxMessageSuite, 2, true));
  gMessageSuite = static_cast<const OfxMessageSuiteV1*>(fetchSuite(kOfxMessageSuite, 1, true));
  // The version 2 struct begins with the same message function as version 1, so its table can
  // stand in for the older one. Code that only shows messages then needs just gMessageSuite.
  if (!gMessageSuite && gMessageSuiteV2) gMessageSuite = reinterpret_cast<const OfxMessageSuiteV1*>(gMessageSuiteV2);
  gProgressSuite = static_cast<const OfxProgressSuiteV1*>(fetchSuite(kOfxProgressSuite, 1, true));
  gTimeLineSuite = static_cast<const OfxTimeLineSuiteV1*>(fetchSuite(kOfxTimeLineSuite, 1, true));
  gInteractSuite = static_cast<const OfxInteractSuiteV1*>(fetchSuite(kOfxInteractSuite, 1, true));
}

bool getBool(const PropertySet& p, const char* name) { return p.propGetInt(name, false) != 0; }

template <class E>
std::vector<E> getEnums(const PropertySet& p, const char* name, E (*map)(const std::string&)) {
  // Keeps the host's order and any duplicates. A name the map doesn't know is not dropped but
  // stored as the map's fallback, for example ePixelComponentCustom for an unknown component.
  std::vector<E> out;
  for (const auto& s : p.propGetStringN(name, false)) out.push_back(map(s));
  return out;
}

// GPU support is declared as text, not as a number. Both "true" and "needed" count as supported;
// any other text does not.
bool gpuSupported(const PropertySet& p, const char* name) {
  std::string v = p.propGetString(name, false);
  return v == "true" || v == "needed";
}

// Fills the host description in the order the host extensions need.
void readHostDescription() {
  // Everything is collected in a local object and moved into the global at the end. If a property
  // read throws halfway, the previous description stays whole.
  ImageEffectHostDescription d;
  PropertySet host(Private::gHost->host);
  const std::string& prefix = getHostPrefix();

  // The number of elements decides what is read. No elements gives version 1.0, and a single
  // element 1 gives major 1 with minor 0.
  int apiDim = host.propGetDimension(kOfxPropAPIVersion, false);
  d.APIVersionMajor = apiDim > 0 ? host.propGetInt(kOfxPropAPIVersion, 0, false) : 1;
  d.APIVersionMinor = apiDim > 1 ? host.propGetInt(kOfxPropAPIVersion, 1, false) : 0;

  d.nodeType = host.propGetString((prefix + ".nodetype").c_str(), false);
  d.hostName = host.propGetString(kOfxPropName);
  Log::print("Host name %s, Node type %s", d.hostName.c_str(), d.nodeType.c_str());

  d.colourManagementStyle = host.propGetString(kOfxImageEffectPropColourManagementStyle, false);
  // A host that declares the style None manages no colour, like one that declares nothing.
  d.colorManagement = !d.colourManagementStyle.empty() && d.colourManagementStyle != kOfxImageEffectColourManagementNone;
  Log::print("Colour management style %s", d.colourManagementStyle.c_str());
  // The colour space list under the host's prefix is read only when no standard colour management
  // style is in force.
  if (!d.colorManagement)
    d.supportedColorSpaces = host.propGetStringN((prefix + ".OfxImageEffectPropSupportedColourSpaces").c_str(), false);

  d.hostLabel = host.propGetString(kOfxPropLabel, false);
  // Missing parts become 0, so a host that gives just 18 and 5 is recorded as 18.5.0.
  int versionDim = host.propGetDimension(kOfxPropVersion, false);
  d.versionMajor = versionDim > 0 ? host.propGetInt(kOfxPropVersion, 0, false) : 0;
  d.versionMinor = versionDim > 1 ? host.propGetInt(kOfxPropVersion, 1, false) : 0;
  d.versionMicro = versionDim > 2 ? host.propGetInt(kOfxPropVersion, 2, false) : 0;
  d.versionLabel = host.propGetString(kOfxPropVersionLabel, false);
  d.hostIsBackground = getBool(host, kOfxImageEffectHostPropIsBackground);
  d.supportsOverlays = getBool(host, kOfxImageEffectPropSupportsOverlays);
  d.supportsMultiResolution = getBool(host, kOfxImageEffectPropSupportsMultiResolution);
  d.supportsTiles = getBool(host, kOfxImageEffectPropSupportsTiles);
  d.temporalClipAccess = getBool(host, kOfxImageEffectPropTemporalClipAccess);
  d.supportsMultipleClipDepths = getBool(host, kOfxImageEffectPropSupportsMultipleClipDepths);
  d.supportsMultipleClipPARs = getBool(host, kOfxImageEffectPropSupportsMultipleClipPARs);
  d.supportsSetableFrameRate = getBool(host, kOfxImageEffectPropSetableFrameRate);
  d.supportsSetableFielding = getBool(host, kOfxImageEffectPropSetableFielding);
  // Kept as an integer, unlike the flags around it, because this property has more than two
  // possible values.
  d.sequentialRender = host.propGetInt(kOfxImageEffectInstancePropSequentialRender, false);
  d.supportsStringAnimation = getBool(host, kOfxParamHostPropSupportsStringAnimation);
  d.supportsCustomInteract = getBool(host, kOfxParamHostPropSupportsCustomInteract);
  d.supportsChoiceAnimation = getBool(host, kOfxParamHostPropSupportsChoiceAnimation);
  d.supportsStrChoice = getBool(host, kOfxParamHostPropSupportsStrChoice);
  d.supportsStrChoiceAnimation = getBool(host, kOfxParamHostPropSupportsStrChoiceAnimation);
  d.supportsBooleanAnimation = getBool(host, kOfxParamHostPropSupportsBooleanAnimation);
  d.supportsCustomAnimation = getBool(host, kOfxParamHostPropSupportsCustomAnimation);
  d.supportsParametricAnimation = getBool(host, kOfxParamHostPropSupportsParametricAnimation);
  d.supportsRenderQualityDraft = getBool(host, kOfxImageEffectPropRenderQualityDraft);
  std::string origin = host.propGetString(kOfxImageEffectHostPropNativeOrigin, false);
  // Bottom left is the fallback, so an empty or unknown origin gives the same result as an
  // explicit bottom left.
  d.nativeOrigin = origin == kOfxHostNativeOriginTopLeft ? eNativeOriginTopLeft
                   : origin == kOfxHostNativeOriginCenter ? eNativeOriginCenter
                                                          : eNativeOriginBottomLeft;
  // -1 means that the host declared no limit, which keeps that case apart from a declared 0.
  d.maxParameters = host.propGetDimension(kOfxParamHostPropMaxParameters, false) > 0
                        ? host.propGetInt(kOfxParamHostPropMaxParameters, false)
                        : -1;
  d.maxPages = host.propGetInt(kOfxParamHostPropMaxPages, false);
  // Rows and columns are read only as a pair. With fewer than two elements both members keep the
  // values they were constructed with.
  if (host.propGetDimension(kOfxParamHostPropPageRowColumnCount, false) >= 2) {
    d.pageRowCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 0, false);
    d.pageColumnCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 1, false);
  }
  d.supportsOpenGLRender = gpuSupported(host, kOfxImageEffectPropOpenGLRenderSupported);
  d.supportsCudaRender = gpuSupported(host, kOfxImageEffectPropCudaRenderSupported);
  d.supportsCudaStream = gpuSupported(host, kOfxImageEffectPropCudaStreamSupported);
  d.supportsMetalRender = gpuSupported(host, kOfxImageEffectPropMetalRenderSupported);
  d.supportsOpenCLRender = gpuSupported(host, kOfxImageEffectPropOpenCLRenderSupported);
  d.supportedComponents = getEnums(host, kOfxImageEffectPropSupportedComponents, mapPixelComponentStringToEnum);
  d.supportedContexts = getEnums(host, kOfxImageEffectPropSupportedContexts, mapContextStringToEnum);
  d.supportedPixelDepths = getEnums(host, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthStringToEnum);
  gHostDescription = std::move(d);
}

// The order matters: the host must be set before suites can be fetched, and the property suite
// must be there before the host description can be read.
void loadAction() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  if (!Private::gHost) throw Exception::Suite(kOfxStatErrBadHandle);
  // With two plug-ins in the library, the first load fetches the suites and the second, at count
  // 1, reuses them. After the last unload the count is 0 again and the next load fetches afresh.
  if (gLoadCount == 0 || !Private::gPropSuite) fetchSuites();
  readHostDescription();
  // Counted last, so a load that throws leaves the count as it was. If the first load fails, the
  // next one tries to fetch the suites again.
  ++gLoadCount;
}

// Descriptors are shared, so they go only with the last unload. With two plug-ins loaded, the
// first unload takes the count from 2 to 1 and keeps them, and the second reaches 0 and clears
// both maps. An unload without a load leaves the count at 0.
void unloadAction() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  if (gLoadCount > 0) --gLoadCount;
  if (gLoadCount == 0) {
    gEffectDescriptors.clear();
    gContextDescriptors.clear();
  }
}

// Returns the same descriptor when a handle is described again. The reference is used after the
// lock is released, which works because the map owns the object through a pointer and so never
// moves it; it ends when the last unload clears the map.
ImageEffectDescriptor& effectDescriptor(OfxImageEffectHandle h) {
  std::lock_guard<std::mutex> lock(gStateMutex);
  auto& slot = gEffectDescriptors[h];
  if (!slot) slot = std::make_unique<ImageEffectDescriptor>(h);
  return *slot;
}

ImageEffectDescriptor& contextDescriptor(OfxImageEffectHandle h, ContextEnum context) {
  std::lock_guard<std::mutex> lock(gStateMutex);
  // The index operator adds an empty slot for a new key, and the next line fills it. Repeating the
  // same handle and context gives back the existing descriptor.
  auto& slot = gContextDescriptors[{h, int(context)}];
  if (!slot) slot = std::make_unique<ImageEffectDescriptor>(h);
  return *slot;
}

// Needs the effect suite, so it works only after a load action. A handle the host rejects leads to
// an exception, not to an empty property set.
PropertySet effectProps(OfxImageEffectHandle h) {
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(Private::gEffectSuite->getPropertySet(h, &props));
  return PropertySet(props);
}

// The instance made for this handle, null when there is none (or it is gone).
ImageEffect* retrieveInstance(OfxImageEffectHandle h) {
  if (!h) return nullptr;
  // This pointer comes back from the host and is not dereferenced until it has been found in
  // gInstances. The host call is made before the lock is taken, so gStateMutex isn't held while
  // host code runs.
  auto* p = static_cast<ImageEffect*>(effectProps(h).propGetPointer(kOfxPropInstanceData, false));
  std::lock_guard<std::mutex> lock(gStateMutex);
  return gInstances.count(p) ? p : nullptr;
}

// For actions that make no sense without an instance. Actions that can do without one call
// retrieveInstance and test for null.
ImageEffect* requireInstance(OfxImageEffectHandle h, const std::string& action) {
  ImageEffect* inst = retrieveInstance(h);
  if (!inst) {
    Log::error(true, "No effect instance for the handle passed to '%s'.", action.c_str());
    throw Exception::Suite(kOfxStatErrBadHandle);
  }
  return inst;
}

OfxPointD renderScale(const PropertySet& in) {
  OfxPointD s{1, 1};
  // Reads both members in one call, relying on y following x directly in the struct. A failed read
  // gives 0,0, which the next two lines turn into 1,1; a scale of 0.5,0 becomes 0.5,1.
  in.propGetDoubleN(kOfxImageEffectPropRenderScale, &s.x, 2, false);
  if (s.x <= 0) s.x = 1;
  if (s.y <= 0) s.y = 1;
  return s;
}

// The GPU switches and queues that render, begin- and end-sequence arguments all carry; a
// queue is read only when its switch is on.
template <class Args>
void readGpuArgs(const PropertySet& in, Args& args) {
  args.isEnabledOpenGLRender = getBool(in, kOfxImageEffectPropOpenGLEnabled);
  args.isEnabledCudaRender = getBool(in, kOfxImageEffectPropCudaEnabled);
  args.isEnabledOpenCLRender = getBool(in, kOfxImageEffectPropOpenCLEnabled);
  args.isEnabledMetalRender = getBool(in, kOfxImageEffectPropMetalEnabled);
  args.pCudaStream = args.isEnabledCudaRender ? in.propGetPointer(kOfxImageEffectPropCudaStream, false) : nullptr;
  args.pOpenCLCmdQ =
      args.isEnabledOpenCLRender ? in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, false) : nullptr;
  args.pMetalCmdQ =
      args.isEnabledMetalRender ? in.propGetPointer(kOfxImageEffectPropMetalCommandQueue, false) : nullptr;
}

// Only the exact text "true" counts. Unlike gpuSupported, this doesn't accept "needed".
bool sboolTrue(const PropertySet& in, const char* name) { return in.propGetString(name, false) == "true"; }

// Passed to the effect so that it can report one region for each clip. It writes straight into the
// action's out arguments and records whether anything was reported.
class RoISetter : public RegionOfInterestSetter {
 public:
  explicit RoISetter(OfxPropertySetHandle out) : _out(out) {}
  void setRegionOfInterest(const Clip& clip, const OfxRectD& roi) override {
    done = true;
    // The property name is made from the fixed prefix and the clip's name, so a clip called Source
    // gets its own entry. The four doubles are x1, y1, x2 and y2, read in that order from x1 on.
    _out.propSetDoubleN((std::string(kOfxImageClipPropRoI_) + clip.name()).c_str(), &roi.x1, 4);
  }
  // Read after the effect returns: while it is still false, the action tells the host to use its
  // default regions.
  bool done = false;

 private:
  PropertySet _out;
};

class FramesSetter : public FramesNeededSetter {
 public:
  explicit FramesSetter(OfxPropertySetHandle out) : _out(out) {}
  // May be called once for each clip. A second call for the same clip targets the same property at
  // the same position.
  void setFramesNeeded(const Clip& clip, const OfxRangeD& range) override {
    done = true;
    _out.propSetDoubleN((std::string(kOfxImageClipPropFrameRange_) + clip.name()).c_str(), &range.min, 2);
  }
  bool done = false;

 private:
  PropertySet _out;
};

// Handles the actions that concern an existing effect. Each branch checks its handles, finds the
// instance, copies the in arguments into a plain struct, calls the effect and writes the answer to
// the out arguments. kOfxStatReplyDefault tells the host to apply its own default, and failures
// leave as exceptions for mainEntryStr to translate.
OfxStatus instanceAction(const std::string& action, OfxImageEffectHandle handle, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs) {
  PropertySet in(inArgs);
  PropertySet out(outArgs);

  if (action == kOfxActionDestroyInstance) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, false, false);
    // Finding the instance first means that a second destroy for the same handle ends with
    // kOfxStatErrBadHandle instead of a second delete.
    ImageEffect* inst = requireInstance(handle, action);
    {
      // The entry leaves the set before the object is deleted, so a later lookup can no longer
      // return it. The lock covers only this step: the mutex isn't recursive, and a destructor
      // that led to another lookup would otherwise block on it.
      std::lock_guard<std::mutex> lock(gStateMutex);
      gInstances.erase(inst);
    }
    effectProps(handle).propSetPointer(kOfxPropInstanceData, nullptr, false);
    delete inst;
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionRender) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, false);
    ImageEffect* inst = requireInstance(handle, action);
    // The empty braces set every member without its own initialiser to zero, so a field that isn't
    // filled below has a defined value.
    RenderArguments args{};
    args.time = in.propGetDouble(kOfxPropTime, false);
    args.renderScale = renderScale(in);
    // Fills x1, y1, x2 and y2 in one call through the address of the first. If the host gives no
    // window, the effect gets an empty one at 0,0.
    in.propGetIntN(kOfxImageEffectPropRenderWindow, &args.renderWindow.x1, 4, false);
    args.fieldToRender = mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, false));
    args.sequentialRenderStatus = getBool(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRenderStatus = getBool(in, kOfxImageEffectPropInteractiveRenderStatus);
    args.renderQualityDraft = getBool(in, kOfxImageEffectPropRenderQualityDraft);
    readGpuArgs(in, args);
    args.noSpatialAwareness = sboolTrue(in, kOfxImageEffectPropNoSpatialAwareness);
    args.thumbnailRender = sboolTrue(in, kOfxImageEffectPropThumbnailRender);
    // Returning from render counts as success. An effect reports a failed render by throwing, and
    // the exception decides the status the host sees.
    inst->render(args);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionBeginSequenceRender) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, false);
    ImageEffect* inst = requireInstance(handle, action);
    BeginSequenceRenderArguments args{};
    // Reads the first and last frame into min and max together; both are 0 if the host gives no
    // range.
    in.propGetDoubleN(kOfxImageEffectPropFrameRange, &args.frameRange.min, 2, false);
    args.frameStep = in.propGetDouble(kOfxImageEffectPropFrameStep, false);
    args.isInteractive = getBool(in, kOfxPropIsInteractive);
    args.renderScale = renderScale(in);
    args.sequentialRenderStatus = getBool(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRenderStatus = getBool(in, kOfxImageEffectPropInteractiveRenderStatus);
    readGpuArgs(in, args);
    args.noSpatialAwareness = sboolTrue(in, kOfxImageEffectPropNoSpatialAwareness);
    inst->beginSequenceRender(args);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionEndSequenceRender) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, false);
    ImageEffect* inst = requireInstance(handle, action);
    EndSequenceRenderArguments args{};
    args.isInteractive = getBool(in, kOfxPropIsInteractive);
    args.renderScale = renderScale(in);
    args.sequentialRenderStatus = getBool(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRenderStatus = getBool(in, kOfxImageEffectPropInteractiveRenderStatus);
    readGpuArgs(in, args);
    inst->endSequenceRender(args);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionIsIdentity) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, true);
    ImageEffect* inst = requireInstance(handle, action);
    IsIdentityArguments args{};
    args.time = in.propGetDouble(kOfxPropTime, false);
    args.renderScale = renderScale(in);
    in.propGetIntN(kOfxImageEffectPropRenderWindow, &args.renderWindow.x1, 4, false);
    args.fieldToRender = mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, false));
    Clip* clip = nullptr;
    // Starts as the requested time, so an effect that passes a clip through unchanged in time only
    // has to set the clip.
    double time = args.time;
    // False means that the effect has to render. Neither output is written in that case.
    if (!inst->isIdentity(args, clip, time)) return kOfxStatReplyDefault;
    out.propSetString(kOfxPropName, clip ? clip->name() : std::string());
    out.propSetDouble(kOfxPropTime, time, false);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionGetRegionOfDefinition) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, true);
    ImageEffect* inst = requireInstance(handle, action);
    RegionOfDefinitionArguments args{};
    args.time = in.propGetDouble(kOfxPropTime, false);
    args.renderScale = renderScale(in);
    OfxRectD rod{0, 0, 0, 0};
    // The rectangle is sent only when the effect returns true; otherwise the host works out the
    // region itself.
    if (!inst->getRegionOfDefinition(args, rod)) return kOfxStatReplyDefault;
    out.propSetDoubleN(kOfxImageEffectPropRegionOfDefinition, &rod.x1, 4);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionGetRegionsOfInterest) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, true);
    ImageEffect* inst = requireInstance(handle, action);
    RegionsOfInterestArguments args{};
    args.time = in.propGetDouble(kOfxPropTime, false);
    args.renderScale = renderScale(in);
    in.propGetDoubleN(kOfxImageEffectPropRegionOfInterest, &args.regionOfInterest.x1, 4, false);
    RoISetter setter(outArgs);
    inst->getRegionsOfInterest(args, setter);
    // An effect that sets a region for just one of its clips still gets kOfxStatOK here. The
    // default reply is for the case where it set none.
    return setter.done ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (action == kOfxImageEffectActionGetFramesNeeded) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, true);
    ImageEffect* inst = requireInstance(handle, action);
    FramesNeededArguments args{};
    args.time = in.propGetDouble(kOfxPropTime, false);
    FramesSetter setter(outArgs);
    inst->getFramesNeeded(args, setter);
    return setter.done ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (action == kOfxImageEffectActionGetClipPreferences) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, false, true);
    ImageEffect* inst = requireInstance(handle, action);
    ClipPreferencesSetter setter(outArgs);
    inst->getClipPreferences(setter);
    // The setter keeps track of whether the effect changed a preference, and with no change the
    // host keeps its own choices.
    return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (action == kOfxImageEffectActionGetTimeDomain) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, false, true);
    ImageEffect* inst = requireInstance(handle, action);
    // Used only when the effect returns true, so this empty range never reaches the host.
    OfxRangeD range{0, 0};
    if (!inst->getTimeDomain(range)) return kOfxStatReplyDefault;
    out.propSetDoubleN(kOfxImageEffectPropFrameRange, &range.min, 2);
    return kOfxStatOK;
  }
  // Both ends of a change bracket carry the same arguments and differ only in the method they
  // call.
  if (action == kOfxActionBeginInstanceChanged || action == kOfxActionEndInstanceChanged) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, false);
    ImageEffect* inst = requireInstance(handle, action);
    InstanceChangeReason reason = mapInstanceChangedReasonStringToEnum(in.propGetString(kOfxPropChangeReason, false));
    if (action == kOfxActionBeginInstanceChanged)
      inst->beginChanged(reason);
    else
      inst->endChanged(reason);
    return kOfxStatOK;
  }
  if (action == kOfxActionInstanceChanged) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, false);
    ImageEffect* inst = requireInstance(handle, action);
    InstanceChangedArgs args{};
    args.reason = mapInstanceChangedReasonStringToEnum(in.propGetString(kOfxPropChangeReason, false));
    args.time = in.propGetDouble(kOfxPropTime, false);
    args.renderScale = renderScale(in);
    // The type says whether the name belongs to a parameter or to a clip, so both are needed to
    // route the change. Any other type gets the default reply without a call to the effect.
    std::string type = in.propGetString(kOfxPropType);
    std::string name = in.propGetString(kOfxPropName);
    if (type == kOfxTypeParameter) {
      inst->changedParam(args, name);
      return kOfxStatOK;
    }
    if (type == kOfxTypeClip) {
      inst->changedClip(args, name);
      return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
  }
  // These four actions need only the handle. The last else below stands for
  // kOfxActionEndInstanceEdit, so another action added to this condition needs its own branch
  // before it.
  if (action == kOfxActionPurgeCaches || action == kOfxActionSyncPrivateData ||
      action == kOfxActionBeginInstanceEdit || action == kOfxActionEndInstanceEdit) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, false, false);
    ImageEffect* inst = requireInstance(handle, action);
    if (action == kOfxActionPurgeCaches)
      inst->purgeCaches();
    else if (action == kOfxActionSyncPrivateData)
      inst->syncPrivateData();
    else if (action == kOfxActionBeginInstanceEdit)
      inst->beginEdit();
    else
      inst->endEdit();
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionGetOutputColourspace) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, true);
    std::vector<std::string> preferred = in.propGetStringN(kOfxImageClipPropPreferredColourspaces, false);
    std::string space;
    // This lookup accepts a missing instance. The colour space then stays empty, and the action
    // still writes it and returns kOfxStatOK.
    if (ImageEffect* inst = retrieveInstance(handle)) inst->getOutputColorSpace(preferred, space);
    out.propSetString(kOfxImageClipPropColourspace, space, false);
    return kOfxStatOK;
  }
  // The name is put together at run time because it depends on the host prefix. This action may
  // come without an effect handle, so the handle isn't required here.
  if (action == getHostPrefix() + ".ActionSetAllocatedVRAM") {
    checkForNullHandles(action, handle, inArgs, outArgs, false, true, false);
    const std::string& prefix = getHostPrefix();
    double vram = in.propGetDouble((prefix + ".AllocatedVRAM").c_str());
    void* device = in.propGetPointer((prefix + ".MetalDevice").c_str());
    Log::print("Corvelane set VRAM: metal %p VRAM %f, handle %p", device, vram, static_cast<const void*>(handle));
    if (handle)
      if (ImageEffect* inst = retrieveInstance(handle)) inst->setAllocatedVRAM(device, vram);
    // Returned whether or not an instance took the values, so the host can't tell from the status
    // if they were used.
    return kOfxStatReplyDefault;
  }
  // Reached by every action that no branch above accepted, including an empty name. The default
  // reply lets the host carry on with actions this library doesn't implement.
  Log::error(true, "Unknown action '%s'.", action.c_str());
  return kOfxStatReplyDefault;
}

// Handles the actions that involve the factory: load, unload, the two describe steps and instance
// creation. Everything else concerns an existing instance and goes on to instanceAction.
OfxStatus dispatch(PluginFactory* factory, const std::string& action, const void* handleRaw,
                   OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  // The C entry point receives a const pointer, while the suite functions take a non-const handle,
  // so the const has to be cast away once here.
  auto handle = static_cast<OfxImageEffectHandle>(const_cast<void*>(handleRaw));
  if (action == kOfxActionLoad) {
    checkForNullHandles(action, handle, inArgs, outArgs, false, false, false);
    // Must run before the factory's own load, which may already use the suites and the host
    // description.
    loadAction();
    factory->load();
    return kOfxStatOK;
  }
  if (action == kOfxActionUnload) {
    checkForNullHandles(action, handle, inArgs, outArgs, false, false, false);
    // The reverse of loading: the factory cleans up while the descriptors still exist, and only
    // then may the shared state be released.
    factory->unload();
    unloadAction();
    return kOfxStatOK;
  }
  if (action == kOfxActionDescribe) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, false, false);
    factory->describe(effectDescriptor(handle));
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionDescribeInContext) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, true, false);
    // An unknown context becomes eContextNone and is still passed on, so the factory decides what
    // to do with it.
    ContextEnum context = mapContextStringToEnum(PropertySet(inArgs).propGetString(kOfxImageEffectPropContext));
    factory->describeInContext(contextDescriptor(handle, context), context);
    return kOfxStatOK;
  }
  if (action == kOfxActionCreateInstance) {
    checkForNullHandles(action, handle, inArgs, outArgs, true, false, false);
    PropertySet props = effectProps(handle);
    // Here the context comes from the effect's own properties, because the create action needs no
    // in arguments.
    ContextEnum context = mapContextStringToEnum(props.propGetString(kOfxImageEffectPropContext, false));
    // The dispatcher takes ownership of the result and frees it with delete in the destroy action,
    // so a factory must create it with new.
    ImageEffect* inst = factory->createInstance(handle, context);
    // Checked before the pointer is stored, so gInstances never holds null. retrieveInstance can
    // therefore look up a null pointer without a special case.
    if (!inst) throw Exception::Suite(kOfxStatFailed);
    {
      std::lock_guard<std::mutex> lock(gStateMutex);
      gInstances.insert(inst);
    }
    // Published only once the instance is complete, so no action reaches a half-built one.
    props.propSetPointer(kOfxPropInstanceData, inst);
    return kOfxStatOK;
  }
  return instanceAction(action, handle, inArgs, outArgs);
}

}  // namespace

ImageEffectHostDescription* getImageEffectHostDescription() { return &gHostDescription; }

namespace Private {

// The single route from the host into the library, with plugname saying which plug-in is meant.
// All exceptions are turned into status codes here, because none may cross the C interface to the
// host.
OfxStatus mainEntryStr(const char* actionRaw, const void* handleRaw, OfxPropertySetHandle inArgsRaw,
                       OfxPropertySetHandle outArgsRaw, const char* plugname) {
  // A null action becomes an empty name, which matches no branch and ends in the default reply.
  const std::string action = actionRaw ? actionRaw : "";
  OfxStatus stat = kOfxStatReplyDefault;
  Log::print("********************************************************************************");
  Log::print("START mainEntry (%s)", action.c_str());
  Log::indent();
  try {
    buildRegistry();
    // Uses find because the index operator would add an empty entry for an unknown name, and a
    // write here would break the lock-free reading of the map.
    auto it = registry().byUID.find(plugname ? plugname : "");
    if (it == registry().byUID.end()) {
      Log::error(true, "No plug-in factory for '%s'.", plugname ? plugname : "");
      throw Exception::Suite(kOfxStatErrBadHandle);
    }
    stat = dispatch(it->second, action, handleRaw, inArgsRaw, outArgsRaw);
  } catch (const Exception::Suite& ex) {
    std::cout << "Caught OFX::Exception::Suite: " << ex.what() << std::endl;
    // Passes on the status the exception was made with, so a throw deep inside a property call
    // reaches the host with its original code.
    stat = ex.status();
  } catch (const Exception::HostInadequate& ex) {
    std::cout << "Caught OFX::Exception::HostInadequate: " << ex.what() << std::endl;
    stat = kOfxStatErrMissingHostFeature;
  } catch (const Exception::PropertyUnknownToHost& ex) {
    std::cout << "Caught OFX::Exception::PropertyUnknownToHost: " << ex.what() << std::endl;
    stat = kOfxStatErrMissingHostFeature;
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, which is a base of bad_alloc
    // and would report a plain failure instead.
    stat = kOfxStatErrMemory;
  } catch (const std::exception& ex) {
    std::cout << "Caught exception: " << ex.what() << std::endl;
    stat = kOfxStatFailed;
  } catch (...) {
    std::cout << "Caught Unknown exception" << std::endl;
    // Catches thrown objects that don't derive from std::exception, so they too end as a status.
    stat = kOfxStatFailed;
  }
  // Reached after success and after every handled exception, which keeps the log's indentation
  // balanced.
  Log::outdent();
  Log::print("STOP mainEntry (%s)", action.c_str());
  return stat;
}

}  // namespace Private
}  // namespace OFX

extern "C" {

// Counts the entries actually registered, so null factories aren't included, and 0 is the answer
// when no factory could be collected.
OfxExport int OfxGetNumberOfPlugins(void) {
  OFX::buildRegistry();
  return int(OFX::registry().plugins.size());
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  OFX::buildRegistry();
  auto& plugins = OFX::registry().plugins;
  // The sign is tested first because a negative int converted to size_t would become a huge
  // number. With three plug-ins, 0 to 2 are valid and 3 gives null.
  if (nth < 0 || size_t(nth) >= plugins.size()) return nullptr;
  return &plugins[size_t(nth)];
}

// Stores the pointer without copying the struct, so the host must keep it alive while the library
// is in use. A null host is accepted here and makes the load action fail with
// kOfxStatErrBadHandle.
OfxExport OfxStatus OfxSetHost(const OfxHost* host) {
  OFX::Private::gHost = const_cast<OfxHost*>(host);
  return kOfxStatOK;
}
}
