#pragma once

// Property sets of the host, handed to plug-ins as OfxPropertySetHandle.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ofxProperty.h"

namespace morvanta::host {

enum class PropKind { Int, Double, String, Pointer };

struct Property {
  PropKind kind = PropKind::Int;
  bool read_only = false;  // for the plug-in
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;
  // Values a reset brings back.
  std::vector<int> default_ints;
  std::vector<double> default_doubles;
  std::vector<std::string> default_strings;
  std::vector<void*> default_pointers;

  size_t dimension() const;
  void reset();
  void remember_default();
};

constexpr uint32_t kPropSetMagic = 0x50524f50;  // "PROP"

struct PropSet {
  uint32_t magic = kPropSetMagic;
  // An open set takes properties the host did not define (action arguments); a strict one
  // answers an unknown name with ErrUnknown, as a host with fixed property lists does.
  bool open = false;
  std::map<std::string, Property> props;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropSet* from(OfxPropertySetHandle h);

  // Host-side definition and access (no read-only checks).
  void define_int(const std::string& name, std::vector<int> v, bool read_only = false);
  void define_double(const std::string& name, std::vector<double> v, bool read_only = false);
  void define_string(const std::string& name, std::vector<std::string> v, bool read_only = false);
  void define_pointer(const std::string& name, std::vector<void*> v, bool read_only = false);
  bool has(const std::string& name) const { return props.count(name) != 0; }
  int get_int(const std::string& name, int index = 0, int fallback = 0) const;
  double get_double(const std::string& name, int index = 0, double fallback = 0) const;
  std::string get_string(const std::string& name, int index = 0, const std::string& fallback = "") const;
  void* get_pointer(const std::string& name, int index = 0) const;
  std::vector<std::string> get_strings(const std::string& name) const;
  std::vector<double> get_doubles(const std::string& name) const;
  std::vector<int> get_ints(const std::string& name) const;
  void set_int(const std::string& name, int value, int index = 0);
  void set_double(const std::string& name, double value, int index = 0);
  void set_string(const std::string& name, const std::string& value, int index = 0);
  void set_pointer(const std::string& name, void* value, int index = 0);
  void set_strings(const std::string& name, const std::vector<std::string>& values);
  void set_doubles(const std::string& name, const std::vector<double>& values);
  void set_ints(const std::string& name, const std::vector<int>& values);
};

const OfxPropertySuiteV1* property_suite();

}  // namespace morvanta::host
