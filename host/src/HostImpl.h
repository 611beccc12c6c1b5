#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Properties.h"
#include "morvanta/host/Host.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"

namespace morvanta::host {

// The CPUs the process may run on (its affinity mask), at least 1.
unsigned process_cpus();

constexpr uint32_t kEffectMagic = 0x45464654;  // "EFFT"
constexpr uint32_t kParamMagic = 0x5041524d;   // "PARM"
constexpr uint32_t kParamSetMagic = 0x50534554;
constexpr uint32_t kClipMagic = 0x434c4950;
constexpr uint32_t kMemoryMagic = 0x4d454d4f;

enum class ValueKind { None, Int, Double, Bool, Choice, StrChoice, String };

struct Value {
  std::vector<double> numbers;  // ints, booleans and choices travel as exact doubles
  std::string text;
};

struct ParamImpl {
  uint32_t magic = kParamMagic;
  EffectImpl* effect = nullptr;
  std::string name;
  std::string type;
  ValueKind kind = ValueKind::None;
  int dims = 0;
  PropSet props;
  Value value;
  std::map<double, Value> keys;
  std::string returned;  // storage of the last string handed out

  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static ParamImpl* from(OfxParamHandle h);
  Value value_at(double time) const;
};

struct ParamSetImpl {
  uint32_t magic = kParamSetMagic;
  EffectImpl* effect = nullptr;
  std::vector<std::unique_ptr<ParamImpl>> params;  // in definition order
  ParamImpl* find(const std::string& name) const;
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static ParamSetImpl* from(OfxParamSetHandle h);
};

struct ImageRecord {
  PropSet props;
};

struct ClipImpl {
  uint32_t magic = kClipMagic;
  EffectImpl* effect = nullptr;
  std::string name;
  PropSet props;
  // The pixels this clip hands out (host or device memory), rows bottom-up, packed.
  void* data = nullptr;
  int width = 0;
  int height = 0;
  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static ClipImpl* from(OfxImageClipHandle h);
};

struct EffectImpl {
  uint32_t magic = kEffectMagic;
  Host::Impl* host = nullptr;
  OfxPlugin* plugin = nullptr;
  size_t plugin_index = 0;
  enum class Role { Descriptor, ContextDescriptor, Instance } role = Role::Descriptor;
  std::string context;
  PropSet props;
  ParamSetImpl params;
  std::vector<std::unique_ptr<ClipImpl>> clips;
  std::vector<std::unique_ptr<ImageRecord>> images;  // fetched, not yet released
  bool live = false;  // create-instance has succeeded
  bool vram_announced = false;
  int change_depth = 0;
  double time = 0;
  std::vector<ChangeRecord> changes;
  std::mutex images_mutex;

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static EffectImpl* from(OfxImageEffectHandle h);
  ClipImpl* find_clip(const std::string& name) const;
  OfxStatus call(const char* action, PropSet* in, PropSet* out);
  // Sends Begin/InstanceChanged/End for one parameter or clip.
  OfxStatus instance_changed(const std::string& type, const std::string& name, const char* reason, int depth);
};

struct Host::Impl {
  HostConfig config;
  PropSet host_props;
  OfxHost ofx_host{};
  std::mutex messages_mutex;
  std::vector<HostMessage> messages;
  std::map<size_t, std::unique_ptr<EffectImpl>> descriptors;                 // per plug-in
  std::map<std::pair<size_t, std::string>, std::unique_ptr<EffectImpl>> contexts;  // per plug-in and context
  std::map<size_t, Description> descriptions;
  void add_message(HostMessage m);
};

// The suites (one table each for the whole process).
const void* fetch_suite(OfxPropertySetHandle host, const char* name, int version);
// Property lists of the host's sets.
void define_host_properties(PropSet& p, const HostConfig& c);
void define_effect_descriptor(PropSet& p, const HostConfig& c, const std::string& bundle_path);
void define_clip_descriptor(PropSet& p, const std::string& name, const HostConfig& c);
void define_clip_instance(PropSet& p);
bool define_param_descriptor(ParamImpl& p, const std::string& type);
void make_param_instance(ParamImpl& p);
void define_effect_instance(PropSet& p, const std::string& context, const HostConfig& c);

}  // namespace morvanta::host
