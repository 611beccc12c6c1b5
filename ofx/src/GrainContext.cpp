/*
 * Puts the film grain tool on the host's panel and turns its control values into the grain part of
 * the render state. describe declares the parameters under fixed names, and the constructor
 * fetches them by the same names and registers the profile-driven ones with presets_. At render
 * time update_state asks presets_ whether a profile, custom values or neither applies, then reads
 * the controls that case needs. A changed control is handed to presets_ and leaves the state
 * alone, so new values arrive with the next update_state, whereas disable_all writes both the
 * switch and the state.
 */
#include "morvanta/ofx/GrainContext.h"

namespace morvanta::ofx {

namespace {
// describe and the constructor share these constants, so the two cannot drift apart. OFX hosts
// save values under the parameter name, so a changed string would lose that setting in saved
// projects.
constexpr const char* group_name = "grainGroup";
constexpr const char* selector_name = "grainProfileSelector";
constexpr const char* amount_name = "grainAmount";
constexpr const char* size_name = "grainSizeScale";
constexpr const char* resolution_name = "grainResolutionFactor";
constexpr const char* shadows_name = "grainShadows";
constexpr const char* midtones_name = "grainMidtones";
constexpr const char* highlights_name = "grainHighlights";
constexpr const char* color_name = "grainColorAmount";
constexpr const char* cluster_size_name = "grainClusterSize";
constexpr const char* enabled_name = "grainEnabled";
constexpr const char* clustered_name = "grainIsClustered";
constexpr const char* resolution_type_name = "grainResolutionType";
constexpr const char* generator_name = "grainTypeGenerator";

constexpr PresetTexts texts{
    "Grain::update_selectors: No profile repo found: %s",
    "GrainContext::update_state: grain profile repository not initialized",
    "FilmGrain::update_state: No profile found with id: %s",
    "GrainContext::changed_param: grain profile repository not initialized",
};

using Profile = states::Grain;
}  // namespace

// Without an effect nothing is fetched or registered, which is why later methods test each control
// for null. Otherwise the order matters: controls are fetched, then registered, then the selector
// is set, and the two update calls come last because they work on what presets_ was given.
GrainContext::GrainContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                           OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect), presets_(texts, false) {
  if (!effect_) return;
  auto fetch_double = [this](const char* name) { return fetch(name, &OFX::ParamSet::fetchDoubleParam); };
  amount_ = fetch_double(amount_name);
  resolution_ = fetch_double(resolution_name);
  size_ = fetch_double(size_name);
  shadows_ = fetch_double(shadows_name);
  midtones_ = fetch_double(midtones_name);
  highlights_ = fetch_double(highlights_name);
  color_ = fetch_double(color_name);
  enabled_ = fetch(enabled_name, &OFX::ParamSet::fetchBooleanParam);
  cluster_size_ = fetch_double(cluster_size_name);
  clustered_ = fetch(clustered_name, &OFX::ParamSet::fetchBooleanParam);
  resolution_type_ = fetch(resolution_type_name, &OFX::ParamSet::fetchChoiceParam);
  generator_ = fetch(generator_name, &OFX::ParamSet::fetchChoiceParam);

  // Pairs a control with the profile field that belongs to it. Amount is the one entry marked
  // preset_user_kept, which matches update_state: under a preset it is the one slider still read.
  presets_.add(preset_control<Profile>(amount_, preset_user_kept, [](const Profile& p) { return p.amount.value; }));
  presets_.add(preset_control<Profile>(resolution_, preset_governed,
                                       [](const Profile& p) { return p.resolution_factor.value; }));
  presets_.add(preset_control<Profile>(size_, preset_governed, [](const Profile& p) { return p.scale.value; }));
  presets_.add(preset_control<Profile>(shadows_, preset_governed, [](const Profile& p) { return p.shadows.value; }));
  presets_.add(preset_control<Profile>(midtones_, preset_governed, [](const Profile& p) { return p.midtones.value; }));
  presets_.add(
      preset_control<Profile>(highlights_, preset_governed, [](const Profile& p) { return p.highlights.value; }));
  presets_.add(preset_control<Profile>(color_, preset_governed, [](const Profile& p) { return p.color.value; }));
  // The enum travels as its integer, which is also the option index in the choice control;
  // update_state casts it back.
  presets_.add(preset_control<Profile>(resolution_type_, preset_governed,
                                       [](const Profile& p) { return static_cast<int>(p.resolution_type); }));
  presets_.add(preset_control<Profile>(generator_, preset_governed, [](const Profile& p) { return p.type; }));

  presets_.set_selector(fetch(selector_name, &OFX::ParamSet::fetchStrChoiceParam));
  presets_.update_selectors();
  presets_.update_controls();
}

void GrainContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                            OFX::ContextEnum context) {
  // Default values come from the default state, as do most slider limits, so a change there moves
  // the panel with it.
  const auto& defaults = default_state().grain;
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Film Grain");
  group->setLabels("Film Grain", "Film Grain Emulation", "Film Grain Emulation");
  group->setIsSecret(false);

  EffectContext::describe(page, desc, context);

  auto* selector = define_string_selector(desc, selector_name, "Profile", "Choose Film Grain Profile", page, group);
  selector->setAnimates(false);
  define_slider(desc, size_name, "Size", "Apply Grain Size", page, group, defaults.scale.value, defaults.scale.min,
                defaults.scale.max, 0.01, true);
  // Serves the controls whose value and limits are held in a states::Segment, so that they share
  // one step setting.
  auto segment = [&](const char* name, const char* label, const char* hint, const states::Segment& s) {
    define_slider(desc, name, label, hint, page, group, s.value, s.min, s.max, 1.0, true);
  };
  segment(amount_name, "Amount", "Apply Total Grain Amount", defaults.amount);
  // The record's range falls from 100 to 0; the slider offers it rising.
  const auto& resolution = defaults.resolution_factor;
  // With min at 100 and max at 0, passing max first gives the host a low end of 0 and a high end
  // of 100. Passing them in the usual order would hand it an inverted range.
  define_slider(desc, resolution_name, "Film Resolution", "Apply Total Film Resolution", page, group, resolution.value,
                resolution.max, resolution.min, 0.1, true);
  segment(shadows_name, "Shadows", "Apply Grain Shadows Amount", defaults.shadows);
  segment(midtones_name, "Midtones", "Apply Grain Midtones Amount", defaults.midtones);
  segment(highlights_name, "Highlights", "Apply Grain Highlights Amount", defaults.highlights);
  segment(color_name, "Chroma", "Apply Grain Chroma Amount", defaults.color);

  auto* type = define_selector(desc, resolution_type_name, "Film Type", "Film Type", page, group);
  type->setDefault(static_cast<int>(defaults.resolution_type));
  type->setAnimates(false);
  type->setEnabled(true);
  // The position of an option is its value: Negative is 0 and Positive is 1. update_state casts
  // that index straight to ResolutionType, so the options must keep the order of the enum.
  type->appendOption("Negative", "Negative");
  type->appendOption("Positive", "Positive");

  auto* generator = define_selector(desc, generator_name, "Mode", "Generator Mode", page, group);
  generator->setAnimates(false);
  generator->setEnabled(true);
  // The index goes into grain.type unchanged, 0 for Analogue and 1 for Noise, and a profile's type
  // is written to the control the same way. Reordering these lines would change the meaning of
  // saved projects.
  generator->appendOption("Analogue", "Analogue Grain");
  generator->appendOption("Noise", "Noise Grain");

  // Hidden, yet still read by update_state in the custom case, so its default has an effect. Its
  // limits are written here because the record supplies just the value.
  auto* cluster = define_slider(desc, cluster_size_name, "Uniformity", "Apply Grain Uniformity Amount", page, group,
                                defaults.cluster_size, 0.4, 3.0, 0.001, true);
  cluster->setIsSecret(true);

  define_switch(desc, clustered_name, "Clustered", "Clustered", "Clustered", page, group, defaults.is_clustered, true)
      ->setIsSecret(true);
  // The switch starts on when the tool's bit is set in open_groups_ or when the default state has
  // grain enabled; either one is enough.
  define_switch(desc, enabled_name, "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::grain) != 0 || defaults.enabled);
}

State GrainContext::update_state(State state, const OFX::RenderArguments& args) {
  // The base class works on the state first, and the grain fields are then written over its
  // result. state has been moved from here, so only result may be used below.
  State result = EffectContext::update_state(std::move(state), args);
  auto& grain = result.grain;
  const double t = args.time;
  auto at = [t](OFX::DoubleParam* param) { return static_cast<float>(param->getValueAtTime(t)); };
  switch (presets_.choose(grain)) {
    // Every grain field except the amount stays as it stands after choose.
    case PresetChoice::preset:
      if (amount_) grain.amount.value = at(amount_);
      break;
    // A control that was not fetched leaves its field as it was, so a partial set of parameters
    // still gives a complete record.
    case PresetChoice::custom:
      if (amount_) grain.amount.value = at(amount_);
      if (resolution_) grain.resolution_factor.value = at(resolution_);
      if (size_) grain.scale.value = at(size_);
      if (shadows_) grain.shadows.value = at(shadows_);
      if (midtones_) grain.midtones.value = at(midtones_);
      if (highlights_) grain.highlights.value = at(highlights_);
      if (color_) grain.color.value = at(color_);
      if (cluster_size_) grain.cluster_size = at(cluster_size_);
      if (clustered_) grain.is_clustered = clustered_->getValueAtTime(t);
      // Read without a time, unlike the sliders: describe turns animation off for the choice
      // controls, so one value holds for the whole clip.
      if (resolution_type_)
        grain.resolution_type = static_cast<states::Grain::ResolutionType>(resolution_type_->getValue());
      if (generator_) grain.type = static_cast<std::uint32_t>(generator_->getValue());
      break;
    case PresetChoice::none:
      break;
  }
  // Applies in all three cases. A missing switch counts as off.
  grain.enabled = enabled_ && enabled_->getValueAtTime(t);
  return result;
}

State GrainContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  presets_.changed(args, name);
  return state;
}

State GrainContext::disable_all(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  // The control has to change too: update_state takes enabled from the switch, so clearing just
  // the state would last until the next render.
  if (enabled_) enabled_->setValue(false);
  state.grain.enabled = false;
  return state;
}

}  // namespace morvanta::ofx
