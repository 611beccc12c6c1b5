#pragma once
// The check of the numbers of a record just read from a document (a state document, a preset
// list and the presets in it). Documents come from other machines, so every stored number is
// checked once, where it enters: a number that is not finite takes its field's default; a
// {value, min, max} record (Limits, Segment, Threshold, Cut) whose bounds are not finite or not
// in the direction of its default bounds (an empty range included) takes its default bounds,
// and a value outside its bounds is held at the nearest one. Each change is logged once with the
// number's key ("film_damage.damage_types[2].amount.value"). Everything else is kept.
//
// The numbers are found by walking the record through its own save or serialize function, as
// the JSON writer would, so every stored field is covered without a list of fields; the
// defaults are those of a new record of the same type, walked the same way. An entry of a list
// is checked against a new entry.
#include <morvanta/states/Values.h>

#include <cereal/cereal.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvanta::states::restored {

// One stored number of a record: a plain number (min and max null) or a range record, whose
// value is its member `value_name`.
struct Number {
  std::string key;
  const char* value_name = nullptr;
  float* value = nullptr;
  float* min = nullptr;
  float* max = nullptr;
};

// Applies the rules to one number of a restored record, `fresh` being the same number of a new
// record; logs what it changes.
void check(const Number& restored, const Number& fresh);

template <class T>
struct is_range : std::bool_constant<std::is_same_v<T, Limits> || std::is_same_v<T, Segment> ||
                                     std::is_same_v<T, Cut> || std::is_same_v<T, Threshold>> {};

template <class T>
struct is_list : std::false_type {};
template <class T, class A>
struct is_list<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_named : std::false_type {};
template <class T>
struct is_named<cereal::NameValuePair<T>> : std::true_type {};

// Collects the numbers of one record in the order its save function names them. The records
// call it as they call an archive: `ar(make_nvp(...), ...)`.
class Walk {
 public:
  // `lists`: also collect the checks of list entries (the restored record's walk).
  Walk(std::string key, bool lists) : lists_(lists) { keys_.push_back(std::move(key)); unnamed_.push_back(0); }

  std::vector<Number> numbers;
  std::vector<std::function<void()>> list_checks;

  template <class... Items>
  void operator()(Items&&... items) {
    (item(items), ...);
  }

  template <class T>
  void record(T& r) {
    const std::uint32_t version = cereal::detail::Version<T>::version;
    if constexpr (requires { r.save(*this, version); }) {
      r.save(*this, version);
    } else if constexpr (requires { r.save(*this); }) {
      r.save(*this);
    } else if constexpr (requires { r.serialize(*this, version); }) {
      r.serialize(*this, version);
    } else {
      r.serialize(*this);
    }
  }

 private:
  template <class Item>
  void item(Item& it) {
    using T = std::remove_cvref_t<Item>;
    if constexpr (is_named<T>::value) {
      visit(it.value, it.name);
    } else {
      // Unnamed members are written "value0", "value1", ... within their object.
      visit(it, "value" + std::to_string(unnamed_.back()++));
    }
  }

  std::string key(const std::string& name) const {
    return keys_.back().empty() ? name : keys_.back() + "." + name;
  }

  template <class X>
  void visit(X& x, const std::string& name);

  bool lists_;
  std::vector<std::string> keys_;
  std::vector<int> unnamed_;
};

// Checks every stored number of `restored` against a new record of its type; `key` is the
// record's own key in its document (empty for the root).
template <class T>
void check_restored(T& restored, const std::string& key = {}) {
  T fresh{};
  Walk mine(key, true), theirs(key, false);
  mine.record(restored);
  theirs.record(fresh);
  // One type, one save function: the same numbers in the same order (lists aside).
  const std::size_t n = std::min(mine.numbers.size(), theirs.numbers.size());
  for (std::size_t i = 0; i < n; ++i) check(mine.numbers[i], theirs.numbers[i]);
  for (const auto& list : mine.list_checks) list();
}

template <class X>
void Walk::visit(X& x, const std::string& name) {
  using T = std::remove_cvref_t<X>;
  // The records' save functions are const; the walk changes the restored record itself.
  T& v = const_cast<T&>(static_cast<const T&>(x));
  if constexpr (std::is_same_v<T, float>) {
    numbers.push_back({key(name), nullptr, &v});
  } else if constexpr (is_range<T>::value) {
    if constexpr (std::is_same_v<T, Threshold>) {
      numbers.push_back({key(name), "upper_value", &v.upper_value, &v.min, &v.max});
    } else {
      numbers.push_back({key(name), "value", &v.value, &v.min, &v.max});
    }
  } else if constexpr (std::is_array_v<T>) {
    for (std::size_t i = 0; i < std::extent_v<T>; ++i) visit(v[i], name + "[" + std::to_string(i) + "]");
  } else if constexpr (is_list<T>::value) {
    if constexpr (std::is_class_v<typename T::value_type>) {
      if (!lists_) return;
      const auto list_key = key(name);
      list_checks.push_back([&v, list_key] {
        for (std::size_t i = 0; i < v.size(); ++i) check_restored(v[i], list_key + "[" + std::to_string(i) + "]");
      });
    }
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    keys_.push_back(key(name));
    unnamed_.push_back(0);
    record(v);
    unnamed_.pop_back();
    keys_.pop_back();
  }
  // Booleans, integers, enumerations and strings hold no number this check knows a rule for.
}

}  // namespace morvanta::states::restored
