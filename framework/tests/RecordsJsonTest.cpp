/*
 * Checks how the state records are written to JSON and read back through cereal archives. The
 * first test changes a record, writes it, reads the text into a default record and writes that
 * again; the two texts must agree. The others read hand-written objects, most of them with older
 * class versions, and check which fields take the stored value, which keep what the target held
 * before and which return to defaults. Incomplete or mistyped objects have to make the read throw.
 */
#include "JsonHelpers.h"

#include <morvanta/State.h>
#include <morvanta/repositories/PatchRepository.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace morvanta::states;
using morvanta::test::from_json;
using morvanta::test::to_json;

// Writes a changed record, reads it into a default one and writes that again.
template <class T>
std::pair<std::string, std::string> round_trip(const std::function<void(T&)>& change) {
  T record;
  change(record);
  const auto written = to_json(record);
  T read;
  from_json(written, read);
  // Comparing texts needs no equality operator on T, but it sees just what is written: a field
  // that the record leaves out of its JSON is missing from both texts and a loss there goes
  // unnoticed.
  return {written, to_json(read)};
}

// Hides the record type behind a plain function, so that one table can hold cases for different
// records. run returns the first text and the text written after reading it back.
struct RoundTripCase {
  const char* name;
  std::function<std::pair<std::string, std::string>()> run;
};

TEST(RecordsJson, EveryRecordReadsBackWhatItWrote) {
  // A change tests something only if it differs from the default: a value that is written but not
  // read back then shows up as the default in the second text.
  const RoundTripCase cases[] = {
      {"Input", [] { return round_trip<Input>([](Input& r) {
         r.enabled = true; r.space.id = "aces_cct_ap1"; r.space.name = "ACEScct (AP1)";
         r.space.type = morvanta::MRVT_StreamSpace_Type_Camera; r.space.transform_lut.is_identity = false;
         r.camera.profile.set("cam", "LUTs/camera/c.clut"); r.camera.exposure.compensation = 0.75f;
         r.white_balance.tint.value = -12; r.ca_reduction.basic_size = 480; r.precision_half = false;
         r.space_active = false; r.developer.enabled = true; r.developer.color_boost.value = 33; }); }},
      {"FilmProfile", [] { return round_trip<FilmProfile>([](FilmProfile& r) {
         r.enabled = false; r.iso_index = 0.5f; r.compression_impact.value = 12; r.compression_enabled = false;
         r.compensate_paper = true; r.profile.set("kodak", "k.mlut"); r.profile.is_exist = true; }); }},
      {"FilmCompression", [] { return round_trip<FilmCompression>([](FilmCompression& r) {
         r.enabled = true; r.impact.value = 1; r.white_point.value = 110; r.range.max = 90; }); }},
      {"Expand", [] { return round_trip<Expand>([](Expand& r) {
         r.auto_enabled = true; r.blacks.value = -5; r.whites.min = 40; r.value.mode = 1; r.value.impact = 0.5f;
         r.clipping.high = 0.25f; }); }},
      {"Print", [] { return round_trip<Print>([](Print& r) {
         r.cineon_print_space = true; r.print_density = 3.5f; r.exposure = -1; r.tonal_contrast.value = 10;
         r.print_model = static_cast<MRVT_PrintExposureModel>(7); r.color_head.enabled = true;
         r.color_head.blending.mode = MRVT_BlendingMode_Luma; r.color_head.colors_gang = true;
         r.print_media.iso_index = 2; r.toning.midtones.value = 40; }); }},
      {"Grain", [] { return round_trip<Grain>([](Grain& r) {
         r.enabled = false; r.scale.value = 3; r.canvas_size.width = 1920; r.amount.value = 60; r.cluster_size = 2;
         r.is_colored = false; r.resolution_factor.value = 20; r.resolution_type = Grain::positive; r.type = 1; }); }},
      {"Bloom", [] { return round_trip<Bloom>([](Bloom& r) {
         r.enabled = true; r.mask_view.mode = true; r.basic_size = 720; r.edges_mask.edge_width = 6;
         r.bloom.thresholds.upper_value = 90; r.bloom.inverse_mask.edge_radius = 16; r.impact.value = 5; }); }},
      {"Halation", [] { return round_trip<Halation>([](Halation& r) {
         r.enabled = true; r.exposure.low.value = 10; r.power.value = 70; r.smoothness.value = 30; }); }},
      {"Vignette", [] { return round_trip<Vignette>([](Vignette& r) {
         r.enabled = true; r.gradient.feather.value = 20; r.position.coord.x = -0.5f; r.position.coord.y = 0.25f;
         r.position.in_progress = true; r.ratio.value = -30; }); }},
      {"FilmDamage", [] { return round_trip<FilmDamage>([](FilmDamage& r) {
         r.enabled = true; r.period = 4; r.period_jitter = false; r.amount_jitter = false; r.freeze = true;
         r.total_amount.value = 20;
         // The written list is one type longer than the three a default record starts with, so
         // reading it back has to grow the target's list to four.
         PatchState extra; extra.id = "extra"; extra.name = "Extra"; extra.amount.value = 9;
         r.set_damage_type(extra); }); }},
      {"FilmBreath", [] { return round_trip<FilmBreath>([](FilmBreath& r) {
         r.enabled = true; r.period = 5; r.length = 12; r.contrast.impact.value = 40; r.impact.value = 50; }); }},
      {"GateWeave", [] { return round_trip<GateWeave>([](GateWeave& r) {
         r.auto_zoom = false; r.translate_x = 0.0123f; r.angle = -0.5f; r.rotate.impact.value = 9; }); }},
      {"Overscan", [] { return round_trip<Overscan>([](Overscan& r) {
         r.enabled = true; r.id = "other_gate"; r.gate_shape_id = "shape"; r.lens_zoom.value = 80;
         r.exposure = 0.5f; r.static_gate = false; r.perforation_mode = Overscan::off;
         r.film_orientation = Overscan::horizontal; r.flip = true; }); }},
      {"Output", [] { return round_trip<Output>([](Output& r) {
         r.space_active = false; r.false_colors.enabled = true; r.false_colors.scale_enabled = false;
         r.clipping_colors.enabled = true; r.opacity.value = 45; }); }},
      {"Export", [] { return round_trip<Export>([](Export& r) {
         r.options.resolution = morvanta::CLutCubeOutput::Options::small; r.enabled.grain = true;
         r.enabled.overscan = true; r.enabled.developer = false; r.enabled.film_damage = true; }); }},
  };
  for (const auto& c : cases) {
    const auto [written, reread] = c.run();
    EXPECT_EQ(written, reread) << c.name;
  }
}

// Older layouts: each case reads a hand-written object and checks what it set and what it kept.
TEST(RecordsJson, OlderClassVersionsReadTheirOwnKeys) {
  {  // Grain 1: loading resets the record; later keys keep the defaults, stored ranges never apply.
    Grain grain;
    // These three values show the reset. available is not in the text and returns to true. type
    // and resolution_factor are in it, as 1 and 99, but version 1 does not read them, so they end
    // at the defaults 0 and 75 and not at the values set here or stored there.
    grain.available = false;
    grain.type = 1;
    grain.resolution_factor.value = 5;
    from_json(R"({"g": {"cereal_class_version": 1, "scale": {"value": 3, "min": 0, "max": 10}, "enabled": false,
      "canvas_size": {"width": 10, "height": 20}, "amount": {"value": 1, "min": 0, "max": 100},
      "shadows": {"value": 1, "min": 0, "max": 100}, "midtones": {"value": 1, "min": 0, "max": 100},
      "highlights": {"value": 1, "min": 0, "max": 100}, "color": {"value": 1, "min": 0, "max": 100},
      "cluster_size": 2, "rotation": 0, "is_colored": false, "is_clustered": false,
      "resolution_factor": {"value": 99, "min": 1, "max": 2}, "type": 1}})", grain);
    EXPECT_TRUE(grain.available);
    EXPECT_FALSE(grain.enabled);
    EXPECT_EQ(grain.scale.value, 3);
    // The text stores 0 to 10 as the range of scale; just its value 3 is taken, and the range
    // stays 1 to 48.
    EXPECT_EQ(grain.scale.min, 1);
    EXPECT_EQ(grain.scale.max, 48);
    EXPECT_EQ(grain.scale.normalized_max, 2.5f);
    EXPECT_EQ(grain.resolution_factor.value, 75);
    EXPECT_EQ(grain.resolution_factor.min, 100);
    EXPECT_EQ(grain.type, 0u);
  }
  {  // Halation 1 has no smoothness.
    Halation halation;
    // Unlike the grain record above, this one is not reset before loading: a setting the old
    // version lacks keeps what the target held, here 42.
    halation.smoothness.value = 42;
    const std::string limits = R"({"value": 1, "min": 0, "max": 100})";
    from_json(R"({"h": {"cereal_class_version": 1, "enabled": true, "basic_size": 500,
      "mask_view": {"mode": true, "level": 0.5}, "exposure": {"threshold": )" + limits + R"(, "low": )" + limits +
                  R"(, "high": )" + limits + R"(}, "local_diffusion": )" + limits + R"(, "hue": )" + limits +
                  R"(, "power": )" + limits + R"(, "blue_compensation": )" + limits + R"(, "global_diffusion": )" +
                  limits + R"(, "opacity": )" + limits + "}}",
              halation);
    EXPECT_EQ(halation.smoothness.value, 42);
    EXPECT_EQ(halation.basic_size, 500);
    EXPECT_EQ(halation.power.normalized_min, -0.5f);  // processing ranges are never read
  }
  {  // Output 1: only false colours and opacity; FalseColors 1: no scale flag.
    Output output;
    // Three switches set ahead of the read, and none may change. The text does hold false for
    // clipping_colors.enabled, so the true set here proves that version 1 ignores that key.
    output.space_active = false;
    output.false_colors.scale_enabled = false;
    output.clipping_colors.enabled = true;
    from_json(R"({"o": {"cereal_class_version": 1, "false_colors": {"cereal_class_version": 1, "enabled": true},
      "opacity": {"value": 50, "min": 0, "max": 100}, "clipping_colors": {"cereal_class_version": 1, "enabled": false}}})",
              output);
    EXPECT_TRUE(output.false_colors.enabled);
    EXPECT_FALSE(output.false_colors.scale_enabled);
    EXPECT_FALSE(output.space_active);
    EXPECT_TRUE(output.clipping_colors.enabled);
    // Not in the text either; low keeps the value from construction, about 0.0196.
    EXPECT_FLOAT_EQ(output.clipping_colors.low, 5.0f / 255.0f);
  }
  {  // Export 2: four flags keep their values.
    Export options;
    // Neither flag has a key in the version 2 text, so both must come through the read as set
    // here.
    options.enabled.developer = false;
    options.enabled.overscan = true;
    // The dots belong to the key names: these are flat members of the object, not paths into
    // nested ones. The resolution is stored as a number, and 0 reads as small.
    from_json(R"({"e": {"cereal_class_version": 2, "options.resolution": 0, "enabled.grain": true,
      "enabled.bloom": false, "enabled.halation": false, "enabled.vignette": false, "enabled.auto_expand": false,
      "enabled.film_breath": false, "enabled.gate_weave": false, "enabled.camera_profile": false}})",
              options);
    EXPECT_EQ(options.options.resolution, morvanta::CLutCubeOutput::Options::small);
    EXPECT_TRUE(options.enabled.grain);
    EXPECT_FALSE(options.enabled.developer);
    EXPECT_TRUE(options.enabled.overscan);
    EXPECT_TRUE(options.enabled.film_compression);
  }
  {  // Developer 1 stores the availability as "include".
    Developer developer;
    const std::string limits = R"({"value": 1, "min": 0, "max": 100})";
    from_json(R"({"d": {"cereal_class_version": 1, "include": false, "enabled": true, "contrast": )" + limits +
                  R"(, "midtone_point": )" + limits + R"(, "color_contrast": )" + limits + R"(, "color_boost": )" +
                  limits + "}}",
              developer);
    EXPECT_FALSE(developer.available);
    EXPECT_TRUE(developer.enabled);
  }
  {  // Overscan 1 has no zoom, offsets or orientation.
    Overscan overscan;
    // Set before the read so that keeping them can be told apart from a reset; the version 1 text
    // mentions neither.
    overscan.lens_zoom.value = 33;
    overscan.film_orientation = Overscan::horizontal;
    const std::string limits = R"({"value": 1, "min": 0, "max": 100})";
    from_json(R"({"o": {"cereal_class_version": 1, "enabled": true, "id": "g", "gate_shape_id": "s", "scale": )" +
                  limits + R"(, "gate_defocus": )" + limits +
                  R"(, "exposure": 1, "static_gate": false, "perforation_mode": 2, "flip": true}})",
              overscan);
    EXPECT_EQ(overscan.id, "g");
    // The mode is stored as a number too: 2 reads as off.
    EXPECT_EQ(overscan.perforation_mode, Overscan::off);
    EXPECT_EQ(overscan.lens_zoom.value, 33);
    EXPECT_EQ(overscan.film_orientation, Overscan::horizontal);
  }
}

TEST(RecordsJson, FilmDamageListFollowsTheDocument) {
  const std::string limits = R"({"value": 7, "min": 0, "max": 100})";
  const std::string patch = R"({"enabled": false, "id": "dust", "name": "Dust", "amount": )" + limits +
                            R"(, "opacity": )" + limits + R"(, "scale": )" + limits + R"(, "size_balance": )" + limits +
                            R"(, "negative_balance": )" + limits + R"(, "chromaticity": )" + limits + "}";
  // cereal stores a type's class version only with the first object of that type in an archive, so
  // just the first list element carries the key. substr(1) drops the opening brace, which the
  // prefix has already written.
  const std::string first_patch = R"({"cereal_class_version": 2, )" + patch.substr(1);
  FilmDamage damage;  // three types from the repository
  ASSERT_EQ(damage.get_damage_type_count(), 3u);
  auto types = damage.get_damage_types();
  types[1].amount_factor = 0.25f;
  // The factor was changed in a local copy of the list; it reaches the record through
  // set_damage_type, which replaces the entry with the same id.
  for (const auto& t : types) damage.set_damage_type(t);
  damage.amount_jitter = false;
  damage.freeze = true;
  // Version 1, two elements, no period_jitter.
  from_json(R"({"f": {"cereal_class_version": 1, "enabled": true, "opacity": )" + limits + R"(, "chromaticity": )" +
                limits + R"(, "total_amount": )" + limits + R"(, "period": 2, "length": 3, "damage_types": [)" +
                first_patch + ", " + patch + "]}}",
            damage);
  // The list shrinks from three entries to the two in the text.
  EXPECT_EQ(damage.get_damage_type_count(), 2u);
  EXPECT_FALSE(damage.amount_jitter);
  EXPECT_TRUE(damage.freeze);
  // Unlike the two switches above, this one was not set beforehand. A version 1 text has no key
  // for it, and false is the required result.
  EXPECT_FALSE(damage.period_jitter);
  // Elements are read by position, not by id: both carry the id "dust" in the text and both stay.
  // Slot 1 was "hairs" with factor 0.25 before the read; it now says "dust" but still has the
  // 0.25, because the factor is not part of the text.
  const auto read = damage.get_damage_types();
  EXPECT_EQ(read[1].id, "dust");
  EXPECT_EQ(read[1].amount_factor, 0.25f);  // unpersisted fields keep the target's values
  // The processing range is not stored, so slot 0 still has the 128 it got from the repository's
  // bundle.
  EXPECT_EQ(read[0].amount.normalized_max, 128.0f);

  // A longer array appends default entries; a missing required key fails.
  const morvanta::patch_repo no_bundles{std::vector<std::shared_ptr<morvanta::PatchBundle>>{}};
  FilmDamage empty{no_bundles};
  from_json(R"({"f": {"cereal_class_version": 3, "enabled": true, "opacity": )" + limits + R"(, "chromaticity": )" +
                limits + R"(, "total_amount": )" + limits + R"(, "period": 2, "length": 3, "period_jitter": true,
                "damage_types": [)" + first_patch + R"(], "amount_jitter": true, "freeze": false}})",
            empty);
  ASSERT_EQ(empty.get_damage_type_count(), 1u);
  // The list was empty, so there was no older entry to keep values from; 3840 comes from a default
  // PatchState.
  EXPECT_EQ(empty.get_damage_types()[0].reference_size, 3840u);
  EXPECT_TRUE(empty.period_jitter);
  FilmDamage broken;
  // Everything after enabled is missing; the read must throw and not fill the gaps with defaults.
  EXPECT_ANY_THROW(from_json(R"({"f": {"cereal_class_version": 3, "enabled": true}})", broken));
}

TEST(RecordsJson, MissingOrMistypedKeysFailTheRead) {
  GateWeave weave;
  const std::string limits = R"({"value": 1, "min": 0, "max": 100})";
  const std::string curve = R"({"impact": )" + limits + "}";
  // The text has no auto_zoom key, and the read must throw instead of keeping the default. The
  // first curve carries the class version and the later two do not, following the same rule as the
  // damage list.
  EXPECT_ANY_THROW(from_json(R"({"g": {"cereal_class_version": 2, "enabled": true, "period": 1, "length": 2,
    "scale": 1, "translate_x": 0, "translate_y": 0, "angle": 0, "translate_curve_x": {"cereal_class_version": 0,
    "impact": )" + limits + R"(}, "translate_curve_y": )" + curve + R"(, "rotate": )" + curve + R"(, "impact": )" +
                                 limits + "}}",
                             weave));
  Vignette vignette;
  // enabled holds a string where the record has a bool; cereal's JSON reader throws on the wrong
  // type and does not convert it.
  EXPECT_ANY_THROW(from_json(R"({"v": {"cereal_class_version": 2, "enabled": "yes"}})", vignette));
}

}  // namespace
