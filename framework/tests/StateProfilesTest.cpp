/*
 * Checks how a State turns profile ids into usable references, against real storages in a
 * temporary folder. Each test fills the film, print or camera storage through the fixture, calls
 * one of the State's update methods, then looks at the ids, hashes, folders, flags and the
 * existence mark they leave. Print profiles take a further step: stored records must first be
 * loaded into the print list, from which the flags of an entry come. That list is one object for
 * the whole process, so its contents outlive a test.
 */
#include <morvanta/StringHash.h>
#include <morvanta/State.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/platform/User.h>
#include <morvanta/processor/StreamInput.h>
#include <morvanta/settings/PrintProfileList.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using morvanta::State;
using morvanta::platform::User;
using morvanta::Settings::Main::Print::film_print_list;
using FilmProfile = morvanta::common::profile::ProfileInfo;

film_print_list& print_list() { return morvanta::SimpleSingleton<film_print_list>::Instance(); }

// Keeps the order of the list and any duplicates, since both are part of what the tests compare.
std::vector<std::string> ids(const film_print_list& list) {
  std::vector<std::string> result;
  for (const auto& entry : list.get_profiles()) result.push_back(entry.id);
  return result;
}

// A writable user in a fresh folder of its own, with storages the tests fill.
class StateProfiles : public ::testing::Test {
 protected:
  // The process id and the test name keep parallel runs apart. The folder is removed first because
  // a run that was cut short may have left one of the same name, whose records would mix with the
  // new ones.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("morvanta-state-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    user_ = std::make_unique<User>("container", root_.string(), true, User::read_write);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Puts a record into the storage and, if asked, a small file where its local path leads inside
  // the container. Without the file the record is found but its reference reads as not existing.
  // The profile is returned so that a test can also hand it to a list directly.
  FilmProfile add(morvanta::platform::film::ProfileStorage& storage, const std::string& id,
                  const std::string& local_path, bool with_file) {
    FilmProfile profile;
    profile.id = id;
    profile.caption = "Caption of " + id;
    profile.local_path = local_path;
    EXPECT_FALSE(storage.put_profile(profile));
    if (with_file) {
      fs::create_directories((fs::path(user_->get_container_dir()) / local_path).parent_path());
      std::ofstream(fs::path(user_->get_container_dir()) / local_path) << "lut";
    }
    return profile;
  }

  // Returns nothing because ASSERT macros need a void function; a failed one leaves this helper
  // but not the calling test.
  void add_camera(const std::string& id, const std::string& local_path) {
    morvanta::camera::ProfileInfo profile;
    profile.id = id;
    profile.local_path = local_path;
    profile.vendor_id = "v";
    profile.model_id = "m";
    ASSERT_FALSE(user_->get_camera_storage()->put_profile(profile));
    fs::create_directories((fs::path(user_->get_container_dir()) / local_path).parent_path());
    std::ofstream(fs::path(user_->get_container_dir()) / local_path) << "lut";
  }

  fs::path root_;
  // A pointer because the user can be built only in SetUp, once root_ is known.
  std::unique_ptr<User> user_;
};

TEST_F(StateProfiles, FilmProfileResolvesAgainstTheStorage) {
  add(*user_->get_film_storage(), "kodak", "LUTs/film/kodak.mlut", true);
  add(*user_->get_film_storage(), "nofile", "LUTs/film/nofile.mlut", false);
  State state;
  // The hash of a State that has never resolved a film profile, kept to compare with the failed
  // lookup at the end.
  const auto stale_hash = state.film.profile.id_hash;

  ASSERT_FALSE(state.update_film_profile("kodak", *user_));
  const auto& reference = state.film.profile;
  EXPECT_EQ(reference.id, "kodak");
  EXPECT_EQ(reference.id_hash, morvanta::string_hash("kodak"));
  EXPECT_EQ(reference.cache_dir, user_->get_film_cache_dir());
  EXPECT_EQ(reference.storage_dir, user_->get_container_dir());
  EXPECT_EQ(reference.get_path(), user_->get_container_dir() + "/LUTs/film/kodak.mlut");
  EXPECT_TRUE(reference.is_exist);

  // The same State is used again after a successful lookup, so the existence mark has to go from
  // true back to false and can't just be a default.
  ASSERT_FALSE(state.update_film_profile("nofile", *user_));
  EXPECT_FALSE(state.film.profile.is_exist);

  // A fresh State, so that the hash seen after the failure is the initial one and not that of an
  // earlier id. The failed lookup still leaves the new id and the user's folder behind.
  State missing;
  const auto error = missing.update_film_profile("absent", *user_);
  EXPECT_EQ(error.code, 602);
  EXPECT_EQ(error.message(), "Film profile has not been found...");
  EXPECT_EQ(missing.film.profile.id, "absent");
  EXPECT_EQ(missing.film.profile.id_hash, stale_hash);  // setting the id alone keeps the hash
  EXPECT_EQ(missing.film.profile.storage_dir, user_->get_container_dir());
}

// A file really exists at the absolute path, so is_exist being false there comes from refusing the
// path and not from a missing file. Both records are found in the storage; the lookup itself
// answers 602.
TEST_F(StateProfiles, LocalPathsLeavingTheContainerAreRefused) {
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "secret.mlut") << "lut";
  add(*user_->get_film_storage(), "escape", "../outside/secret.mlut", false);
  add(*user_->get_film_storage(), "absolute", (root_ / "outside" / "secret.mlut").string(), false);
  for (const char* id : {"escape", "absolute"}) {
    State state;
    EXPECT_EQ(state.update_film_profile(id, *user_).code, 602) << id;
    EXPECT_FALSE(state.film.profile.is_exist) << id;
    EXPECT_EQ(state.film.profile.get_path(), "") << id;
  }
}

// The film profile is resolved first. Its failure ends update before the print and camera
// references are touched, which the values copied beforehand and the "/untouched" folder make
// visible.
TEST_F(StateProfiles, UpdateStopsAtTheFirstMissingProfile) {
  State state;
  state.film.profile.id = "absent";
  state.print.print_media.profile.id = "linear";
  state.input.camera.profile.cache_dir = "/untouched";
  const auto before = state.print.print_media.profile;
  EXPECT_EQ(state.update(*user_, nullptr).code, 602);
  EXPECT_EQ(state.print.print_media.profile.storage_dir, before.storage_dir);
  EXPECT_EQ(state.print.print_media.profile.id_hash, before.id_hash);
  EXPECT_EQ(state.input.camera.profile.cache_dir, "/untouched");
}

TEST_F(StateProfiles, PrintProfileFollowsTheListEntry) {
  add(*user_->get_print_storage(), "kodak-2383", "LUTs/print/kodak-2383.mlut", true);
  // Must come after the record is added: load copies the stored profiles into the process-wide
  // list, and update_print_profile looks its ids up there.
  film_print_list::load(*user_);

  {  // Print stage off: the first entry's flags ("linear"), not those of the named entry.
    State state;
    state.print.enabled = false;
    // These three flags start as the opposite of what "linear" brings, so each check below shows a
    // value that was written and not one that was left alone.
    state.film.profile.normalize = false;
    state.film.compensate_paper = true;
    state.print.cineon_print_space = true;
    ASSERT_FALSE(state.update_print_profile("cineon:film-log", *user_));
    EXPECT_TRUE(state.film.profile.normalize);
    EXPECT_FALSE(state.film.compensate_paper);
    EXPECT_FALSE(state.print.cineon_print_space);
    EXPECT_TRUE(state.print.print_media.profile.storage_dir.empty());
  }
  {  // A built-in entry: a blank reference with the entry's id and the entry's flags.
    State state;
    // Leftovers of an earlier reference. A built-in entry has no file, so the folder and the
    // existence mark must both be cleared.
    state.print.print_media.profile.storage_dir = "/old";
    state.print.print_media.profile.is_exist = true;
    ASSERT_FALSE(state.update_print_profile("cineon:film-log", *user_));
    const auto& reference = state.print.print_media.profile;
    EXPECT_EQ(reference.id, "cineon:film-log");
    // The hash is that of the empty text although the id is set. Built-in print references
    // therefore can't be told apart by id_hash; compare the id.
    EXPECT_EQ(reference.id_hash, morvanta::string_hash(""));
    EXPECT_TRUE(reference.storage_dir.empty());
    EXPECT_TRUE(reference.cache_dir.empty());
    EXPECT_FALSE(reference.is_exist);
    EXPECT_FALSE(state.film.profile.normalize);
    EXPECT_TRUE(state.film.compensate_paper);
    EXPECT_TRUE(state.print.cineon_print_space);
  }
  {  // A stored profile: its file in the container, the stored entries' flags.
    State state;
    ASSERT_FALSE(state.update_print_profile("kodak-2383", *user_));
    const auto& reference = state.print.print_media.profile;
    EXPECT_EQ(reference.id_hash, morvanta::string_hash("kodak-2383"));
    EXPECT_EQ(reference.cache_dir, user_->get_print_cache_dir());
    EXPECT_EQ(reference.get_path(), user_->get_container_dir() + "/LUTs/print/kodak-2383.mlut");
    EXPECT_TRUE(reference.is_exist);
    EXPECT_FALSE(state.film.profile.normalize);
    EXPECT_TRUE(state.film.compensate_paper);
  }
  {  // An id the list does not hold.
    State state;
    state.print.print_media.profile.is_exist = true;
    // Not an error, unlike an unknown film or camera id: the call succeeds and the reference
    // merely stops counting as existing.
    ASSERT_FALSE(state.update_print_profile("unknown", *user_));
    EXPECT_FALSE(state.print.print_media.profile.is_exist);
  }
}

TEST_F(StateProfiles, CameraProfileAndStreamSpace) {
  add_camera("logc3", "LUTs/camera/logc3.clut");
  auto list = std::make_shared<morvanta::processor::StreamInput>();
  morvanta::StreamSpace first;
  first.id = "first";
  first.name = "First";
  list->add(first);
  morvanta::StreamSpace fallback;
  fallback.id = "fallback";
  fallback.name = "Fallback";
  // The fallback is held beside the list and not as one of its entries, so receiving "fallback"
  // below can only come from the default.
  list->set_default(fallback);

  State other;
  other.input.space.id = "not_in_list";
  ASSERT_FALSE(other.update_camera_profile("logc3", *user_, list));
  EXPECT_EQ(other.input.space.id, "fallback");
  // An id the list knows keeps its place, but the whole entry is taken from the list again, which
  // replaces the stale name with "First".
  other.input.space.id = "first";
  other.input.space.name = "stale";
  ASSERT_FALSE(other.update_camera_profile("logc3", *user_, list));
  EXPECT_EQ(other.input.space.name, "First");
  EXPECT_FALSE(other.input.camera.profile.is_exist);  // not a camera space: nothing resolved

  State camera;
  camera.input.space.type = morvanta::MRVT_StreamSpace_Type_Camera;
  // Switched off on purpose: resolving a camera profile has to switch the camera on, and it also
  // turns film compression off.
  camera.input.camera.enabled = false;
  ASSERT_FALSE(camera.update_camera_profile("logc3", *user_, list));
  EXPECT_TRUE(camera.input.camera.enabled);
  EXPECT_TRUE(camera.input.camera.profile.is_exist);
  EXPECT_FALSE(camera.film.compression_enabled);
  EXPECT_EQ(camera.input.camera.profile.cache_dir, user_->get_camera_cache_dir());
  EXPECT_EQ(camera.input.camera.profile.get_path(), user_->get_container_dir() + "/LUTs/camera/logc3.clut");

  State absent;
  absent.input.space.type = morvanta::MRVT_StreamSpace_Type_Camera;
  // The list may be null here. The failed lookup leaves film.compression_enabled true, in contrast
  // to the successful one above.
  const auto error = absent.update_camera_profile("red", *user_, nullptr);
  EXPECT_EQ(error.code, 602);
  EXPECT_EQ(error.message(), "Camera profile has not been found...");
  EXPECT_TRUE(absent.film.compression_enabled);
}

TEST_F(StateProfiles, StoreWritesTheResolvedCopyAndClearCachesForgetsFolders) {
  add(*user_->get_film_storage(), "kodak", "LUTs/film/kodak.mlut", true);
  State state;
  state.film.profile.id = "kodak";
  std::ostringstream out;
  // Only the id was set, yet the text holds the local path, so store looks the profile up itself
  // before writing. The State passed in stays as it was.
  ASSERT_FALSE(state.store(out, *user_));
  EXPECT_NE(out.str().find("\"local_path\": \"LUTs/film/kodak.mlut\""), std::string::npos);
  EXPECT_TRUE(state.film.profile.local_path.empty());  // store works on a copy

  ASSERT_FALSE(state.update(*user_, nullptr));
  // After the folders are forgotten, get_path has no storage folder to join and gives the bare
  // local path. The id and the existence mark survive, so is_exist alone doesn't mean that the
  // path can be opened.
  state.clear_caches();
  EXPECT_EQ(state.film.profile.get_path(), "LUTs/film/kodak.mlut");
  EXPECT_TRUE(state.film.profile.cache_dir.empty());
  EXPECT_EQ(state.film.profile.id, "kodak");
  EXPECT_TRUE(state.film.profile.is_exist);
}

TEST_F(StateProfiles, PrintListHoldsBuiltInAndStoredEntries) {
  // Drops stored entries that another test may have loaded, leaving the three built-in ones.
  print_list().reload();  // the list is process-wide
  EXPECT_EQ(ids(print_list()), (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
  const auto builtins = print_list().get_profiles();
  EXPECT_TRUE(builtins[0].normalize);
  EXPECT_TRUE(builtins[1].cineon_print_space && builtins[1].compensate_paper && !builtins[1].normalize);
  for (const auto& entry : builtins) {
    EXPECT_TRUE(entry.builtin && entry.user_storage && !entry.iso_index_enabled && entry.path.empty());
    EXPECT_EQ(entry.id_hash, morvanta::string_hash(entry.id));
  }

  film_print_list::load(*user_);  // no stored profiles: unchanged
  EXPECT_EQ(print_list().get_profiles().size(), 3u);

  auto& storage = *user_->get_print_storage();
  const auto a = add(storage, "A", "LUTs/print/a.mlut", false);
  add(storage, "broken", "LUTs/print/broken.mlut", false);
  add(storage, "B", "LUTs/print/b.mlut", false);
  sqlite3* db = nullptr;
  // Spoils one record through a separate connection, by replacing it with a single byte that
  // doesn't read as a profile. Loading must skip that record and still take the ones before and
  // after it.
  ASSERT_EQ(sqlite3_open(user_->get_print_database_path().c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "UPDATE profiles SET record = x'c1' WHERE id = 'broken'", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  film_print_list::load(*user_);
  // Stored entries go in front of the last built-in one, not at the end. A position in the list is
  // therefore not stable: the paper entry moves from index 2 to index 4 here.
  EXPECT_EQ(ids(print_list()),
            (std::vector<std::string>{"linear", "cineon:film-log", "A", "B", "kodak:endura-glossy:paper"}));
  const auto stored = print_list().get_profiles()[2];
  EXPECT_EQ(stored.caption, "Caption of A");
  EXPECT_EQ(stored.path, "LUTs/print/a.mlut");
  EXPECT_TRUE(!stored.builtin && stored.compensate_paper && !stored.normalize && stored.iso_index_enabled &&
              !stored.cineon_print_space && stored.user_storage);

  // A list of its own, so the duplicates don't reach the shared one. It starts with the built-in
  // entries, and reload throws away what was added.
  film_print_list local;  // add does not look for duplicates
  local.add(a);
  local.add(a);
  EXPECT_EQ(ids(local), (std::vector<std::string>{"linear", "cineon:film-log", "A", "A", "kodak:endura-glossy:paper"}));
  local.reload();
  EXPECT_EQ(local.get_profiles().size(), 3u);
}

}  // namespace
