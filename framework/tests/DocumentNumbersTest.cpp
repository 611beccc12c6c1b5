// Numbers of documents from outside: what a non-finite, out-of-range or out-of-order number
// restores to, that the valid numbers beside it are kept, and the one log line naming its key.
#include <morvanta/Log.h>
#include <morvanta/State.h>
#include <morvanta/platform/User.h>
#include <morvanta/repositories/ProfileLists.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using morvanta::State;
using Json = nlohmann::ordered_json;

// One user shared by the tests and built on first use. Its folder does not exist, so profiles
// named in a document are not found there; the tests therefore discard the result of restore and
// look at the numbers.
const morvanta::platform::User& user() {
  static const morvanta::platform::User u("numbers.container", "/nonexistent/morvanta-numbers");
  return u;
}

// A file that cannot be opened gives an empty string, which then fails in the JSON parser of
// with_number rather than here.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The document with one member replaced by a number as the JSON writer spells it ("NaN",
// "Infinity", "-Infinity" or a decimal), which JSON libraries do not write themselves.
std::string with_number(const std::string& document, const std::vector<std::pair<std::string, std::string>>& edits) {
  // Works in two passes, since the parsed document cannot hold the wanted spelling: each edited
  // member first becomes a marker string, and after the dump the marker is replaced in the text
  // together with its quotes. Edit 0 with NaN turns the member into "@0" and then into a bare NaN.
  Json doc = Json::parse(document);
  // A pointer to an object member that does not exist adds that member instead of failing, so a
  // misspelt pointer shows up only as a field that did not change.
  for (std::size_t i = 0; i < edits.size(); ++i) doc[Json::json_pointer(edits[i].first)] = "@" + std::to_string(i);
  std::string text = doc.dump(4);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // The closing quote is part of the marker, which keeps "@1" from matching inside "@10". A
    // marker that is missing, for instance because two edits name the same member, makes replace
    // throw.
    const std::string marker = "\"@" + std::to_string(i) + "\"";
    text.replace(text.find(marker), marker.size(), edits[i].second);
  }
  return text;
}

// Runs `read` with the log on standard output and returns what it logged.
std::string logged(const std::function<void()>& read) {
  // The log goes to the console only while read runs. GoogleTest allows one capture of standard
  // output at a time, so calls must not be nested.
  morvanta::log::use_console = true;
  ::testing::internal::CaptureStdout();
  read();
  const std::string out = ::testing::internal::GetCapturedStdout();
  morvanta::log::use_console = false;
  return out;
}

// Counts without overlap, going on behind each hit: "aa" occurs twice in "aaaa". The word must not
// be empty, or the search would never move on.
std::size_t count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// One edit of the default document and what must come of it: the number is put in at the pointer,
// the document is restored, and field reads the result out of the state. A range with several
// effects takes several cases, each looking at one field.
struct Case {
  const char* pointer;  // below "/state"
  // Kept as text because it goes into the document literally, including spellings such as NaN that
  // are not JSON.
  const char* number;
  // A function rather than a member pointer, since some numbers are reached through a getter and
  // an index.
  std::function<float(const State&)> field;
  float expected;  // the record's default or nearest bound, from its table of defaults
  const char* key;  // the key of the log line; null: the number is valid and kept silently
};

// A valid non-default number beside every edit, which must survive it.
constexpr const char* neighbour = "/state/film_damage/opacity/value";

// Each case edits its own copy of the same default document and restores it into a new State, so
// no case depends on another. Besides the field, the log is checked: exactly one warning with the
// expected key, or none for a valid number.
TEST(DocumentNumbers, StateDocumentNumbersAreCheckedWhenRestored) {
  // Defaults and bounds are told apart where they differ: whites goes to its default 100 for NaN
  // but to its bound 120 for 1e9. In the falling range of the resolution, 1e9 is held at 100, the
  // larger bound, although that is its min. A total_amount min of 60 lies above the max of 50, so
  // the bounds return to their defaults. Keys use the document's names, with [0] for an array
  // index, and a warning about bounds names the record without a member.
  const std::vector<Case> cases = {
      // Values of Limits: non-finite takes the default, out of range is held at the bound.
      {"/film_damage/total_amount/value", "1e9", [](const State& s) { return s.film_damage.total_amount.value; },
       50.0f, "film_damage.total_amount.value"},
      {"/film_damage/total_amount/value", "-1e9", [](const State& s) { return s.film_damage.total_amount.value; },
       -50.0f, "film_damage.total_amount.value"},
      {"/film_damage/total_amount/value", "-20.5", [](const State& s) { return s.film_damage.total_amount.value; },
       -20.5f, nullptr},
      {"/output/opacity/value", "NaN", [](const State& s) { return s.output.opacity.value; }, 100.0f,
       "output.opacity.value"},
      {"/overscan/gate_defocus/value", "Infinity", [](const State& s) { return s.overscan.gate_defocus.value; }, 0.0f,
       "overscan.gate_defocus.value"},
      {"/overscan/offset_y/value", "-Infinity", [](const State& s) { return s.overscan.offset_y.value; }, 0.0f,
       "overscan.offset_y.value"},
      {"/input/ca_reduction/details/value", "1e9", [](const State& s) { return s.input.ca_reduction.details.value; },
       100.0f, "input.ca_reduction.details.value"},
      {"/print_options/color_head/yellow/value", "NaN",
       [](const State& s) { return s.print.color_head.yellow.value; }, 0.0f, "print_options.color_head.yellow.value"},
      {"/print_options/toning/shadows/value", "-Infinity", [](const State& s) { return s.print.toning.shadows.value; },
       0.0f, "print_options.toning.shadows.value"},
      {"/vignette_options/exposure/value", "NaN", [](const State& s) { return s.vignette.exposure.value; }, -0.25f,
       "vignette_options.exposure.value"},
      {"/vignette_options/gradient/value0/value", "NaN",
       [](const State& s) { return s.vignette.gradient.size.value; }, 50.0f, "vignette_options.gradient.value0.value"},
      {"/film_damage/damage_types/0/amount/value", "1e9",
       [](const State& s) { return s.film_damage.get_damage_types()[0].amount.value; }, 128.0f,
       "film_damage.damage_types[0].amount.value"},
      {"/film_damage/damage_types/2/scale/value", "-7",
       [](const State& s) { return s.film_damage.get_damage_types()[2].scale.value; }, 0.0f,
       "film_damage.damage_types[2].scale.value"},
      // The falling range of the grain's resolution (100 at its min, 0 at its max).
      {"/grain_options/resolution_factor/value", "1e9", [](const State& s) { return s.grain.resolution_factor.value; },
       100.0f, "grain_options.resolution_factor.value"},
      {"/grain_options/resolution_factor/value", "-1", [](const State& s) { return s.grain.resolution_factor.value; },
       0.0f, "grain_options.resolution_factor.value"},
      // Bounds of Limits: not finite or out of order, the default bounds; the value stays.
      {"/bloom_options/bloom/diffusion_amount/max", "NaN",
       [](const State& s) { return s.bloom.bloom.diffusion_amount.max; }, 100.0f,
       "bloom_options.bloom.diffusion_amount"},
      {"/bloom_options/bloom/diffusion_amount/max", "NaN",
       [](const State& s) { return s.bloom.bloom.diffusion_amount.value; }, 70.0f,
       "bloom_options.bloom.diffusion_amount"},
      {"/bloom_options/edges_mask/details_radius/max", "NaN",
       [](const State& s) { return s.bloom.edges_mask.details_radius.max; }, 100.0f,
       "bloom_options.edges_mask.details_radius"},
      {"/film_damage/damage_types/1/negative_balance/min", "-Infinity",
       [](const State& s) { return s.film_damage.get_damage_types()[1].negative_balance.min; }, 0.0f,
       "film_damage.damage_types[1].negative_balance"},
      {"/film_damage/damage_types/1/negative_balance/max", "NaN",
       [](const State& s) { return s.film_damage.get_damage_types()[1].negative_balance.max; }, 100.0f,
       "film_damage.damage_types[1].negative_balance"},
      {"/film_damage/total_amount/min", "60", [](const State& s) { return s.film_damage.total_amount.min; }, -50.0f,
       "film_damage.total_amount"},
      // Valid bounds of the document are its own: the value is held within them.
      {"/output/opacity/max", "30", [](const State& s) { return s.output.opacity.value; }, 30.0f,
       "output.opacity.value"},
      // Segment (grain) and Cut (expand) records follow the same rules.
      {"/grain_options/amount/value", "NaN", [](const State& s) { return s.grain.amount.value; }, 20.0f,
       "grain_options.amount.value"},
      {"/grain_options/shadows/max", "-5", [](const State& s) { return s.grain.shadows.max; }, 100.0f,
       "grain_options.shadows"},
      {"/grain_options/highlights/value", "1e9", [](const State& s) { return s.grain.highlights.value; }, 100.0f,
       "grain_options.highlights.value"},
      {"/expand/whites/value", "NaN", [](const State& s) { return s.expand.whites.value; }, 100.0f,
       "expand.whites.value"},
      {"/expand/whites/value", "1e9", [](const State& s) { return s.expand.whites.value; }, 120.0f,
       "expand.whites.value"},
      {"/expand/blacks/min", "Infinity", [](const State& s) { return s.expand.blacks.min; }, -20.0f,
       "expand.blacks"},
      // The bloom's threshold record.
      {"/bloom_options/bloom/thresholds/upper_value", "Infinity",
       [](const State& s) { return s.bloom.bloom.thresholds.upper_value; }, 80.0f,
       "bloom_options.bloom.thresholds.upper_value"},
      // Plain numbers have no range of their own: only a non-finite one changes.
      {"/bloom_options/edges_mask/edge_radius", "Infinity",
       [](const State& s) { return s.bloom.edges_mask.edge_radius; }, 5.0f, "bloom_options.edges_mask.edge_radius"},
      {"/bloom_options/edges_mask/edge_radius", "-3", [](const State& s) { return s.bloom.edges_mask.edge_radius; },
       -3.0f, nullptr},
      {"/overscan/exposure", "NaN", [](const State& s) { return s.overscan.exposure; }, 0.0f, "overscan.exposure"},
      {"/grain_options/canvas_size/width", "-Infinity", [](const State& s) { return s.grain.canvas_size.width; },
       5200.0f, "grain_options.canvas_size.width"},
      {"/print_options/print_density", "1e9", [](const State& s) { return s.print.print_density; }, 1e9f, nullptr},
      {"/input/camera/exposure/compensation", "NaN", [](const State& s) { return s.input.camera.exposure.compensation; },
       0.0f, "input.camera.exposure.compensation"},
      {"/vignette_options/position/coord/value1", "Infinity",
       [](const State& s) { return s.vignette.position.coord.y; }, 0.0f, "vignette_options.position.coord.value1"},
  };

  const std::string golden = read_file(std::string(MORVANTA_FRAMEWORK_TEST_DATA) + "/default_state.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pointer) + " = " + c.number);
    // The second edit puts 37.5 into the neighbour, a number different from its default, so a
    // restore that reset the whole record or document would be noticed.
    const auto text = with_number(golden, {{std::string("/state") + c.pointer, c.number}, {neighbour, "37.5"}});
    State state;
    // Only restore runs under the capture, so the counts below concern this one document.
    const auto log = logged([&] {
      std::istringstream in(text);
      (void)state.restore(in, user(), nullptr);
    });
    // Compared exactly, which works because each expected number in the table has an exact float
    // representation.
    EXPECT_EQ(c.field(state), c.expected);
    EXPECT_EQ(state.film_damage.opacity.value, 37.5f) << "the valid neighbour is kept";
    if (c.key) {
      // The blanks around the key make it match as a whole: without them film_damage.total_amount
      // would also be found in film_damage.total_amount.value.
      EXPECT_EQ(count(log, " " + std::string(c.key) + " "), 1u) << log;
      // A second count over the general prefix shows that no other number was reported, such as
      // the value beside repaired bounds.
      EXPECT_EQ(count(log, "WARNING: Document"), 1u) << log;
    } else {
      EXPECT_EQ(count(log, "Document"), 0u) << log;
    }
  }
}

// Writes a state, reads it back and expects the same numbers and a silent log, once for the
// defaults and once for changed values. This guards against a check that alters or reports numbers
// the program wrote itself.
TEST(DocumentNumbers, ValidDocumentsReadBackWithoutALogLine) {
  State changed;
  // The changed numbers are within their ranges and exact as floats, so they must come back
  // unchanged. An edge_radius of 250 is allowed because that number has no range.
  changed.film_damage.total_amount.value = -12.25f;
  changed.grain.resolution_factor.value = 3.0f;
  changed.expand.whites = {110.0f, 30.0f, 120.0f};
  changed.bloom.edges_mask.edge_radius = 250.0f;
  changed.vignette.exposure.value = -2.0f;
  for (const State& source : std::vector<State>{State{}, changed}) {
    std::ostringstream first;
    // A true result stands for an error, and without a stored document there would be nothing to
    // read back.
    ASSERT_FALSE(source.store(first, user()));
    State read;
    const auto log = logged([&] {
      std::istringstream in(first.str());
      (void)read.restore(in, user(), nullptr);  // the profiles are not there: 602
    });
    EXPECT_EQ(count(log, "Document"), 0u) << log;
    EXPECT_EQ(read.film_damage.total_amount.value, source.film_damage.total_amount.value);
    EXPECT_EQ(read.grain.resolution_factor.value, source.grain.resolution_factor.value);
    EXPECT_EQ(read.expand.whites.value, source.expand.whites.value);
    EXPECT_EQ(read.bloom.edges_mask.edge_radius, source.bloom.edges_mask.edge_radius);
    EXPECT_EQ(read.vignette.exposure.value, source.vignette.exposure.value);
  }
}

// Reads a profile list from text and hands back both the list and what was logged meanwhile; log
// is overwritten by each call, not appended to.
template <class List>
List read_list(const std::string& text, std::string& log) {
  List list;
  log = logged([&] {
    std::istringstream in(text);
    auto read = morvanta::states::detail::read_profile_list<List>(in);
    // ASSERT_TRUE needs a function returning void, which the lambda is and read_list is not. On
    // failure it leaves just the lambda, and the caller gets a default list, so callers check the
    // size before they index.
    ASSERT_TRUE(read) << read.error().message();
    list = std::move(*read);
  });
  return list;
}

// Repeats the checks for preset lists, where the same kinds of records sit inside an array of
// profiles. Keys in the log start at profiles[i], without the list member that the document
// pointers begin with.
TEST(DocumentNumbers, PresetListNumbersAreCheckedWhenRestored) {
  using namespace morvanta::states;
  const std::string profiles = std::string(MORVANTA_FRAMEWORK_TEST_DATA) + "/../../profiles/";
  std::string log;

  // Three edits go into one document: two non-finite numbers and a valid 33.5 in the same profile
  // as one of them. Exactly two warnings must follow, and 33.5 must survive.
  const auto grain = read_list<GrainProfileList>(
      with_number(read_file(profiles + "grain/film.json"),
                  {{"/list/profiles/1/profile/amount/value", "NaN"}, {"/list/profiles/1/profile/color/value", "33.5"},
                   {"/list/profiles/0/profile/cluster_size", "Infinity"}}),
      log);
  // Stops the test before profiles[1] is read from a list that is too short.
  ASSERT_GE(grain.profiles.size(), 2u);
  EXPECT_EQ(grain.profiles[1].profile.amount.value, 20.0f);
  EXPECT_EQ(grain.profiles[1].profile.color.value, 33.5f);
  // The record's default takes the place of the infinite number, as a plain number has no bound to
  // be held at.
  EXPECT_EQ(grain.profiles[0].profile.cluster_size, 1.6f);
  EXPECT_EQ(count(log, " profiles[1].profile.amount.value "), 1u) << log;
  EXPECT_EQ(count(log, " profiles[0].profile.cluster_size "), 1u) << log;
  EXPECT_EQ(count(log, "WARNING: Document"), 2u) << log;

  // Combines both kinds of repair in one profile: the value 1e9 is held at the bound 50, while the
  // NaN in min brings back the default bounds, with 0 as the lower one.
  const auto damage = read_list<FilmDamageProfileList>(
      with_number(read_file(profiles + "damage/dirt.json"),
                  {{"/list/profiles/0/profile/total_amount/value", "1e9"},
                   {"/list/profiles/0/profile/damage_types/0/negative_balance/min", "NaN"}}),
      log);
  ASSERT_FALSE(damage.profiles.empty());
  EXPECT_EQ(damage.profiles[0].profile.total_amount.value, 50.0f);
  // Checked first because the next line indexes the first damage type.
  ASSERT_FALSE(damage.profiles[0].profile.get_damage_types().empty());
  EXPECT_EQ(damage.profiles[0].profile.get_damage_types()[0].negative_balance.min, 0.0f);
  EXPECT_EQ(count(log, " profiles[0].profile.total_amount.value "), 1u) << log;
  EXPECT_EQ(count(log, " profiles[0].profile.damage_types[0].negative_balance "), 1u) << log;

  // A plain number inside a nested record: the negative infinity goes to the default 5, and the
  // key names the full path to it.
  const auto bloom = read_list<BloomProfileList>(
      with_number(read_file(profiles + "bloom/film.json"), {{"/list/profiles/0/profile/edges_mask/edge_radius", "-Infinity"}}),
      log);
  ASSERT_FALSE(bloom.profiles.empty());
  EXPECT_EQ(bloom.profiles[0].profile.edges_mask.edge_radius, 5.0f);
  EXPECT_EQ(count(log, " profiles[0].profile.edges_mask.edge_radius "), 1u) << log;

  // The shipped lists are valid as they are.
  read_list<GrainProfileList>(read_file(profiles + "grain/film.json"), log);
  // The list itself is dropped, since only the log of this call matters: a shipped number out of
  // range would show up here as a warning.
  EXPECT_EQ(count(log, "Document"), 0u) << log;
  read_list<FilmDamageProfileList>(read_file(profiles + "damage/dirt.json"), log);
  EXPECT_EQ(count(log, "Document"), 0u) << log;
}

}  // namespace
