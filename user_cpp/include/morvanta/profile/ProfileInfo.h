#pragma once
// Profile records of the user's storages. Their JSON and MessagePack forms are the records'
// stored form (the storages keep the MessagePack bytes of each record).
#include <nlohmann/json.hpp>

#include <cstdint>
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

// MessagePack bytes of a record, and back. Reading throws nlohmann::json::exception on
// malformed bytes or a record of the wrong shape.
template <class Record>
std::vector<std::uint8_t> to_msgpack(const Record& record) {
  return nlohmann::json::to_msgpack(nlohmann::json(record));
}

template <class Record>
Record from_msgpack(const std::vector<std::uint8_t>& bytes) {
  return nlohmann::json::from_msgpack(bytes).get<Record>();
}

}  // namespace morvanta::profile
