#pragma once
// Pieces the tool contexts share when they declare their parameters and read choices.
#include <morvanta/ofx/EffectContext.h>

#include <string>
#include <vector>

namespace morvanta::ofx::tool_params {

inline OFX::GroupParamDescriptor* define_group(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                               const std::string& label, const std::string& short_label,
                                               const std::string& long_label, const std::string& hint) {
  auto* group = desc.defineGroupParam(name);
  group->setHint(hint);
  group->setLabels(label, short_label, long_label);
  return group;
}

inline OFX::GroupParamDescriptor* define_group(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                               const std::string& label, const std::string& hint) {
  return define_group(desc, name, label, label, label, hint);
}

// A slider over the value and the user range of a state record (Limits or Cut).
template <class Range>
OFX::DoubleParamDescriptor* define_range_slider(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                                const Range& range, double increment) {
  return define_slider(desc, name, label, hint, page, group, range.value, range.min, range.max, increment, true);
}

// An index choice over a fixed list of names (option text = label), not animated.
inline OFX::ChoiceParamDescriptor* define_list_selector(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                        const std::string& label, const std::string& hint,
                                                        OFX::PageParamDescriptor* page,
                                                        OFX::GroupParamDescriptor* group,
                                                        const std::vector<std::string>& names,
                                                        bool evaluate_on_change) {
  auto* param = define_selector(desc, name, label, hint, page, group);
  param->setEvaluateOnChange(evaluate_on_change);
  param->setAnimates(false);
  for (const std::string& option : names) param->appendOption(option, option);
  return param;
}

// Entry `index` of a list, or null when the index (which may come from a project saved by
// another build) is outside it.
template <class T>
const T* entry_at(const std::vector<T>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

}  // namespace morvanta::ofx::tool_params
