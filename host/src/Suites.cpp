// The parameter, image-effect, memory, multithread and message suites of the host.

#include <sched.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "HostImpl.h"
#include "ofxColour.h"
#include "ofxGPURender.h"

namespace morvanta::host {

// Implements the function tables a plug-in calls through the OpenFX C interface and hands them out
// by name and version in fetch_suite. Handles are object pointers in disguise; most entry points
// turn them back, answer a bad one with a status code and then work on the host's objects.
// Parameter calls pass through value_param, move values through variadic arguments and may send a
// change back into the plug-in. Images fetched from a clip belong to its effect until releaseImage
// finds them through the list of registered effects, so effects must be registered while in use.
// Thread count and message host are process-wide settings.
ParamImpl* ParamImpl::from(OfxParamHandle h) {
  auto* p = reinterpret_cast<ParamImpl*>(h);
  return (p && p->magic == kParamMagic) ? p : nullptr;
}
// The magic is read through the pointer, so the test tells one kind of handle from another but
// needs the object to exist still. A null handle or one of another kind gives null, which callers
// turn into ErrBadHandle.
ParamSetImpl* ParamSetImpl::from(OfxParamSetHandle h) {
  auto* p = reinterpret_cast<ParamSetImpl*>(h);
  return (p && p->magic == kParamSetMagic) ? p : nullptr;
}
ClipImpl* ClipImpl::from(OfxImageClipHandle h) {
  auto* p = reinterpret_cast<ClipImpl*>(h);
  return (p && p->magic == kClipMagic) ? p : nullptr;
}
EffectImpl* EffectImpl::from(OfxImageEffectHandle h) {
  auto* p = reinterpret_cast<EffectImpl*>(h);
  return (p && p->magic == kEffectMagic) ? p : nullptr;
}
// A linear scan that returns a pointer the set still owns. Names are unique because paramDefine
// refuses duplicates, so the first match is the only one.
ParamImpl* ParamSetImpl::find(const std::string& name) const {
  for (const auto& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}
ClipImpl* EffectImpl::find_clip(const std::string& name) const {
  for (const auto& c : clips)
    if (c->name == name) return c.get();
  return nullptr;
}

// Doubles interpolate linearly between keys; integers round; booleans, choices and strings hold
// the previous key's value.
Value ParamImpl::value_at(double time) const {
  // Without keys the static value applies. As soon as one key exists, value is ignored and only
  // the keys count.
  if (keys.empty()) return value;
  auto after = keys.lower_bound(time);
  // A time at or before the first key takes the first key's value, and a time past the last key
  // takes the last one's; nothing is extrapolated.
  if (after == keys.begin()) return after->second;
  if (after == keys.end()) return std::prev(after)->second;
  // A time that falls short of a key by a rounding error counts as being on it. Otherwise a choice
  // or string would still show the previous key's value there.
  if (std::fabs(after->first - time) < 1e-9) return after->second;
  auto before = std::prev(after);
  if (kind != ValueKind::Double && kind != ValueKind::Int) return before->second;
  // The fraction of the way between both keys. With integer keys 1 at time 0 and 2 at time 10,
  // time 4 gives a = 0.4 and 1.4, which rounds to 1, while time 5 gives 1.5, which rounds to 2.
  double a = (time - before->first) / (after->first - before->first);
  Value v = before->second;
  for (size_t i = 0; i < v.numbers.size(); ++i) {
    v.numbers[i] = before->second.numbers[i] + a * (after->second.numbers[i] - before->second.numbers[i]);
    if (kind == ValueKind::Int) v.numbers[i] = std::round(v.numbers[i]);
  }
  return v;
}

// As a render node's CPU set leaves them.
unsigned process_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs this process may run on, which can be fewer than the machine has. If the call
  // fails, the hardware count is used, and since that may be reported as 0, the result is at least
  // 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

namespace {

constexpr double kKeyTolerance = 1e-6;

// ------------------------------------------------------------------------------ parameters

void update_animating(ParamImpl& p) {
  // Keeps the property in step with whether there are keys. It has to be called after each change
  // that can add the first key or remove the last one.
  auto it = p.props.props.find(kOfxParamPropIsAnimating);
  if (it != p.props.props.end()) it->second.ints = {p.keys.empty() ? 0 : 1};
}

// Reads one output pointer per dimension from ap, which the caller starts and ends. A null pointer
// stops the loop with an error, and dimensions before it have been written by then.
OfxStatus read_value(ParamImpl& p, const Value& v, va_list ap) {
  switch (p.kind) {
    case ValueKind::Int:
    case ValueKind::Bool:
    case ValueKind::Choice:
      for (int i = 0; i < p.dims; ++i) {
        int* out = va_arg(ap, int*);
        if (!out) return kOfxStatErrBadHandle;
        *out = int(std::lround(v.numbers[size_t(i)]));
      }
      return kOfxStatOK;
    case ValueKind::Double:
      for (int i = 0; i < p.dims; ++i) {
        double* out = va_arg(ap, double*);
        if (!out) return kOfxStatErrBadHandle;
        *out = v.numbers[size_t(i)];
      }
      return kOfxStatOK;
    case ValueKind::StrChoice:
    case ValueKind::String: {
      char** out = va_arg(ap, char**);
      if (!out) return kOfxStatErrBadHandle;
      // The plug-in receives a pointer into this parameter's own copy. It stays valid until the
      // next string read of the same parameter, which replaces the text.
      p.returned = v.text;
      *out = const_cast<char*>(p.returned.c_str());
      return kOfxStatOK;
    }
    default:
      return kOfxStatErrUnsupported;
  }
}

OfxStatus take_value(ParamImpl& p, Value& v, va_list ap) {
  // Starts from the static value so that numbers already has dims elements and the loops can
  // assign by index. The result goes to v alone, so a refused argument leaves the parameter as it
  // was.
  v = p.value;
  switch (p.kind) {
    case ValueKind::Int:
    case ValueKind::Bool:
    case ValueKind::Choice:
      for (int i = 0; i < p.dims; ++i) v.numbers[size_t(i)] = va_arg(ap, int);
      // Any nonzero int is stored as 1, so 5 reads back as 1.
      if (p.kind == ValueKind::Bool) v.numbers[0] = v.numbers[0] != 0 ? 1 : 0;
      if (p.kind == ValueKind::Choice) {
        // With three options the indices 0 to 2 pass and 3 is refused. While no options are
        // defined, only negative indices are refused.
        int n = int(p.props.get_strings(kOfxParamPropChoiceOption).size());
        if (v.numbers[0] < 0 || (n > 0 && v.numbers[0] >= n)) return kOfxStatErrValue;
      }
      return kOfxStatOK;
    case ValueKind::Double:
      for (int i = 0; i < p.dims; ++i) v.numbers[size_t(i)] = va_arg(ap, double);
      return kOfxStatOK;
    case ValueKind::StrChoice: {
      const char* s = va_arg(ap, const char*);
      if (!s) return kOfxStatErrValue;
      // The text must equal one of the enum names, not an option label. With no enums defined,
      // every text is refused.
      auto enums = p.props.get_strings(kOfxParamPropChoiceEnum);
      bool found = false;
      for (const auto& e : enums) found = found || e == s;
      if (!found) return kOfxStatErrValue;
      v.text = s;
      return kOfxStatOK;
    }
    case ValueKind::String: {
      const char* s = va_arg(ap, const char*);
      if (!s) return kOfxStatErrValue;
      v.text = s;
      return kOfxStatOK;
    }
    default:
      return kOfxStatErrUnsupported;
  }
}

// Common gate of the value and key calls. It gives null with the reason in status for a bad
// handle, for a type without a value, and for a parameter whose effect is still a descriptor. A
// parameter without an effect passes, which is why callers check p->effect before they read its
// time.
ParamImpl* value_param(OfxParamHandle h, OfxStatus& status) {
  ParamImpl* p = ParamImpl::from(h);
  status = !p ? kOfxStatErrBadHandle : p->kind == ValueKind::None ? kOfxStatErrUnsupported : kOfxStatOK;
  if (status == kOfxStatOK && p->effect && p->effect->role != EffectImpl::Role::Instance) status = kOfxStatErrUnsupported;
  return status == kOfxStatOK ? p : nullptr;
}

// A value set by the plug-in is answered with the plug-in-edited change, nested in the call.
void notify_plugin_edit(ParamImpl& p) {
  // An effect that is not live gets no change. The depth limit ends the chain when a plug-in sets
  // further values in answer to a change: with a limit of 2, edits at depths 0 and 1 are answered
  // and one at depth 2 is not.
  EffectImpl* e = p.effect;
  if (!e || !e->live) return;
  if (e->change_depth >= e->host->config.max_change_depth) return;
  e->instance_changed(kOfxTypeParameter, p.name, kOfxChangePluginEdited, e->change_depth + 1);
}

OfxStatus paramDefine(OfxParamSetHandle ps, const char* type, const char* name, OfxPropertySetHandle* props) {
  ParamSetImpl* set = ParamSetImpl::from(ps);
  if (!set) return kOfxStatErrBadHandle;
  if (!type || !name || !*name) return kOfxStatErrValue;
  // Parameters can be added only while describing; an instance keeps the ones it has.
  if (set->effect && set->effect->role == EffectImpl::Role::Instance) return kOfxStatErrUnsupported;
  if (set->find(name)) return kOfxStatErrExists;
  if (std::strcmp(type, kOfxParamTypeStrChoice) == 0 && set->effect && !set->effect->host->config.supports_str_choice)
    return kOfxStatErrUnsupported;
  // Built apart and added last, so a refused type leaves the set unchanged. The handles given out
  // stay valid when the vector grows, because it moves the unique_ptr and not the parameter
  // itself.
  auto param = std::make_unique<ParamImpl>();
  param->effect = set->effect;
  param->name = name;
  param->props.open = false;
  if (!define_param_descriptor(*param, type)) return kOfxStatErrUnknown;
  if (props) *props = param->props.handle();
  set->params.push_back(std::move(param));
  return kOfxStatOK;
}

// Works on descriptors as well as instances. Both outputs are optional, and a null name is treated
// like an unknown one.
OfxStatus paramGetHandle(OfxParamSetHandle ps, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
  ParamSetImpl* set = ParamSetImpl::from(ps);
  if (!set) return kOfxStatErrBadHandle;
  ParamImpl* p = name ? set->find(name) : nullptr;
  if (!p) return kOfxStatErrUnknown;
  if (param) *param = p->handle();
  if (props) *props = p->props.handle();
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle ps, OfxPropertySetHandle* props) {
  ParamSetImpl* set = ParamSetImpl::from(ps);
  // A parameter set has no properties of its own; the plug-in gets those of the effect it belongs
  // to.
  if (!set || !set->effect || !props) return kOfxStatErrBadHandle;
  *props = set->effect->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
  ParamImpl* p = ParamImpl::from(h);
  if (!p || !props) return kOfxStatErrBadHandle;
  *props = p->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  va_list ap;
  va_start(ap, h);
  // Evaluated at the effect's current time, or at 0 for a parameter without an effect. The checks
  // return before va_start, so every started list reaches its va_end.
  s = read_value(*p, p->value_at(p->effect ? p->effect->time : 0), ap);
  va_end(ap);
  return s;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  va_list ap;
  va_start(ap, time);
  s = read_value(*p, p->value_at(time), ap);
  va_end(ap);
  return s;
}

OfxStatus paramGetDerivative(OfxParamHandle h, OfxTime time, ...) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  if (p->kind != ValueKind::Double) return kOfxStatErrUnsupported;
  // Central difference over 0.002 time units. With keys 0 at time 0 and 20 at time 10, time 5
  // gives (10.002 - 9.998) / 0.002 = 2. Unlike in read_value, a null output is skipped and the
  // other dimensions are still written.
  const double dt = 1e-3;
  Value a = p->value_at(time - dt), b = p->value_at(time + dt);
  va_list ap;
  va_start(ap, time);
  for (int i = 0; i < p->dims; ++i) {
    double* out = va_arg(ap, double*);
    if (out) *out = (b.numbers[size_t(i)] - a.numbers[size_t(i)]) / (2 * dt);
  }
  va_end(ap);
  return kOfxStatOK;
}

OfxStatus paramGetIntegral(OfxParamHandle h, OfxTime t1, OfxTime t2, ...) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  if (p->kind != ValueKind::Double) return kOfxStatErrUnsupported;
  // Trapezoid rule over 256 equal slices, each dimension summed on its own. A constant 3 from 0 to
  // 4 gives 12. With t2 before t1, b - a is negative and so the sign of the result turns over.
  const int steps = 256;
  std::vector<double> sum(size_t(p->dims), 0.0);
  for (int k = 0; k < steps; ++k) {
    double a = t1 + (t2 - t1) * k / steps, b = t1 + (t2 - t1) * (k + 1) / steps;
    Value va = p->value_at(a), vb = p->value_at(b);
    for (int i = 0; i < p->dims; ++i) sum[size_t(i)] += 0.5 * (va.numbers[size_t(i)] + vb.numbers[size_t(i)]) * (b - a);
  }
  va_list ap;
  va_start(ap, t2);
  for (int i = 0; i < p->dims; ++i) {
    double* out = va_arg(ap, double*);
    if (out) *out = sum[size_t(i)];
  }
  va_end(ap);
  return kOfxStatOK;
}

OfxStatus paramSetValue(OfxParamHandle h, ...) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  Value v;
  va_list ap;
  va_start(ap, h);
  s = take_value(*p, v, ap);
  va_end(ap);
  if (s != kOfxStatOK) return s;
  // With keys, a set without a time keys the current time.
  if (p->keys.empty())
    p->value = v;
  else
    p->keys[p->effect ? p->effect->time : 0] = v;
  // update_animating is not needed here, since this call adds a key only where keys already exist.
  // The new value is stored before the notification, so a plug-in that reads it back while
  // handling the change sees it.
  notify_plugin_edit(*p);
  return kOfxStatOK;
}

OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  Value v;
  va_list ap;
  va_start(ap, time);
  s = take_value(*p, v, ap);
  va_end(ap);
  if (s != kOfxStatOK) return s;
  // Finds the first key that is not more than the tolerance before time. With a key at 10, setting
  // at 10.0000005 replaces its value and keeps its time of 10, so no two keys end up almost on top
  // of each other.
  auto near = p->keys.lower_bound(time - kKeyTolerance);
  if (near != p->keys.end() && std::fabs(near->first - time) < kKeyTolerance)
    near->second = v;
  else
    p->keys[time] = v;
  update_animating(*p);
  notify_plugin_edit(*p);
  return kOfxStatOK;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  if (!n) return kOfxStatErrBadHandle;
  *n = unsigned(p->keys.size());
  return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  // Checked before std::next, which must not step past the end. The map is sorted by time, so nth
  // counts keys in time order.
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  if (!time) return kOfxStatErrBadHandle;
  *time = std::next(p->keys.begin(), long(nth))->first;
  return kOfxStatOK;
}

OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  if (!index) return kOfxStatErrBadHandle;
  *index = -1;
  int i = 0;
  int found = -1;
  // Keys come in ascending time. Direction 0 takes a key within the tolerance, a positive one the
  // first later key, and a negative one keeps overwriting until the last earlier key. With keys at
  // 0, 10 and 20 and time 10, the indices are 1, 2 and 0. If none fits, the output stays at -1.
  for (const auto& [t, v] : p->keys) {
    if (direction == 0 && std::fabs(t - time) < kKeyTolerance) found = i;
    if (direction > 0 && t > time + kKeyTolerance && found < 0) found = i;
    if (direction < 0 && t < time - kKeyTolerance) found = i;
    ++i;
  }
  if (found < 0) return kOfxStatFailed;
  *index = found;
  return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  for (auto it = p->keys.begin(); it != p->keys.end(); ++it)
    if (std::fabs(it->first - time) < kKeyTolerance) {
      // The last key's value becomes the static one, so the parameter does not jump back to an
      // older value once value_at finds no keys.
      if (p->keys.size() == 1) p->value = it->second;
      p->keys.erase(it);
      update_animating(*p);
      return kOfxStatOK;
    }
  return kOfxStatErrBadIndex;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
  OfxStatus s;
  ParamImpl* p = value_param(h, s);
  if (!p) return s;
  // Freezes what the parameter shows at the current time. It must happen before clear(), because
  // value_at needs the keys.
  if (!p->keys.empty()) p->value = p->value_at(p->effect ? p->effect->time : 0);
  p->keys.clear();
  update_animating(*p);
  return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* range) {
  OfxStatus s;
  ParamImpl* dst = value_param(to, s);
  if (!dst) return s;
  ParamImpl* src = value_param(from, s);
  if (!src) return s;
  if (dst->type != src->type) return kOfxStatErrValue;
  // No range, or one of 0 to 0, copies every key. Otherwise both ends are included and tested
  // against the source time, before the offset: with range 0 to 10 and offset 100, a key at 5
  // arrives at 105 and one at 11 is left out.
  bool all = !range || (range->min == 0 && range->max == 0);
  dst->value = src->value;
  dst->keys.clear();
  for (const auto& [t, v] : src->keys)
    if (all || (t >= range->min && t <= range->max)) dst->keys[t + offset] = v;
  update_animating(*dst);
  return kOfxStatOK;
}

OfxStatus paramEditBegin(OfxParamSetHandle ps, const char*) {
  return ParamSetImpl::from(ps) ? kOfxStatOK : kOfxStatErrBadHandle;
}
OfxStatus paramEditEnd(OfxParamSetHandle ps) { return ParamSetImpl::from(ps) ? kOfxStatOK : kOfxStatErrBadHandle; }

// Filled by position, so the order must be that of the members of OfxParameterSuiteV1.
const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,      paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,    paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,    paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,     paramEditEnd,
};

// ------------------------------------------------------------------------------ image effect

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  EffectImpl* e = EffectImpl::from(h);
  if (!e || !props) return kOfxStatErrBadHandle;
  *props = e->props.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* ps) {
  EffectImpl* e = EffectImpl::from(h);
  if (!e || !ps) return kOfxStatErrBadHandle;
  *ps = e->params.handle();
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  EffectImpl* e = EffectImpl::from(h);
  if (!e) return kOfxStatErrBadHandle;
  // Clips are defined on a context descriptor only, and clipGetHandle in turn works on instances
  // only.
  if (e->role != EffectImpl::Role::ContextDescriptor) return kOfxStatErrUnsupported;
  if (!name || !*name) return kOfxStatErrValue;
  if (e->find_clip(name)) return kOfxStatErrExists;
  auto clip = std::make_unique<ClipImpl>();
  clip->effect = e;
  clip->name = name;
  define_clip_descriptor(clip->props, name, e->host->config);
  if (props) *props = clip->props.handle();
  e->clips.push_back(std::move(clip));
  return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  EffectImpl* e = EffectImpl::from(h);
  if (!e) return kOfxStatErrBadHandle;
  if (e->role != EffectImpl::Role::Instance) return kOfxStatErrUnsupported;
  ClipImpl* c = name ? e->find_clip(name) : nullptr;
  if (!c) return kOfxStatErrUnknown;
  if (clip) *clip = c->handle();
  if (props) *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
  ClipImpl* c = ClipImpl::from(h);
  if (!c || !props) return kOfxStatErrBadHandle;
  *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out) {
  ClipImpl* c = ClipImpl::from(h);
  if (!c || !out) return kOfxStatErrBadHandle;
  // An unconnected clip, or one without pixels, answers Failed and not BadHandle, so the plug-in
  // can tell a missing image from a wrong handle.
  if (!c->data || c->props.get_int(kOfxImageClipPropConnected) == 0) return kOfxStatFailed;
  auto rec = std::make_unique<ImageRecord>();
  PropSet& p = rec->props;
  p.define_string(kOfxPropType, {kOfxTypeImage}, true);
  p.define_string(kOfxImageEffectPropPixelDepth, {c->props.get_string(kOfxImageEffectPropPixelDepth)}, true);
  p.define_string(kOfxImageEffectPropComponents, {c->props.get_string(kOfxImageEffectPropComponents)}, true);
  p.define_string(kOfxImageEffectPropPreMultiplication, {c->props.get_string(kOfxImageEffectPropPreMultiplication)},
                  true);
  p.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true);
  p.define_double(kOfxImagePropPixelAspectRatio, {1.0}, true);
  // The plug-in gets the clip's own pixel pointer, not a copy, so the buffer has to outlive the
  // image.
  p.define_pointer(kOfxImagePropData, {c->data}, true);
  p.define_int(kOfxImagePropBounds, {0, 0, c->width, c->height}, true);
  p.define_int(kOfxImagePropRegionOfDefinition, {0, 0, c->width, c->height}, true);
  // 16 bytes per pixel, four float components of 4 bytes each, with no padding between rows. A
  // width of 1920 gives 30720.
  p.define_int(kOfxImagePropRowBytes, {c->width * 16}, true);
  p.define_string(kOfxImagePropField, {kOfxImageFieldNone}, true);
  p.define_string(kOfxImagePropUniqueIdentifier, {c->name + "@" + std::to_string(time)}, true);
  *out = p.handle();
  // The effect keeps the record until releaseImage erases it, and both change the list under this
  // mutex. Moving the unique_ptr leaves the record where it is, so the handle given out above
  // stays valid.
  std::lock_guard<std::mutex> lock(c->effect->images_mutex);
  c->effect->images.push_back(std::move(rec));
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* rod) {
  ClipImpl* c = ClipImpl::from(h);
  if (!c || !rod) return kOfxStatErrBadHandle;
  *rod = {0, 0, double(c->width), double(c->height)};
  return kOfxStatOK;
}

int abortEffect(OfxImageEffectHandle) { return 0; }

// Header behind an image memory handle; the bytes themselves are a separate allocation. The lock
// count is only bookkeeping, as the data never moves.
struct MemoryBlock {
  uint32_t magic = kMemoryMagic;
  void* data = nullptr;
  int locks = 0;
};

// n bytes (at least one) on a 16-byte boundary; null when n rounded up does not fit size_t.
void* aligned_block(size_t n) {
  if (n > SIZE_MAX - 15) return nullptr;
  // aligned_alloc takes a size that is a multiple of the alignment, so n is rounded up: 17 becomes
  // 32 and 0 becomes 16. The check above keeps the + 15 from wrapping around.
  return std::aligned_alloc(16, ((n ? n : 1) + 15) / 16 * 16);
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* out) {
  if (!out) return kOfxStatErrBadHandle;
  // The nothrow form turns a failed allocation into a status, as an exception must not pass
  // through the C interface.
  auto* b = new (std::nothrow) MemoryBlock;
  if (!b) return kOfxStatErrMemory;
  b->data = aligned_block(n);
  if (!b->data) {
    delete b;
    return kOfxStatErrMemory;
  }
  *out = reinterpret_cast<OfxImageMemoryHandle>(b);
  return kOfxStatOK;
}
MemoryBlock* block(OfxImageMemoryHandle h) {
  auto* b = reinterpret_cast<MemoryBlock*>(h);
  return (b && b->magic == kMemoryMagic) ? b : nullptr;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
  MemoryBlock* b = block(h);
  if (!b) return kOfxStatErrBadHandle;
  std::free(b->data);
  b->magic = 0;
  delete b;
  return kOfxStatOK;
}
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** out) {
  MemoryBlock* b = block(h);
  if (!b || !out) return kOfxStatErrBadHandle;
  ++b->locks;
  *out = b->data;
  return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) {
  MemoryBlock* b = block(h);
  if (!b) return kOfxStatErrBadHandle;
  // An unlock without a matching lock is accepted, and the count stays at 0.
  if (b->locks > 0) --b->locks;
  return kOfxStatOK;
}

}  // namespace

// Every live effect, so that a released image can be found.
std::mutex g_effects_mutex;
// Pointers are not owned. An effect has to be unregistered before it is destroyed, because
// releaseImage follows each entry.
std::vector<EffectImpl*> g_effects;

void register_effect(EffectImpl* e) {
  std::lock_guard<std::mutex> lock(g_effects_mutex);
  g_effects.push_back(e);
}
void unregister_effect(EffectImpl* e) {
  std::lock_guard<std::mutex> lock(g_effects_mutex);
  std::erase(g_effects, e);
}

namespace {
OfxStatus releaseImage(OfxPropertySetHandle h) {
  PropSet* set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  // The handle does not say which effect it belongs to, so all of them are searched by address.
  // The list mutex is taken first and an effect's image mutex second; code that needs both must
  // keep this order to avoid a deadlock.
  std::lock_guard<std::mutex> lock(g_effects_mutex);
  for (EffectImpl* e : g_effects) {
    std::lock_guard<std::mutex> images(e->images_mutex);
    for (auto it = e->images.begin(); it != e->images.end(); ++it)
      if (&(*it)->props == set) {
        // Destroys the record together with its property set, so the handle is dead from here on.
        e->images.erase(it);
        return kOfxStatOK;
      }
  }
  return kOfxStatErrBadHandle;
}

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    getPropertySet, getParamSet,      clipDefine,      clipGetHandle,   clipGetPropertySet,
    clipGetImage,   releaseImage,     clipGetRegionOfDefinition, abortEffect, imageMemoryAlloc,
    imageMemoryFree, imageMemoryLock, imageMemoryUnlock,
};

// ------------------------------------------------------------------------------ memory

OfxStatus memoryAlloc(void*, size_t n, void** out) {
  if (!out) return kOfxStatErrBadHandle;
  *out = aligned_block(n);
  return *out ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void* p) {
  // Blocks from aligned_alloc are released with free, and a null pointer does nothing.
  std::free(p);
  return kOfxStatOK;
}
const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// ------------------------------------------------------------------------------ threads

thread_local unsigned t_index = 0;
// Set only inside threads started by multiThread. It blocks nested calls and tells
// multiThreadIndex whether t_index has a meaning.
thread_local bool t_spawned = false;
unsigned g_threads = 0;

// A configured count wins; 0 means the number of CPUs the process may use.
unsigned cpu_count() { return g_threads ? g_threads : process_cpus(); }

OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (!func) return kOfxStatErrBadHandle;
  // A spawned thread may not spawn again, which keeps the number of threads at the n of the outer
  // call. Even n = 1 runs on a new thread, while the caller waits.
  if (t_spawned) return kOfxStatErrExists;
  if (n == 0) n = 1;
  std::vector<std::thread> threads;
  OfxStatus status = kOfxStatOK;
  // A thread that cannot be started must not throw through the C interface: the threads that
  // did start still finish, and the plug-in hears of the failure from the status.
  try {
    // Reserving first means a vector that cannot grow fails before any thread has started. Each
    // thread gets its own i and the full n, even if later ones fail to start.
    threads.reserve(n);
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([=] {
        t_index = i;
        t_spawned = true;
        func(i, n, arg);
      });
  } catch (const std::bad_alloc&) {
    status = kOfxStatErrMemory;
  } catch (const std::exception&) {
    status = kOfxStatFailed;
  }
  // Also runs after a failure, since destroying a joinable std::thread would end the process.
  for (auto& t : threads) t.join();
  return status;
}
OfxStatus multiThreadNumCPUs(unsigned int* n) {
  if (!n) return kOfxStatErrBadHandle;
  *n = cpu_count();
  return kOfxStatOK;
}
OfxStatus multiThreadIndex(unsigned int* i) {
  if (!i) return kOfxStatErrBadHandle;
  *i = t_spawned ? t_index : 0;
  return kOfxStatOK;
}
int multiThreadIsSpawnedThread(void) { return t_spawned ? 1 : 0; }

struct HostMutex {
  std::recursive_timed_mutex m;
};
OfxStatus mutexCreate(OfxMutexHandle* out, int lockCount) {
  if (!out) return kOfxStatErrBadHandle;
  auto* m = new HostMutex;
  // The creating thread takes the locks and so has to release them: a lockCount of 2 needs two
  // unlocks from it before another thread gets in. The mutex is recursive, otherwise the second
  // lock would block its own thread.
  for (int i = 0; i < lockCount; ++i) m->m.lock();
  *out = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  delete reinterpret_cast<HostMutex*>(h);
  return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(h)->m.lock();
  return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(h)->m.unlock();
  return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  // Does not wait; Failed means the lock was not obtained. The thread that already holds the mutex
  // can take it again and must unlock once more for it.
  return reinterpret_cast<HostMutex*>(h)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
}
// The order follows OfxMultiThreadSuiteV1. The last four functions share one signature, so the
// compiler would accept them in a wrong order.
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread, mutexCreate,
    mutexDestroy, mutexLock,         mutexUnLock,      mutexTryLock,
};

// ------------------------------------------------------------------------------ messages

Host::Impl* g_host = nullptr;  // the host whose messages are recorded

std::string format_message(const char* format, va_list ap) {
  if (!format) return "";
  va_list copy;
  // The text is formatted twice, first only to measure it. vsnprintf uses up its va_list, so the
  // measuring pass works on a copy and leaves ap for the second.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  // One byte more for the terminator that vsnprintf writes; the resize below removes it again. For
  // "abc", n is 3 and the buffer has 4 bytes.
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, ap);
  out.resize(size_t(n));
  return out;
}

OfxStatus record(void* handle, const char* type, const char* id, bool persistent, const char* format, va_list ap) {
  if (!type) return kOfxStatErrValue;
  HostMessage m{type, id ? id : "", format_message(format, ap), persistent};
  // A valid effect handle sends the message to that effect's host; for any other handle it goes to
  // the registered host, or nowhere if there is none.
  Host::Impl* host = g_host;
  if (EffectImpl* e = EffectImpl::from(static_cast<OfxImageEffectHandle>(handle))) host = e->host;
  if (host) host->add_message(std::move(m));
  // A batch host cannot ask the user.
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyNo : kOfxStatOK;
}

OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  OfxStatus s = record(handle, type, id, false, format, ap);
  va_end(ap);
  return s;
}
OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  OfxStatus s = record(handle, type, id, true, format, ap);
  va_end(ap);
  return s;
}
OfxStatus clearPersistentMessage(void*) { return kOfxStatOK; }
const OfxMessageSuiteV2 kMessageSuite = {message, setPersistentMessage, clearPersistentMessage};

}  // namespace

// The pointer is not owned, so it has to be replaced or set to null before that host goes away.
void set_message_host(Host::Impl* host) { g_host = host; }
// Zero returns to the CPU count of the process. The variable is written without a lock, so set it
// before plug-in threads ask for it.
void set_thread_count(unsigned n) { g_threads = n; }

const void* fetch_suite(OfxPropertySetHandle, const char* name, int version) {
  if (!name) return nullptr;
  std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return property_suite();
  if (n == kOfxParameterSuite && version == 1) return &kParameterSuite;
  if (n == kOfxImageEffectSuite && version == 1) return &kImageEffectSuite;
  if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
  // One table serves both versions, because the version 2 struct begins with the single message
  // function that makes up version 1.
  if (n == kOfxMessageSuite && (version == 1 || version == 2)) return &kMessageSuite;
  return nullptr;
}

}  // namespace morvanta::host
