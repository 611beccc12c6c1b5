#pragma once

// A small but complete OFX image-effect host: loads a bundle, drives the plug-in's actions in the
// order hosts do, keeps parameter values with animation keys, and supplies images from host
// memory or from CUDA memory with a host CUDA stream.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"

namespace morvanta::host {

// A failure of the host itself (bad bundle, unknown parameter, bad value, ...).
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostConfig {
  std::string name = "Corvelane";
  std::string label = "Corvelane";
  std::string version_label = "1.0";
  // Reverse-domain prefix of the host's own properties and action.
  std::string prefix = "com.corvelane.host";
  std::string node_type = "OFX";
  // Published as OfxImageEffectPropColourManagementStyle when not empty.
  std::string colour_management_style;
  // Published under prefix + ".OfxImageEffectPropSupportedColourSpaces" when not empty.
  std::vector<std::string> supported_colour_spaces;
  bool supports_str_choice = true;
  bool supports_cuda = true;
  unsigned threads = 0;  // 0: the hardware's count
  // Nested plug-in-edited changes deeper than this are not sent (a plug-in answering its own
  // edits with further edits would otherwise never end).
  int max_change_depth = 8;
  // Announced to each instance before its first render through the host's VRAM action; 0: never.
  double allocated_vram = 8.0 * 1024 * 1024 * 1024;
  // The host's own extension properties (prefix + ".GetVRAMRequirementsSupported", the clips'
  // supported colour spaces, the node type, the VRAM action); off for a host that has none.
  bool extensions = true;
};

struct HostMessage {
  std::string type;
  std::string id;
  std::string text;
  bool persistent = false;
};

// One instance-changed action the host sent.
struct ChangeRecord {
  std::string type;  // "OfxTypeParameter" or "OfxTypeClip"
  std::string name;
  std::string reason;
  int depth = 0;  // 0 for a host change, 1 and more for changes nested in the plug-in's own sets
  OfxStatus status = kOfxStatOK;
};

// A float RGBA image, rows bottom-up, packed.
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // width * height * 4
  FloatImage() = default;
  FloatImage(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4, 0.0f) {}
  float* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
  const float* at(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// Where a render's images live: host memory; CUDA memory with the host's stream; or CUDA
// memory of a context the host makes, current on the render thread, with CUDA rendering
// enabled and no stream.
enum class FrameMemory { host, cuda_stream, cuda_context };

class Host;
struct EffectImpl;
struct ParamImpl;

// A parameter as the host keeps it.
struct ParamInfo {
  std::string name;
  std::string type;  // "OfxParamType..."
  std::string label;
  std::string parent;
  bool secret = false;
  std::string default_text;  // the default as text
  std::vector<std::string> options;  // labels of Choice and StrChoice
  std::vector<std::string> enums;    // ids of StrChoice
  // Every property of the parameter, its values as text.
  std::map<std::string, std::vector<std::string>> props;
  // One value of a property; "" when the parameter has no such property.
  std::string prop(const std::string& property, size_t index = 0) const {
    auto it = props.find(property);
    return it == props.end() || index >= it->second.size() ? std::string() : it->second[index];
  }
};

class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  OfxImageEffectHandle handle() const;
  const std::string& context() const;

  std::vector<ParamInfo> params() const;
  bool has_param(const std::string& name) const;
  ParamInfo param(const std::string& name) const;

  // Sets a parameter from text as a user would (numbers, "x,y", "true", an option label or
  // id), then sends the user-edited instance change. Throws HostError on an unknown name or a
  // value of the wrong type.
  OfxStatus set_user_value(const std::string& name, const std::string& value);
  // Presses a push button.
  OfxStatus press(const std::string& name);
  // The current value as text, and numeric values at a time.
  std::string value_text(const std::string& name) const;
  std::vector<double> value_at(const std::string& name, double time) const;
  std::string string_value(const std::string& name) const;
  unsigned key_count(const std::string& name) const;
  void set_key(const std::string& name, double time, const std::vector<double>& value);

  // Standard instance actions; each returns the plug-in's status.
  OfxStatus clip_preferences();
  OfxStatus output_colourspace(const std::vector<std::string>& preferred, std::string& result);
  OfxStatus set_allocated_vram(double vram, void* metal_device, bool null_handle = false);
  OfxStatus send_action(const std::string& action, OfxPropertySetHandle in, OfxPropertySetHandle out);

  // Renders frames [first, last] from the source image into output (sized like the source).
  // With cuda the images live in CUDA memory and the plug-in gets the host's stream.
  OfxStatus render(const FloatImage& source, FloatImage& output, double first, double last, bool cuda,
                   const std::function<void(double, const FloatImage&)>& on_frame = {});
  OfxStatus render(const FloatImage& source, FloatImage& output, double first, double last, FrameMemory memory,
                   const std::function<void(double, const FloatImage&)>& on_frame = {});

  // The clip's preferred colour spaces as the last clip preferences set them.
  std::vector<std::string> clip_strings(const std::string& clip, const std::string& property) const;
  std::string clip_string(const std::string& clip, const std::string& property) const;

  // Images fetched and not released.
  size_t outstanding_images() const;
  const std::vector<ChangeRecord>& changes() const;
  void clear_changes();

  OfxStatus destroy();

 private:
  friend class Host;
  Instance(Host& host, std::unique_ptr<EffectImpl> impl);
  Host& host_;
  std::unique_ptr<EffectImpl> impl_;
  bool destroyed_ = false;
};

struct PluginRecord {
  std::string identifier;
  std::string api;
  int api_version = 0;
  unsigned major = 0;
  unsigned minor = 0;
  OfxPlugin* plugin = nullptr;
};

// What a plug-in declared in describe and describe-in-context.
struct Description {
  std::string label;
  std::string grouping;
  std::string description;
  std::vector<int> version;
  std::vector<std::string> contexts;
  std::vector<std::string> depths;
  std::vector<std::string> clips;
  std::string cuda_render;
  std::string cuda_stream;
  std::string colour_management_style;
  std::string render_thread_safety;
  bool host_frame_threading = false;
  bool supports_tiles = false;
  std::vector<ParamInfo> params;
};

class Host {
 public:
  explicit Host(HostConfig config = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const HostConfig& config() const { return config_; }
  const OfxHost* ofx_host() const;

  // Opens BUNDLE (".../NAME.ofx.bundle") through Contents/Linux-x86-64/NAME.ofx.
  void open_bundle(const std::string& bundle_path);
  // Uses plug-in entry points that live in this process.
  void open_entry_points(OfxGetNumberOfPluginsFunc* count, OfxGetPluginFunc* get, OfxSetHostFunc* set_host);

  size_t plugin_count() const { return plugins_.size(); }
  const PluginRecord& plugin(size_t index) const;

  // The plug-in-level actions. load fetches nothing itself: the plug-in fetches its suites.
  OfxStatus load(size_t index);
  OfxStatus describe(size_t index);
  OfxStatus describe_in_context(size_t index, const std::string& context);
  OfxStatus unload(size_t index);
  const Description& description(size_t index) const;
  // Creates an instance in the context last described; null with the status when it fails.
  std::unique_ptr<Instance> create_instance(size_t index, const std::string& context, OfxStatus* status = nullptr);

  const std::vector<HostMessage>& messages() const;
  void clear_messages();

  // Internal: shared with the suites.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  HostConfig config_;
  std::unique_ptr<Impl> impl_;
  std::vector<PluginRecord> plugins_;
  void* library_ = nullptr;
  std::string bundle_path_;
};

// Image files through OpenCV (EXR, TIFF, PNG). Throws HostError on failure.
FloatImage read_image(const std::string& path);
void write_image(const std::string& path, const FloatImage& image);
// How the host's frames carry colour: scene-linear ACES (AP0) when it does not manage colour,
// ACEScct when it does.
enum class FrameEncoding { aces_linear, acescct };

// The built-in test chart: an exposure ramp of greys (18% grey at the middle, one stop a step)
// above saturated AP1 primaries and secondaries, 18% grey and white, in scene-linear light,
// encoded as the host's frames are.
FloatImage make_chart(int width = 640, int height = 360, FrameEncoding encoding = FrameEncoding::aces_linear);

// What a BT.709 monitor shows of a frame: decoded to scene-linear, converted to Rec.709
// primaries and encoded with the BT.709 OETF (alpha kept).
FloatImage view_bt709(const FloatImage& frame, FrameEncoding encoding);

}  // namespace morvanta::host
