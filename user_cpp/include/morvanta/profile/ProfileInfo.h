#pragma once
// Profile records of the user's storages. Their JSON and MessagePack forms are the records'
// stored form (the storages keep the MessagePack bytes of each record).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvanta::network {

// What every downloadable profile has: its id, the label shown to the user, and where its
// file lies relative to the user's container folder.
struct ProfileInfoProtocol {
  std::string id;
  std::string caption;
  std::string local_path;
  std::int64_t revision = 0;
  bool published = true;
};

void to_json(nlohmann::json& j, const ProfileInfoProtocol& p);
void from_json(const nlohmann::json& j, ProfileInfoProtocol& p);

}  // namespace morvanta::network

namespace morvanta::common::profile {

// A film or print-film profile.
struct ProfileInfo : network::ProfileInfoProtocol {
  std::string vendor;
  std::string description;
};

void to_json(nlohmann::json& j, const ProfileInfo& p);
void from_json(const nlohmann::json& j, ProfileInfo& p);

}  // namespace morvanta::common::profile

namespace morvanta::camera {

struct Vendor {
  std::string id;
  std::string caption;
  bool published = true;
};

struct Model {
  std::string id;
  std::string vendor_id;
  std::string caption;
  bool published = true;
};

// A camera profile: one recording format of one camera model.
struct ProfileInfo : network::ProfileInfoProtocol {
  std::string vendor_id;
  std::string model_id;
};

void to_json(nlohmann::json& j, const Vendor& v);
void from_json(const nlohmann::json& j, Vendor& v);
void to_json(nlohmann::json& j, const Model& m);
void from_json(const nlohmann::json& j, Model& m);
void to_json(nlohmann::json& j, const ProfileInfo& p);
void from_json(const nlohmann::json& j, ProfileInfo& p);

}  // namespace morvanta::camera

namespace morvanta::profile {

// Records are flat; anything nested deeper than this is refused before it is built.
constexpr std::size_t max_record_depth = 32;

namespace detail {

// Builds the record's document like nlohmann's own parser, but stops at max_record_depth, so
// that a hostile record cannot run the recursive reader off the stack.
class BoundedSax {
 public:
  using json = nlohmann::json;
  explicit BoundedSax(json& result) : dom_(result, true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool end_object() { --depth_; return dom_.end_object(); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() { --depth_; return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (++depth_ <= max_record_depth) return true;
    too_deep_ = true;
    return false;
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace detail

// MessagePack bytes of a record, and back. Reading throws (a std::exception) on malformed
// bytes, on nesting beyond max_record_depth, or on a record of the wrong shape.
template <class Record>
std::vector<std::uint8_t> to_msgpack(const Record& record) {
  return nlohmann::json::to_msgpack(nlohmann::json(record));
}

template <class Record>
Record from_msgpack(const std::vector<std::uint8_t>& bytes) {
  nlohmann::json document;
  detail::BoundedSax sax(document);
  const bool read = nlohmann::json::sax_parse(bytes, &sax, nlohmann::json::input_format_t::msgpack);
  if (sax.too_deep()) throw std::length_error("profile record is nested too deeply");
  if (!read) throw std::invalid_argument("profile record cannot be read");
  return document.get<Record>();
}

}  // namespace morvanta::profile
