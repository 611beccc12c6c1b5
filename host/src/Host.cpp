/*
 * Loads OpenFX plug-ins from a bundle and drives them through their actions: describing, instance
 * creation, parameter edits and frame rendering. Control passes from the Host to the plug-in's
 * main entry, and the plug-in's answers come back through property sets that are copied into
 * descriptions, parameters and clips. The calls build on each other: open a bundle, describe,
 * describe in a context, create an instance, then edit or render it. Effects are registered before
 * their handle reaches the plug-in and unregistered before they are freed. An instance's current
 * time is shared state: rendering moves it, and value reads and user edits use it.
 */
#include "morvanta/host/Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "HostImpl.h"
#include "ofxColour.h"
#include "ofxGPURender.h"

#if MORVANTA_HOST_WITH_CUDA
#include <cuda.h>
#include <cuda_runtime.h>
#endif

namespace morvanta::host {

void register_effect(EffectImpl* e);
void unregister_effect(EffectImpl* e);
void set_message_host(Host::Impl* host);
void set_thread_count(unsigned n);

namespace fs = std::filesystem;

namespace {
// An empty style counts as unmanaged, the same as the None style. This one test decides whether
// instances get a style and clips get colour spaces, so both stay consistent.
bool manages_colour(const HostConfig& c) {
  return !c.colour_management_style.empty() && c.colour_management_style != kOfxImageEffectColourManagementNone;
}
}  // namespace

// Takes the same lock as clear_messages, so adding and clearing cannot interleave.
void Host::Impl::add_message(HostMessage m) {
  std::lock_guard<std::mutex> lock(messages_mutex);
  messages.push_back(std::move(m));
}

// A null property set is passed on as a null handle, for actions that take no arguments in that
// direction. An effect without a plug-in or entry point answers kOfxStatErrBadHandle instead of
// crashing.
OfxStatus EffectImpl::call(const char* action, PropSet* in, PropSet* out) {
  if (!plugin || !plugin->mainEntry) return kOfxStatErrBadHandle;
  return plugin->mainEntry(action, handle(), in ? in->handle() : nullptr, out ? out->handle() : nullptr);
}

// Sends one change as the triple begin, changed, end, and logs it in changes. The status returned
// and recorded is that of the middle action; those of the two brackets are dropped.
OfxStatus EffectImpl::instance_changed(const std::string& type, const std::string& name, const char* reason,
                                       int depth) {
  // The depth is saved and put back at the end, so a change made inside another one leaves the
  // outer depth as it was.
  const int saved_depth = change_depth;
  change_depth = depth;
  PropSet bracket;
  bracket.open = true;
  bracket.define_string(kOfxPropChangeReason, {reason}, true);
  call(kOfxActionBeginInstanceChanged, &bracket, nullptr);
  PropSet args;
  args.open = true;
  args.define_string(kOfxPropType, {type}, true);
  args.define_string(kOfxPropName, {name}, true);
  args.define_string(kOfxPropChangeReason, {reason}, true);
  args.define_double(kOfxPropTime, {time}, true);
  args.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true);
  // The record is found again by index, not by reference: a further record pushed during the
  // action can reallocate the vector and would leave a reference dangling.
  size_t index = changes.size();
  changes.push_back(ChangeRecord{type, name, reason, depth, kOfxStatOK});
  OfxStatus s = call(kOfxActionInstanceChanged, &args, nullptr);
  changes[index].status = s;
  call(kOfxActionEndInstanceChanged, &bracket, nullptr);
  change_depth = saved_depth;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Host

Host::Host(HostConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  impl_->config = config_;
  define_host_properties(impl_->host_props, config_);
  // Plug-ins are given the address of this struct, which lives in the heap-allocated Impl. It must
  // stay valid and in place for as long as they may call the host.
  impl_->ofx_host.host = impl_->host_props.handle();
  impl_->ofx_host.fetchSuite = fetch_suite;
  set_message_host(impl_.get());
  set_thread_count(config_.threads);
}

Host::~Host() {
  // The effects leave the registry while they still exist; the maps free them only after this body
  // has run.
  for (auto& [k, e] : impl_->descriptors) unregister_effect(e.get());
  for (auto& [k, e] : impl_->contexts) unregister_effect(e.get());
  set_message_host(nullptr);
  // The library stays loaded: plug-ins keep process-wide state that outlives their host.
}

const OfxHost* Host::ofx_host() const { return &impl_->ofx_host; }

// The bounds check for the calls that take a plug-in index: load, unload and describe reach the
// record through here and throw HostError for a bad index.
const PluginRecord& Host::plugin(size_t index) const {
  if (index >= plugins_.size()) throw HostError("no plug-in number " + std::to_string(index));
  return plugins_[index];
}

void Host::open_bundle(const std::string& bundle_path) {
  // A path with a trailing slash has an empty filename, so "/fx/Blur.ofx.bundle/" is shortened to
  // "/fx/Blur.ofx.bundle" before its name is tested.
  fs::path bundle(bundle_path);
  while (bundle.has_parent_path() && bundle.filename().empty()) bundle = bundle.parent_path();
  std::error_code ec;
  if (!fs::is_directory(bundle, ec)) throw HostError("bundle not found: " + bundle_path);
  std::string folder = bundle.filename().string();
  const std::string suffix = ".bundle";
  // The size test comes first: it rejects a folder called just ".bundle" and keeps the subtraction
  // in compare from wrapping around.
  if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
    throw HostError("not an OFX bundle (expected NAME.ofx.bundle): " + bundle_path);
  // The binary is named after the folder without its suffix: "Blur.ofx.bundle" has 15 characters,
  // the suffix 7, so the first 8 give "Blur.ofx" in Contents/Linux-x86-64.
  fs::path binary = bundle / "Contents" / "Linux-x86-64" / folder.substr(0, folder.size() - suffix.size());
  if (!fs::is_regular_file(binary, ec)) throw HostError("bundle has no binary " + binary.string());
  // RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries loaded later, so
  // bundles exporting the same entry points do not mix.
  void* lib = ::dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char* err = ::dlerror();
    throw HostError("cannot load " + binary.string() + ": " + (err ? err : "unknown error"));
  }
  // The two lookup functions are required. OfxSetHost is optional and may be null from here on.
  auto* count = reinterpret_cast<OfxGetNumberOfPluginsFunc*>(::dlsym(lib, "OfxGetNumberOfPlugins"));
  auto* get = reinterpret_cast<OfxGetPluginFunc*>(::dlsym(lib, "OfxGetPlugin"));
  auto* set_host = reinterpret_cast<OfxSetHostFunc*>(::dlsym(lib, "OfxSetHost"));
  if (!count || !get) {
    ::dlclose(lib);
    throw HostError(binary.string() + " does not export OfxGetNumberOfPlugins and OfxGetPlugin");
  }
  // Members are set only after every check has passed, so a bundle that throws leaves the previous
  // library, path and plug-in list in place.
  library_ = lib;
  bundle_path_ = fs::absolute(bundle, ec).string();
  open_entry_points(count, get, set_host);
}

void Host::open_entry_points(OfxGetNumberOfPluginsFunc* count, OfxGetPluginFunc* get, OfxSetHostFunc* set_host) {
  // Cleared before the host is offered, so a library that declines it ends up with an empty list
  // rather than the previous one. Indices handed out earlier no longer apply.
  plugins_.clear();
  // A failed OfxSetHost means "skip me".
  if (set_host && set_host(&impl_->ofx_host) != kOfxStatOK) return;
  int n = count ? count() : 0;
  for (int i = 0; i < n; ++i) {
    OfxPlugin* p = get(i);
    if (!p || !p->pluginApi || !p->pluginIdentifier) continue;
    // Plug-ins of an API or version this host does not know are skipped.
    if (std::strcmp(p->pluginApi, kOfxImageEffectPluginApi) != 0 || p->apiVersion != 1) continue;
    if (p->setHost) p->setHost(&impl_->ofx_host);
    // The index used throughout Host is the position in this vector, not the library's own number.
    // If the library's plug-in 0 is skipped, its plug-in 1 becomes index 0 here.
    plugins_.push_back(PluginRecord{p->pluginIdentifier, p->pluginApi, p->apiVersion, p->pluginVersionMajor,
                                    p->pluginVersionMinor, p});
  }
}

// Sends the load action and hands back its status as it is; nothing is recorded, so describe does
// not check that this was called.
OfxStatus Host::load(size_t index) {
  OfxPlugin* p = plugin(index).plugin;
  return p->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
}

// The plug-in hears of the unload while its descriptors still exist; only then are they
// unregistered and freed, whatever status it returned. The stored Description is kept, so
// description() still answers afterwards.
OfxStatus Host::unload(size_t index) {
  OfxPlugin* p = plugin(index).plugin;
  OfxStatus s = p->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
  auto d = impl_->descriptors.find(index);
  if (d != impl_->descriptors.end()) {
    unregister_effect(d->second.get());
    impl_->descriptors.erase(d);
  }
  // Context descriptors are keyed by plug-in index and context name, so all entries whose first
  // part matches go. Erase returns the next iterator, which is why only the other branch advances.
  for (auto it = impl_->contexts.begin(); it != impl_->contexts.end();)
    if (it->first.first == index) {
      unregister_effect(it->second.get());
      it = impl_->contexts.erase(it);
    } else {
      ++it;
    }
  return s;
}

namespace {

// Joins numbers with commas. As integers, {2, 3} gives "2,3"; otherwise the stream's default of
// six significant digits applies, so 0.1234567 comes out as "0.123457" and the text is not an
// exact copy of the value.
std::string join(const std::vector<double>& v, bool integers) {
  std::ostringstream out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out << ',';
    if (integers)
      out << std::llround(v[i]);
    else
      out << v[i];
  }
  return out.str();
}

// Flattens a parameter into plain text for callers, from its properties alone. It therefore shows
// the default, not the current value, which value_text gives.
ParamInfo info_of(const ParamImpl& p) {
  ParamInfo info;
  info.name = p.name;
  info.type = p.type;
  info.label = p.props.get_string(kOfxPropLabel);
  info.parent = p.props.get_string(kOfxParamPropParent);
  info.secret = p.props.get_int(kOfxParamPropSecret) != 0;
  info.options = p.props.get_strings(kOfxParamPropChoiceOption);
  info.enums = p.props.get_strings(kOfxParamPropChoiceEnum);
  for (const auto& [name, property] : p.props.props) {
    std::vector<std::string>& texts = info.props[name];
    switch (property.kind) {
      case PropKind::Int:
        for (int v : property.ints) texts.push_back(std::to_string(v));
        break;
      case PropKind::Double:
        for (double v : property.doubles) texts.push_back(join({v}, false));
        break;
      case PropKind::String:
        texts = property.strings;
        break;
      case PropKind::Pointer:
        // Pointers have no useful text, so each becomes an empty string; the number of entries
        // still matches the property's dimension.
        texts.assign(property.pointers.size(), "");
        break;
    }
  }
  // The default keeps the property's own type, so integers and doubles are formatted differently.
  // A parameter without a default property leaves default_text empty.
  auto it = p.props.props.find(kOfxParamPropDefault);
  if (it != p.props.props.end()) {
    const Property& d = it->second;
    if (d.kind == PropKind::String)
      info.default_text = d.strings.empty() ? "" : d.strings[0];
    else if (d.kind == PropKind::Int)
      info.default_text = join(std::vector<double>(d.ints.begin(), d.ints.end()), true);
    else if (d.kind == PropKind::Double)
      info.default_text = join(d.doubles, false);
    // Booleans are stored as integers: a default of 0 was joined to "0" and becomes "false", while
    // 1 becomes "true".
    if (p.kind == ValueKind::Bool) info.default_text = info.default_text == "0" ? "false" : "true";
  }
  return info;
}

// Copies definition and properties but neither value nor keys; create_instance follows up with
// make_param_instance. The back pointer goes to the new owner, not to the descriptor the parameter
// came from.
std::unique_ptr<ParamImpl> copy_param(const ParamImpl& from, EffectImpl* owner) {
  auto p = std::make_unique<ParamImpl>();
  p->effect = owner;
  p->name = from.name;
  p->type = from.type;
  p->kind = from.kind;
  p->dims = from.dims;
  p->props = from.props;
  return p;
}

}  // namespace

// Runs the describe action on a fresh descriptor and copies what the plug-in set into the
// Description. The descriptor is kept even when the status is a failure, so callers must look at
// the status before going on.
OfxStatus Host::describe(size_t index) {
  const PluginRecord& rec = plugin(index);
  auto e = std::make_unique<EffectImpl>();
  e->host = impl_.get();
  e->plugin = rec.plugin;
  e->role = EffectImpl::Role::Descriptor;
  e->params.effect = e.get();
  define_effect_descriptor(e->props, config_, bundle_path_);
  register_effect(e.get());
  OfxStatus s = e->call(kOfxActionDescribe, nullptr, nullptr);
  Description& d = impl_->descriptions[index];
  // Starting from an empty Description also drops the clips and parameters of an earlier
  // describe_in_context.
  d = Description{};
  const PropSet& p = e->props;
  d.label = p.get_string(kOfxPropLabel);
  d.grouping = p.get_string(kOfxImageEffectPluginPropGrouping);
  d.description = p.get_string(kOfxPropPluginDescription);
  d.version = p.get_ints(kOfxPropVersion);
  d.contexts = p.get_strings(kOfxImageEffectPropSupportedContexts);
  d.depths = p.get_strings(kOfxImageEffectPropSupportedPixelDepths);
  d.cuda_render = p.get_string(kOfxImageEffectPropCudaRenderSupported);
  d.cuda_stream = p.get_string(kOfxImageEffectPropCudaStreamSupported);
  d.colour_management_style = p.get_string(kOfxImageEffectPropColourManagementStyle);
  d.render_thread_safety = p.get_string(kOfxImageEffectPluginRenderThreadSafety);
  d.host_frame_threading = p.get_int(kOfxImageEffectPluginPropHostFrameThreading) != 0;
  d.supports_tiles = p.get_int(kOfxImageEffectPropSupportsTiles) != 0;
  // A repeated describe replaces the old descriptor. It must be unregistered first, because the
  // assignment below frees it.
  auto old = impl_->descriptors.find(index);
  if (old != impl_->descriptors.end()) unregister_effect(old->second.get());
  impl_->descriptors[index] = std::move(e);
  return s;
}

// Needs a prior describe and throws without one. The resulting descriptor, stored under index and
// context, is the template create_instance copies from.
OfxStatus Host::describe_in_context(size_t index, const std::string& context) {
  auto desc = impl_->descriptors.find(index);
  if (desc == impl_->descriptors.end()) throw HostError("describe-in-context before describe");
  auto e = std::make_unique<EffectImpl>();
  e->host = impl_.get();
  e->plugin = plugin(index).plugin;
  e->role = EffectImpl::Role::ContextDescriptor;
  e->context = context;
  e->params.effect = e.get();
  // The context's descriptor starts from what describe set.
  e->props = desc->second->props;
  register_effect(e.get());
  PropSet in;
  in.open = true;
  in.define_string(kOfxImageEffectPropContext, {context}, true);
  OfxStatus s = e->call(kOfxImageEffectActionDescribeInContext, &in, nullptr);
  // There is one Description per plug-in, not per context: its clips and parameters are those of
  // the context described last.
  Description& d = impl_->descriptions[index];
  d.clips.clear();
  d.params.clear();
  for (const auto& c : e->clips) d.clips.push_back(c->name);
  for (const auto& p : e->params.params) d.params.push_back(info_of(*p));
  auto key = std::make_pair(index, context);
  auto old = impl_->contexts.find(key);
  if (old != impl_->contexts.end()) unregister_effect(old->second.get());
  impl_->contexts[key] = std::move(e);
  return s;
}

const Description& Host::description(size_t index) const {
  auto it = impl_->descriptions.find(index);
  if (it == impl_->descriptions.end()) throw HostError("the plug-in has not been described");
  return it->second;
}

// Returns null when the plug-in refuses, with its reason in status if the caller passed a pointer.
// Both kOfxStatOK and kOfxStatReplyDefault count as success, since a plug-in may leave this action
// unhandled. A context that was not described throws.
std::unique_ptr<Instance> Host::create_instance(size_t index, const std::string& context, OfxStatus* status) {
  auto ctx = impl_->contexts.find({index, context});
  if (ctx == impl_->contexts.end()) throw HostError("create-instance before describe-in-context " + context);
  const EffectImpl& desc = *ctx->second;
  auto e = std::make_unique<EffectImpl>();
  e->host = impl_.get();
  e->plugin = plugin(index).plugin;
  e->plugin_index = index;
  e->role = EffectImpl::Role::Instance;
  e->context = context;
  e->params.effect = e.get();
  define_effect_instance(e->props, context, config_);
  if (manages_colour(config_)) {
    // The instance carries the highest style both sides offer.
    const std::vector<std::string> ranks = {kOfxImageEffectColourManagementNone, kOfxImageEffectColourManagementBasic,
                                            kOfxImageEffectColourManagementCore, kOfxImageEffectColourManagementFull,
                                            kOfxImageEffectColourManagementOCIO};
    // A style's rank is its position in the list; unknown or unset styles get 0, which is None.
    // With Core (2) configured and Basic (1) offered, the smaller rank wins and the instance gets
    // Basic.
    auto rank = [&](const std::string& s) {
      auto it = std::find(ranks.begin(), ranks.end(), s);
      return it == ranks.end() ? 0 : int(it - ranks.begin());
    };
    const std::string& offered = description(index).colour_management_style;
    e->props.props[kOfxImageEffectPropColourManagementStyle].strings = {
        ranks[size_t(std::min(rank(config_.colour_management_style), rank(offered)))]};
  }
  // Each instance gets its own parameters, so edits and keys on one instance reach neither the
  // descriptor nor other instances.
  for (const auto& p : desc.params.params) {
    auto param = copy_param(*p, e.get());
    make_param_instance(*param);
    e->params.params.push_back(std::move(param));
  }
  for (const auto& c : desc.clips) {
    auto clip = std::make_unique<ClipImpl>();
    clip->effect = e.get();
    clip->name = c->name;
    clip->props = c->props;
    define_clip_instance(clip->props);
    // With managed colour, clips start in ACES2065-1. Render may later replace the Output clip's
    // space by the one the plug-in asks for.
    if (manages_colour(config_))
      clip->props.props[kOfxImageClipPropColourspace].strings = {"ACES2065-1"};
    e->clips.push_back(std::move(clip));
  }
  // Parameters and clips are complete before this point, because the plug-in can look them up
  // during the create action.
  register_effect(e.get());
  OfxStatus s = e->call(kOfxActionCreateInstance, nullptr, nullptr);
  if (status) *status = s;
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) {
    unregister_effect(e.get());
    return nullptr;
  }
  // Set only after the plug-in accepted the instance; destroy clears it again before its action is
  // sent.
  e->live = true;
  return std::unique_ptr<Instance>(new Instance(*this, std::move(e)));
}

const std::vector<HostMessage>& Host::messages() const { return impl_->messages; }
void Host::clear_messages() {
  std::lock_guard<std::mutex> lock(impl_->messages_mutex);
  impl_->messages.clear();
}

// ---------------------------------------------------------------------------------------------
// Instance

Instance::Instance(Host& host, std::unique_ptr<EffectImpl> impl) : host_(host), impl_(std::move(impl)) {}

// Sends the destroy action unless destroy() was already called. The effect is unregistered
// afterwards, so its handle is still registered during that action.
Instance::~Instance() {
  if (!destroyed_) destroy();
  unregister_effect(impl_.get());
}

// The flag is set before the action, so the plug-in hears it at most once. Further calls return
// kOfxStatOK, even if the first one failed.
OfxStatus Instance::destroy() {
  if (destroyed_) return kOfxStatOK;
  destroyed_ = true;
  impl_->live = false;
  return impl_->call(kOfxActionDestroyInstance, nullptr, nullptr);
}

OfxImageEffectHandle Instance::handle() const { return impl_->handle(); }
const std::string& Instance::context() const { return impl_->context; }

std::vector<ParamInfo> Instance::params() const {
  std::vector<ParamInfo> out;
  for (const auto& p : impl_->params.params) out.push_back(info_of(*p));
  return out;
}

bool Instance::has_param(const std::string& name) const { return impl_->params.find(name) != nullptr; }

namespace {
// Turns an unknown name into a HostError, so the callers below can use the reference without a
// null test.
ParamImpl& need(const EffectImpl& e, const std::string& name) {
  ParamImpl* p = e.params.find(name);
  if (!p) throw HostError("unknown parameter '" + name + "'");
  return *p;
}

// A trailing comma counts as one more empty item, which getline alone would drop: "1," yields "1"
// and "", so it cannot pass for a single number. Empty text yields no items at all.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) out.push_back(item);
  if (!text.empty() && text.back() == ',') out.push_back("");
  return out;
}

// The whole text, in the C locale; subnormals are numbers, NaN and infinities are not.
bool parse_double(const std::string& s, double& v) {
  double parsed = 0.0;
  const char* end = s.data() + s.size();
  // from_chars takes neither leading blanks nor a plus sign, so " 1" and "+1" are refused.
  // Comparing the stop position with the end refuses trailing text such as "1.5px". On failure v
  // is left alone.
  const auto [at, ec] = std::from_chars(s.data(), end, parsed);
  if (s.empty() || ec != std::errc() || at != end || !std::isfinite(parsed)) return false;
  v = parsed;
  return true;
}

bool parse_int(const std::string& s, int& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and does not reset it, so it is cleared first. Text
  // such as "12x" stops at the x and fails; 3000000000 fits a 64-bit long but fails the 32-bit
  // range test.
  errno = 0;
  long l = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0' || l < INT32_MIN || l > INT32_MAX) return false;
  v = int(l);
  return true;
}

std::string kind_text(const ParamImpl& p) {
  switch (p.kind) {
    case ValueKind::Int: return p.dims == 1 ? "an integer" : std::to_string(p.dims) + " comma-separated integers";
    case ValueKind::Double: return p.dims == 1 ? "a number" : std::to_string(p.dims) + " comma-separated numbers";
    case ValueKind::Bool: return "true or false";
    case ValueKind::Choice: return "an option index or label";
    case ValueKind::StrChoice: return "an option id or label";
    default: return "text";
  }
}

// Turns user text into a value of the parameter's kind, or throws a HostError naming the expected
// form. It works on a copy and leaves the parameter alone, so a failure changes nothing.
Value parse_value(const ParamImpl& p, const std::string& text) {
  Value v = p.value;
  auto bad = [&] {
    return HostError("parameter '" + p.name + "' takes " + kind_text(p) + ", not '" + text + "'");
  };
  switch (p.kind) {
    case ValueKind::Int:
    case ValueKind::Double: {
      auto parts = split(text);
      // The count must match exactly: "1,2" for a three-dimensional parameter throws rather than
      // filling in the rest. The writes below rely on the copied value already holding one number
      // per dimension.
      if (int(parts.size()) != p.dims) throw bad();
      for (int i = 0; i < p.dims; ++i) {
        if (p.kind == ValueKind::Int) {
          int x = 0;
          if (!parse_int(parts[size_t(i)], x)) throw bad();
          v.numbers[size_t(i)] = x;
        } else {
          double x = 0;
          if (!parse_double(parts[size_t(i)], x)) throw bad();
          v.numbers[size_t(i)] = x;
        }
      }
      return v;
    }
    case ValueKind::Bool: {
      std::string t;
      for (char c : text) t.push_back(char(std::tolower(static_cast<unsigned char>(c))));
      if (t == "true" || t == "1" || t == "yes" || t == "on")
        v.numbers = {1};
      else if (t == "false" || t == "0" || t == "no" || t == "off")
        v.numbers = {0};
      else
        throw bad();
      return v;
    }
    case ValueKind::Choice: {
      auto options = p.props.get_strings(kOfxParamPropChoiceOption);
      int index = 0;
      // An index in range wins over a label. With the options "10" and "0", the text "0" selects
      // the first option by index, while "10" is out of range as an index and falls through to the
      // label match, which is also the first option.
      if (parse_int(text, index) && index >= 0 && size_t(index) < options.size()) {
        v.numbers = {double(index)};
        return v;
      }
      for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == text) {
          v.numbers = {double(i)};
          return v;
        }
      throw bad();
    }
    case ValueKind::StrChoice: {
      // String choices store the option's id. Ids are tried first; a label is then translated into
      // the id at the same position, so the loop stops at the shorter of the two lists.
      auto enums = p.props.get_strings(kOfxParamPropChoiceEnum);
      auto options = p.props.get_strings(kOfxParamPropChoiceOption);
      for (size_t i = 0; i < enums.size(); ++i)
        if (enums[i] == text) {
          v.text = text;
          return v;
        }
      for (size_t i = 0; i < options.size() && i < enums.size(); ++i)
        if (options[i] == text) {
          v.text = enums[i];
          return v;
        }
      throw bad();
    }
    case ValueKind::String:
      v.text = text;
      return v;
    default:
      throw HostError("parameter '" + p.name + "' has no value");
  }
}
}  // namespace

ParamInfo Instance::param(const std::string& name) const { return info_of(need(*impl_, name)); }

// Acts like an edit in the user interface: stores the value, then tells the plug-in. Push buttons
// ignore the value and are pressed instead.
OfxStatus Instance::set_user_value(const std::string& name, const std::string& value) {
  ParamImpl& p = need(*impl_, name);
  if (p.type == kOfxParamTypePushButton) return press(name);
  Value v = parse_value(p, value);
  // An animated parameter gets a key at the current time, as its base value may not be what is
  // seen. After rendering frames 0 to 2 the time is 2, so the edit lands on a key there.
  if (p.keys.empty())
    p.value = v;
  else
    p.keys[impl_->time] = v;
  return impl_->instance_changed(kOfxTypeParameter, name, kOfxChangeUserEdited, 0);
}

// A button holds no value, so pressing it is only the change notice, sent with the user-edited
// reason.
OfxStatus Instance::press(const std::string& name) {
  ParamImpl& p = need(*impl_, name);
  if (p.type != kOfxParamTypePushButton) throw HostError("parameter '" + name + "' is not a push button");
  return impl_->instance_changed(kOfxTypeParameter, name, kOfxChangeUserEdited, 0);
}

// Gives the value at the instance's current time, so an animated parameter can read differently
// after a render.
std::string Instance::value_text(const std::string& name) const {
  const ParamImpl& p = need(*impl_, name);
  Value v = p.value_at(impl_->time);
  switch (p.kind) {
    case ValueKind::Int: return join(v.numbers, true);
    case ValueKind::Double: return join(v.numbers, false);
    case ValueKind::Bool: return v.numbers[0] != 0 ? "true" : "false";
    case ValueKind::Choice: return join(v.numbers, true);
    case ValueKind::StrChoice:
    case ValueKind::String: return v.text;
    default: return "";
  }
}

std::vector<double> Instance::value_at(const std::string& name, double time) const {
  return need(*impl_, name).value_at(time).numbers;
}

std::string Instance::string_value(const std::string& name) const { return need(*impl_, name).value_at(impl_->time).text; }

unsigned Instance::key_count(const std::string& name) const { return unsigned(need(*impl_, name).keys.size()); }

// Adds a key, or replaces the one at exactly this time. Unlike set_user_value it sends no change
// notice to the plug-in. The animating property is kept in step here because the keys are written
// directly.
void Instance::set_key(const std::string& name, double time, const std::vector<double>& value) {
  ParamImpl& p = need(*impl_, name);
  if (int(value.size()) != p.dims) throw HostError("wrong number of values for '" + name + "'");
  Value v = p.value;
  v.numbers = value;
  p.keys[time] = v;
  p.props.props[kOfxParamPropIsAnimating].ints = {1};
}

// Asks the plug-in for its preferences and stores each clip's preferred colour spaces on that
// clip. Any status other than kOfxStatOK leaves the clips as they were.
OfxStatus Instance::clip_preferences() {
  PropSet out;
  out.open = true;
  OfxStatus s = impl_->call(kOfxImageEffectActionGetClipPreferences, nullptr, &out);
  if (s == kOfxStatOK)
    for (auto& clip : impl_->clips) {
      // The answer is one property per clip, with the clip name appended after an underscore, so
      // the Output clip's name ends in "_Output".
      auto spaces = out.get_strings(std::string(kOfxImageClipPropPreferredColourspaces) + "_" + clip->name);
      clip->props.props[kOfxImageClipPropPreferredColourspaces].strings = spaces;
    }
  return s;
}

// The result is written whatever the status, so it means something only when kOfxStatOK is
// returned; render tests both.
OfxStatus Instance::output_colourspace(const std::vector<std::string>& preferred, std::string& result) {
  PropSet in, out;
  in.open = out.open = true;
  in.define_string(kOfxImageClipPropPreferredColourspaces, preferred, true);
  out.define_string(kOfxImageClipPropColourspace, {""});
  OfxStatus s = impl_->call(kOfxImageEffectActionGetOutputColourspace, &in, &out);
  result = out.get_string(kOfxImageClipPropColourspace);
  return s;
}

// Property and action names are built from the configured prefix. It goes straight to the main
// entry because call() passes the effect's handle, whereas null_handle asks for a null one.
OfxStatus Instance::set_allocated_vram(double vram, void* metal_device, bool null_handle) {
  const std::string& prefix = host_.config().prefix;
  PropSet in;
  in.open = true;
  in.define_double(prefix + ".AllocatedVRAM", {vram}, true);
  in.define_pointer(prefix + ".MetalDevice", {metal_device}, true);
  std::string action = prefix + ".ActionSetAllocatedVRAM";
  return impl_->plugin->mainEntry(action.c_str(), null_handle ? nullptr : impl_->handle(), in.handle(), nullptr);
}

// Passes the caller's raw property set handles through unchanged, which call() cannot do since it
// takes PropSet objects.
OfxStatus Instance::send_action(const std::string& action, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  return impl_->plugin->mainEntry(action.c_str(), impl_->handle(), in, out);
}

// An unknown clip gives an empty result, unlike an unknown parameter, which throws.
std::vector<std::string> Instance::clip_strings(const std::string& clip, const std::string& property) const {
  ClipImpl* c = impl_->find_clip(clip);
  return c ? c->props.get_strings(property) : std::vector<std::string>{};
}

std::string Instance::clip_string(const std::string& clip, const std::string& property) const {
  ClipImpl* c = impl_->find_clip(clip);
  return c ? c->props.get_string(property) : std::string();
}

size_t Instance::outstanding_images() const {
  std::lock_guard<std::mutex> lock(impl_->images_mutex);
  return impl_->images.size();
}
const std::vector<ChangeRecord>& Instance::changes() const { return impl_->changes; }
void Instance::clear_changes() { impl_->changes.clear(); }

namespace {

// Shared by the begin, render and end arguments, so all three describe the same device. The stream
// property exists only with CUDA and may still be null; the other GPU interfaces are always
// declared off.
void gpu_args(PropSet& p, bool cuda, void* stream) {
  p.define_int(kOfxImageEffectPropCudaEnabled, {cuda ? 1 : 0}, true);
  if (cuda) p.define_pointer(kOfxImageEffectPropCudaStream, {stream}, true);
  p.define_int(kOfxImageEffectPropOpenCLEnabled, {0}, true);
  p.define_int(kOfxImageEffectPropMetalEnabled, {0}, true);
  p.define_int(kOfxImageEffectPropOpenGLEnabled, {0}, true);
}

// Memory the clips hand out: host buffers, or CUDA buffers copied in and out: with a stream of
// the runtime's context, or in a context of the host's own, current on the render thread while
// the frames render, and no stream.
class FrameBuffers {
 public:
  FrameBuffers(const FloatImage& source, FloatImage& output, FrameMemory memory) : output_(output), memory_(memory) {
    bytes_ = source.pixels.size() * sizeof(float);
    if (memory_ == FrameMemory::host) {
      // The plug-in gets the caller's pixels without a copy, so it must treat the source as
      // read-only. The cast is needed because clip data is a non-const pointer.
      src_ = const_cast<float*>(source.pixels.data());
      dst_ = output.pixels.data();
      return;
    }
#if MORVANTA_HOST_WITH_CUDA
    // A constructor that throws does not run its destructor, so whatever was created up to that
    // point is released here before the error goes on.
    try {
      make_device_buffers(source);
    } catch (...) {
      release();
      throw;
    }
#else
    throw HostError("this host was built without CUDA");
#endif
  }
  // The object owns device memory, which a copy would free a second time.
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  ~FrameBuffers() { release(); }
#if MORVANTA_HOST_WITH_CUDA
  void make_device_buffers(const FloatImage& source) {
    if (memory_ == FrameMemory::cuda_context) {
      // Made current on this thread by its creation, until the buffers go.
      if (cuInit(0) != CUDA_SUCCESS || cuCtxCreate(&context_, nullptr, 0, 0) != CUDA_SUCCESS)
        throw HostError("cannot create a CUDA context");
      // Each pointer is stored as soon as its allocation succeeds, so if the second fails, release
      // still finds the first.
      for (void** buffer : {&src_, &dst_}) {
        CUdeviceptr memory = 0;
        if (cuMemAlloc(&memory, bytes_) != CUDA_SUCCESS) throw HostError("cannot allocate CUDA memory for the images");
        *buffer = reinterpret_cast<void*>(memory);
      }
      if (cuMemcpyHtoD(reinterpret_cast<CUdeviceptr>(src_), source.pixels.data(), bytes_) != CUDA_SUCCESS)
        throw HostError("cannot copy the source image into CUDA memory");
      // Zeroed so that pixels the plug-in does not write come out as 0 rather than as leftover
      // device memory.
      cuMemsetD8(reinterpret_cast<CUdeviceptr>(dst_), 0, bytes_);
      return;
    }
    if (cudaStreamCreate(&stream_) != cudaSuccess) throw HostError("cannot create a CUDA stream");
    if (cudaMalloc(&src_, bytes_) != cudaSuccess || cudaMalloc(&dst_, bytes_) != cudaSuccess)
      throw HostError("cannot allocate CUDA memory for the images");
    if (cudaMemcpy(src_, source.pixels.data(), bytes_, cudaMemcpyHostToDevice) != cudaSuccess)
      throw HostError("cannot copy the source image into CUDA memory");
    cudaMemset(dst_, 0, bytes_);
  }
#endif
  // Null tests let it run on a half-built object. Buffers go before the context they belong to. In
  // host memory nothing is freed, as the two images own their pixels.
  void release() {
#if MORVANTA_HOST_WITH_CUDA
    if (memory_ == FrameMemory::cuda_context) {
      if (src_) cuMemFree(reinterpret_cast<CUdeviceptr>(src_));
      if (dst_) cuMemFree(reinterpret_cast<CUdeviceptr>(dst_));
      if (context_) cuCtxDestroy(context_);  // pops it too
    } else if (memory_ == FrameMemory::cuda_stream) {
      if (src_) cudaFree(src_);
      if (dst_) cudaFree(dst_);
      if (stream_) cudaStreamDestroy(stream_);
    }
#endif
  }
  // Brings the output into host memory once the plug-in's work is done.
  void finish_frame() {
#if MORVANTA_HOST_WITH_CUDA
    // The device is waited for before the copy, since kernels may still be running when the render
    // action returns. Host memory needs no step here: the plug-in wrote straight into the output.
    if (memory_ == FrameMemory::cuda_context) {
      if (cuCtxSynchronize() != CUDA_SUCCESS ||
          cuMemcpyDtoH(output_.pixels.data(), reinterpret_cast<CUdeviceptr>(dst_), bytes_) != CUDA_SUCCESS)
        throw HostError("cannot copy the output image from CUDA memory");
    } else if (memory_ == FrameMemory::cuda_stream) {
      cudaStreamSynchronize(stream_);
      if (cudaMemcpy(output_.pixels.data(), dst_, bytes_, cudaMemcpyDeviceToHost) != cudaSuccess)
        throw HostError("cannot copy the output image from CUDA memory");
    }
#endif
  }
  void* source() const { return src_; }
  void* destination() const { return dst_; }
  void* stream() const {
#if MORVANTA_HOST_WITH_CUDA
    return stream_;
#else
    return nullptr;
#endif
  }

 private:
  FloatImage& output_;
  FrameMemory memory_;
  size_t bytes_ = 0;
  void* src_ = nullptr;
  void* dst_ = nullptr;
#if MORVANTA_HOST_WITH_CUDA
  cudaStream_t stream_ = nullptr;
  CUcontext context_ = nullptr;
#endif
};

}  // namespace

// With cuda set, this chooses the stream variant; a context of the host's own is available only
// through the overload below.
OfxStatus Instance::render(const FloatImage& source, FloatImage& output, double first, double last, bool cuda,
                           const std::function<void(double, const FloatImage&)>& on_frame) {
  return render(source, output, first, last, cuda ? FrameMemory::cuda_stream : FrameMemory::host, on_frame);
}

// Renders the frames from first to last out of one source image and returns the first status that
// stopped the sequence, or kOfxStatOK. Errors on the host's side throw instead. Output is resized
// to the source and holds the last frame written.
OfxStatus Instance::render(const FloatImage& source, FloatImage& output, double first, double last,
                           FrameMemory memory, const std::function<void(double, const FloatImage&)>& on_frame) {
  const bool cuda = memory != FrameMemory::host;
  if (source.width <= 0 || source.height <= 0) throw HostError("the source image is empty");
  ClipImpl* src_clip = impl_->find_clip(kOfxImageEffectSimpleSourceClipName);
  ClipImpl* dst_clip = impl_->find_clip(kOfxImageEffectOutputClipName);
  if (!dst_clip) throw HostError("the plug-in has no Output clip");
  if (cuda) {
    const Description& d = host_.description(impl_->plugin_index);
    if (d.cuda_render != "true" && d.cuda_render != "needed") throw HostError("the plug-in does not render with CUDA");
  }
  // Announced at most once per instance, just before its first render. The flag is set before the
  // call and the status ignored, so a refusal is not retried.
  if (!impl_->vram_announced && host_.config().extensions && host_.config().allocated_vram > 0) {
    impl_->vram_announced = true;
    set_allocated_vram(host_.config().allocated_vram, nullptr);
  }
  // Must come before the colour space query, which reads the source clip's preferences stored by
  // this call.
  clip_preferences();
  if (manages_colour(host_.config())) {
    std::string space;
    std::vector<std::string> preferred =
        src_clip ? src_clip->props.get_strings(kOfxImageClipPropPreferredColourspaces) : std::vector<std::string>{};
    if (output_colourspace(preferred, space) == kOfxStatOK && !space.empty())
      dst_clip->props.props[kOfxImageClipPropColourspace].strings = {space};
  }

  // The output gets its final size before the buffers are made: in host memory they keep a pointer
  // into its pixels, and a later resize would leave that dangling.
  output = FloatImage(source.width, source.height);
  FrameBuffers buffers(source, output, memory);
  const std::string& streams = host_.description(impl_->plugin_index).cuda_stream;
  // The plug-in sees the stream only if it declared support for one; otherwise the stream argument
  // is null though the buffers still own a stream.
  const bool stream = memory == FrameMemory::cuda_stream && (streams == "true" || streams == "needed");
  for (ClipImpl* c : {src_clip, dst_clip}) {
    if (!c) continue;
    c->width = source.width;
    c->height = source.height;
    c->props.props[kOfxImageEffectPropFrameRange].doubles = {first, last};
    c->props.props[kOfxImageEffectPropUnmappedFrameRange].doubles = {first, last};
  }
  // These pointers belong to the local buffers and are cleared at the end, before the buffers go.
  // A plug-in without a Source clip gets only a destination.
  if (src_clip) src_clip->data = buffers.source();
  dst_clip->data = buffers.destination();

  PropSet begin;
  begin.open = true;
  begin.define_double(kOfxImageEffectPropFrameRange, {first, last}, true);
  begin.define_double(kOfxImageEffectPropFrameStep, {1.0}, true);
  begin.define_int(kOfxPropIsInteractive, {0}, true);
  begin.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true);
  begin.define_int(kOfxImageEffectPropSequentialRenderStatus, {1}, true);
  begin.define_int(kOfxImageEffectPropInteractiveRenderStatus, {0}, true);
  begin.define_string(kOfxImageEffectPropNoSpatialAwareness, {"false"}, true);
  gpu_args(begin, cuda, stream ? buffers.stream() : nullptr);
  OfxStatus status = impl_->call(kOfxImageEffectActionBeginSequenceRender, &begin, nullptr);
  // A plug-in may leave the begin action unhandled. That must count as success, or the loop below
  // would not run.
  if (status == kOfxStatReplyDefault) status = kOfxStatOK;

  // The range includes its end: 0 to 2 renders 0, 1 and 2, while 0.5 to 2 renders 0.5 and 1.5. If
  // first lies after last no frame is rendered, yet begin and end are still sent.
  for (double t = first; status == kOfxStatOK && t <= last; t += 1.0) {
    impl_->time = t;
    PropSet id_in, id_out;
    id_in.open = id_out.open = true;
    id_in.define_double(kOfxPropTime, {t}, true);
    id_in.define_string(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone}, true);
    id_in.define_int(kOfxImageEffectPropRenderWindow, {0, 0, source.width, source.height}, true);
    id_in.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true);
    id_out.define_string(kOfxPropName, {""});
    id_out.define_double(kOfxPropTime, {t});
    OfxStatus identity = impl_->call(kOfxImageEffectActionIsIdentity, &id_in, &id_out);
    // Only an identity on the Source clip at this point skips the render. Any other status or clip
    // name leads to a normal render, and the identity status does not affect the returned one.
    if (identity == kOfxStatOK && id_out.get_string(kOfxPropName) == kOfxImageEffectSimpleSourceClipName) {
      // Copied on the host side, so finish_frame is left out: with CUDA it would overwrite these
      // pixels with the device buffer, which this frame did not touch.
      output.pixels = source.pixels;
    } else {
      PropSet in;
      in.open = true;
      in.define_double(kOfxPropTime, {t}, true);
      in.define_string(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone}, true);
      // The window is x1, y1, x2, y2 with the far edges excluded: a 1920 by 1080 source gives 0,
      // 0, 1920, 1080, the whole image in one call.
      in.define_int(kOfxImageEffectPropRenderWindow, {0, 0, source.width, source.height}, true);
      in.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true);
      in.define_int(kOfxImageEffectPropSequentialRenderStatus, {1}, true);
      in.define_int(kOfxImageEffectPropInteractiveRenderStatus, {0}, true);
      in.define_int(kOfxImageEffectPropRenderQualityDraft, {0}, true);
      in.define_string(kOfxImageEffectPropNoSpatialAwareness, {"false"}, true);
      in.define_string(kOfxImageEffectPropThumbnailRender, {"false"}, true);
      gpu_args(in, cuda, stream ? buffers.stream() : nullptr);
      status = impl_->call(kOfxImageEffectActionRender, &in, nullptr);
      // Unlike the begin action, kOfxStatReplyDefault is not accepted here: a frame counts only
      // when the plug-in reports kOfxStatOK. The failed frame is not passed to on_frame.
      if (status != kOfxStatOK) break;
      buffers.finish_frame();
    }
    // The same output image is reused for the next frame, so a callback that wants to keep a frame
    // must copy it.
    if (on_frame) on_frame(t, output);
  }

  PropSet end;
  end.open = true;
  end.define_int(kOfxPropIsInteractive, {0}, true);
  end.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true);
  end.define_int(kOfxImageEffectPropSequentialRenderStatus, {1}, true);
  end.define_int(kOfxImageEffectPropInteractiveRenderStatus, {0}, true);
  gpu_args(end, cuda, stream ? buffers.stream() : nullptr);
  // Sent even when begin or a frame returned a failure, and its own status is dropped so that it
  // does not hide the earlier one.
  impl_->call(kOfxImageEffectActionEndSequenceRender, &end, nullptr);
  if (src_clip) src_clip->data = nullptr;
  dst_clip->data = nullptr;
  return status;
}

}  // namespace morvanta::host
