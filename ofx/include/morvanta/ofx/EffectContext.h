#pragma once
// Base of every tool's parameter context: describes the tool's parameters, turns their values
// into the tool's part of the State at render time and reacts to parameter changes. Every
// operation takes a State by value and returns the updated copy.
#include <morvanta/State.h>
#include <morvanta/ofx/Group.h>
#include <morvanta/platform/User.h>

#include <ofxsImageEffect.h>

#include <memory>
#include <string>
#include <vector>

namespace morvanta::ofx {

class Interaction;

class EffectContext {
 public:
  EffectContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                OFX::ImageEffect* effect);
  virtual ~EffectContext();
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;

  virtual void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);
  virtual State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  virtual State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  virtual State update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  virtual State update_state(State state, const OFX::RenderArguments& args);
  // One default-constructed State for the whole process.
  virtual const State& default_state() const;

  // The effect as the effect instance; null for describe-time contexts.
  Interaction* get_interaction() const;
  const std::shared_ptr<platform::User>& get_user() const { return user_; }
  OFX::ImageEffect* get_effect() const { return effect_; }
  plugin::Group get_tools() const { return tools_; }
  plugin::Group get_open_groups() const { return open_groups_; }

  // The id of the record whose caption the choice's current option shows; "" for option 0,
  // an index out of range, no match or no choice.
  template <class T>
  static std::string get_input_selector_id(OFX::ChoiceParam* choice, const std::vector<T>& records);
  // Rebuilds the choice: "Select..." (or "Deselect") then one option per record, and selects
  // the record with this id.
  template <class T>
  void set_current_selector_id(const std::string& id, OFX::ChoiceParam* choice, const std::vector<T>& records);
  static void reset_selector(OFX::ChoiceParam* choice, bool enabled);

 protected:
  OFX::ImageEffect* effect_;
  plugin::Group tools_;
  plugin::Group open_groups_;
  std::shared_ptr<platform::User> user_;

  // Fetches a parameter of the effect when the effect exists and has it; null otherwise.
  template <class P>
  P* fetch(const std::string& name, P* (OFX::ParamSet::*fetcher)(const std::string&)) const {
    if (!effect_ || !effect_->paramExists(name)) return nullptr;
    return (effect_->*fetcher)(name);
  }
};

// Parameter definitions shared by the contexts. The parameter is parented to the group and
// added to the page, each when given.
OFX::RGBAParamDescriptor* define_rgba(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                      const std::string& label, const std::string& hint,
                                      OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                      double value, double display_min, double display_max);
OFX::StrChoiceParamDescriptor* define_string_selector(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                      const std::string& label, const std::string& hint,
                                                      OFX::PageParamDescriptor* page,
                                                      OFX::GroupParamDescriptor* group);
OFX::ChoiceParamDescriptor* define_selector(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                            const std::string& label, const std::string& hint,
                                            OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group);
OFX::DoubleParamDescriptor* define_slider(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                          double value, double min, double max, double increment,
                                          bool evaluate_on_change);
OFX::IntParamDescriptor* define_int_slider(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                           const std::string& label, const std::string& hint,
                                           OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                           int value, int min, int max, bool evaluate_on_change);
OFX::IntParamDescriptor* define_int_value(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                          int value, bool evaluate_on_change);

// A checkbox that re-renders on change.
OFX::BooleanParamDescriptor* define_switch(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                           const std::string& label, const std::string& short_label,
                                           const std::string& long_label, OFX::PageParamDescriptor* page,
                                           OFX::GroupParamDescriptor* group, bool value, bool animates = false);

// ------------------------------------------------------------------------------------------
// Selector templates

template <class T>
std::string EffectContext::get_input_selector_id(OFX::ChoiceParam* choice, const std::vector<T>& records) {
  if (!choice) return "";
  const int index = choice->getValue();
  if (index <= 0 || index >= choice->getNOptions()) return "";
  std::string text;
  choice->getOption(index, text);
  for (const T& record : records) {
    if (record.caption == text) return record.id;
  }
  return "";
}

template <class T>
void EffectContext::set_current_selector_id(const std::string& id, OFX::ChoiceParam* choice,
                                            const std::vector<T>& records) {
  if (!choice) return;
  try {
    choice->resetOptions();
  } catch (...) {
    // Some hosts refuse to clear the options; appending still works.
  }
  choice->appendOption("Select...", "");
  choice->setDefault(0);
  OFX::Log::print(" *** EffectContext::set_current_selector_id id= %s ", id.c_str());
  bool matched = false;
  int k = 1;
  for (const T& record : records) {
    choice->appendOption(record.caption, "");
    if (!matched && record.id == id) {
      choice->setValue(k);
      matched = true;
    }
    ++k;
  }
  if (matched) {
    choice->setOption(0, id.empty() ? "Select..." : "Deselect");
  } else {
    choice->setValue(0);
    choice->setOption(0, "Select...");
  }
}

}  // namespace morvanta::ofx
