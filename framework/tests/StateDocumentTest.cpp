/*
 * Pins the JSON text that State writes and the rules by which it is read back. The helpers run
 * store and restore through string streams with one fixed user whose folders don't exist, so
 * restores of well-formed documents end in 602 at the film profile lookup although the values have
 * been read. Most tests parse the golden file or a freshly stored document, edit the JSON tree,
 * dump it and restore it into a State. The error code then tells how far reading got: 602 means
 * the text was read through, 400 and 604 mean it was rejected.
 */
#include <morvanta/State.h>
#include <morvanta/platform/User.h>
#include <morvanta/processor/StreamInput.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using morvanta::State;
using morvanta::platform::User;
using Json = nlohmann::ordered_json;

// A user whose storages do not exist: every profile stays unresolved, the folders are fixed.
const User& golden_user() {
  // Built on the first call and shared by the tests of this file, so the folders written into the
  // golden document are the same on each machine and in any test order.
  static const User user("golden.container", "/nonexistent/morvanta-golden");
  return user;
}

// Opened in binary mode because the result is compared byte for byte with the stored text;
// translated line ends would make equal documents differ. A file that can't be opened gives an
// empty string, which fails in the comparison or in the parse.
std::string golden_document() {
  std::ifstream in(std::string(MORVANTA_FRAMEWORK_TEST_DATA) + "/default_state.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed store is recorded as a test failure here, yet the text is still returned, so callers
// need no check of their own.
std::string store(const State& state) {
  std::ostringstream out;
  EXPECT_FALSE(state.store(out, golden_user()));
  return out.str();
}

// Hands the error back instead of asserting on it, because the callers expect particular failures:
// 602 after a complete read, 400 or 604 for a rejected text.
morvanta::Error restore(State& state, const std::string& text) {
  std::istringstream in(text);
  return state.restore(in, golden_user(), nullptr);
}

TEST(StateDocument, DefaultStateIsTheGoldenDocument) {
  const auto written = store(State{});
  EXPECT_TRUE(written == golden_document()) << "rewrite tests/data/default_state.json only after checking the change";
  // The golden file must not end in a newline either, since the two are compared as whole strings.
  // An editor that adds one on saving breaks the check above.
  EXPECT_NE(written.back(), '\n');
}

TEST(StateDocument, KeysInOrderAndVersionsOnFirstObjects) {
  // Json is the ordered variant, which keeps members in document order. With the plain nlohmann
  // type the keys would come out sorted and the order checks below would mean nothing.
  const auto doc = Json::parse(store(State{}));
  ASSERT_EQ(doc.size(), 1u);
  const auto& state = doc.at("state");
  std::vector<std::string> keys;
  for (const auto& item : state.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "cereal_class_version", "enabled", "input", "film", "expand", "print_options", "grain_options",
                      "bloom_options", "halation_options", "vignette_options", "film_breath", "gate_weave", "output",
                      "export_options", "film_compression", "film_damage", "overscan"}));

  // Answers -1 for an absent member, so that "no version written" can't be confused with version
  // 0, which several objects do carry.
  const auto version_of = [](const Json& object) {
    return object.contains("cereal_class_version") ? object.at("cereal_class_version").get<int>() : -1;
  };
  struct Expectation {
    const char* path;
    int version;  // -1: no version member
  };
  // cereal writes a class version once per type and archive, on the first object of that type. So
  // expand/blacks carries 1 while expand/whites has none, and of the damage types just entry 0 has
  // a version. Moving a member, or adding an earlier one of the same type, shifts the version to
  // another object and changes these rows.
  const Expectation expectations[] = {
      {"/state", 7},
      {"/state/input", 8},
      {"/state/input/camera", 2},
      {"/state/input/camera/exposure", 0},
      {"/state/input/camera/profile", -1},
      {"/state/film", 3},
      {"/state/print_options", 5},
      {"/state/print_options/print_media", -1},
      {"/state/print_options/color_head/blending", 0},
      {"/state/expand/blacks", 1},
      {"/state/expand/whites", -1},
      {"/state/film_compression/white_point", -1},
      {"/state/grain_options", 5},
      {"/state/film_breath/exposure", 0},
      {"/state/film_breath/contrast", -1},
      {"/state/gate_weave/translate_curve_x", -1},
      {"/state/vignette_options/position", -1},
      {"/state/film_damage", 3},
      {"/state/film_damage/damage_types/0", 2},
      {"/state/film_damage/damage_types/1", -1},
      {"/state/overscan", 2},
      {"/state/export_options", 4},
  };
  for (const auto& e : expectations) {
    EXPECT_EQ(version_of(doc.at(Json::json_pointer(e.path))), e.version) << e.path;
  }
  EXPECT_EQ(state.at("grain_options").begin().key(), "cereal_class_version");
  EXPECT_EQ(std::next(state.at("grain_options").begin()).key(), "scale");
}

TEST(StateDocument, StoredStateReadsBackToTheSameDocument) {
  State changed;
  changed.grain.enabled = false;
  changed.overscan.flip = true;
  // Opacity gets no check of its own below; the comparison of the two documents at the end covers
  // it.
  changed.output.opacity.value = 12;
  const auto text = store(changed);

  State read;
  const auto result = restore(read, text);
  EXPECT_EQ(result.code, 602);  // restore answers update's result: the film profile is not stored
  EXPECT_FALSE(read.grain.enabled);
  EXPECT_TRUE(read.overscan.flip);
  // Equal but for the folders, which reading takes from the user for all three references.
  auto first = Json::parse(text);
  auto second = Json::parse(store(read));
  // The folder keys are removed from both documents, for the print and camera references. The film
  // profile is not on the list, so it has to match whole, folders included.
  for (auto* doc : {&first, &second}) {
    for (const char* path : {"/state/print_options/print_media/profile", "/state/input/camera/profile"}) {
      auto& profile = (*doc)[Json::json_pointer(path)];
      for (const char* key : {"cache_dir_path", "storage_dir_path", "cache_dir_hash", "storage_dir_hash"}) {
        profile.erase(key);
      }
    }
  }
  EXPECT_TRUE(first == second);
}

TEST(StateDocument, OlderStateVersionsReadTheirOwnMembers) {
  const auto golden = Json::parse(golden_document());
  {  // Version 1: the three later members are neither needed nor read.
    auto doc = golden;
    auto& state = doc["state"];
    state["cereal_class_version"] = 1;
    state.erase("film_damage");
    state.erase("overscan");
    state["film_compression"]["enabled"] = true;  // present but not read at version 1
    State read;
    // A marker value. If version 1 did read film_compression, the value from the document would
    // replace this 1.
    read.film_compression.impact.value = 1;
    EXPECT_EQ(restore(read, doc.dump(4)).code, 602);
    EXPECT_FALSE(read.film_compression.enabled);
    EXPECT_EQ(read.film_compression.impact.value, 1);
    EXPECT_EQ(read.film_damage.get_damage_type_count(), 3u);
  }
  {  // Version 6: film_compression and film_damage are required, overscan is not.
    auto doc = golden;
    doc["state"]["cereal_class_version"] = 6;
    doc["state"].erase("overscan");
    State read;
    EXPECT_EQ(restore(read, doc.dump(4)).code, 602);
    // The same document without film_damage now fails, which shows that version 6 needs the member
    // and that the 602 above wasn't mere leniency.
    doc["state"].erase("film_damage");
    EXPECT_EQ(restore(read, doc.dump(4)).code, 400);
  }
  {  // An Input of version 5 reads the version-4 keys: no developer needed.
    auto doc = golden;
    doc["state"]["input"]["cereal_class_version"] = 5;
    doc["state"]["input"].erase("developer");
    State read;
    EXPECT_EQ(restore(read, doc.dump(4)).code, 602);
    // Only the version is raised again. The same keys now fail for lack of developer, so the
    // version number alone decides which members are required.
    doc["state"]["input"]["cereal_class_version"] = 8;
    EXPECT_EQ(restore(read, doc.dump(4)).code, 400);
  }
}

// The messages are compared word for word and come from cereal and the rapidjson inside it. A
// library update that rewords them fails here even if the reading is unchanged.
TEST(StateDocument, MalformedDocumentsFailWithTheReadersText) {
  const auto golden = Json::parse(golden_document());
  State read;

  auto missing = golden;
  missing["state"].erase("grain_options");
  const auto error = restore(read, missing.dump(4));
  EXPECT_EQ(error.code, 400);
  EXPECT_EQ(error.message(), "JSON Parsing failed - provided NVP (grain_options) not found");

  auto unversioned = golden;
  unversioned["state"].erase("cereal_class_version");
  EXPECT_EQ(restore(read, unversioned.dump(4)).message(),
            "JSON Parsing failed - provided NVP (cereal_class_version) not found");

  auto mistyped = golden;
  // A string where an unsigned number is expected trips a rapidjson assertion. The test relies on
  // that assertion arriving as an error with a message and not ending the process.
  mistyped["state"]["input"]["cereal_class_version"] = "8";
  EXPECT_EQ(restore(read, mistyped.dump(4)).message(),
            "rapidjson internal assertion failure: data_.f.flags & kUintFlag");

  EXPECT_EQ(restore(read, "{ not json").code, 400);
  EXPECT_EQ(restore(read, "").code, 400);
}

TEST(StateDocument, HostileTextsAreErrorsNotCrashes) {
  State read;
  // 100,000 levels would run the recursive parser off the stack.
  const std::string deep = "{\"state\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto too_deep = restore(read, deep);
  EXPECT_EQ(too_deep.code, 604);
  EXPECT_NE(too_deep.message().find("nested too deeply"), std::string::npos) << too_deep.message();

  // Number texts that made the parser read past its tables: they arrive as their plain values.
  auto doc = Json::parse(golden_document());
  // Placeholders for the text edits below: the JSON library wouldn't write forms such as 0e308
  // itself. Both fractions are exact in binary, so they are dumped as these short texts and can be
  // found again.
  doc["state"]["input"]["camera"]["exposure"]["compensation"] = 0.125;
  doc["state"]["input"]["ca_reduction"]["basic_size"] = 0.375;
  std::string text = doc.dump(4);
  // Edits the first match in the text, so the placeholder must not occur earlier in the document.
  // A failed ASSERT leaves this lambda, not the test around it.
  const auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("0.125", "0e308");
  // A 60-digit mantissa with a negative exponent: 720 times 10^57, times 10^-57, is 720, as
  // checked below.
  replace("0.375", "720000000000000000000000000000000000000000000000000000000000e-57");
  EXPECT_EQ(restore(read, text).code, 602) << "read through to the profile lookup";
  EXPECT_EQ(read.input.camera.exposure.compensation, 0.0);
  EXPECT_EQ(read.input.ca_reduction.basic_size, 720.0);

  // 1e400 is beyond the largest double, about 1.8e308, and is refused with 604, while 0e308 has a
  // large exponent but the value zero and is accepted.
  replace("0e308", "1e400");
  EXPECT_EQ(restore(read, text).code, 604);
}

TEST(StateDocument, ExtraMembersAndAnyRootNameAreAccepted) {
  auto doc = Json::parse(golden_document());
  doc["state"]["something_new"] = {{"x", 1}};
  Json renamed;
  renamed["preset"] = doc["state"];
  // The changed flag proves that the object under the new root name was really read and that the
  // State didn't just keep its defaults.
  renamed["preset"]["enabled"] = false;
  State read;
  EXPECT_EQ(restore(read, renamed.dump(4)).code, 602);
  EXPECT_FALSE(read.enabled);
}

TEST(StateDocument, FoldersComeFromTheUserNeverFromTheDocument) {
  auto doc = Json::parse(golden_document());
  for (const char* path : {"/state/film/profile", "/state/print_options/print_media/profile",
                           "/state/input/camera/profile"}) {
    auto& profile = doc[Json::json_pointer(path)];
    profile["storage_dir_path"] = "/etc";
    profile["cache_dir_path"] = "/tmp/elsewhere";
    profile["local_path"] = "passwd";
  }
  doc["state"]["print_options"]["enabled"] = false;  // the print reference is not re-resolved
  State read;
  // The result is not looked at, since the film lookup fails for this user. The folders have to be
  // replaced even on that path.
  restore(read, doc.dump(4));
  const auto container = golden_user().get_container_dir();
  EXPECT_EQ(read.film.profile.storage_dir, container);
  EXPECT_EQ(read.print.print_media.profile.storage_dir, container);
  EXPECT_EQ(read.print.print_media.profile.cache_dir, golden_user().get_print_cache_dir());
  EXPECT_EQ(read.input.camera.profile.storage_dir, container);
  // The local path is still the document's, but it is joined to the user's folder, so the planted
  // "/etc" has no part in the result.
  EXPECT_EQ(read.print.print_media.profile.get_path(), container + "/passwd");
}

}  // namespace
