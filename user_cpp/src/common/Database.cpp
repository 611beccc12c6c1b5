/*
 * Opens a profile database on first use and keeps the connection until the object is destroyed.
 * Opening sets the busy timeout and the work limit, creates the tables if writing is allowed, and
 * then checks that each table name of the schema is not taken by something else. A failure on the
 * way closes the connection and throws, so the next call starts afresh.
 */
#include "Database.h"

#include <filesystem>
#include <regex>
#include <system_error>

namespace morvanta::platform::db {
namespace {

// A nonzero result makes SQLite interrupt the statement. Statement::step() resets the counter
// first, so 50000 calls pass and the next one stops the step.
int over_budget(void*) { return ++step_progress > kProgressBudget ? 1 : 0; }

// The tables the schema makes, by its "CREATE TABLE IF NOT EXISTS name (" statements.
std::vector<std::string> table_names(const char* schema) {
  static const std::regex create(R"(CREATE TABLE IF NOT EXISTS (\w+))");
  std::vector<std::string> names;
  const std::string text = schema;
  for (std::sregex_iterator it(text.begin(), text.end(), create), end; it != end; ++it) names.push_back((*it)[1]);
  return names;
}

}  // namespace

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
    // An error here is ignored, since the open below then fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  }
  const int flags = read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // SQLite may hand back a connection even when opening fails, so the message is read from it
  // before fail closes it.
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK)
    fail("Cannot open", db_ ? sqlite3_errmsg(db_) : "out of memory");
  sqlite3_busy_timeout(db_, 2000);
  sqlite3_progress_handler(db_, kProgressPeriod, &over_budget, nullptr);
  if (!read_only_) {
    char* error = nullptr;
    if (sqlite3_exec(db_, schema_, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "unknown";
      sqlite3_free(error);
      fail("Cannot create", message);
    }
  }
  // The refusal is only noted inside the loop: sqlite3_close would fail while the statement is
  // still alive, so fail must run after it is finalized.
  std::string refused;
  try {
    for (const auto& name : table_names(schema_)) {
      Statement kind(db_, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
      kind.bind(1, name);
      if (kind.step() && kind.column_text(0) != "table") {
        refused = "'" + name + "' is not a table";
        break;
      }
    }
  } catch (const std::runtime_error& e) {
    fail("Cannot read", e.what());
  }
  if (!refused.empty()) fail("Cannot use", refused);
  return db_;
}

}  // namespace morvanta::platform::db
