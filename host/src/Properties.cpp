/*
 * Stores typed, named property lists and exposes them to OFX plug-ins through the C property
 * suite. The host works on a PropSet directly: the define calls create properties with defaults,
 * and the get and set calls then read and change them, without regard to read_only or open. A
 * plug-in comes in through the suite functions, which turn its handle back into a PropSet, check
 * name, kind and write permission, and answer with an OfxStatus. Both sides share the same
 * vectors, so a change made by one is seen by the other at once. Nothing here takes a lock.
 */
#include "Properties.h"

namespace morvanta::host {

// Only the vector that matches kind counts; the others may still hold values from an earlier kind.
size_t Property::dimension() const {
  switch (kind) {
    case PropKind::Int: return ints.size();
    case PropKind::Double: return doubles.size();
    case PropKind::String: return strings.size();
    default: return pointers.size();
  }
}

// Brings back the number of values as well as the values, so entries appended since the default
// was taken disappear. kind and read_only stay as they are.
void Property::reset() {
  ints = default_ints;
  doubles = default_doubles;
  strings = default_strings;
  pointers = default_pointers;
}

// Has to run after the values are filled in, as the define calls do; run earlier, it would record
// an empty list as the default.
void Property::remember_default() {
  default_ints = ints;
  default_doubles = doubles;
  default_strings = strings;
  default_pointers = pointers;
}

// The magic number rejects handles that belong to another kind of host object. It is read through
// the pointer, so a handle that is not null must still point to live memory.
PropSet* PropSet::from(OfxPropertySetHandle h) {
  auto* p = reinterpret_cast<PropSet*>(h);
  return (p && p->magic == kPropSetMagic) ? p : nullptr;
}

// Assigning a fresh Property first makes a second definition of the same name start over: old
// values, old defaults and an old kind do not survive. The other define calls follow the same
// steps for their kinds.
void PropSet::define_int(const std::string& name, std::vector<int> v, bool read_only) {
  Property& p = props[name];
  p = Property{};
  p.kind = PropKind::Int;
  p.ints = std::move(v);
  p.read_only = read_only;
  p.remember_default();
}
void PropSet::define_double(const std::string& name, std::vector<double> v, bool read_only) {
  Property& p = props[name];
  p = Property{};
  p.kind = PropKind::Double;
  p.doubles = std::move(v);
  p.read_only = read_only;
  p.remember_default();
}
void PropSet::define_string(const std::string& name, std::vector<std::string> v, bool read_only) {
  Property& p = props[name];
  p = Property{};
  p.kind = PropKind::String;
  p.strings = std::move(v);
  p.read_only = read_only;
  p.remember_default();
}
void PropSet::define_pointer(const std::string& name, std::vector<void*> v, bool read_only) {
  Property& p = props[name];
  p = Property{};
  p.kind = PropKind::Pointer;
  p.pointers = std::move(v);
  p.read_only = read_only;
  p.remember_default();
}

// A missing name, another kind and an index out of range all give the fallback, so the caller
// cannot tell them apart. A negative index needs no test of its own: as size_t, -1 becomes the
// largest value and fails the size check.
int PropSet::get_int(const std::string& name, int index, int fallback) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.kind != PropKind::Int || size_t(index) >= it->second.ints.size())
    return fallback;
  return it->second.ints[size_t(index)];
}
double PropSet::get_double(const std::string& name, int index, double fallback) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.kind != PropKind::Double || size_t(index) >= it->second.doubles.size())
    return fallback;
  return it->second.doubles[size_t(index)];
}
std::string PropSet::get_string(const std::string& name, int index, const std::string& fallback) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.kind != PropKind::String || size_t(index) >= it->second.strings.size())
    return fallback;
  return it->second.strings[size_t(index)];
}
void* PropSet::get_pointer(const std::string& name, int index) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.kind != PropKind::Pointer || size_t(index) >= it->second.pointers.size())
    return nullptr;
  return it->second.pointers[size_t(index)];
}
// The list getters return copies, which stay valid when the property changes later. An empty
// result may mean a missing name, another kind or a property with no values.
std::vector<std::string> PropSet::get_strings(const std::string& name) const {
  auto it = props.find(name);
  return (it == props.end() || it->second.kind != PropKind::String) ? std::vector<std::string>{}
                                                                     : it->second.strings;
}
std::vector<double> PropSet::get_doubles(const std::string& name) const {
  auto it = props.find(name);
  return (it == props.end() || it->second.kind != PropKind::Double) ? std::vector<double>{} : it->second.doubles;
}
std::vector<int> PropSet::get_ints(const std::string& name) const {
  auto it = props.find(name);
  return (it == props.end() || it->second.kind != PropKind::Int) ? std::vector<int>{} : it->second.ints;
}

namespace {
// Grows the list as needed and fills the gap with zero, null or empty values: index 2 on a
// one-element list gives three elements, with element 1 blank. The index must not be negative.
template <class T>
void put(std::vector<T>& v, int index, const T& value) {
  if (size_t(index) >= v.size()) v.resize(size_t(index) + 1);
  v[size_t(index)] = value;
}
}  // namespace

// Creates the property if the name is new and switches its kind if it had another one. The
// remembered default is left alone, so a later propReset returns to the defined value, not to this
// one.
void PropSet::set_int(const std::string& name, int value, int index) {
  Property& p = props[name];
  p.kind = PropKind::Int;
  put(p.ints, index, value);
}
void PropSet::set_double(const std::string& name, double value, int index) {
  Property& p = props[name];
  p.kind = PropKind::Double;
  put(p.doubles, index, value);
}
void PropSet::set_string(const std::string& name, const std::string& value, int index) {
  Property& p = props[name];
  p.kind = PropKind::String;
  put(p.strings, index, value);
}
void PropSet::set_pointer(const std::string& name, void* value, int index) {
  Property& p = props[name];
  p.kind = PropKind::Pointer;
  put(p.pointers, index, value);
}
// Replaces the whole list, so the dimension can shrink here; set_string only overwrites or
// extends.
void PropSet::set_strings(const std::string& name, const std::vector<std::string>& values) {
  Property& p = props[name];
  p.kind = PropKind::String;
  p.strings = values;
}
void PropSet::set_doubles(const std::string& name, const std::vector<double>& values) {
  Property& p = props[name];
  p.kind = PropKind::Double;
  p.doubles = values;
}
void PropSet::set_ints(const std::string& name, const std::vector<int>& values) {
  Property& p = props[name];
  p.kind = PropKind::Int;
  p.ints = values;
}

// ---------------------------------------------------------------------------------------------
// The property suite

namespace {

// Finds the property for a plug-in access of the given kind. Creating is allowed on open sets.
OfxStatus lookup(OfxPropertySetHandle h, const char* name, PropKind kind, bool write, Property** out) {
  PropSet* set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  if (!name) return kOfxStatErrUnknown;
  auto it = set->props.find(name);
  if (it == set->props.end()) {
    // Reading never creates a property. A write to an unknown name does so only on an open set,
    // and the new property takes the kind of the suite function that was called.
    if (!write || !set->open) return kOfxStatErrUnknown;
    Property& p = set->props[name];
    p.kind = kind;
    *out = &p;
    return kOfxStatOK;
  }
  // A wrongly typed access is answered as an unknown property.
  if (it->second.kind != kind) return kOfxStatErrUnknown;
  if (write && it->second.read_only) return kOfxStatErrValue;
  *out = &it->second;
  return kOfxStatOK;
}

// Left without a general body, so only the four specialisations below can be used. T has to agree
// with the PropKind given to lookup, or the wrong vector would be touched.
template <class T>
std::vector<T>& values(Property& p);
template <>
std::vector<int>& values<int>(Property& p) { return p.ints; }
template <>
std::vector<double>& values<double>(Property& p) { return p.doubles; }
template <>
std::vector<std::string>& values<std::string>(Property& p) { return p.strings; }
template <>
std::vector<void*>& values<void*>(Property& p) { return p.pointers; }

// Extends by one element at most, unlike put: with two values stored, index 2 appends and index 3
// is a bad index, so a plug-in cannot leave gaps.
template <class T>
OfxStatus set_one(OfxPropertySetHandle h, const char* name, PropKind kind, int index, const T& value) {
  Property* p = nullptr;
  OfxStatus s = lookup(h, name, kind, true, &p);
  if (s != kOfxStatOK) return s;
  auto& v = values<T>(*p);
  // Setting index == dimension extends the property.
  if (index < 0 || size_t(index) > v.size()) return kOfxStatErrBadIndex;
  if (size_t(index) == v.size())
    v.push_back(value);
  else
    v[size_t(index)] = value;
  return kOfxStatOK;
}

template <class T, class In>
OfxStatus set_n(OfxPropertySetHandle h, const char* name, PropKind kind, int count, const In* in) {
  Property* p = nullptr;
  OfxStatus s = lookup(h, name, kind, true, &p);
  if (s != kOfxStatOK) return s;
  if (count < 0 || (count > 0 && !in)) return kOfxStatErrBadIndex;
  auto& v = values<T>(*p);
  // Grows but never shrinks: writing two values to a property of four replaces the first two and
  // keeps the rest.
  if (v.size() < size_t(count)) v.resize(size_t(count));
  // The conversion to T is what copies each C string into a std::string; for the other kinds it
  // changes nothing.
  for (int i = 0; i < count; ++i) v[size_t(i)] = T(in[i]);
  return kOfxStatOK;
}

template <class T>
OfxStatus get_one(OfxPropertySetHandle h, const char* name, PropKind kind, int index, T* out) {
  Property* p = nullptr;
  OfxStatus s = lookup(h, name, kind, false, &p);
  if (s != kOfxStatOK) return s;
  if (!out) return kOfxStatErrBadHandle;
  auto& v = values<T>(*p);
  if (index < 0 || size_t(index) >= v.size()) return kOfxStatErrBadIndex;
  *out = v[size_t(index)];
  return kOfxStatOK;
}

// count may be smaller than the dimension, which reads just the leading values. A larger count
// fails before anything is written to out.
template <class T>
OfxStatus get_n(OfxPropertySetHandle h, const char* name, PropKind kind, int count, T* out) {
  Property* p = nullptr;
  OfxStatus s = lookup(h, name, kind, false, &p);
  if (s != kOfxStatOK) return s;
  auto& v = values<T>(*p);
  if (count < 0 || size_t(count) > v.size()) return kOfxStatErrBadIndex;
  if (count > 0 && !out) return kOfxStatErrBadHandle;
  for (int i = 0; i < count; ++i) out[i] = v[size_t(i)];
  return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return set_one<void*>(h, n, PropKind::Pointer, i, v);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // Tested before the std::string is built, since constructing one from a null pointer is
  // undefined.
  if (!v) return kOfxStatErrValue;
  return set_one<std::string>(h, n, PropKind::String, i, std::string(v));
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return set_one<double>(h, n, PropKind::Double, i, v);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return set_one<int>(h, n, PropKind::Int, i, v);
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
  return set_n<void*>(h, n, PropKind::Pointer, c, v);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
  // Every entry is checked before set_n starts, so one null string leaves the property untouched
  // instead of half written. A null array passes this loop and is answered by set_n.
  for (int i = 0; i < c; ++i)
    if (v && !v[i]) return kOfxStatErrValue;
  return set_n<std::string>(h, n, PropKind::String, c, v);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
  return set_n<double>(h, n, PropKind::Double, c, v);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
  return set_n<int>(h, n, PropKind::Int, c, v);
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return get_one<void*>(h, n, PropKind::Pointer, i, v);
}
// Does not use get_one, because the plug-in receives a pointer into the stored string, not a copy.
// That storage belongs to the property set, so the plug-in must not free it.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  Property* p = nullptr;
  OfxStatus s = lookup(h, n, PropKind::String, false, &p);
  if (s != kOfxStatOK) return s;
  if (!v) return kOfxStatErrBadHandle;
  if (i < 0 || size_t(i) >= p->strings.size()) return kOfxStatErrBadIndex;
  // Valid until the property changes, which covers "until the next OFX call".
  *v = const_cast<char*>(p->strings[size_t(i)].c_str());
  return kOfxStatOK;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return get_one<double>(h, n, PropKind::Double, i, v);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return get_one<int>(h, n, PropKind::Int, i, v);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
  return get_n<void*>(h, n, PropKind::Pointer, c, v);
}
// The pointers refer to the stored strings, as in propGetString. Appending to the property can
// move those strings, which ends the validity of pointers handed out earlier.
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
  Property* p = nullptr;
  OfxStatus s = lookup(h, n, PropKind::String, false, &p);
  if (s != kOfxStatOK) return s;
  if (c < 0 || size_t(c) > p->strings.size()) return kOfxStatErrBadIndex;
  if (c > 0 && !v) return kOfxStatErrBadHandle;
  for (int i = 0; i < c; ++i) v[i] = const_cast<char*>(p->strings[size_t(i)].c_str());
  return kOfxStatOK;
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
  return get_n<double>(h, n, PropKind::Double, c, v);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
  return get_n<int>(h, n, PropKind::Int, c, v);
}
OfxStatus propReset(OfxPropertySetHandle h, const char* n) {
  PropSet* set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  // A null name is treated like an unknown one and never reaches find.
  auto it = n ? set->props.find(n) : set->props.end();
  if (it == set->props.end()) return kOfxStatErrUnknown;
  if (it->second.read_only) return kOfxStatErrValue;
  it->second.reset();
  return kOfxStatOK;
}
// Searches the set itself instead of calling lookup, because the caller names no kind and a
// property of any kind has a dimension.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  PropSet* set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  auto it = n ? set->props.find(n) : set->props.end();
  if (it == set->props.end()) return kOfxStatErrUnknown;
  if (!count) return kOfxStatErrBadHandle;
  *count = int(it->second.dimension());
  return kOfxStatOK;
}

// Filled by position, so the order must match the members of OfxPropertySuiteV1. The compiler will
// not catch every mix-up: propGetInt and propGetIntN, for example, have the same signature, as do
// the other single and N getters.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,  propSetPointerN,  propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble, propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN, propReset,        propGetDimension,
};

}  // namespace

// The table is constant and lives as long as the process, so the pointer can be kept and shared by
// all plug-ins.
const OfxPropertySuiteV1* property_suite() { return &kPropertySuite; }

}  // namespace morvanta::host
