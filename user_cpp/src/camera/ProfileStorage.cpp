// Camera profile database.
//
// Schema:
//   vendors (id_hash INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, position INTEGER NOT NULL,
//            record BLOB NOT NULL)                         -- MessagePack of camera::Vendor
//   models  (key INTEGER PRIMARY KEY,                      -- string_hash(vendor id + "/" + model id)
//            vendor_hash INTEGER NOT NULL, id TEXT NOT NULL, position INTEGER NOT NULL,
//            record BLOB NOT NULL)                         -- MessagePack of camera::Model
//   profiles(id_hash INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,
//            vendor_hash INTEGER NOT NULL, model_key INTEGER NOT NULL, position INTEGER NOT NULL,
//            record BLOB NOT NULL)                         -- MessagePack of camera::ProfileInfo
// Hashes are the system's string hash with their 64 bits stored as signed integers. Lists
// hold published records only, unless in test mode.
#include "morvanta/platform/ProfileStorage.h"

#include "../common/Database.h"

#include <morvanta/Log.h>
#include <morvanta/StringHash.h>

namespace morvanta::platform::camera {
namespace {

// Each table keys its rows by a hash and keeps the whole record as one blob; the other columns
// exist for lookup and ordering. A model's id is not UNIQUE, because two vendors may each have a
// model of the same id, while vendor and profile ids must be unique in their tables. IF NOT EXISTS
// lets the text run on each opening for writing without touching existing rows.
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS vendors ("
    " id_hash INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, position INTEGER NOT NULL, record BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS models ("
    " key INTEGER PRIMARY KEY, vendor_hash INTEGER NOT NULL, id TEXT NOT NULL, position INTEGER NOT NULL,"
    " record BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS profiles ("
    " id_hash INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, vendor_hash INTEGER NOT NULL,"
    " model_key INTEGER NOT NULL, position INTEGER NOT NULL, record BLOB NOT NULL);";

// Writers and readers must build this key in the same way: put_model stores it as the row's key,
// put_profile stores it beside the profile, and get_profiles searches by it. Vendor "a" and model
// "b" give the hash of "a/b". Changing the separator or the order would orphan the rows already
// stored.
std::int64_t model_key(const std::string& vendor_id, const std::string& model_id) {
  return db::to_column(string_hash(vendor_id + "/" + model_id));
}

// Decodes column 0 of each row, so the caller's SELECT must put the record first and have its
// parameters bound already. Row order is kept. A record that cannot be decoded throws out of the
// loop, and the list methods then return an empty list, not a partial one.
template <class Record>
std::vector<Record> published(db::Statement& select) {
  std::vector<Record> records;
  // Read once per call, so one list cannot mix the two modes.
  const bool all = profiles_test_mode();
  while (select.step()) {
    auto record = profile::from_msgpack<Record>(select.column_blob(0));
    if (all || record.published) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

// Nothing is opened here; the file is opened by the first call of handle(), so a bad path shows up
// in the first read or write and not in construction.
ProfileStorage::ProfileStorage(std::string database_path, bool read_only)
    : db_(std::make_unique<db::Database>(std::move(database_path), read_only, schema)) {}

ProfileStorage::~ProfileStorage() = default;

// Fetches by id whether or not the record is published; the flag affects the lists only. A
// decoding or SQLite failure comes back as an exception error, distinct from not_found.
expected<morvanta::camera::ProfileInfo> ProfileStorage::get_profile(const std::string& id, int) const {
  try {
    // Reads need the lock too, since handle() may open the database and change its state. The
    // statement is declared after the lock, so it is finalized before the lock is released.
    std::lock_guard lock(mutex_);
    if (auto* handle = db_->handle()) {
      db::Statement select(handle, "SELECT record FROM profiles WHERE id_hash = ?1");
      // The hash must go through to_column just as in put_profile, or the lookup would miss. With
      // all 64 bits set it is stored as -1.
      select.bind(1, db::to_column(string_hash(id)));
      if (select.step()) return profile::from_msgpack<morvanta::camera::ProfileInfo>(select.column_blob(0));
    }
    // Reached when no row matches, and also when a read-only database file does not exist yet.
    return make_unexpected(CommonError::not_found, "Camera profile has not been found...");
  } catch (const std::exception& e) {
    return make_unexpected(CommonError::exception, e.what());
  }
}

// Failures are logged and give an empty list, so a caller cannot tell them from a storage without
// vendors.
std::vector<morvanta::camera::Vendor> ProfileStorage::get_vendors() const {
  try {
    std::lock_guard lock(mutex_);
    auto* handle = db_->handle();
    if (!handle) return {};
    db::Statement select(handle, "SELECT record FROM vendors ORDER BY position");
    return published<morvanta::camera::Vendor>(select);
  } catch (const std::exception& e) {
    log::error(true, " **** camera::ProfileStorage Error: %s", e.what());
    return {};
  }
}

std::vector<morvanta::camera::Model> ProfileStorage::get_models(const std::string& vendor_id) const {
  try {
    std::lock_guard lock(mutex_);
    auto* handle = db_->handle();
    if (!handle) return {};
    db::Statement select(handle, "SELECT record FROM models WHERE vendor_hash = ?1 ORDER BY position");
    // Only the vendor's hash is compared; the vendor itself need not have a row in vendors.
    select.bind(1, db::to_column(string_hash(vendor_id)));
    return published<morvanta::camera::Model>(select);
  } catch (const std::exception& e) {
    log::error(true, " **** camera::ProfileStorage Error: %s", e.what());
    return {};
  }
}

std::vector<morvanta::camera::ProfileInfo> ProfileStorage::get_profiles(const std::string& vendor_id,
                                                                       const std::string& model_id, int) const {
  try {
    std::lock_guard lock(mutex_);
    auto* handle = db_->handle();
    if (!handle) return {};
    // The vendor is already part of model_key, so no separate condition on vendor_hash is needed.
    db::Statement select(handle, "SELECT record FROM profiles WHERE model_key = ?1 ORDER BY position");
    select.bind(1, model_key(vendor_id, model_id));
    return published<morvanta::camera::ProfileInfo>(select);
  } catch (const std::exception& e) {
    log::error(true, " **** camera::ProfileStorage Error: %s", e.what());
    return {};
  }
}

Error ProfileStorage::put_vendor(const morvanta::camera::Vendor& vendor) {
  // Refusing here also guarantees that handle() below does not return null, which it does only for
  // a missing read-only file.
  if (db_->read_only()) return Error(CommonError::data_error, "Camera profile storage is read-only");
  try {
    std::lock_guard lock(mutex_);
    // A new vendor goes to the end: position is 0 in an empty table, otherwise the highest plus
    // one. Putting a known id again replaces its record but keeps its position, so with vendors at
    // 0, 1 and 2, updating the middle one leaves it at 1.
    db::Statement insert(db_->handle(),
                         "INSERT INTO vendors (id_hash, id, position, record) VALUES "
                         "(?1, ?2, (SELECT COALESCE(MAX(position) + 1, 0) FROM vendors), ?3) "
                         "ON CONFLICT(id_hash) DO UPDATE SET record = excluded.record");
    insert.bind(1, db::to_column(string_hash(vendor.id))).bind(2, vendor.id).bind(3, profile::to_msgpack(vendor));
    // An INSERT runs to its end in one step and yields no row, so the result is ignored; failures
    // throw.
    insert.step();
    return {};
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

Error ProfileStorage::put_model(const morvanta::camera::Model& model) {
  if (db_->read_only()) return Error(CommonError::data_error, "Camera profile storage is read-only");
  try {
    std::lock_guard lock(mutex_);
    // Positions are counted over the models of all vendors, so one vendor's may have gaps, such as
    // 0 and 2, yet still sort in order of insertion. An update needs no new vendor_hash, as the
    // vendor is part of the key.
    db::Statement insert(db_->handle(),
                         "INSERT INTO models (key, vendor_hash, id, position, record) VALUES "
                         "(?1, ?2, ?3, (SELECT COALESCE(MAX(position) + 1, 0) FROM models), ?4) "
                         "ON CONFLICT(key) DO UPDATE SET record = excluded.record");
    insert.bind(1, model_key(model.vendor_id, model.id))
        .bind(2, db::to_column(string_hash(model.vendor_id)))
        .bind(3, model.id)
        .bind(4, profile::to_msgpack(model));
    insert.step();
    return {};
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

Error ProfileStorage::put_profile(const morvanta::camera::ProfileInfo& info) {
  if (db_->read_only()) return Error(CommonError::data_error, "Camera profile storage is read-only");
  try {
    std::lock_guard lock(mutex_);
    // Unlike a model, a profile may move: its key is its own id alone, so an update must also
    // rewrite vendor_hash and model_key, or get_profiles would go on listing it under the former
    // model. Its position stays.
    db::Statement insert(db_->handle(),
                         "INSERT INTO profiles (id_hash, id, vendor_hash, model_key, position, record) VALUES "
                         "(?1, ?2, ?3, ?4, (SELECT COALESCE(MAX(position) + 1, 0) FROM profiles), ?5) "
                         "ON CONFLICT(id_hash) DO UPDATE SET vendor_hash = excluded.vendor_hash,"
                         " model_key = excluded.model_key, record = excluded.record");
    insert.bind(1, db::to_column(string_hash(info.id)))
        .bind(2, info.id)
        .bind(3, db::to_column(string_hash(info.vendor_id)))
        .bind(4, model_key(info.vendor_id, info.model_id))
        .bind(5, profile::to_msgpack(info));
    insert.step();
    return {};
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

bool ProfileStorage::is_read_only() const { return db_->read_only(); }

}  // namespace morvanta::platform::camera
