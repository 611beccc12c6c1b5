/*
 * Converts profile, vendor and model records to JSON objects and back; the MessagePack templates
 * of the header reach these functions through nlohmann's argument-dependent lookup. Derived
 * records first handle their shared base and then their own members. Reading throws on a missing
 * required member or a value of the wrong type, while missing optional members get defaults, so
 * records that lack them still load.
 */
#include "morvanta/profile/ProfileInfo.h"

#include <limits>
#include <stdexcept>

namespace morvanta::network {

void to_json(nlohmann::json& j, const ProfileInfoProtocol& p) {
  j = nlohmann::json{{"id", p.id},
                     {"caption", p.caption},
                     {"local_path", p.local_path},
                     {"revision", p.revision},
                     {"published", p.published}};
}

namespace {

// A revision is a number of the 64-bit range; a float within it is truncated as before.
std::int64_t revision_of(const nlohmann::json& j) {
  const auto found = j.find("revision");
  if (found == j.end()) return 0;
  // This test must come first, because is_number_integer() is also true for unsigned values.
  // Without it, 2^63 would be converted without a range check and turn negative.
  if (found->is_number_unsigned()) {
    const auto v = found->get<std::uint64_t>();
    if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      throw std::out_of_range("profile revision is out of range");
    return std::int64_t(v);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_float()) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Within
    // the range the fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
    const double v = found->get<double>();
    // -2^63 is exact in a double; 2^63 is the first value beyond the range.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
      throw std::out_of_range("profile revision is out of range");
    return static_cast<std::int64_t>(v);
  }
  throw std::invalid_argument("profile revision is not a number");
}

}  // namespace

// id is required; the other members fall back to their defaults.
void from_json(const nlohmann::json& j, ProfileInfoProtocol& p) {
  // at() throws if the member is missing or j is not an object. value() below uses its default
  // only for a missing member; one of the wrong type, null included, still throws.
  j.at("id").get_to(p.id);
  p.caption = j.value("caption", std::string{});
  p.local_path = j.value("local_path", std::string{});
  p.revision = revision_of(j);
  p.published = j.value("published", true);
}

}  // namespace morvanta::network

namespace morvanta::common::profile {

void to_json(nlohmann::json& j, const ProfileInfo& p) {
  // Must come first: the base version assigns a whole new object to j and would erase members set
  // before it.
  network::to_json(j, static_cast<const network::ProfileInfoProtocol&>(p));
  j["vendor"] = p.vendor;
  j["description"] = p.description;
}

void from_json(const nlohmann::json& j, ProfileInfo& p) {
  network::from_json(j, static_cast<network::ProfileInfoProtocol&>(p));
  p.vendor = j.value("vendor", std::string{});
  p.description = j.value("description", std::string{});
}

}  // namespace morvanta::common::profile

namespace morvanta::camera {

void to_json(nlohmann::json& j, const Vendor& v) {
  j = nlohmann::json{{"id", v.id}, {"caption", v.caption}, {"published", v.published}};
}

void from_json(const nlohmann::json& j, Vendor& v) {
  j.at("id").get_to(v.id);
  v.caption = j.value("caption", std::string{});
  v.published = j.value("published", true);
}

void to_json(nlohmann::json& j, const Model& m) {
  j = nlohmann::json{{"id", m.id}, {"vendor_id", m.vendor_id}, {"caption", m.caption}, {"published", m.published}};
}

void from_json(const nlohmann::json& j, Model& m) {
  j.at("id").get_to(m.id);
  // Required like the id, since a model's storage key is built from both.
  j.at("vendor_id").get_to(m.vendor_id);
  m.caption = j.value("caption", std::string{});
  m.published = j.value("published", true);
}

void to_json(nlohmann::json& j, const ProfileInfo& p) {
  network::to_json(j, static_cast<const network::ProfileInfoProtocol&>(p));
  j["vendor_id"] = p.vendor_id;
  j["model_id"] = p.model_id;
}

void from_json(const nlohmann::json& j, ProfileInfo& p) {
  network::from_json(j, static_cast<network::ProfileInfoProtocol&>(p));
  // Both are required, because the storage files the profile under them.
  j.at("vendor_id").get_to(p.vendor_id);
  j.at("model_id").get_to(p.model_id);
}

}  // namespace morvanta::camera
