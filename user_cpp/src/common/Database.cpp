#include "Database.h"

#include <filesystem>
#include <system_error>

namespace morvanta::platform::db {

Database::Database(std::string path, bool read_only, const char* schema)
    : path_(std::move(path)), read_only_(read_only), schema_(schema) {}

Database::~Database() {
  if (db_) sqlite3_close(db_);
}

sqlite3* Database::handle() {
  if (db_) return db_;
  // Closes what was opened and reports why, for every way of failing below.
  const auto fail = [this](const char* what, const std::string& message) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(std::string(what) + " profile database " + path_ + ": " + message);
  };
  std::error_code ec;
  if (read_only_) {
    if (!std::filesystem::is_regular_file(path_, ec)) return nullptr;
  } else {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  }
  const int flags = read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK)
    fail("Cannot open", db_ ? sqlite3_errmsg(db_) : "out of memory");
  sqlite3_busy_timeout(db_, 2000);
  if (read_only_) return db_;
  char* error = nullptr;
  if (sqlite3_exec(db_, schema_, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown";
    sqlite3_free(error);
    fail("Cannot create", message);
  }
  return db_;
}

}  // namespace morvanta::platform::db
