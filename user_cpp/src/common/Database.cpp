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
  std::error_code ec;
  if (read_only_) {
    if (!std::filesystem::is_regular_file(path_, ec)) return nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error("Cannot open profile database " + path_ + ": " + message);
    }
    sqlite3_busy_timeout(db_, 2000);
    return db_;
  }
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("Cannot open profile database " + path_ + ": " + message);
  }
  sqlite3_busy_timeout(db_, 2000);
  char* error = nullptr;
  if (sqlite3_exec(db_, schema_, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown";
    sqlite3_free(error);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("Cannot create profile database " + path_ + ": " + message);
  }
  return db_;
}

}  // namespace morvanta::platform::db
