/*
 * Links the print and color head controls to the print part of the State and keeps the print
 * profile menu filled. Menu entries come from a film_print_list shared through a singleton; each
 * instance keeps its own copy in print_list_ for lookups when the choice changes. A user edit goes
 * through changed_param, which may adjust other controls but writes no State values itself;
 * update_state later copies the controls into the State. The base EffectContext runs first when
 * values are built and last when a change is handled.
 */
#include "morvanta/ofx/FilmPrintContext.h"

#include "ToolParams.h"

#include <morvanta/gpu/SimpleSingleton.h>

#include <algorithm>

namespace morvanta::ofx {

using namespace tool_params;
using Settings::Main::Print::film_print_list;

namespace {

// True when at least one of the given bits is set, not only when all of them are; describe relies
// on this when it passes two tools joined with |.
bool has(plugin::Group word, plugin::Group bits) { return (word & bits) != 0; }

// The singleton gives every context the same list, so a reload started by one instance also
// changes what the others get from their next get_profiles call.
film_print_list& shared_print_list() { return SimpleSingleton<film_print_list>::Instance(); }

}  // namespace

FilmPrintContext::FilmPrintContext(plugin::Group tools, plugin::Group open_groups,
                                   const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  // Without an effect there are no parameters to fetch, and the menu is not filled either. The
  // other methods test each control for null before using it.
  if (!effect_) return;
  profile_list_ = fetch("printProfileList", &OFX::ParamSet::fetchStrChoiceParam);
  download_ = fetch("printDownloadButton", &OFX::ParamSet::fetchPushButtonParam);
  index_ = fetch("printIndexISO", &OFX::ParamSet::fetchDoubleParam);
  exposure_ = fetch("printCorrectionExposure", &OFX::ParamSet::fetchDoubleParam);
  contrast_ = fetch("printCorrectionContrast", &OFX::ParamSet::fetchDoubleParam);
  color_density_ = fetch("printCorrectionColorDensity", &OFX::ParamSet::fetchDoubleParam);
  saturation_ = fetch("printCorrectionSaturation", &OFX::ParamSet::fetchDoubleParam);
  film_emulation_ = fetch("printCorrectionFilmEmulation", &OFX::ParamSet::fetchBooleanParam);
  print_enabled_ = fetch("printCorrectionEnabled", &OFX::ParamSet::fetchBooleanParam);
  yellow_ = fetch("slideColorHeadYellow", &OFX::ParamSet::fetchDoubleParam);
  magenta_ = fetch("slideColorHeadMagenta", &OFX::ParamSet::fetchDoubleParam);
  cyan_ = fetch("slideColorHeadCyan", &OFX::ParamSet::fetchDoubleParam);
  preserve_exposure_ = fetch("colorHeadPreserveExposure", &OFX::ParamSet::fetchDoubleParam);
  impact_ = fetch("colorHeadImpact", &OFX::ParamSet::fetchDoubleParam);
  color_head_enabled_ = fetch("colorHeadEnabled", &OFX::ParamSet::fetchBooleanParam);
  gang_ = fetch("colorHeadGang", &OFX::ParamSet::fetchBooleanParam);
  shadows_ = fetch("colorHeadShadowsHue", &OFX::ParamSet::fetchDoubleParam);
  midtones_ = fetch("colorHeadMidtonesHue", &OFX::ParamSet::fetchDoubleParam);
  highlights_ = fetch("colorHeadHighlightsHue", &OFX::ParamSet::fetchDoubleParam);
  // Passing false fills the menu from the list already in memory, so creating an instance does not
  // trigger a reload.
  update_profile_selector(false);
}

FilmPrintContext::~FilmPrintContext() = default;

void FilmPrintContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                OFX::ContextEnum context) {
  EffectContext::describe(page, desc, context);
  const states::Print& defaults = default_state().print;

  // The print controls are also defined when only film_breath is set. In that case the group is
  // made secret further down: the parameters exist and can be fetched, but the user does not see
  // them.
  if (has(tools_, plugin::tool::print | plugin::tool::film_breath)) {
    auto* group = define_group(desc, "printCorrectionGroup", "Print", "Print Options");
    if (has(tools_, plugin::tool::print_media)) {
      define_string_selector(desc, "printProfileList", "Profile", "Choose Print Profile", page, group);
      auto* download = desc.definePushButtonParam("printDownloadButton");
      download->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
      // Hidden at first; update_profile_selector shows the button when there are no user profiles
      // to offer.
      download->setIsSecret(true);
      download->setParent(*group);
      if (page) page->addChild(*download);
      define_slider(desc, "printIndexISO", "Target White", "Target White", page, group, 0.0, -2.0, 2.0, 0.01, true);
      auto* hash = define_int_value(desc, "printProfileHash", "Current Print Hash", "", page, group, 0, true);
      hash->setAnimates(false);
      hash->setIsSecret(true);
    }
    define_slider(desc, "printCorrectionExposure", "Exposure (Ev)", "Apply film positive slide Exposure correction",
                  page, group, defaults.exposure, -3.0, 3.0, 0.01, true);
    define_range_slider(desc, "printCorrectionContrast", "Tonal Contrast",
                        "Apply film positive slide Contrast correction", page, group, defaults.tonal_contrast, 1.0);
    define_range_slider(desc, "printCorrectionColorDensity", "Color Density",
                        "Apply film positive slide Color Density correction", page, group, defaults.color_density, 1.0);
    define_range_slider(desc, "printCorrectionSaturation", "Saturation", "Apply film saturation correction", page,
                        group, defaults.saturation, 1.0);
    define_switch(desc, "printCorrectionFilmEmulation", "Analogue Range Limiter", "Analogue Range Limiter",
                  "Analogue Range Limiter", page, group, defaults.print_film_emulation);
    define_switch(desc, "printCorrectionEnabled", "Enabled", "Enabled", "Enabled", page, group, defaults.enabled);
    // Visibility follows the print bit alone. With film_breath set and print clear, has() returns
    // false here and the group is secret.
    group->setIsSecret(!has(tools_, plugin::tool::print));
    // The new list is built aside and swapped in, so a render never copies a half-built one.
    if (user_) film_print_list::load(*user_);
  }

  if (has(tools_, plugin::tool::color_head | plugin::tool::film_breath)) {
    const states::ColorHead& head = defaults.color_head;
    const states::SplitToning& toning = defaults.toning;
    auto* group = define_group(desc, "colorHeadGroup", "Color Head", "YMC CH", "Color Head", "YMC Color Head");
    group->setOpen(false);
    define_range_slider(desc, "slideColorHeadYellow", "Yellow - Blue", "Apply Yellow Filter", page, group, head.yellow,
                        1.0);
    define_range_slider(desc, "slideColorHeadMagenta", "Magenta - Green", "Apply Magenta Filter", page, group,
                        head.magenta, 1.0);
    define_range_slider(desc, "slideColorHeadCyan", "Cyan - Red", "Apply Cyan Filter", page, group, head.cyan, 1.0);
    define_switch(desc, "colorHeadGang", "Gang", "Gang", "Gang Filters", page, group, head.colors_gang);
    define_range_slider(desc, "colorHeadShadowsHue", "Shadows Tone", "Shadow Tone", page, group, toning.shadows, 1.0);
    define_range_slider(desc, "colorHeadMidtonesHue", "Midtones Tone", "Midtones Tone", page, group, toning.midtones,
                        1.0);
    define_range_slider(desc, "colorHeadHighlightsHue", "Highlights Tone", "Highlight Tone", page, group,
                        toning.highlights, 1.0);
    define_range_slider(desc, "colorHeadPreserveExposure", "Preserve Exposure", "Preserve Exposure", page, group,
                        head.preserve_exposure, 1.0);
    define_range_slider(desc, "colorHeadImpact", "Impact", "CH Impact", page, group, head.blending.opacity, 1.0);
    // An open_groups_ bit for the color head turns the default on; otherwise the default comes
    // from the State. This one switch also governs split toning, see update_state.
    define_switch(desc, "colorHeadEnabled", "Enabled", "Enabled", "Enable Color Head", page, group,
                  has(open_groups_, plugin::tool::color_head) ? true : head.enabled, true);
    group->setIsSecret(!has(tools_, plugin::tool::color_head));
  }
}

// Rebuilds the profile menu, keeps the current choice where it is still offered, and sets the
// state of the download button and the white target. With reload true the shared list is loaded
// again first, provided the user's storage holds at least one id.
void FilmPrintContext::update_profile_selector(bool reload) {
  if (!profile_list_) return;
  if (!user_) {
    OFX::Log::error(true, "Print Film profiles db error: user container is null");
    return;
  }
  const auto& storage = user_->get_print_storage();
  // A user without print storage counts as one with no profiles, which leads to the download
  // button being shown.
  const auto ids = storage ? storage->get_profile_ids(-1) : std::vector<std::string>{};
  bool no_profiles = ids.empty();
  if (reload && !ids.empty()) {
    film_print_list::load(*user_);
    const auto fresh = shared_print_list().get_profiles();
    // After a reload the list itself decides: if it holds nothing but built-in entries, no user
    // profile arrived and the download button is shown. An empty list gives the same answer, since
    // all_of is true for an empty range.
    no_profiles = std::all_of(fresh.begin(), fresh.end(), [](const auto& entry) { return entry.builtin; });
  }
  // This copy must match the menu built below, because changed_param looks up the chosen id in
  // print_list_ rather than in the shared list.
  print_list_ = shared_print_list().get_profiles();
  if (download_) download_->setIsSecret(!no_profiles);

  // The choice is read before the options are reset, so that it can be searched for among the new
  // entries.
  const std::string current = profile_list_->getValue();
  if (profile_list_->getNOptions() != 0) profile_list_->resetOptions();
  int position = -1;
  for (std::size_t i = 0; i < print_list_.size(); ++i) {
    const auto& entry = print_list_[i];
    profile_list_->appendOption(entry.id, entry.caption);
    // Only the first entry with a matching id counts. With ids A, B, C and a current choice of B,
    // position becomes 1; with a choice of X it stays -1 and the first entry is taken after the
    // loop.
    if (position < 0 && entry.id == current) {
      profile_list_->setValue(entry.id);
      position = static_cast<int>(i);
    }
  }

  // The white target is switched off before the early return, so an empty list leaves it disabled.
  // Past that return front() and the index below have at least one entry to refer to.
  if (index_) index_->setEnabled(false);
  if (print_list_.empty()) return;
  profile_list_->setDefault(print_list_.front().id);
  if (position < 0) {
    // A stored profile that is no longer offered falls back to the first entry.
    profile_list_->setValue(print_list_.front().id);
    position = 0;
  }
  // Only the stored profiles take a white target; the built-in entries do not.
  if (index_) index_->setEnabled(print_list_[static_cast<std::size_t>(position)].iso_index_enabled);
}

// The base result is the starting point and the print fields are written over it. A null slider
// leaves its field alone, whereas a null film emulation, print or color head switch writes false.
State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  auto& print = result.print;
  auto value = [t](OFX::DoubleParam* param) { return static_cast<float>(param->getValueAtTime(t)); };

  if (exposure_) print.exposure = value(exposure_);
  if (index_) print.print_media.iso_index = value(index_);
  if (contrast_) print.tonal_contrast.value = value(contrast_);
  if (color_density_) print.color_density.value = value(color_density_);
  if (saturation_) print.saturation.value = value(saturation_);
  // The switches are read without a time, while the sliders go through value() and are sampled at
  // the render time.
  print.print_film_emulation = film_emulation_ ? film_emulation_->getValue() : false;
  print.enabled = print_enabled_ ? print_enabled_->getValue() : false;

  if (preserve_exposure_) print.color_head.preserve_exposure.value = value(preserve_exposure_);
  if (impact_) print.color_head.blending.opacity.value = value(impact_);
  // Color head and split toning have a single switch between them, so its value is written to both
  // flags and neither can be on without the other after this step.
  const bool head_enabled = color_head_enabled_ ? color_head_enabled_->getValue() : false;
  print.color_head.enabled = head_enabled;
  print.toning.enabled = head_enabled;
  if (gang_) print.color_head.colors_gang = gang_->getValue();
  if (yellow_) print.color_head.yellow.value = value(yellow_);
  if (magenta_) print.color_head.magenta.value = value(magenta_);
  if (cyan_) print.color_head.cyan.value = value(cyan_);
  if (shadows_) print.toning.shadows.value = value(shadows_);
  if (midtones_) print.toning.midtones.value = value(midtones_);
  if (highlights_) print.toning.highlights.value = value(highlights_);

  if (profile_list_ && user_) {
    // A profile that cannot be resolved leaves the reference as the lookup wrote it.
    (void)result.update_print_profile(profile_list_->getValue(), *user_);
  }
  return result;
}

// Applies the side effects of a user edit: resets the filters when gang is turned on, sets up the
// white target for a new profile, and carries a ganged filter move over to the other two.
State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Our own writes come back as plug-in edits and are not passed on again.
  if (args.reason != OFX::eChangeUserEdit) return EffectContext::changed_param(std::move(state), args, name);
  const bool ganged = gang_ && gang_->getValue();
  const states::Print& defaults = default_state().print;

  if (name == "colorHeadGang") {
    // Turning gang on puts the three filters back to their defaults, so earlier separate settings
    // are lost. Turning it off changes no values.
    if (ganged) {
      if (yellow_) yellow_->setValue(defaults.color_head.yellow.value);
      if (magenta_) magenta_->setValue(defaults.color_head.magenta.value);
      if (cyan_) cyan_->setValue(defaults.color_head.cyan.value);
    }
  } else if (name == "printProfileList" && profile_list_) {
    const std::string id = profile_list_->getValue();
    OFX::Log::print("Print Film profile[%s] is changed", id.c_str());
    const auto entry =
        std::find_if(print_list_.begin(), print_list_.end(), [&id](const auto& profile) { return profile.id == id; });
    // An id not found in print_list_ is treated like a built-in entry, which leaves the white
    // target disabled.
    const bool user_profile = entry != print_list_.end() && entry->iso_index_enabled;
    if (index_) {
      index_->setEnabled(user_profile);
      // The white target starts again from its default for each newly chosen user profile. For
      // other entries the old value stays in the disabled control, and update_state still reads
      // it.
      if (user_profile) index_->setValue(defaults.print_media.iso_index);
    }
  } else if (ganged &&
             (name == "slideColorHeadYellow" || name == "slideColorHeadMagenta" || name == "slideColorHeadCyan")) {
    // The condition above admits just three names, so whatever is neither yellow nor magenta must
    // be cyan.
    OFX::DoubleParam* changed = name == "slideColorHeadYellow"    ? yellow_
                                : name == "slideColorHeadMagenta" ? magenta_
                                                                  : cyan_;
    if (changed) {
      const double v = changed->getValueAtTime(args.time);
      // With gang on, moving yellow to 0.3 sets magenta and cyan to 0.3 as well. The changed
      // slider is skipped, so the value the user just entered is not written again.
      for (OFX::DoubleParam* other : {yellow_, magenta_, cyan_}) {
        if (other && other != changed) other->setValue(v);
      }
    }
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmPrintContext::update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Passing true reloads the shared list, so profiles stored since the last load can appear in the
  // menu.
  update_profile_selector(true);
  return EffectContext::update_selectors(std::move(state), args, name);
}

State FilmPrintContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (print_enabled_) print_enabled_->setValue(false);
  if (color_head_enabled_) color_head_enabled_->setValue(false);
  // The State is changed along with the switches, so the State handed on already has them off
  // without waiting for update_state. Toning is cleared too because it shares the color head
  // switch.
  state.print.enabled = false;
  state.print.color_head.enabled = false;
  state.print.toning.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
