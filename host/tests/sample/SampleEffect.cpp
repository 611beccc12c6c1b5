// A small effect for the host's tests (not part of the product). It uses every parameter kind
// of the support layer, answers its own parameter edits, renders from host memory and from CUDA
// memory on the host's stream, and turns chosen exceptions into statuses.

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "ofxsImageEffect.h"
#include "ofxsProcessing.h"

#if MORVANTA_SAMPLE_WITH_CUDA
#include <cuda_runtime.h>
#endif

namespace {

// A small image effect: for each RGB pixel it applies gain (multiplied or added), tint, offset,
// posterising and inversion, and it can also fail or edit its own parameters on request.
// SampleFactory checks the host at load, declares clips and parameters, and creates SampleEffect
// instances, whose constructor fetches those same clips and parameters by name. A render samples
// the parameters at the frame time into a Settings value and hands it with the two images to
// SampleProcessor, where both the host-memory and the CUDA path end in apply(). Parameter edits
// arrive in changedParam, where a value the effect sets itself can come back as a nested call. The
// parameter names and option orders in describeInContext must therefore stay in step with the
// constructor, changedParam and apply().
const char* kPluginId = "com.morvanta.test.sample";

// One frame's parameter values. The defaults leave a pixel unchanged: gain 1 is neutral in both
// modes, and steps 0 means no posterising.
struct Settings {
  double gain = 1;
  OfxPointD offset{0, 0};
  int steps = 0;
  bool invert = false;
  int channel = 0;  // 0 all, 1 red, 2 green, 3 blue
  bool add = false;
  double tint[4] = {1, 1, 1, 1};
};

// Works on one RGBA pixel. The order matters: gain, tint and offset, rounding, then inversion, so
// the inversion acts on the already posterised value.
void apply(const Settings& s, const float* in, float* out) {
  for (int c = 0; c < 3; ++c) {
    double v = in[c];
    // Choice index 0 touches every colour, while 1 to 3 select c = 0 to 2. Add mode uses gain - 1
    // so that gain 1 changes nothing: gain 1.5 adds 0.5.
    if (s.channel == 0 || s.channel == c + 1) v = s.add ? v + (s.gain - 1) : v * s.gain;
    // The two-component offset reaches red (x) and green (y); blue gets none. Tint and offset
    // apply whatever the channel choice is.
    v = v * s.tint[c] + (c == 0 ? s.offset.x : c == 1 ? s.offset.y : 0.0);
    // The test on steps also prevents a division by zero. With steps 2, 0.25 becomes round(0.5) /
    // 2 = 0.5, because std::round takes halves away from zero.
    if (s.steps > 0) v = std::round(v * s.steps) / s.steps;
    if (s.invert) v = 1 - v;
    out[c] = float(v);
  }
  // Alpha passes through untouched by gain, tint or inversion.
  out[3] = in[3];
}

// Carries one render call. It borrows the source image and copies the settings, so the images must
// outlive it.
class SampleProcessor : public OFX::ImageProcessor {
 public:
  SampleProcessor(OFX::ImageEffect& effect, OFX::Image* src, const Settings& s)
      : OFX::ImageProcessor(effect), src_(src), s_(s) {}

  // Can run on several threads at once, each with its own window. That works because it only reads
  // shared members and writes pixels inside its window, whose x2 and y2 are exclusive.
  void multiThreadProcessImages(OfxRectI window) override {
#if MORVANTA_SAMPLE_WITH_CUDA
    // In CUDA builds, a device pointer here means the wrong path was chosen. Throwing turns that
    // into a failed render instead of a read through a device address on the CPU.
    cudaPointerAttributes a{};
    if (cudaPointerGetAttributes(&a, _dstImg->getPixelData()) == cudaSuccess && a.type == cudaMemoryTypeDevice)
      throw std::runtime_error("host-memory render got CUDA memory");
#endif
    for (int y = window.y1; y < window.y2; ++y)
      for (int x = window.x1; x < window.x2; ++x) {
        auto* out = static_cast<float*>(_dstImg->getPixelAddress(x, y));
        // With no source, or no source pixel at this position, the input is transparent black. The
        // settings still apply to it, so with invert on and the other settings neutral the result
        // is 1, 1, 1 with alpha 0.
        auto* in = src_ ? static_cast<const float*>(src_->getPixelAddress(x, y)) : nullptr;
        static const float black[4] = {0, 0, 0, 0};
        if (out) apply(s_, in ? in : black, out);
      }
  }

  void processImagesCUDA() override {
#if MORVANTA_SAMPLE_WITH_CUDA
    // The pixels are CUDA memory: bring them over on the host's stream, work, send them back.
    auto stream = static_cast<cudaStream_t>(_pCudaStream);
    // The copies below are queued on the host's own stream, so a null stream is refused rather
    // than falling back to the default one.
    if (!stream) throw std::runtime_error("no host CUDA stream");
    // Both images must be device memory. A missing source also throws here, unlike in the
    // host-memory path, so src_ is not null from here on.
    for (const void* p : {src_ ? src_->getPixelData() : nullptr, _dstImg->getPixelData()}) {
      cudaPointerAttributes a{};
      if (!p || cudaPointerGetAttributes(&a, p) != cudaSuccess || a.type != cudaMemoryTypeDevice)
        throw std::runtime_error("image data is not CUDA memory");
    }
    const OfxRectI& b = _dstImg->getBounds();
    // Counts floats, not pixels or bytes: a 3 by 2 image gives 24 floats, or 96 bytes in the
    // copies. The size comes from the output's bounds, so the source must have the same bounds and
    // both must be packed without row padding.
    size_t n = size_t(b.x2 - b.x1) * size_t(b.y2 - b.y1) * 4;
    std::vector<float> in(n), out(n);
    // The copy is asynchronous, so the stream has to finish before the loop below reads the
    // vector.
    if (cudaMemcpyAsync(in.data(), src_->getPixelData(), n * 4, cudaMemcpyDeviceToHost, stream) != cudaSuccess ||
        cudaStreamSynchronize(stream) != cudaSuccess)
      throw std::runtime_error("CUDA copy from the source failed");
    for (size_t i = 0; i < n; i += 4) apply(s_, &in[i], &out[i]);
    if (cudaMemcpyAsync(_dstImg->getPixelData(), out.data(), n * 4, cudaMemcpyHostToDevice, stream) != cudaSuccess)
      throw std::runtime_error("CUDA copy to the output failed");
    // The host's stream must finish before the host vector goes away.
    cudaStreamSynchronize(stream);
#else
    OFX::ImageProcessor::processImagesCUDA();
#endif
  }

 private:
  // Not owned; null when the source clip delivered no image.
  OFX::Image* src_;
  Settings s_;
};

class SampleEffect : public OFX::ImageEffect {
 public:
  // Fetches each handle once for the life of the instance. The names and kinds must match what
  // describeInContext defined.
  explicit SampleEffect(OfxImageEffectHandle h) : OFX::ImageEffect(h) {
    source_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
    output_ = fetchClip(kOfxImageEffectOutputClipName);
    gain_ = fetchDoubleParam("gain");
    offset_ = fetchDouble2DParam("offset");
    steps_ = fetchIntParam("steps");
    invert_ = fetchBooleanParam("invert");
    channel_ = fetchChoiceParam("channel");
    mode_ = fetchStrChoiceParam("mode");
    note_ = fetchStringParam("note");
    tint_ = fetchRGBAParam("tint");
    fetchPushButtonParam("reset");
    fetchGroupParam("main");
    // Asking for an undefined clip must give null from fetchClip and false from clipExists.
    // Anything else makes the creation of the instance fail.
    if (fetchClip("Matte") || clipExists("Matte")) throw std::logic_error("a clip that was never defined");
    raise_ = fetchChoiceParam("raiseKind");
  }

  void render(const OFX::RenderArguments& args) override {
    Settings s;
    s.gain = gain_->getValueAtTime(args.time);
    s.offset = offset_->getValueAtTime(args.time);
    s.steps = steps_->getValueAtTime(args.time);
    s.invert = invert_->getValueAtTime(args.time);
    s.channel = channel_->getValueAtTime(args.time);
    // Compares the option's key, not its label. Any other key, such as the "screen" that the
    // options button installs, multiplies.
    s.add = mode_->getValueAtTime(args.time) == "add";
    tint_->getValueAtTime(args.time, s.tint[0], s.tint[1], s.tint[2], s.tint[3]);
    // The unique_ptrs give the images back when render ends, also when it throws. They are
    // declared before the processor, which holds raw pointers to them, and so are destroyed after
    // it.
    std::unique_ptr<OFX::Image> dst(output_->fetchImage(args.time));
    std::unique_ptr<OFX::Image> src(source_->fetchImage(args.time));
    // Only the output is required; a null source is passed on to the processor.
    if (!dst) throw OFX::Exception::Suite(kOfxStatFailed);
    if (dst->getPixelDepth() != OFX::eBitDepthFloat || dst->getPixelComponents() != OFX::ePixelComponentRGBA)
      throw OFX::Exception::Suite(kOfxStatErrUnsupported);
    SampleProcessor p(*this, src.get(), s);
    p.setDstImg(dst.get());
    p.setRenderWindow(args.renderWindow);
    // Hands over the GPU state of this call, including the stream that processImagesCUDA reads, so
    // it has to come before process().
    p.setGPURenderArgs(args);
    p.process();
  }

  // Dispatches on name and reason. Setting a value in here can make the host call it again before
  // the setter returns: a reset press sets gain, whose plug-in edit writes the note, and the note
  // matches no branch, which ends the chain.
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override {
    if (name == "reset" && args.reason == OFX::eChangeUserEdit) {
      gain_->setValue(1.0);  // answered by the host with a nested plug-in edit
    } else if (name == "gain" && args.reason == OFX::eChangePluginEdit) {
      note_->setValue("gain reset by the effect");
    } else if (name == "gain" && args.reason == OFX::eChangeUserEdit && gain_->getValue() > 10) {
      // The text holds percent sequences and must arrive unchanged. Used as a printf format, it
      // would read arguments that do not exist.
      sendMessage(OFX::Message::eMessageWarning, "", "gain is high: 100% %s %d");
    } else if (name == "options" && args.reason == OFX::eChangeUserEdit) {
      // Options rebuilt on the instance, as selectors do.
      channel_->resetOptions();
      // The list ends as Deselect, Cyan, Magenta with value 2 (Magenta), since setOption renames
      // entry 0 in place. The note then reads "Deselect 3 1": the first label and the two option
      // counts.
      channel_->appendOption("Select...");
      channel_->setDefault(0);
      channel_->appendOption("Cyan");
      channel_->appendOption("Magenta");
      channel_->setValue(2);
      channel_->setOption(0, "Deselect");
      std::string first;
      channel_->getOption(0, first);
      mode_->resetOptions();
      mode_->appendOption("screen", "Screen");
      mode_->setValue("screen");
      note_->setValue(first + " " + std::to_string(channel_->getNOptions()) + " " +
                      std::to_string(mode_->getNOptions()));
    } else if (name == "keys" && args.reason == OFX::eChangeUserEdit) {
      gain_->setValueAtTime(0, 1.0);
      gain_->setValueAtTime(10, 3.0);
      // The keys sit at 0 and 10, so the search forwards from 5 finds index 1, while the near
      // search finds no key there and gives -1. Halfway between 1 and 3 the value is 2.
      int next = gain_->getKeyIndex(5, OFX::eKeySearchForwards);
      int near = gain_->getKeyIndex(5, OFX::eKeySearchNear);
      // Count and midpoint are read before deleteAllKeys; the count in the note's last field is
      // read after it and should be 0.
      unsigned before = gain_->getNumKeys();
      double mid = gain_->getValueAtTime(5);
      gain_->deleteAllKeys();
      note_->setValue(std::to_string(next) + " " + std::to_string(near) + " " + std::to_string(before) + " " +
                      std::to_string(mid) + " " + std::to_string(gain_->getNumKeys()));
    } else if (name == "raise") {
      // The cases follow the option order of "raiseKind". The default throws an int, which no
      // handler for std::exception can catch.
      switch (raise_->getValue()) {
        case 0: throw OFX::Exception::Suite(kOfxStatErrValue);
        case 1: throw OFX::Exception::HostInadequate("inadequate");
        case 2: throw OFX::Exception::PropertyUnknownToHost("SomeProperty");
        case 3: throw std::bad_alloc();
        case 4: throw std::runtime_error("runtime trouble");
        default: throw 42;
      }
    }
  }

  void getClipPreferences(OFX::ClipPreferencesSetter& prefs) override {
    // Without host colour management nothing is set, so the action gets the default reply.
    if (OFX::getImageEffectHostDescription()->colorManagement)
      prefs.setClipPreferredColourspaces(*source_, {"ACEScct", "ofx_scene_log"});
  }

  void getOutputColorSpace(const std::vector<std::string>&, std::string& out) override {
    // The same answer whatever colour spaces the host prefers.
    out = "OfxColourspace_Source";
  }

  void setAllocatedVRAM(void*, double vram) override {
    // The cast drops the fraction: 1024.0 is sent as "VRAM 1024".
    sendMessage(OFX::Message::eMessageLog, "vram", "VRAM " + std::to_string(long(vram)));
  }

 private:
  // Clip and parameter pointers belong to the support layer's base class and are not deleted here.
  OFX::Clip* source_;
  OFX::Clip* output_;
  OFX::DoubleParam* gain_;
  OFX::Double2DParam* offset_;
  OFX::IntParam* steps_;
  OFX::BooleanParam* invert_;
  OFX::ChoiceParam* channel_;
  OFX::StrChoiceParam* mode_;
  OFX::StringParam* note_;
  OFX::RGBAParam* tint_;
  OFX::ChoiceParam* raise_;
};

class SampleFactory : public OFX::PluginFactoryHelper<SampleFactory> {
 public:
  SampleFactory() : OFX::PluginFactoryHelper<SampleFactory>(kPluginId, 1, 2) {}

  // Refuses to load unless the host name matches exactly, case and spaces included. Otherwise it
  // reports what the host description held, as one log message.
  void load() override {
    const auto* d = OFX::getImageEffectHostDescription();
    if (d->hostName != "Corvelane") throw OFX::Exception::HostInadequate("Works only with Corvelane!");
    std::string spaces;
    for (const auto& s : d->supportedColorSpaces) spaces += (spaces.empty() ? "" : ",") + s;
    std::string text = "host " + d->hostName + " node " + d->nodeType +
                       " managed " + (d->colorManagement ? "yes" : "no") + " spaces " + spaces;
    // The text goes through "%s", so a percent sign in a host string is not taken as a format.
    if (OFX::Private::gMessageSuite)
      OFX::Private::gMessageSuite->message(nullptr, kOfxMessageLog, "load", "%s", text.c_str());
  }

  void describe(OFX::ImageEffectDescriptor& desc) override {
    desc.setLabels("Sample", "Sample", "Morvanta sample effect");
    desc.setVersion(1, 2, 3, 4, "sample");
    desc.setPluginGrouping("Tests");
    desc.setPluginDescription("Gain, tint and posterise for host tests.");
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setSupportsTiles(false);
    desc.setHostFrameThreading(false);
    desc.setRenderThreadSafety(OFX::eRenderFullySafe);
    desc.setSupportsCudaRender(true);
    desc.setSupportsCudaStream(true);
    desc.setNoSpatialAwareness(true);
    desc.setOFXColorManagementStyle(kOfxImageEffectColourManagementCore);
    desc.setGetVRAMRequirementsSupported(false);
  }

  // Option orders below are part of the logic: "channel" indexes are compared in apply(), and
  // "raiseKind" indexes select the exception in changedParam.
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) override {
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
      OFX::ClipDescriptor* clip = desc.defineClip(name);
      clip->addSupportedComponent(OFX::ePixelComponentRGBA);
      clip->setSupportsTiles(false);
      clip->setTemporalClipAccess(false);
      clip->setIsMask(false);
      // The counterpart of getClipPreferences: a fixed list is published only when the host does
      // no colour management.
      if (!OFX::getImageEffectHostDescription()->colorManagement) clip->setSupportedColorSpaces({"aces/linear"});
    }
    OFX::PageParamDescriptor* page = desc.definePageParam("Controls");
    OFX::GroupParamDescriptor* group = desc.defineGroupParam("main");
    group->setLabels("Main", "Main", "Main controls");
    group->setHint("Main group");
    group->setOpen(true);
    page->addChild(*group);

    OFX::DoubleParamDescriptor* gain = desc.defineDoubleParam("gain");
    gain->setLabels("Gain", "Gain", "Gain");
    gain->setHint("Multiplies the picture");
    gain->setDefault(1.0);
    gain->setRange(0, 16);
    gain->setDisplayRange(0, 4);
    gain->setIncrement(0.1);
    gain->setParent(*group);
    page->addChild(*gain);

    OFX::Double2DParamDescriptor* offset = desc.defineDouble2DParam("offset");
    offset->setLabel("Offset");
    offset->setDefault(0, 0);
    offset->setRange(-1, -1, 1, 1);
    offset->setDisplayRange(-1, -1, 1, 1);
    offset->setParent(*group);
    if (offset->getHostHasNativeOverlayHandle()) offset->setUseHostNativeOverlayHandle(true);

    OFX::IntParamDescriptor* steps = desc.defineIntParam("steps");
    steps->setLabel("Steps");
    steps->setDefault(0);
    steps->setRange(0, 255);
    steps->setDisplayRange(0, 32);
    steps->setParent(*group);

    OFX::BooleanParamDescriptor* invert = desc.defineBooleanParam("invert");
    invert->setLabel("Invert");
    invert->setDefault(false);
    invert->setAnimates(false);
    invert->setParent(*group);

    OFX::ChoiceParamDescriptor* channel = desc.defineChoiceParam("channel");
    channel->setLabel("Channel");
    for (const char* o : {"All", "Red", "Green", "Blue"}) channel->appendOption(o);
    channel->setDefault(0);
    channel->setParent(*group);

    OFX::StrChoiceParamDescriptor* mode = desc.defineStrChoiceParam("mode");
    mode->setLabel("Mode");
    mode->appendOption("multiply", "Multiply");
    mode->appendOption("add", "Add");
    mode->setDefault("multiply");
    mode->setAnimates(false);
    mode->setEvaluateOnChange(true);
    mode->setParent(*group);

    OFX::StringParamDescriptor* note = desc.defineStringParam("note");
    note->setLabel("Note");
    note->setDefault("");
    note->setAnimates(false);
    // The note is where changedParam leaves its results: hidden from the user, yet readable by the
    // tests.
    note->setIsPersistant(true);
    note->setIsSecret(true);

    OFX::RGBAParamDescriptor* tint = desc.defineRGBAParam("tint");
    tint->setLabel("Tint");
    tint->setDefault(1, 1, 1, 1);
    tint->setDisplayRange(0, 0, 0, 0, 2, 2, 2, 2);
    tint->setParent(*group);

    OFX::PushButtonParamDescriptor* reset = desc.definePushButtonParam("reset");
    reset->setLabels("Reset gain", "Reset gain", "Reset gain");
    reset->setParent(*group);

    OFX::ChoiceParamDescriptor* raise = desc.defineChoiceParam("raiseKind");
    for (const char* o : {"suite", "inadequate", "unknown property", "memory", "runtime", "other"})
      raise->appendOption(o);
    raise->setIsSecret(true);
    // Hidden buttons, fetched by no member; changedParam recognises them by name alone.
    desc.definePushButtonParam("options")->setIsSecret(true);
    desc.definePushButtonParam("keys")->setIsSecret(true);
    desc.definePushButtonParam("raise")->setIsSecret(true);
  }

  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    return new SampleEffect(handle);
  }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The list stores a pointer, so the factory must outlive this call. Being static, it is built
  // once, on the first call.
  static SampleFactory factory;
  ids.push_back(&factory);
}
