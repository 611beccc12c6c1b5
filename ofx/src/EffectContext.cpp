/*
 * Gives tool contexts a neutral base and one common way to define host parameters. The base hooks
 * return the State they receive, so an override can call the base, take the result and fill in its
 * own part. The define_ helpers create a parameter, set its labels and limits, then attach it to a
 * group and a page where these are given. The returned pointer lets the caller adjust it further
 * while describing.
 */
#include "morvanta/ofx/EffectContext.h"

#include "morvanta/ofx/Interaction.h"

namespace morvanta::ofx {

// The effect may be null: the factory builds its contexts that way, just to describe parameters.
// Both groups are bit masks that the contexts test with &.
EffectContext::EffectContext(plugin::Group tools, plugin::Group open_groups,
                             const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : effect_(effect), tools_(tools), open_groups_(open_groups), user_(user) {}

EffectContext::~EffectContext() = default;

// Derived contexts call this after creating their group, so a parameter added here would be
// defined before theirs.
void EffectContext::describe(OFX::PageParamDescriptor*, OFX::ImageEffectDescriptor&, OFX::ContextEnum) {}

State EffectContext::disable_all(State state, const OFX::InstanceChangedArgs&, const std::string&) { return state; }

State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string&) { return state; }

State EffectContext::update_selectors(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return state;
}

State EffectContext::update_state(State state, const OFX::RenderArguments&) { return state; }

// Built once on first use, which C++ makes thread-safe, and shared by all contexts. The reference
// stays valid until static destruction, so describe code can hold on to it.
const State& EffectContext::default_state() const {
  static const State defaults;
  return defaults;
}

// The cast gives null both for a null effect_ and for an effect that does not implement
// Interaction, so callers must test the result.
Interaction* EffectContext::get_interaction() const { return dynamic_cast<Interaction*>(effect_); }

// Once the host has cleared the list, the placeholder takes index 0 and real options appended
// later start at 1: three sizes would occupy 1 to 3. A null choice is ignored.
void EffectContext::reset_selector(OFX::ChoiceParam* choice, bool enabled) {
  if (!choice) return;
  try {
    choice->resetOptions();
  } catch (...) {
    // Some hosts refuse to clear the options; appending still works.
  }
  choice->appendOption("Select...", "");
  choice->setDefault(0);
  choice->setEnabled(enabled);
}

namespace {

template <class D>
void place(D* param, OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) {
  // Group and page are independent: with a null page, as the factory passes, the parameter still
  // lands in its group.
  if (group) param->setParent(*group);
  if (page) page->addChild(*param);
}

}  // namespace

OFX::RGBAParamDescriptor* define_rgba(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                      const std::string& label, const std::string& hint,
                                      OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                      double value, double display_min, double display_max) {
  auto* param = desc.defineRGBAParam(name);
  param->setLabel(label);
  param->setHint(hint);
  // One value feeds red, green and blue while alpha stays 1, so 0.5 gives (0.5, 0.5, 0.5, 1).
  param->setDefault(value, value, value, 1.0);
  param->setDisplayRange(display_min, display_min, display_min, display_min, display_max, display_max, display_max,
                         display_max);
  place(param, page, group);
  return param;
}

// Leaves the list empty and without a default. The caller appends options and then picks the
// default by option identifier, as the precision list does with half and normal.
OFX::StrChoiceParamDescriptor* define_string_selector(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                      const std::string& label, const std::string& hint,
                                                      OFX::PageParamDescriptor* page,
                                                      OFX::GroupParamDescriptor* group) {
  auto* param = desc.defineStrChoiceParam(name);
  param->setAnimates(false);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setScriptName(name);
  place(param, page, group);
  return param;
}

// Index-based and open to animation, unlike the string selector. Default 0 is set while the list
// is still empty, so it refers to whichever option the caller appends first.
OFX::ChoiceParamDescriptor* define_selector(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                            const std::string& label, const std::string& hint,
                                            OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) {
  auto* param = desc.defineChoiceParam(name);
  param->setAnimates(true);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  if (group) param->setParent(*group);
  param->setDefault(0);
  if (page) page->addChild(*param);
  return param;
}

OFX::DoubleParamDescriptor* define_slider(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                          double value, double min, double max, double increment,
                                          bool evaluate_on_change) {
  auto* param = desc.defineDoubleParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(value);
  // Legal and displayed range are the same, so the slider covers the whole permitted span.
  param->setRange(min, max);
  param->setIncrement(increment);
  param->setDisplayRange(min, max);
  param->setEvaluateOnChange(evaluate_on_change);
  place(param, page, group);
  return param;
}

OFX::IntParamDescriptor* define_int_slider(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                           const std::string& label, const std::string& hint,
                                           OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                           int value, int min, int max, bool evaluate_on_change) {
  auto* param = desc.defineIntParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(value);
  param->setRange(min, max);
  param->setDisplayRange(min, max);
  param->setEvaluateOnChange(evaluate_on_change);
  place(param, page, group);
  return param;
}

OFX::IntParamDescriptor* define_int_value(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                          int value, bool evaluate_on_change) {
  // No range is set here, unlike in define_int_slider, so the caller has to cope with any integer.
  auto* param = desc.defineIntParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(value);
  param->setEvaluateOnChange(evaluate_on_change);
  place(param, page, group);
  return param;
}

OFX::BooleanParamDescriptor* define_switch(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                           const std::string& label, const std::string& short_label,
                                           const std::string& long_label, OFX::PageParamDescriptor* page,
                                           OFX::GroupParamDescriptor* group, bool value, bool animates) {
  auto* param = desc.defineBooleanParam(name);
  param->setDefault(value);
  param->setLabels(label, short_label, long_label);
  // A change asks for a new render. A caller that does not want that must turn it off afterwards,
  // as the LUT export does.
  param->setEvaluateOnChange(true);
  param->setAnimates(animates);
  place(param, page, group);
  return param;
}

}  // namespace morvanta::ofx
