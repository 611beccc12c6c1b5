/*
 * Links the film profile menu, the push/pull slider and the film developer controls to the film
 * and input.developer parts of the State. The menu is filled from the user's film storage when an
 * instance is created and again through update_selectors; with empty storage it shows a disabled
 * placeholder and a download button instead. At render update_state resolves the chosen profile
 * for the user and then copies the other controls over the base result. The controls are tested
 * for null before use, as some may not be there.
 */
#include "morvanta/ofx/FilmProfileContext.h"

#include "ToolParams.h"

#include <morvanta/Defaults.h>

namespace morvanta::ofx {

using namespace tool_params;

FilmProfileContext::FilmProfileContext(plugin::Group tools, plugin::Group open_groups,
                                       const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  // With no effect the controls are not fetched and the menu is not touched, so the object can
  // still be used to describe the plug-in.
  if (!effect_) return;
  download_ = fetch("filmDownloadButton", &OFX::ParamSet::fetchPushButtonParam);
  profile_list_ = fetch("profileList", &OFX::ParamSet::fetchStrChoiceParam);
  index_ = fetch("indexISO", &OFX::ParamSet::fetchDoubleParam);
  profile_enabled_ = fetch("profileEnabled", &OFX::ParamSet::fetchBooleanParam);
  color_boost_ = fetch("developerColorBoost", &OFX::ParamSet::fetchDoubleParam);
  contrast_gain_ = fetch("developerContrastGain", &OFX::ParamSet::fetchDoubleParam);
  contrast_base_ = fetch("developerContrastBase", &OFX::ParamSet::fetchDoubleParam);
  contrast_color_ = fetch("developerContrastColor", &OFX::ParamSet::fetchDoubleParam);
  developer_enabled_ = fetch("developerEnabled", &OFX::ParamSet::fetchBooleanParam);
  // There is no current time during construction, so the stored choice is looked up at time 0.
  update_profile_selector(0.0);
}

FilmProfileContext::~FilmProfileContext() = default;

void FilmProfileContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                  OFX::ContextEnum context) {
  EffectContext::describe(page, desc, context);
  const State& defaults = default_state();

  auto* group = define_group(desc, "profilesGroup", "Film", "Morvanta Film Profiles");
  define_string_selector(desc, "profileList", "Profile", "Choose Film Profile", page, group);
  auto* download = desc.definePushButtonParam("filmDownloadButton");
  download->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
  // Starts hidden; update_profile_selector reveals the button when the film storage is empty and
  // hides it again once there are profiles.
  download->setIsSecret(true);
  download->setParent(*group);
  if (page) page->addChild(*download);
  define_slider(desc, "indexISO", "Push/Pull (Ev)", "Apply Film Pull/Push Correction", page, group, 0.0, -2.0, 2.0,
                0.01, true);
  // The film_profile bit in open_groups_ makes the switch start on, whatever the State default
  // says.
  define_switch(desc, "profileEnabled", "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::film_profile) ? true : defaults.film.enabled);

  // The developer group is defined only for tool sets that include it, so code that uses these
  // controls must keep its null tests.
  if (!(tools_ & plugin::tool::developer)) return;
  const states::Developer& developer = defaults.input.developer;
  auto* developer_group = define_group(desc, "developerGroup", "Film Developer", "Developer",
                                       "Film Developer Preparation", "Film Developer Preparation");
  developer_group->setOpen(false);
  define_range_slider(desc, "developerContrastGain", "Contrast Boost", "Contrast Boost", page, developer_group,
                      developer.contrast, 0.1);
  define_range_slider(desc, "developerContrastBase", "Gamma Correction", "Gamma Correction", page, developer_group,
                      developer.midtone_point, 0.1);
  define_range_slider(desc, "developerContrastColor", "Color Separation", "Color Separation", page, developer_group,
                      developer.color_contrast, 0.1);
  define_range_slider(desc, "developerColorBoost", "Color Boost", "Color Boost", page, developer_group,
                      developer.color_boost, 0.1);
  define_switch(desc, "developerEnabled", "Enabled", "Enabled", "Enabled", page, developer_group,
                (open_groups_ & plugin::tool::developer) ? true : developer.enabled);
}

// Fills the menu from storage and settles the choice at the given time. It has two outcomes: a
// placeholder with the menu disabled, or the full list with the choice matched against storage.
void FilmProfileContext::update_profile_selector(double time) {
  if (!profile_list_) return;
  if (!user_) {
    OFX::Log::error(true, "Profiles db error: user container is null");
    return;
  }
  const auto& storage = user_->get_film_storage();
  // Missing storage is handled as an empty list. Captions can therefore be non-empty only when
  // storage exists, which is why the lookup near the end uses storage without another null test.
  const auto captions =
      storage ? storage->get_profile_captions(-1) : std::vector<std::pair<std::string, std::string>>{};
  if (captions.empty()) {
    if (profile_list_->getNOptions() != 0) profile_list_->resetOptions();
    // The placeholder gives the disabled menu one entry to show. Its id is not a profile id; it is
    // also made the default so that the default names an option that exists.
    profile_list_->appendOption("update_profiles", "Update Profiles");
    profile_list_->setHint("Check updates to download profiles");
    profile_list_->setDefault("update_profiles");
    profile_list_->setEnabled(false);
    if (download_) download_->setIsSecret(false);
    OFX::Log::error(true, "Profiles db is empty: user container path: %s", user_->get_film_lut_dir(0).c_str());
    return;
  }

  // Set only after the empty case has returned, so the placeholder path leaves default_id_ as it
  // was. The empty test in changed_param covers an instance that never got this far.
  default_id_ = Defaults::default_profile_id;
  if (profile_list_->getNOptions() != 0) profile_list_->resetOptions();
  for (const auto& [id, caption] : captions) profile_list_->appendOption(id, caption);
  profile_list_->setDefault(default_id_);
  // Undoes the disabling done by an earlier call that found no profiles.
  profile_list_->setEnabled(true);

  std::string value = profile_list_->getValueAtTime(time);
  // An empty choice falls back to the default id, which then goes through the same storage check
  // as a stored one.
  if (value.empty()) value = default_id_;
  // A stored choice the storage no longer holds is kept as it is.
  if (auto profile = storage->get_profile(value, -1); profile && storage->get_profile_index(profile->id) >= 0) {
    // Old keys are removed before the write, so none of them can bring back another profile at a
    // different time. The id written is the one from the resolved profile, not the text read from
    // the menu.
    profile_list_->deleteAllKeys();
    profile_list_->setValueAtTime(time, profile->id);
  }
  if (download_) download_->setIsSecret(true);
}

// Builds on the base result. The profile is resolved first and the enabled flag and push/pull
// value are written after it, so the controls have the last word on those two fields.
State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  if (profile_list_ && user_) {
    // A profile that cannot be resolved leaves the reference as the lookup wrote it; the film
    // profile kernel then passes the picture through.
    (void)result.update_film_profile(profile_list_->getValueAtTime(t), *user_);
  }
  // All switches here are read at the render time, so keys on them take effect frame by frame.
  if (profile_enabled_) result.film.enabled = profile_enabled_->getValueAtTime(t);
  if (index_) result.film.iso_index = static_cast<float>(index_->getValueAtTime(t));
  auto& developer = result.input.developer;
  auto value = [t](OFX::DoubleParam* param) { return static_cast<float>(param->getValueAtTime(t)); };
  if (contrast_gain_) developer.contrast.value = value(contrast_gain_);
  // The control named for contrast base feeds midtone_point and is shown to the user as Gamma
  // Correction; the other three developer controls go to fields with matching names.
  if (contrast_base_) developer.midtone_point.value = value(contrast_base_);
  if (contrast_color_) developer.color_contrast.value = value(contrast_color_);
  if (color_boost_) developer.color_boost.value = value(color_boost_);
  if (developer_enabled_) developer.enabled = developer_enabled_->getValueAtTime(t);
  return result;
}

// The reason for the change is not checked, so a write made by update_profile_selector is handled
// in the same way as a user's choice.
State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The choice never animates: keys set by hand go with the next change.
  if (name == "profileList" && profile_list_) {
    profile_list_->deleteAllKeys();
    // Skipped while default_id_ is empty, so a menu that holds only the placeholder keeps the
    // placeholder as its default.
    if (!default_id_.empty()) profile_list_->setDefault(default_id_);
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmProfileContext::update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Uses the time of the change, so the choice in effect at that frame is the one kept for the
  // whole clip.
  update_profile_selector(args.time);
  return EffectContext::update_selectors(std::move(state), args, name);
}

State FilmProfileContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (profile_enabled_) profile_enabled_->setValue(false);
  if (developer_enabled_) developer_enabled_->setValue(false);
  // The flags are cleared in the State as well as in the controls, so the State passed on is
  // already off before the next update_state.
  state.film.enabled = false;
  state.input.developer.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
