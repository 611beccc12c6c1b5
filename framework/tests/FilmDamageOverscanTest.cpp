/*
 * Checks how the film damage and overscan records behave as values: what they take from the
 * repositories on construction, which fields their comparisons look at, and whether copies and
 * assignments, self-assignment included, carry the contents over. One state object is built during
 * static initialisation and inspected later from a test, so default construction has to work
 * before main. The last test shares two records of each kind among six threads that copy, compare
 * and assign them crosswise.
 */
#include <morvanta/State.h>
#include <morvanta/StringHash.h>
#include <morvanta/repositories/OverscanRepository.h>
#include <morvanta/repositories/PatchRepository.h>
#include <morvanta/states/FilmDamage.h>
#include <morvanta/states/Overscan.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using morvanta::states::FilmDamage;
using morvanta::states::Overscan;
using morvanta::states::PatchState;

std::vector<std::string> type_ids(const FilmDamage& damage) {
  std::vector<std::string> ids;
  for (const auto& type : damage.get_damage_types()) ids.push_back(type.id);
  return ids;
}

PatchState patch(const std::string& id, float amount) {
  PatchState state;
  state.id = id;
  state.name = id;
  state.amount.value = amount;
  return state;
}

TEST(FilmDamage, DamageTypesComeFromTheRepository) {
  EXPECT_EQ(type_ids(FilmDamage{}), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  const morvanta::patch_repo empty{std::vector<std::shared_ptr<morvanta::PatchBundle>>{}};
  EXPECT_EQ(FilmDamage{empty}.get_damage_type_count(), 0u);
}

TEST(FilmDamage, SetDamageTypeReplacesInPlaceOrAppends) {
  FilmDamage damage;
  auto hairs = patch("hairs", 99);
  hairs.amount_factor = 0.5f;
  // Types are found by id: "hairs" already sits at index 1 and is replaced there, while
  // "fingerprints" matches nothing and goes to the end as index 3.
  damage.set_damage_type(hairs);
  damage.set_damage_type(patch("fingerprints", 1));
  const auto types = damage.get_damage_types();
  EXPECT_EQ(type_ids(damage), (std::vector<std::string>{"dust", "hairs", "scratches", "fingerprints"}));
  EXPECT_EQ(types[1].amount.value, 99);
  EXPECT_EQ(types[1].amount_factor, 0.5f);
}

TEST(FilmDamage, CopiesAndAssignmentsCopyEverything) {
  FilmDamage source;
  source.available = false;
  source.enabled = true;
  source.freeze = true;
  source.opacity.value = 20;
  source.set_damage_type(patch("extra", 3));
  const FilmDamage copy(source);
  EXPECT_FALSE(copy.available);
  EXPECT_TRUE(copy.freeze);
  EXPECT_EQ(copy.get_damage_type_count(), 4u);

  FilmDamage target;
  target = source;
  EXPECT_TRUE(target.enabled);
  EXPECT_EQ(target.opacity.value, 20);
  EXPECT_EQ(type_ids(target), type_ids(source));

  auto& self = target;
  // Source and target are the same object here, so an assignment that cleared the list before
  // copying would lose the three default types and the added one.
  target = self;
  EXPECT_EQ(target.get_damage_type_count(), 4u);
}

// match is not symmetric. It looks up the types of the record it is called on in the other one, so
// extra types on the other side do not matter, while a type missing there makes it fail.
TEST(FilmDamage, MatchComparesSettingsAndTheTypesOfThisRecord) {
  const morvanta::patch_repo empty{std::vector<std::shared_ptr<morvanta::PatchBundle>>{}};
  FilmDamage a{empty};
  FilmDamage b;  // three types
  EXPECT_TRUE(a.match(b));   // this record's list is empty
  EXPECT_FALSE(b.match(a));  // b's types are missing from a

  FilmDamage c;
  c.enabled = true;
  c.freeze = true;
  c.amount_jitter = false;
  EXPECT_TRUE(b.match(c));  // switches are not compared
  // The two opacities bracket the tolerance around 50: a difference of 0.004 still matches, 0.006
  // does not.
  c.opacity.value = 50.004f;
  b.opacity.value = 50;
  EXPECT_TRUE(b.match(c));
  c.opacity.value = 50.006f;
  EXPECT_FALSE(b.match(c));
  c.opacity.value = 50;
  c.period = 2;
  EXPECT_FALSE(b.match(c));
  c.period = b.period;
  auto dust = c.get_damage_types()[0];
  dust.name = "renamed";
  c.set_damage_type(dust);
  EXPECT_TRUE(b.match(c));
  dust.scale.value += 1;
  c.set_damage_type(dust);
  EXPECT_FALSE(b.match(c));
  EXPECT_TRUE(b.match(b));
}

TEST(Overscan, DefaultNamesTheRepositoryDefinition) {
  const Overscan overscan;
  EXPECT_EQ(overscan.id, "film_gates_academy_super_35mm_137");
  EXPECT_EQ(overscan.gate_shape_id, "film_gate_neat_normal");

  auto other = std::make_shared<morvanta::OverscanBundleDefinition>();
  other->id = morvanta::overscan_repo::default_definition_id;
  const morvanta::overscan_repo without_default{{}};
  EXPECT_EQ(Overscan{without_default}.id, "film_gates_academy_super_35mm_137");
}

TEST(Overscan, EqualityCountsOnlyTheGateSettings) {
  const Overscan base;
  struct Case {
    const char* name;
    void (*change)(Overscan&);
    bool equal;
  };
  // The enabled and available flags and the slider ranges do not count towards equality. The
  // within and beyond rows bracket the tolerances: exposure accepts 0.0005 and rejects 0.002,
  // scale accepts 0.000004 and rejects 0.001.
  const Case cases[] = {
      {"enabled", [](Overscan& o) { o.enabled = true; }, true},
      {"available", [](Overscan& o) { o.available = false; }, true},
      {"range", [](Overscan& o) { o.scale.max = 50; o.lens_zoom.normalized_min = 3; }, true},
      {"exposure within", [](Overscan& o) { o.exposure = 0.0005f; }, true},
      {"exposure beyond", [](Overscan& o) { o.exposure = 0.002f; }, false},
      {"scale within", [](Overscan& o) { o.scale.value = 0.000004f; }, true},
      {"scale beyond", [](Overscan& o) { o.scale.value = 0.001f; }, false},
      {"perforation", [](Overscan& o) { o.perforation_mode = Overscan::off; }, false},
      {"orientation", [](Overscan& o) { o.film_orientation = Overscan::horizontal; }, false},
      {"shape", [](Overscan& o) { o.gate_shape_id = "other"; }, false},
      {"offset", [](Overscan& o) { o.offset_y.value = 1; }, false},
  };
  for (const auto& c : cases) {
    Overscan changed;
    c.change(changed);
    EXPECT_EQ(base == changed, c.equal) << c.name;
  }
  Overscan fifty;
  fifty.scale.value = 50;
  Overscan near_fifty;
  // Floats near 50 are about 0.0000038 apart, so this literal becomes the next value above 50, and
  // equality must still hold.
  near_fifty.scale.value = 50.000004f;
  EXPECT_TRUE(fifty == near_fifty);
}

TEST(Overscan, AssignmentCopiesEveryFieldAndSurvivesSelfAssignment) {
  Overscan source;
  source.available = false;
  source.enabled = true;
  source.id = "x";
  source.flip = true;
  source.offset_x = {5, -10, 10, -1, 1};
  Overscan target;
  target = source;
  EXPECT_FALSE(target.available);
  EXPECT_TRUE(target.enabled);
  EXPECT_EQ(target.id, "x");
  EXPECT_EQ(target.offset_x.normalized_min, -1);
  auto& self = target;
  target = self;
  EXPECT_EQ(target.id, "x");
  EXPECT_TRUE(Overscan(target) == target);
}

// Built during static initialisation, before the repositories were ever asked for.
const morvanta::State early_state;

// The order of static initialisation across translation units is not fixed, so these defaults must
// not depend on another unit's globals being ready first.
TEST(StaticInitialisation, DefaultStateMayBeBuiltBeforeMain) {
  EXPECT_EQ(type_ids(early_state.film_damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  EXPECT_EQ(early_state.overscan.id, "film_gates_academy_super_35mm_137");
}

// Run under ThreadSanitizer: copies and cross assignments from several threads at once must
// neither race nor deadlock.
TEST(LockedRecords, CopiesAndCrossAssignmentsFromManyThreads) {
  FilmDamage a;
  FilmDamage b;
  Overscan x;
  Overscan y;
  // Holds the threads back until the last one has been started, so that their loops overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 300; ++i) {
        // Thread t begins at case t and steps through the six in turn, so the threads start out on
        // six different operations.
        switch ((t + i) % 6) {
          case 0: a = b; break;
          case 1: b = a; break;
          // "dust" is already in the list, so this replaces an entry and the count stays at three,
          // as checked after the joins.
          case 2: a.set_damage_type(patch("dust", static_cast<float>(i))); break;
          case 3: { const FilmDamage copy(b); EXPECT_GE(copy.get_damage_type_count(), 3u); break; }
          case 4: x = y; y = x; break;
          case 5: { const Overscan copy(x); (void)copy; (void)a.match(b); break; }
        }
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(a.get_damage_type_count(), 3u);
  EXPECT_EQ(b.get_damage_type_count(), 3u);
}

}  // namespace
