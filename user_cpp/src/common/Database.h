#pragma once
// Thin RAII layer over the SQLite C API. Every statement takes its values through bound
// parameters; nothing from outside is ever spliced into SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvanta::platform::db {

// 64-bit hashes are stored in INTEGER columns by their bit pattern.
inline std::int64_t to_column(std::uint64_t hash) {
  std::int64_t value;
  std::memcpy(&value, &hash, sizeof value);
  return value;
}

// Work of one step is bounded: the progress handler of every connection counts virtual machine
// instructions of the calling thread's step and interrupts it past the budget, so that a hostile
// database (a recursive view, a huge join) cannot hold the host.
constexpr int kProgressPeriod = 1000;        // instructions between calls of the handler
constexpr long kProgressBudget = 50000;      // handler calls per step: 5e7 instructions
inline thread_local long step_progress = 0;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("SQLite prepare failed: ") + sqlite3_errmsg(db));
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, const std::vector<std::uint8_t>& value) {
    check(sqlite3_bind_blob(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
  }

  // True while a row is available.
  bool step() {
    step_progress = 0;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_INTERRUPT) throw std::runtime_error("SQLite step took too long and was stopped");
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("SQLite step failed: ") + sqlite3_errmsg(db_));
  }

  std::int64_t column_int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string column_text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string{};
  }
  std::vector<std::uint8_t> column_blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>{};
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("SQLite bind failed: ") + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One database file. A read-only database that does not exist is not opened: the storage
// built on it is empty until the file appears. Every name the schema creates as a table must be
// one in the file (not a view), or the database is refused.
class Database {
 public:
  Database(std::string path, bool read_only, const char* schema);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // The open handle, or null while a read-only database is missing. Call under the owner's lock.
  sqlite3* handle();
  bool read_only() const { return read_only_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool read_only_;
  const char* schema_;
  sqlite3* db_ = nullptr;
};

}  // namespace morvanta::platform::db
