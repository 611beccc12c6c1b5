/*
 * Handles the source side of the effect: the choice of stream space, camera profile, exposure and
 * white balance corrections, and defringe. The camera selection is kept as hidden id strings, and
 * the vendor, model and format menus are rebuilt from them by update_profile_selector. An edit in
 * a menu therefore writes the ids first and refreshes the menus afterwards. update_state resolves
 * the source entry and, for the camera type alone, looks up the profile named by the format id.
 * The camera storage belongs to the user object, so without a user the menus are not refreshed and
 * no profile is looked up.
 */
#include "morvanta/ofx/InputContext.h"

#include "morvanta/ofx/Interaction.h"

#include <morvanta/processor/StreamInput.h>

namespace morvanta::ofx {

namespace {
// Splits the behaviour in two: an entry of this type uses the camera menus and a profile, and any
// other type resets the menus and turns film compression on.
constexpr MRVT_StreamSpace_Type camera_space_type = static_cast<MRVT_StreamSpace_Type>(30);
}  // namespace

// The menu refresh stands last because it needs the fetched controls, the ids and the source list
// in stream_input.
InputContext::InputContext(plugin::Group tools, plugin::Group open_groups,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect),
      stream_input(std::make_shared<processor::video::StreamInputPlugin>()) {
  if (!effect_) return;
  enabled_ = fetch("inputEnabled", &OFX::ParamSet::fetchBooleanParam);
  ca_amount_ = fetch("cameraCAReductionAmount", &OFX::ParamSet::fetchDoubleParam);
  ca_details_ = fetch("cameraCAReductionDetails", &OFX::ParamSet::fetchDoubleParam);
  source_ = fetch("inputSource", &OFX::ParamSet::fetchStrChoiceParam);
  vendor_ = fetch("inputVendor", &OFX::ParamSet::fetchChoiceParam);
  model_ = fetch("inputModel", &OFX::ParamSet::fetchChoiceParam);
  format_ = fetch("inputFormat", &OFX::ParamSet::fetchChoiceParam);
  download_ = fetch("cameraDownloadButton", &OFX::ParamSet::fetchPushButtonParam);
  vendor_id_ = fetch("inputVendorId", &OFX::ParamSet::fetchStringParam);
  model_id_ = fetch("inputModelId", &OFX::ParamSet::fetchStringParam);
  format_id_ = fetch("inputFormatId", &OFX::ParamSet::fetchStringParam);
  exposure_ = fetch("cameraExposureComp", &OFX::ParamSet::fetchDoubleParam);
  if (exposure_) exposure_->setIsSecret(false);
  temperature_ = fetch("inputTemperature", &OFX::ParamSet::fetchDoubleParam);
  tint_ = fetch("inputTint", &OFX::ParamSet::fetchDoubleParam);
  update_profile_selector();
}

// Gives up this object's share ahead of the other members; the list itself lives on while another
// holder has it.
InputContext::~InputContext() { stream_input.reset(); }

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                            OFX::ContextEnum context) {
  auto* group = desc.defineGroupParam("inputGroup");
  group->setHint("Input");
  group->setLabels("Input", "Input", "Processing Input Timeline");

  EffectContext::describe(page, desc, context);
  const State& defaults = default_state();

  // Controls are declared only for tools present in tools_, so their members can be null later.
  // The id strings at the end do not depend on it.
  if (tools_ & plugin::tool::camera) {
    auto* source = define_string_selector(desc, "inputSource", "Source", "Choose Source Stream", page, group);
    const std::string wanted = host_manages_colour() ? "aces_cct_ap1" : "aces_linear";
    processor::video::StreamInputPlugin list;
    // The menu gets a single entry, the one that fits the way the host treats colour, and the
    // search ends there. If the list lacks that id, the menu stays without options.
    for (std::size_t i = 0; i < list.sources_size(); ++i) {
      const _MRVT_StreamSpace_& entry = list.get_source_by_index(i);
      if (entry.id == wanted) {
        source->setDefault(entry.id);
        source->appendOption(entry.id, entry.name);
        break;
      }
    }

    const auto& exposure = defaults.input.camera.exposure;
    define_slider(desc, "cameraExposureComp", "Exposure Comp.", "Camera Exposure Compensation", page, group,
                  exposure.compensation, exposure.min, exposure.max, 1.0 / exposure.delim, true);
    const auto& temperature = defaults.input.white_balance.temperature;
    define_slider(desc, "inputTemperature", "Temperature Comp.", "Source Temperature Compensation", page, group,
                  temperature.value, temperature.min, temperature.max, 1.0, true);
    const auto& tint = defaults.input.white_balance.tint;
    define_slider(desc, "inputTint", "Tint Comp.", "Source Tint Compensation", page, group, tint.value, tint.min,
                  tint.max, 1.0, true);
  }

  if (tools_ & plugin::tool::ca_reduction) {
    const auto& amount = defaults.input.ca_reduction.amount;
    define_slider(desc, "cameraCAReductionAmount", "Defringe",
                  "Apply Purple Defringe (Chromatic Aberrations Reduction)", page, group, amount.value, amount.min,
                  amount.max, 1.0, true);
    const auto& details = defaults.input.ca_reduction.details;
    define_slider(desc, "cameraCAReductionDetails", "Defringe Radius",
                  "Apply Purple Defringe (Chromatic Aberrations Details)", page, group, details.value, details.min,
                  details.max, 1.0, true);
    auto* enabled = desc.defineBooleanParam("inputEnabled");
    // Starts on if the tool's bit is set in open_groups_; otherwise the default state decides.
    enabled->setDefault((open_groups_ & plugin::tool::ca_reduction) ? true : defaults.input.ca_reduction.enabled);
    enabled->setLabels("Defringe Enabled", "Defringe Enabled", "Defringe Enabled");
    enabled->setEvaluateOnChange(true);
    enabled->setParent(*group);
    enabled->setAnimates(false);
    if (page) page->addChild(*enabled);
  }

  // The menus hold positions, which shift when the camera list changes, so the selection itself is
  // saved as ids. They are persistent but secret: stored with the project and not shown to the
  // user.
  for (const char* name : {"inputVendorId", "inputModelId", "inputFormatId"}) {
    auto* id = desc.defineStringParam(name);
    id->setDefault("");
    id->setAnimates(false);
    id->setIsPersistant(true);
    id->setIsSecret(true);
    id->setParent(*group);
    if (page) page->addChild(*id);
  }
}

// Gives a reference to an entry reached through stream_input; both callers copy it at once, so
// they do not depend on the list afterwards.
const _MRVT_StreamSpace_& InputContext::get_space() const {
  const std::string id = source_ ? source_->getValue() : std::string();
  const long index = stream_input->get_source_index_by_id(id);
  // -1 (no such entry) turns into an index beyond the list, which gives the default entry.
  return stream_input->get_source_by_index(static_cast<std::size_t>(index));
}

// A missing parameter reads as an empty string, so callers treat it like a selection that has not
// been made.
std::string InputContext::string_value(OFX::StringParam* param) const {
  std::string value;
  if (param) param->getValue(value);
  return value;
}

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  auto& input = result.input;

  // Without its control the amount becomes 0 and enabled becomes false, so defringe stays off when
  // the tool was not declared. A missing radius control just keeps the value from the state.
  input.ca_reduction.amount.value = ca_amount_ ? static_cast<float>(ca_amount_->getValueAtTime(t)) : 0.0f;
  if (ca_details_) input.ca_reduction.details.value = static_cast<float>(ca_details_->getValueAtTime(t));
  input.ca_reduction.enabled = enabled_ ? enabled_->getValueAtTime(t) : false;
  if (exposure_) {
    // The slider counts in steps and the state holds the result: with a delim of 2, a slider value
    // of 3 gives 1.5. delim must not be 0.
    input.camera.exposure.compensation =
        static_cast<float>(exposure_->getValueAtTime(t)) / input.camera.exposure.delim;
  }
  if (temperature_) input.white_balance.temperature.value = static_cast<float>(temperature_->getValueAtTime(t));
  if (tint_) input.white_balance.tint.value = static_cast<float>(tint_->getValueAtTime(t));

  input.space = get_space();
  input.reference_space = _MRVT_StreamSpace_();

  if (input.space.type == camera_space_type) {
    // Controls and space are already written at this point; only the profile part is skipped, and
    // film compression keeps the setting it had.
    if (!user_) return result;
    const std::string format_id = string_value(format_id_);
    if (!format_id.empty()) {
      // A profile that cannot be found leaves what the lookup wrote; the render goes on.
      (void)result.update_camera_profile(format_id, *user_, nullptr);
    } else {
      // No format chosen: the record is marked as having no profile, and compression is turned on
      // as for sources that are not cameras.
      input.camera.profile.is_exist = false;
      result.film.compression_enabled = true;
    }
  } else {
    result.film.compression_enabled = true;
  }
  return result;
}

State InputContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The switch and the state are cleared together, as update_state reads the switch again. Both
  // come before the base call, which takes over the state.
  if (enabled_) enabled_->setValue(false);
  state.input.ca_reduction.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

// ------------------------------------------------------------------------------------------
// Camera vendor, model and format choices

void InputContext::update_profile_selector() {
  // All four menus are needed, as they are filled or reset together.
  if (!source_ || !vendor_ || !model_ || !format_) return;
  const _MRVT_StreamSpace_ space = get_space();
  if (space.type == camera_space_type) {
    if (!user_) return;
    const auto& storage = user_->get_camera_storage();
    if (!storage) return;
    const auto vendors = storage->get_vendors();
    // The download button shows only while the storage has no vendors, that is, when there is
    // nothing to choose from yet.
    if (download_) download_->setIsSecret(!vendors.empty());
    const std::string vid = string_value(vendor_id_);
    const std::string mid = string_value(model_id_);
    const std::string fid = string_value(format_id_);
    // Each list depends on the ids before it: models on the vendor, formats on vendor and model.
    // The ids must therefore be up to date before this method is called.
    set_current_selector_id(vid, vendor_, vendors);
    set_current_selector_id(mid, model_, storage->get_models(vid));
    set_current_selector_id(fid, format_, storage->get_profiles(vid, mid, -1));
    vendor_->setEnabled(true);
    // Opens the menus one after another: the model needs a chosen vendor, the format a chosen
    // model.
    model_->setEnabled(!vid.empty());
    format_->setEnabled(!mid.empty());
  } else {
    reset_selector(vendor_, false);
    reset_selector(model_, false);
    reset_selector(format_, false);
    if (download_) download_->setIsSecret(true);
  }
}

State InputContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  State result = EffectContext::changed_param(std::move(state), args, name);
  if (!user_) return result;
  const auto& storage = user_->get_camera_storage();
  // Only edits by the user go on. The setValue calls below cause changes with another reason, and
  // this test keeps them from starting the cascade again.
  if (!storage || args.reason != OFX::eChangeUserEdit) return result;

  // Picks the default for the next level down. An empty list gives an empty id, which update_state
  // later treats as no format chosen.
  auto first_id = [](const auto& records) { return records.empty() ? std::string() : records.front().id; };

  if (name == "inputSource" && source_) {
    update_profile_selector();
  } else if (name == "inputVendor" && vendor_) {
    // Turns the menu position into an id using the same query that filled the menu, so both sides
    // see the same entries.
    const std::string vid = get_input_selector_id(vendor_, storage->get_vendors());
    if (vendor_id_) {
      vendor_id_->setValue(vid);
      if (model_id_) {
        // A new vendor makes the old model and format meaningless, so both move to the first entry
        // of their new lists. The model id is found first because the formats are looked up with
        // it.
        const std::string mid = first_id(storage->get_models(vid));
        model_id_->setValue(mid);
        if (format_id_) format_id_->setValue(first_id(storage->get_profiles(vid, mid, -1)));
      }
    }
    update_profile_selector();
  } else if (name == "inputModel" && model_) {
    // The vendor stays as stored; only the model and the format below it are replaced.
    const std::string vid = string_value(vendor_id_);
    const std::string mid = get_input_selector_id(model_, storage->get_models(vid));
    if (model_id_) {
      model_id_->setValue(mid);
      if (format_id_) format_id_->setValue(first_id(storage->get_profiles(vid, mid, -1)));
    }
    update_profile_selector();
  } else if (name == "inputFormat" && format_) {
    const std::string vid = string_value(vendor_id_);
    const std::string mid = string_value(model_id_);
    // Lowest level, so no other id has to follow.
    const std::string fid = get_input_selector_id(format_, storage->get_profiles(vid, mid, -1));
    if (format_id_) format_id_->setValue(fid);
    update_profile_selector();
  }
  return result;
}

State InputContext::update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Rebuilds the menus from the stored ids before the base class takes over the state; the ids
  // themselves are not changed.
  update_profile_selector();
  return EffectContext::update_selectors(std::move(state), args, name);
}

}  // namespace morvanta::ofx
