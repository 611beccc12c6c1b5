/*
 * Exercises the film and camera profile storages on real SQLite files, each test in a freshly
 * emptied folder of its own. Profiles go in through a writable storage and are often read back
 * through a second, read-only one on the same file. Some tests also open the file with SQLite
 * directly, to inspect or damage what is stored. MORVANTA_TEST_MODE_PROFILES, which brings
 * unpublished entries into the listings, is cleared before and after each test because the
 * environment is shared by the whole process.
 */
#include <morvanta/StringHash.h>
#include <morvanta/platform/ProfileStorage.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "../src/common/Database.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using morvanta::CommonError;
using morvanta::platform::camera::ProfileStorage;
using FilmStorage = morvanta::platform::film::ProfileStorage;
using FilmProfile = morvanta::common::profile::ProfileInfo;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
    dir_ = fs::path(scratch ? scratch : "/tmp/morvanta-user-tests") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A database left by an earlier run would add its profiles to the listings and positions
    // checked below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    unsetenv("MORVANTA_TEST_MODE_PROFILES");
  }
  void TearDown() override { unsetenv("MORVANTA_TEST_MODE_PROFILES"); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  static FilmProfile profile(const std::string& id, const std::string& caption, bool published = true) {
    FilmProfile p;
    p.id = id;
    p.caption = caption;
    p.local_path = "LUTs/film/" + id + ".mlut";
    p.published = published;
    return p;
  }

  fs::path dir_;
};

TEST_F(StorageTest, MissingReadOnlyDatabaseIsAnEmptyStorage) {
  FilmStorage storage(path("film.sqlite"), true);
  EXPECT_TRUE(storage.get_profile_ids().empty());
  EXPECT_EQ(storage.get_profile_index("any"), -1);
  const auto missing = storage.get_profile("any");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 602);
  EXPECT_EQ(missing.error().message(), "Film profile has not been found...");
  EXPECT_EQ(storage.put_profile(profile("a", "A")).code, static_cast<int>(CommonError::data_error));
  EXPECT_FALSE(fs::exists(path("film.sqlite")));  // never created by a read-only storage

  // The profile fetcher may create the database later: the storage then sees it.
  FilmStorage writer(path("film.sqlite"), false);
  ASSERT_FALSE(writer.put_profile(profile("a", "A")));
  // The same object reported an empty storage a moment ago, so a missing file must not be
  // remembered as a final answer.
  EXPECT_EQ(storage.get_profile_ids(), std::vector<std::string>{"a"});
  EXPECT_TRUE(storage.get_profile("a"));
}

TEST_F(StorageTest, ProfilesKeepStorageOrderAndReplaceInPlace) {
  FilmStorage writer(path("film.sqlite"), false);
  // b goes in before a, so a listing sorted by id instead of by position would fail the comparison
  // below.
  ASSERT_FALSE(writer.put_profile(profile("b", "B")));
  ASSERT_FALSE(writer.put_profile(profile("a", "A")));
  ASSERT_FALSE(writer.put_profile(profile("hidden", "H", false)));
  ASSERT_FALSE(writer.put_profile(profile("b", "B2")));  // replaced, keeps its place

  // A read-only storage opened on the same file sees what was written.
  FilmStorage reader(path("film.sqlite"), true);
  EXPECT_EQ(reader.get_profile_ids(), (std::vector<std::string>{"b", "a"}));
  const auto captions = reader.get_profile_captions();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0].second, "B2");
  // Positions start at 0: b has 0, a has 1, hidden has 2. The index is therefore no subscript into
  // get_profile_ids(), which holds just two entries here.
  EXPECT_EQ(reader.get_profile_index("hidden"), 2);  // counted among all profiles
  EXPECT_EQ(reader.get_profile_index("nope"), -1);

  const auto a = reader.get_profile("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->caption, "A");
  EXPECT_EQ(a->local_path, "LUTs/film/a.mlut");

  // The reader is already open and still has to list the hidden profile, so the variable is
  // consulted when listing, not when the storage is opened.
  setenv("MORVANTA_TEST_MODE_PROFILES", "", 1);
  EXPECT_EQ(reader.get_profile_ids(), (std::vector<std::string>{"b", "a", "hidden"}));
}

TEST_F(StorageTest, IdsAreDataNeverSql) {
  FilmStorage storage(path("film.sqlite"), false);
  // Pasted into an INSERT, the quote and parenthesis would close the value list and the rest would
  // drop the table. Passed as data, it is an id like others, and both profiles are still there at
  // the end.
  const std::string nasty = "x'); DROP TABLE profiles; --";
  ASSERT_FALSE(storage.put_profile(profile(nasty, "N")));
  ASSERT_FALSE(storage.put_profile(profile("plain", "P")));
  const auto found = storage.get_profile(nasty);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, nasty);
  EXPECT_EQ(storage.get_profile_ids().size(), 2u);
}

TEST_F(StorageTest, HashIsStoredByItsBitPattern) {
  // Find an id whose hash has the top bit set, so the bit-cast matters.
  std::string id = "p0";
  // Tries p0, p1, p2 and so on until bit 63 of the hash is set. SQLite integers are signed 64-bit,
  // so such a hash has to be stored as a negative number.
  for (int i = 0; (morvanta::string_hash(id) >> 63) == 0; ++i) id = "p" + std::to_string(i);
  {
    // The storage lives only in this block, so it is gone before the file is opened directly
    // below.
    FilmStorage storage(path("film.sqlite"), false);
    ASSERT_FALSE(storage.put_profile(profile(id, "X")));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path("film.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id_hash FROM profiles", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const std::int64_t stored = sqlite3_column_int64(stmt, 0);
  std::uint64_t bits;
  // Copying the bytes gives back the unsigned hash whatever the sign; a stored -1, for example,
  // would read as 2^64 - 1.
  std::memcpy(&bits, &stored, sizeof bits);
  EXPECT_EQ(bits, morvanta::string_hash(id));
  EXPECT_LT(stored, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(StorageTest, CorruptDatabaseReportsInsteadOfThrowing) {
  { std::FILE* f = std::fopen(path("film.sqlite").c_str(), "w"); std::fputs("not a database at all, just text", f); std::fclose(f); }
  FilmStorage storage(path("film.sqlite"), true);
  const auto result = storage.get_profile("a");
  ASSERT_FALSE(result);
  // An unreadable file is told apart from a missing one, whose lookup gives 602. The listing
  // returns a plain vector with no room for an error, so it is empty in both cases.
  EXPECT_EQ(result.error().code, 400);
  EXPECT_TRUE(storage.get_profile_ids().empty());
}

TEST_F(StorageTest, UndecodableRecordIsListedButCannotBeFetched) {
  FilmStorage storage(path("film.sqlite"), false);
  ASSERT_FALSE(storage.put_profile(profile("a", "A")));
  ASSERT_FALSE(storage.put_profile(profile("b", "B")));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("film.sqlite").c_str(), &db), SQLITE_OK);
  // Replaces just the record of a with a byte that MessagePack never uses; its other columns stay
  // as they were.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE profiles SET record = x'c1' WHERE id = 'a'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  // a is still listed, so listing ids must not depend on decoding the records. Fetching does
  // decode, and the damage stays confined to a: b can still be read.
  EXPECT_EQ(storage.get_profile_ids(), (std::vector<std::string>{"a", "b"}));
  const auto broken = storage.get_profile("a");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, 400);
  EXPECT_TRUE(storage.get_profile("b"));
}

// A planted database whose "profiles" is a view, here an endless recursive one, is refused
// before any listing runs; and any single query is bounded in its work.
TEST_F(StorageTest, ViewsInPlaceOfTablesAndEndlessQueriesAreRefused) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("film.sqlite").c_str(), &db), SQLITE_OK);
  // The view offers columns like those of a profiles table, so queries on it would be valid, but
  // its rows never end: i runs through 0, 1, 2 and so on, giving the ids p0, p1, p2.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE VIEW profiles AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n)"
                         " SELECT 0 AS id_hash, 'p' || i AS id, i AS position, 1 AS published, 'c' AS caption,"
                         " x'80' AS record FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const bool read_only : {true, false}) {
    FilmStorage storage(path("film.sqlite"), read_only);
    EXPECT_TRUE(storage.get_profile_ids().empty());
    const auto result = storage.get_profile("p1");
    ASSERT_FALSE(result);
    // The message matters here: a lookup cut off by the query budget would fail as well, but
    // without showing that the view was recognised as such.
    EXPECT_NE(result.error().message().find("'profiles' is not a table"), std::string::npos) << result.error().message();
  }

  // Any query of a storage's connection is stopped once it runs past its budget.
  morvanta::platform::db::Database database(path("other.sqlite"), false, "CREATE TABLE IF NOT EXISTS t (x);");
  // max(i) has its single row ready only after reading the whole series, which has no end, so
  // step() can come back only by being stopped.
  morvanta::platform::db::Statement endless(
      database.handle(), "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) SELECT max(i) FROM n");
  EXPECT_THROW(endless.step(), std::runtime_error);
}

TEST_F(StorageTest, CameraListsFollowVendorAndModel) {
  ProfileStorage writer(path("camera.sqlite"), false);
  ASSERT_FALSE(writer.put_vendor({"arri", "ARRI", true}));
  ASSERT_FALSE(writer.put_vendor({"secret", "Secret", false}));
  ASSERT_FALSE(writer.put_vendor({"sony", "Sony", true}));
  ASSERT_FALSE(writer.put_model({"alexa", "arri", "Alexa", true}));
  ASSERT_FALSE(writer.put_model({"venice", "sony", "Venice", true}));
  // Models are told apart by vendor and id together: this entry must not replace the first
  // vendor's model of the same id.
  ASSERT_FALSE(writer.put_model({"alexa", "sony", "Same model id, other vendor", true}));
  morvanta::camera::ProfileInfo logc;
  logc.id = "arri-logc3";
  logc.caption = "LogC3";
  logc.local_path = "LUTs/camera/logc3.clut";
  logc.vendor_id = "arri";
  logc.model_id = "alexa";
  ASSERT_FALSE(writer.put_profile(logc));

  ProfileStorage reader(path("camera.sqlite"), true);
  // One of the three vendors was stored as unpublished, so two are listed.
  const auto vendors = reader.get_vendors();
  ASSERT_EQ(vendors.size(), 2u);
  EXPECT_EQ(vendors[0].id, "arri");
  EXPECT_EQ(vendors[1].id, "sony");
  ASSERT_EQ(reader.get_models("arri").size(), 1u);
  EXPECT_EQ(reader.get_models("sony").size(), 2u);
  const auto profiles = reader.get_profiles("arri", "alexa");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].caption, "LogC3");
  // The profile belongs to the first vendor; sharing a model id must not bring it up under the
  // other.
  EXPECT_TRUE(reader.get_profiles("sony", "alexa").empty());

  const auto found = reader.get_profile("arri-logc3");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->local_path, "LUTs/camera/logc3.clut");
  const auto missing = reader.get_profile("red");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 602);
  EXPECT_EQ(missing.error().message(), "Camera profile has not been found...");
  EXPECT_EQ(reader.put_vendor({"x", "X", true}).code, 604);

  setenv("MORVANTA_TEST_MODE_PROFILES", "1", 1);
  // The same reader now lists the unpublished vendor too, without being reopened.
  EXPECT_EQ(reader.get_vendors().size(), 3u);
}

}  // namespace
