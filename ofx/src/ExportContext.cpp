/*
 * Offers the LUT export controls and copies their values into the export options of the State. The
 * folded group holds a size list, a hidden input transform switch and the export button;
 * update_state reads the first two for a render, while the button is just defined and fetched
 * here.
 */
#include "morvanta/ofx/ExportContext.h"

#include "ToolParams.h"

#include <morvanta/constants/Options.h>

namespace morvanta::ofx {

using namespace tool_params;

ExportContext::ExportContext(plugin::Group tools, plugin::Group open_groups,
                             const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  button_ = fetch("exportButton", &OFX::ParamSet::fetchPushButtonParam);
  size_ = fetch("sizeSelector", &OFX::ParamSet::fetchChoiceParam);
  disable_input_transform_ = fetch("exportDisableInputTransform", &OFX::ParamSet::fetchBooleanParam);
}

void ExportContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                             OFX::ContextEnum context) {
  auto* group = define_group(desc, "exportGroup", "LUT Generator", "LUT Generator Group");
  group->setOpen(false);
  EffectContext::describe(page, desc, context);

  auto* disable = define_switch(desc, "exportDisableInputTransform", "Disable Input Transform",
                                "Disable Input Transform", "Disable Input Transform", page, group, true);
  // The switch stays hidden and does not trigger a render. Its default of true turns the camera
  // profile off in the export options.
  disable->setIsSecret(true);
  disable->setEvaluateOnChange(false);
  // The host stores the position in this list, and update_state uses it as an index into
  // cube_resolutions, so both lists must keep the same order.
  define_list_selector(desc, "sizeSelector", "LUT Size", "LUT Size", page, group, cube_resolution_names, false);

  auto* button = desc.definePushButtonParam("exportButton");
  button->setLabels("Export LUT", "Export LUT", "Export LUT");
  button->setHint(
      "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).");
  button->setParent(*group);
  if (page) page->addChild(*button);
}

State ExportContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  return EffectContext::changed_param(std::move(state), args, name);
}

State ExportContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  // Without the parameter the first entry of the size list applies.
  const int index = size_ ? size_->getValueAtTime(args.time) : 0;
  // An index beyond the size list keeps the resolution the State had.
  if (const auto* resolution = entry_at(cube_resolutions, index))
    result.export_options.options.resolution = *resolution;
  if (disable_input_transform_) {
    // The sense is inverted: a ticked "disable" switch gives camera_profile = false. Without the
    // parameter the State keeps its value.
    result.export_options.enabled.camera_profile = !disable_input_transform_->getValue();
  }
  return result;
}

}  // namespace morvanta::ofx
