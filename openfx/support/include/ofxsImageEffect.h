/*
 * Wraps the OFX image-effect interface in C++ objects over the host's raw handles and property
 * sets. A host action enters at the static mainEntry of a factory helper, which adds that
 * factory's key and passes everything to mainEntryStr. Factories fill descriptors to declare what
 * an effect offers, and later create ImageEffect instances. An instance fetches clips, and clips
 * hand out images; the argument structs carry an action's inputs in and the setter classes carry
 * answers back. Descriptors and instances keep their clips in name-keyed maps of unique_ptr, so
 * the clip pointers they return are borrowed.
 */
#ifndef _ofxsImageEffect_h_
#define _ofxsImageEffect_h_

// Image effects: the host description, effect and clip descriptors, effect instances, clips,
// images, action arguments, plug-in factories and the action dispatcher.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxsCore.h"
#include "ofxsMessage.h"
#include "ofxsParam.h"

namespace OFX {

// What the host says about itself, read once in the load action.
struct ImageEffectHostDescription {
  // The in-class defaults describe a modest host: API 1.0 with the feature flags off. Code that
  // runs before the first load action thus sees features as unsupported instead of reading
  // garbage.
  int APIVersionMajor = 1;
  int APIVersionMinor = 0;
  std::string hostName;
  std::string hostLabel;
  int versionMajor = 0;
  int versionMinor = 0;
  int versionMicro = 0;
  std::string versionLabel;
  bool hostIsBackground = false;
  bool supportsOverlays = false;
  bool supportsMultiResolution = false;
  bool supportsTiles = false;
  bool temporalClipAccess = false;
  bool supportsMultipleClipDepths = false;
  bool supportsMultipleClipPARs = false;
  bool supportsSetableFrameRate = false;
  bool supportsSetableFielding = false;
  // An int because OFX has a third value: 2 means the host can only sometimes render in sequence,
  // so testing for non-zero accepts more than testing for 1.
  int sequentialRender = 0;
  bool supportsStringAnimation = false;
  bool supportsCustomInteract = false;
  bool supportsChoiceAnimation = false;
  bool supportsStrChoice = false;
  bool supportsStrChoiceAnimation = false;
  bool supportsBooleanAnimation = false;
  bool supportsCustomAnimation = false;
  bool supportsParametricAnimation = false;
  bool supportsRenderQualityDraft = false;
  NativeOriginEnum nativeOrigin = eNativeOriginBottomLeft;
  // -1 means no limit. Rule out negative values before comparing, since a bare "count >
  // maxParameters" would be true even for 0 parameters.
  int maxParameters = -1;
  int maxPages = 0;
  int pageRowCount = 0;
  int pageColumnCount = 0;
  bool supportsOpenGLRender = false;
  bool supportsCudaRender = false;
  bool supportsCudaStream = false;
  bool supportsMetalRender = false;
  bool supportsOpenCLRender = false;
  std::vector<PixelComponentEnum> supportedComponents;
  std::vector<ContextEnum> supportedContexts;
  std::vector<BitDepthEnum> supportedPixelDepths;
  std::string colourManagementStyle;  // empty when the host declares none

  // Host extensions, read with the host prefix (getHostPrefix()).
  std::string nodeType;                       // prefix + ".nodetype", empty when absent
  bool colorManagement = false;               // the host declared a colour-management style other than None
  std::vector<std::string> supportedColorSpaces;  // prefix + ".OfxImageEffectPropSupportedColourSpaces"

  bool supportsContext(ContextEnum context) const;
  bool supportsBitDepth(BitDepthEnum depth) const;
  bool supportsPixelComponent(PixelComponentEnum component) const;
};

// The host description, filled by each load action (all defaults before the first).
ImageEffectHostDescription* getImageEffectHostDescription();

// Describe-time side of a clip. What is declared here limits what the Clip of the same name can
// deliver once an instance exists.
class ClipDescriptor {
 protected:
  std::string _clipName;
  PropertySet _clipProps;

 public:
  ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
  const std::string& getName(void) const { return _clipName; }
  PropertySet& getPropertySet() { return _clipProps; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void addSupportedComponent(PixelComponentEnum v);
  // Takes the raw OFX component string, which also allows component types that have no
  // PixelComponentEnum value.
  void addSupportedComponent(const std::string& comp);
  // Must be declared before the effect may fetch this clip at times other than the one being
  // rendered; getFramesNeeded then tells which times.
  void setTemporalClipAccess(bool v);
  // An optional clip may be left unconnected, so the effect has to check Clip::isConnected before
  // relying on its images.
  void setOptional(bool v);
  void setFieldExtraction(FieldExtractionEnum v);
  void setSupportsTiles(bool v);
  void setIsMask(bool v);
  // Host extension: the colour spaces the clip accepts, in order from index 0.
  void setSupportedColorSpaces(const std::vector<std::string>& spaces);
};

class ImageEffectDescriptor : public ParamSetDescriptor {
 protected:
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  // Owns the descriptors that defineClip returns as raw pointers. Adding entries does not move the
  // existing ones, so a pointer stays usable while further clips are defined.
  std::map<std::string, std::unique_ptr<ClipDescriptor>> _definedClips;

 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor() override;

  OfxImageEffectHandle getImageEffectHandle() const { return _effectHandle; }
  PropertySet& getPropertySet() { return _effectProps; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setVersion(int major, int minor, int micro, int build, const std::string& versionLabel);
  void setPluginDescription(const std::string& description);
  void setPluginGrouping(const std::string& group);
  void addSupportedContext(ContextEnum v);
  void addSupportedBitDepth(BitDepthEnum v);
  void setSingleInstance(bool v);
  void setHostFrameThreading(bool v);
  void setSupportsMultiResolution(bool v);
  void setSupportsTiles(bool v);
  void setTemporalClipAccess(bool v);
  void setRenderTwiceAlways(bool v);
  void setSupportsMultipleClipDepths(bool v);
  void setSupportsMultipleClipPARs(bool v);
  // States how far renders may overlap. An effect that writes to instance members or statics while
  // rendering must declare a level that matches, or concurrent renders will race.
  void setRenderThreadSafety(RenderSafetyEnum v);
  void setSequentialRender(bool v);
  // Takes a descriptor, so the parameter must be defined first. The host asks for clip preferences
  // again when it changes; register each parameter that getClipPreferences reads.
  void addClipPreferencesSlaveParam(ParamDescriptor& p);
  void setSupportsOpenCLRender(bool v);
  void setSupportsCudaRender(bool v);
  void setSupportsCudaStream(bool v);
  void setSupportsMetalRender(bool v);
  void setNoSpatialAwareness(bool v);
  void setOFXColorManagementStyle(const std::string& style);
  // Host extension: prefix + ".GetVRAMRequirementsSupported".
  void setGetVRAMRequirementsSupported(bool v);

  ClipDescriptor* defineClip(const std::string& name);
};

// An image fetched from a clip; released when deleted.
class ImageBase {
 protected:
  PropertySet _imageProps;
  PixelComponentEnum _pixelComponents = ePixelComponentNone;
  std::string _pixelComponentsStr;
  BitDepthEnum _pixelDepth = eBitDepthNone;
  PreMultiplicationEnum _preMultiplication = eImageOpaque;
  OfxRectI _regionOfDefinition{0, 0, 0, 0};
  // OFX rectangles are half-open: {0, 0, 4, 2} holds x 0 to 3 and y 0 to 1, with width x2 - x1 =
  // 4. The lower corner need not be 0, as with a tile.
  OfxRectI _bounds{0, 0, 0, 0};
  // Byte step from one row to the next. It may include padding and OFX allows it to be negative,
  // so use it with signed arithmetic and do not derive it from the width.
  int _rowBytes = 0;
  double _pixelAspectRatio = 1.0;
  // Sizes given at full resolution have to be multiplied by this: a radius of 20 becomes 10 at
  // scale 0.5.
  OfxPointD _renderScale{1.0, 1.0};
  FieldEnum _field = eFieldNone;
  std::string _uniqueID;

 public:
  explicit ImageBase(OfxPropertySetHandle props);
  // Copying is barred because destruction releases the image, and two copies would release it
  // twice.
  ImageBase(const ImageBase&) = delete;
  ImageBase& operator=(const ImageBase&) = delete;
  virtual ~ImageBase();

  PropertySet& getPropertySet() { return _imageProps; }
  PixelComponentEnum getPixelComponents(void) const { return _pixelComponents; }
  const std::string& getPixelComponentsProperty(void) const { return _pixelComponentsStr; }
  int getPixelComponentCount(void) const;
  BitDepthEnum getPixelDepth(void) const { return _pixelDepth; }
  PreMultiplicationEnum getPreMultiplication(void) const { return _preMultiplication; }
  OfxPointD getRenderScale(void) const { return _renderScale; }
  double getPixelAspectRatio(void) const { return _pixelAspectRatio; }
  const OfxRectI& getRegionOfDefinition(void) const { return _regionOfDefinition; }
  const OfxRectI& getBounds(void) const { return _bounds; }
  int getRowBytes(void) const { return _rowBytes; }
  FieldEnum getField(void) const { return _field; }
  const std::string& getUniqueIdentifier(void) const { return _uniqueID; }
};

// Adds pixel access to the metadata. The memory is the host's, so pointers into it must not be
// used after this object is deleted.
class Image : public ImageBase {
 protected:
  void* _pixelData = nullptr;

 public:
  explicit Image(OfxPropertySetHandle props);
  ~Image() override;
  void* getPixelData(void) { return _pixelData; }
  const void* getPixelData(void) const { return _pixelData; }
  // Address of pixel (x, y); null outside the bounds.
  void* getPixelAddress(int x, int y);
};

// Clip state such as connection or frame range can change during an instance's life, so unlike
// ImageBase this class keeps no cached members for it.
class Clip {
 protected:
  std::string _clipName;
  PropertySet _clipProps;
  OfxImageClipHandle _clipHandle;

 public:
  Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  virtual ~Clip();

  const std::string& name(void) const { return _clipName; }
  const std::string& getName(void) const { return _clipName; }
  OfxImageClipHandle getHandle() const { return _clipHandle; }
  PropertySet& getPropertySet() { return _clipProps; }

  std::string getLabel(void) const;
  BitDepthEnum getPixelDepth(void) const;
  PixelComponentEnum getPixelComponents(void) const;
  std::string getPixelComponentsProperty(void) const;
  // The unmapped pair tells what the clip holds before the host converts it to the depth and
  // components settled by the clip preferences; getPixelDepth and getPixelComponents tell what
  // fetched images have.
  BitDepthEnum getUnmappedPixelDepth(void) const;
  PixelComponentEnum getUnmappedPixelComponents(void) const;
  PreMultiplicationEnum getPreMultiplication(void) const;
  FieldEnum getFieldOrder(void) const;
  bool isConnected(void) const;
  bool hasContinuousSamples(void) const;
  double getPixelAspectRatio(void) const;
  double getFrameRate(void) const;
  OfxRangeD getFrameRange(void) const;
  std::string getColourspace(void) const;
  OfxRectD getRegionOfDefinition(double t);
  // The image at time t; null when the host has none (the failed status).
  Image* fetchImage(double t);
  // Requests a region in canonical coordinates. The image may come back with different bounds, so
  // check getBounds before touching pixels. The Clip has no member that tracks fetched images, so
  // the caller must delete the result.
  Image* fetchImage(double t, const OfxRectD& bounds);
};

// The members have no initialisers, so a plain local object is indeterminate until each is set. A
// queue or stream pointer means something only when its isEnabled flag is true.
struct RenderArguments {
  double time;
  OfxPointD renderScale;
  // In pixels, with renderScale already applied, and half-open. It may cover just part of the
  // output, so loops run over this window and not over the image bounds.
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool renderQualityDraft;
  bool isEnabledOpenGLRender;
  bool isEnabledCudaRender;
  bool isEnabledOpenCLRender;
  bool isEnabledMetalRender;
  void* pOpenCLCmdQ;
  void* pCudaStream;
  void* pMetalCmdQ;
  bool noSpatialAwareness;
  bool thumbnailRender;
};

// Precedes a run of render calls, which makes it the place to prepare what the frames share. A
// frameRange of 1 to 9 with frameStep 2 means frames 1, 3, 5, 7 and 9.
struct BeginSequenceRenderArguments {
  OfxRangeD frameRange;
  double frameStep;
  bool isInteractive;
  OfxPointD renderScale;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool isEnabledOpenGLRender;
  bool isEnabledCudaRender;
  bool isEnabledOpenCLRender;
  bool isEnabledMetalRender;
  void* pOpenCLCmdQ;
  void* pCudaStream;
  void* pMetalCmdQ;
  bool noSpatialAwareness;
};

// Has no frameRange, frameStep or noSpatialAwareness; an effect that needs them at the end must
// keep them from beginSequenceRender.
struct EndSequenceRenderArguments {
  bool isInteractive;
  OfxPointD renderScale;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool isEnabledOpenGLRender;
  bool isEnabledCudaRender;
  bool isEnabledOpenCLRender;
  bool isEnabledMetalRender;
  void* pOpenCLCmdQ;
  void* pCudaStream;
  void* pMetalCmdQ;
};

// Matches the first four fields of RenderArguments, so the identity test can judge exactly the
// render it would replace.
struct IsIdentityArguments {
  double time;
  OfxPointD renderScale;
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
};

struct RegionOfDefinitionArguments {
  double time;
  OfxPointD renderScale;
};

struct RegionsOfInterestArguments {
  double time;
  OfxPointD renderScale;
  // Canonical coordinates, unlike the integer pixel render window. At scale 0.5 with square
  // pixels, canonical 200 is pixel 100.
  OfxRectD regionOfInterest;
};

struct FramesNeededArguments {
  double time;
};

// An effect that sets parameters inside changedParam should look at reason first, or its own
// writes can trigger the same reaction again.
struct InstanceChangedArgs {
  InstanceChangeReason reason;
  double time;
  OfxPointD renderScale;
};

// The two values are the encoded strings of the keys around time. amount goes from 0 at keytime1
// to 1 at keytime2: on a linear curve with keys at 10 and 20, time 15 gives 0.5.
struct InterpolateCustomArgs {
  double time;
  std::string value1;
  std::string value2;
  double keytime1;
  double keytime2;
  double amount;
};

class RegionOfInterestSetter {
 public:
  virtual ~RegionOfInterestSetter() = default;
  virtual void setRegionOfInterest(const Clip& clip, const OfxRectD& RoI) = 0;
};

// The effect names a time range for each clip it reads. Blending one frame either side of time 10
// would ask for 9 to 11.
class FramesNeededSetter {
 public:
  virtual ~FramesNeededSetter() = default;
  virtual void setFramesNeeded(const Clip& clip, const OfxRangeD& range) = 0;
};

// Written by getClipPreferences into the action's outArgs.
class ClipPreferencesSetter {
 protected:
  PropertySet _outArgs;
  // Lets the caller tell an effect that stated preferences from one that left the defaults alone.
  // A setter that wrote without raising it would make didSomething deny the change.
  bool _doneSomething = false;

  // OFX names a per-clip preference by a fixed prefix followed by the clip name, so
  // "OfxImageClipPropDepth_" and "Source" belong together as "OfxImageClipPropDepth_Source".
  std::string extendedName(const std::string& prefix, const std::string& clip);

 public:
  explicit ClipPreferencesSetter(OfxPropertySetHandle outArgs) : _outArgs(outArgs) {}
  bool didSomething(void) const { return _doneSomething; }
  void setClipComponents(Clip& clip, PixelComponentEnum comps);
  void setClipBitDepth(Clip& clip, BitDepthEnum bitDepth);
  void setPixelAspectRatio(Clip& clip, double PAR);
  void setClipPreferredColourspaces(Clip& clip, const std::vector<std::string>& spaces);
  void setOutputFrameRate(double v);
  void setOutputFielding(FieldEnum v);
  void setOutputPremultiplication(PreMultiplicationEnum v);
  void setOutputHasContinousSamples(bool v);
  void setOutputFrameVarying(bool v);
};

class ImageEffect : public ParamSet {
 protected:
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  ContextEnum _context;
  // Owns the clips that fetchClip returns. An effect may keep those pointers as members but must
  // not delete them, and they end with the instance.
  std::map<std::string, std::unique_ptr<Clip>> _fetchedClips;

 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  ~ImageEffect() override;

  OfxImageEffectHandle getHandle(void) const { return _effectHandle; }
  PropertySet& getPropertySet() { return _effectProps; }
  ContextEnum getContext(void) const { return _context; }
  OfxPointD getProjectSize(void) const;
  OfxPointD getProjectOffset(void) const;
  OfxPointD getProjectExtent(void) const;
  double getProjectPixelAspectRatio(void) const;
  double getEffectDuration(void) const;
  double getFrameRate(void) const;
  bool isInteractive(void) const;
  std::string getColourManagementStyle(void) const;
  void setSequentialRender(bool v);
  void setSupportsTiles(bool v);

  bool clipExists(const std::string& name) const;
  // Null when the host has no clip of that name.
  Clip* fetchClip(const std::string& name);

  // Host messages. The text always travels as the argument of a fixed "%s" format.
  Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                        const std::string& msg);
  // Unlike sendMessage, the text stays on the effect until clearPersistentMessage, so clear it
  // once its cause is gone.
  Message::MessageReplyEnum setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                                 const std::string& msg);
  void clearPersistentMessage();

  // Meant to be polled during long work; once true, render may return with its window unfinished,
  // as the host will discard the result.
  bool abort(void) const;

  // Actions. The defaults are what a host assumes when a plug-in does not trap them.
  virtual void purgeCaches(void);
  // The moment to write private state into parameters, because the host stores parameters and
  // knows nothing of C++ members.
  virtual void syncPrivateData(void);
  // The one action without a default, so each concrete effect has to supply it. Depending on the
  // declared thread safety, it may run on several threads at once.
  virtual void render(const RenderArguments& args) = 0;
  virtual void beginSequenceRender(const BeginSequenceRenderArguments& args);
  virtual void endSequenceRender(const EndSequenceRenderArguments& args);
  // Returning true makes the host use identityClip at identityTime instead of calling render, so
  // fill in both first. The clip pointer is borrowed from this effect.
  virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
  virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
  virtual void getRegionsOfInterest(const RegionsOfInterestArguments& args, RegionOfInterestSetter& rois);
  virtual void getFramesNeeded(const FramesNeededArguments& args, FramesNeededSetter& frames);
  virtual void getClipPreferences(ClipPreferencesSetter& clipPreferences);
  virtual void beginEdit(void);
  virtual void endEdit(void);
  // beginChanged and endChanged bracket a batch of changedParam and changedClip calls, so costly
  // updates can wait for endChanged.
  virtual void beginChanged(InstanceChangeReason reason);
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  virtual void endChanged(InstanceChangeReason reason);
  // Host extensions.
  virtual void setAllocatedVRAM(void* metalDevice, double allocatedVRAM);
  virtual void getOutputColorSpace(const std::vector<std::string>& preferredSpaces, std::string& outputSpace);
  virtual std::string interpolateCustomParam(const InterpolateCustomArgs& args, const std::string& paramName);
  virtual bool getTimeDomain(OfxRangeD& range);
};

// The plug-in's factories.
class PluginFactory {
 public:
  virtual void load() {}
  virtual void unload() {}
  // Sets what holds for the effect in general, such as labels and supported contexts. Clips and
  // parameters belong in describeInContext, which comes afterwards for a given context.
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

typedef std::vector<PluginFactory*> PluginFactoryArray;

namespace Private {
// Dispatches one action to the factory with this unique key.
OfxStatus mainEntryStr(const char* actionRaw, const void* handleRaw, OfxPropertySetHandle inArgsRaw,
                       OfxPropertySetHandle outArgsRaw, const char* plugname);
}  // namespace Private

// One entry point per factory class; the key is the identifier followed by the major and minor version.
template <class FACTORY>
class FactoryMainEntryHelper {
 protected:
  // Separate for each FACTORY type, because an OFX entry point gets no argument that tells which
  // plug-in is called. Building a second helper for the same FACTORY with another id or version
  // overwrites the key.
  static std::string _uid;

  static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                             OfxPropertySetHandle out) {
    return Private::mainEntryStr(action, handle, in, out, _uid.c_str());
  }

 public:
  FactoryMainEntryHelper(const std::string& id, unsigned int maj, unsigned int min) {
    // The parts are joined without a separator: "blur", 2 and 1 give "blur21".
    _uid = id + std::to_string(maj) + std::to_string(min);
  }
  const std::string& getHelperUID() const { return _uid; }
};

template <class FACTORY>
std::string FactoryMainEntryHelper<FACTORY>::_uid;

// Supplies identity, version and entry point, leaving describe, describeInContext and
// createInstance to the concrete factory. FACTORY should be that concrete class, since it selects
// the static key.
template <class FACTORY>
class PluginFactoryHelper : public PluginFactory, public FactoryMainEntryHelper<FACTORY> {
 protected:
  std::string _id;
  unsigned int _maj;
  unsigned int _min;

 public:
  PluginFactoryHelper(const std::string& id, unsigned int maj, unsigned int min)
      : FactoryMainEntryHelper<FACTORY>(id, maj, min), _id(id), _maj(maj), _min(min) {}
  const std::string& getID() const override { return _id; }
  const std::string& getUID() const override { return FactoryMainEntryHelper<FACTORY>::_uid; }
  unsigned int getMajorVersion() const override { return _maj; }
  unsigned int getMinorVersion() const override { return _min; }
  OfxPluginEntryPoint* getMainEntry() override { return FactoryMainEntryHelper<FACTORY>::mainEntry; }
};

namespace Plugin {
// Written by the plug-in: appends its factories. Called once per process.
void getPluginIDs(OFX::PluginFactoryArray& id);
}  // namespace Plugin

}  // namespace OFX

#endif
