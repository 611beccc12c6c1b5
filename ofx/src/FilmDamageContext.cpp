/*
 * Controls film damage, where the set of sliders depends on the damage types found in the patch
 * repository. describe creates five parameters per type, and the constructor asks the repository
 * again and fetches them by names built the same way. presets_ links these and the tool-wide
 * controls to a profile. update_state takes per-type values from the sliders in custom mode alone,
 * then applies the tool-wide ones in any mode. Switching the tool off by hand also empties the
 * patch cache.
 */
#include "morvanta/ofx/FilmDamageContext.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/PatchCache.h>
#include <morvanta/repositories/PatchRepository.h>

namespace morvanta::ofx {

namespace {
// The group name doubles as the stem of the per-type parameter names, so changing it renames those
// as well and cuts them off from saved projects.
constexpr const char* group_name = "filmDamageGroup";
constexpr const char* selector_name = "filmDamageGlobalPresetSelector";
constexpr const char* total_amount_name = "amountImpactDamageGroup";
constexpr const char* period_name = "filmDamageGlobalPeriod";
constexpr const char* opacity_name = "filmDamageGlobalOpacity";
constexpr const char* chromaticity_name = "filmDamageGlobalChromaticity";
constexpr const char* enabled_name = "filmDamageEnabled";
constexpr const char* amount_jitter_name = "filmDamageAmountJitter";

constexpr PresetTexts texts{
    "FilmDamage::selector: No profile repo found: %s",
    "FilmDamage::update_state: No profile repo found: %s",
    "FilmDamageContext::update_state: No profile found with id: %s",
    "FilmDamage::changed_param: No profile repo found: %s",
};

using Profile = states::FilmDamage;

// The damage types of the patch repository, in its order.
std::vector<states::PatchState> damage_types() {
  // Called by both describe and the constructor. The two calls must yield the same type names,
  // otherwise the constructor looks for parameters that were never defined.
  const auto& repository = SimpleSingleton<patch_repo>::Instance();
  std::vector<states::PatchState> types;
  for (const std::uint64_t id : repository.get_bundle_ids({})) {
    // An id without a bundle is skipped, so the result can be shorter than the id list.
    if (const auto& bundle = repository.get_patch_bundle(id)) types.push_back(bundle->get_patch_state());
  }
  return types;
}

// A type named "Dust" gives "filmDamageGroupDust", and its amount becomes
// "filmDamageGroupDust_amount". The name is used unchanged, so it must be unique among the types
// and stay stable.
std::string prefix_of(const states::PatchState& type) { return std::string(group_name) + type.name; }

// A control fed by one value of the preset's damage type of that name; nothing when the preset
// has no such type.
template <class P, class Get>
PresetControl<Profile> type_control(P* param, unsigned roles, const std::string& type_name, Get get) {
  PresetControl<Profile> control;
  control.param = param;
  control.roles = roles;
  // Without a parameter load stays empty, as there is nothing to write to.
  if (param) {
    // Captures by value, because the control outlives this call and the type name passed in.
    control.load = [param, type_name, get](const Profile& profile, bool as_default) {
      for (const auto& type : profile.get_damage_types()) {
        if (type.name != type_name) continue;
        // The cast brings floats and the enabled flag to one type, with true becoming 1.0. The
        // first type with the right name wins and ends the search.
        load_preset_value(param, static_cast<double>(get(type)), as_default);
        return;
      }
    };
  }
  return control;
}
}  // namespace

FilmDamageContext::FilmDamageContext(plugin::Group tools, plugin::Group open_groups,
                                     const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect), presets_(texts, true) {
  // The factory's describing contexts have no effect and stop here, with damage_tools_ left empty.
  if (!effect_) return;
  auto fetch_double = [this](const std::string& name) { return fetch(name, &OFX::ParamSet::fetchDoubleParam); };
  total_amount_ = fetch_double(total_amount_name);
  period_ = fetch(period_name, &OFX::ParamSet::fetchIntParam);
  amount_jitter_ = fetch(amount_jitter_name, &OFX::ParamSet::fetchBooleanParam);
  enabled_ = fetch(enabled_name, &OFX::ParamSet::fetchBooleanParam);
  opacity_ = fetch_double(opacity_name);
  chromaticity_ = fetch_double(chromaticity_name);
  for (const auto& type : damage_types()) {
    const std::string prefix = prefix_of(type);
    Tool tool;
    tool.amount = fetch(prefix + "_amount", &OFX::ParamSet::fetchIntParam);
    tool.scale = fetch_double(prefix + "_scale");
    tool.negative_balance = fetch_double(prefix + "_negative_balance");
    tool.size_balance = fetch_double(prefix + "_size_balance");
    tool.enabled = fetch(prefix + "_enabled", &OFX::ParamSet::fetchBooleanParam);
    // Keyed by type name, which update_state uses to find the sliders again. A second type of the
    // same name would replace the first.
    damage_tools_[type.name] = tool;
  }

  // In the order a pick writes them. The tool-wide sliders keep their keys.
  presets_.add(
      preset_control<Profile>(total_amount_, preset_picked, [](const Profile& p) { return p.total_amount.value; }));
  presets_.add(
      preset_control<Profile>(period_, preset_hidden | preset_picked, [](const Profile& p) { return p.period; }));
  presets_.add(preset_control<Profile>(chromaticity_, preset_hidden | preset_picked,
                                       [](const Profile& p) { return p.chromaticity.value; }));
  presets_.add(preset_control<Profile>(opacity_, preset_hidden | preset_picked,
                                       [](const Profile& p) { return p.opacity.value; }));
  using Type = states::PatchState;
  // Goes through the fetched tools rather than the repository, so the controls cover exactly the
  // types in damage_tools_.
  for (const auto& [name, tool] : damage_tools_) {
    presets_.add(type_control(tool.amount, preset_governed, name, [](const Type& t) { return t.amount.value; }));
    presets_.add(type_control(tool.scale, preset_governed, name, [](const Type& t) { return t.scale.value; }));
    presets_.add(type_control(tool.negative_balance, preset_governed, name,
                              [](const Type& t) { return t.negative_balance.value; }));
    presets_.add(
        type_control(tool.size_balance, preset_governed, name, [](const Type& t) { return t.size_balance.value; }));
    // The flag has other roles than the four sliders of its type, which are all preset_governed.
    presets_.add(type_control(tool.enabled, preset_hidden | preset_default | preset_picked, name,
                              [](const Type& t) { return t.enabled; }));
  }

  // Filled once every control is known, so that the default preset reaches the per-type ones.
  presets_.set_selector(fetch(selector_name, &OFX::ParamSet::fetchStrChoiceParam));
  presets_.update_selectors();
  // Comes last, once the selector has been filled and may have loaded a preset.
  presets_.update_controls();
}

void FilmDamageContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                 OFX::ContextEnum context) {
  const auto& defaults = default_state().film_damage;
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Film Damage");
  group->setLabels("Film Damage", "Film Damage", "Film Damage");

  EffectContext::describe(page, desc, context);

  auto* selector = define_string_selector(desc, selector_name, "Profile", "Choose Film Damage Profile", page, group);
  selector->setAnimates(false);

  auto slider = [&](const std::string& name, const std::string& label, const std::string& hint,
                    const states::Limits& limits, double increment) {
    define_slider(desc, name, label, hint, page, group, limits.value, limits.min, limits.max, increment, true);
  };

  // A new type in the repository gets its parameters here without a code change. Defaults and
  // limits come from the type itself.
  for (const auto& type : damage_types()) {
    const std::string prefix = prefix_of(type);
    const std::string& name = type.name;
    // The amount is a whole number for the host but a float in the type, so the casts drop any
    // fraction: 12.7 would become 12.
    define_int_slider(desc, prefix + "_amount", name + " Amount", name + " Amount", page, group,
                      static_cast<int>(type.amount.value), static_cast<int>(type.amount.min),
                      static_cast<int>(type.amount.max), true);
    slider(prefix + "_scale", "Scale", name + " Scale", type.scale, 0.1);
    slider(prefix + "_size_balance", "Size Balance", name + " Size Balance", type.size_balance, 0.1);
    slider(prefix + "_negative_balance", "White-Black", name + " White-Black", type.negative_balance, 0.1);
    define_switch(desc, prefix + "_enabled", name + " Enabled", name + " Enabled", name + " Enabled",
                  page, group, type.enabled);
  }

  slider(total_amount_name, "Total Amount", "Total Amount", defaults.total_amount, static_cast<double>(0.1f));
  // The period runs from 1 frame up to the length in the defaults, so that length must be at least
  // 1.
  define_int_slider(desc, period_name, "Global Period", "The Frequency of Amount Changing in Frames", page, group,
                    defaults.period, 1, defaults.length, true);
  slider(opacity_name, "Global Opacity", "Global Opacity", defaults.opacity, 0.1);
  slider(chromaticity_name, "Global Chromaticity", "Global Chromaticity", defaults.chromaticity, 0.1);
  // An open group starts with both amount jitter and the tool itself switched on, whatever the
  // defaults say.
  const bool open = (open_groups_ & plugin::tool::film_damage) != 0;
  define_switch(desc, amount_jitter_name, "Amount Jitter", "Amount Jitter", "Amount Jitter Enabled", page, group,
                open || defaults.amount_jitter);
  define_switch(desc, enabled_name, "Enabled", "All Damage Enabled", "All Damage Enabled", page, group,
                open || defaults.enabled);
}

State FilmDamageContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  auto& damage = result.film_damage;
  const double t = args.time;
  // A missing slider reads as 0 here. The tool-wide values below test the pointer first and so
  // keep the State's value instead.
  auto at = [t](OFX::DoubleParam* param) { return param ? static_cast<float>(param->getValueAtTime(t)) : 0.0f; };
  // With a preset, or with none, the per-type values stay as choose left them and the per-type
  // sliders are not read.
  switch (presets_.choose(damage)) {
    case PresetChoice::preset:
    case PresetChoice::none:
      break;
    case PresetChoice::custom:
      // The loop variable is a copy, so edits to it reach the State only through set_damage_type
      // at the end of the pass.
      for (auto type : damage.get_damage_types()) {
        const auto found = damage_tools_.find(type.name);
        // A type in the State without fetched sliders keeps its values instead of being zeroed.
        if (found == damage_tools_.end()) continue;
        const Tool& tool = found->second;
        type.amount.value = tool.amount ? static_cast<float>(tool.amount->getValueAtTime(t)) : 0.0f;
        type.scale.value = at(tool.scale);
        type.negative_balance.value = at(tool.negative_balance);
        type.size_balance.value = at(tool.size_balance);
        // A missing switch turns the type off.
        type.enabled = tool.enabled && tool.enabled->getValue();
        damage.set_damage_type(type);
      }
      break;
  }
  // The tool-wide parameters apply in both modes.
  if (opacity_) damage.opacity.value = at(opacity_);
  if (period_) damage.period = period_->getValueAtTime(t);
  if (total_amount_) damage.total_amount.value = at(total_amount_);
  if (chromaticity_) damage.chromaticity.value = at(chromaticity_);
  // Without its switch the tool is off, while amount jitter just below keeps the State's value if
  // its switch is missing.
  damage.enabled = enabled_ && enabled_->getValue();
  if (amount_jitter_) damage.amount_jitter = amount_jitter_->getValue();
  return result;
}

State FilmDamageContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Restricted to edits by the user: a change made by the plug-in itself, such as the setValue in
  // disable_all, arrives with another reason and leaves the cache alone.
  if (args.reason == OFX::eChangeUserEdit && name == enabled_name && enabled_) {
    // Brings the State up to date at once rather than at the next render, and the test below
    // relies on the new value.
    state.film_damage.enabled = enabled_->getValue();
    // Switched off by the user: the patch textures are not needed until it comes back.
    if (!state.film_damage.enabled) SimpleSingleton<patch_cache>::Instance().invalidate();
  }
  // Runs for the enabled switch too, since the block above does not return.
  presets_.changed(args, name);
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmDamageContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (enabled_) enabled_->setValue(false);
  // Jitter has its own switch and is turned off as well, so enabling the tool later does not bring
  // it back.
  if (amount_jitter_) amount_jitter_->setValue(false);
  // Mirrors the two switches in the State, so the caller need not wait for a render to see the
  // tool disabled. The per-type switches are left as they are.
  state.film_damage.enabled = false;
  state.film_damage.amount_jitter = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
