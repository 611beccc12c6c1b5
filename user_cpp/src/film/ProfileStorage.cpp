// Film and print-film profile database.
//
// Schema (one file per storage):
//   profiles(id_hash   INTEGER PRIMARY KEY  -- string_hash(id), its 64 bits stored as a signed integer
//            id        TEXT NOT NULL UNIQUE
//            position  INTEGER NOT NULL     -- storage order
//            published INTEGER NOT NULL     -- copy of the record's flag, for listing
//            caption   TEXT NOT NULL        -- copy of the record's caption, for listing
//            record    BLOB NOT NULL)       -- MessagePack form of common::profile::ProfileInfo
// A profile is listed when it is published, or always in test mode. Listing reads only the
// plain columns, so a record that cannot be decoded is listed but cannot be fetched.
#include "morvanta/platform/ProfileStorage.h"

#include "../common/Database.h"

#include <morvanta/StringHash.h>

#include <cstdlib>

namespace morvanta::platform {

bool profiles_test_mode() { return std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr; }

namespace film {
namespace {

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS profiles ("
    " id_hash INTEGER PRIMARY KEY,"
    " id TEXT NOT NULL UNIQUE,"
    " position INTEGER NOT NULL,"
    " published INTEGER NOT NULL,"
    " caption TEXT NOT NULL,"
    " record BLOB NOT NULL);";

struct Row {
  std::string id;
  std::string caption;
  bool published;
};

std::vector<Row> all_rows(sqlite3* handle) {
  std::vector<Row> rows;
  if (!handle) return rows;
  db::Statement select(handle, "SELECT id, caption, published FROM profiles ORDER BY position, id");
  while (select.step()) rows.push_back({select.column_text(0), select.column_text(1), select.column_int(2) != 0});
  return rows;
}

}  // namespace

ProfileStorage::ProfileStorage(std::string database_path, bool read_only, std::string kind)
    : db_(std::make_unique<db::Database>(std::move(database_path), read_only, schema)), kind_(std::move(kind)) {}

ProfileStorage::~ProfileStorage() = default;

expected<common::profile::ProfileInfo> ProfileStorage::get_profile(const std::string& id, int) const {
  try {
    std::lock_guard lock(mutex_);
    if (auto* handle = db_->handle()) {
      db::Statement select(handle, "SELECT record FROM profiles WHERE id_hash = ?1");
      select.bind(1, db::to_column(string_hash(id)));
      if (select.step()) return profile::from_msgpack<common::profile::ProfileInfo>(select.column_blob(0));
    }
    return make_unexpected(CommonError::not_found, kind_ + " profile has not been found...");
  } catch (const std::exception& e) {
    return make_unexpected(CommonError::exception, e.what());
  }
}

std::vector<std::string> ProfileStorage::get_profile_ids(int) const {
  std::vector<std::string> ids;
  for (const auto& [id, caption] : get_profile_captions(-1)) ids.push_back(id);
  return ids;
}

std::vector<std::pair<std::string, std::string>> ProfileStorage::get_profile_captions(int) const {
  std::vector<std::pair<std::string, std::string>> captions;
  try {
    std::lock_guard lock(mutex_);
    const bool all = profiles_test_mode();
    for (auto& row : all_rows(db_->handle())) {
      if (all || row.published) captions.emplace_back(row.id, row.caption);
    }
  } catch (const std::exception&) {
    captions.clear();
  }
  return captions;
}

long ProfileStorage::get_profile_index(const std::string& id) const {
  try {
    std::lock_guard lock(mutex_);
    long index = 0;
    for (const auto& row : all_rows(db_->handle())) {
      if (row.id == id) return index;
      ++index;
    }
  } catch (const std::exception&) {
  }
  return -1;
}

Error ProfileStorage::put_profile(const common::profile::ProfileInfo& profile) {
  if (db_->read_only()) return Error(CommonError::data_error, kind_ + " profile storage is read-only");
  try {
    std::lock_guard lock(mutex_);
    auto* handle = db_->handle();
    db::Statement insert(handle,
                         "INSERT INTO profiles (id_hash, id, position, published, caption, record) VALUES "
                         "(?1, ?2, (SELECT COALESCE(MAX(position) + 1, 0) FROM profiles), ?3, ?4, ?5) "
                         "ON CONFLICT(id_hash) DO UPDATE SET published = excluded.published,"
                         " caption = excluded.caption, record = excluded.record");
    insert.bind(1, db::to_column(string_hash(profile.id)))
        .bind(2, profile.id)
        .bind(3, std::int64_t{profile.published ? 1 : 0})
        .bind(4, profile.caption)
        .bind(5, profile::to_msgpack(profile));
    insert.step();
    return {};
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

bool ProfileStorage::is_read_only() const { return db_->read_only(); }

const std::string& ProfileStorage::get_database_path() const { return db_->path(); }

}  // namespace film

namespace print {

ProfileStorage::ProfileStorage(std::string database_path, bool read_only)
    : film::ProfileStorage(std::move(database_path), read_only, "Print") {}

}  // namespace print

}  // namespace morvanta::platform
