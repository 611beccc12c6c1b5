#pragma once
// The preset selector of the tools that have presets: a string choice offering "Custom" (the
// tool's own parameters) and the presets of the tool's shipped list. What differs between tools
// is data given to one selector: the parameters a preset feeds and how, whether a preset keeps
// the incoming availability flag, and the log texts.
#include <morvanta/constants/Options.h>
#include <morvanta/repositories/ProfileLists.h>

#include <ofxsImageEffect.h>
#include <ofxsLog.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::ofx {

// How a preset reaches one parameter.
enum PresetRole : unsigned {
  // Secret while a preset is chosen.
  preset_hidden = 0x1,
  // Its keys are dropped when the user picks a preset.
  preset_clears_keys = 0x2,
  // The list's default preset writes the parameter's default.
  preset_default = 0x4,
  // A user's pick writes the parameter's value.
  preset_picked = 0x8,
  // A control the preset governs entirely.
  preset_governed = preset_hidden | preset_clears_keys | preset_default | preset_picked,
  // A control that stays the user's while a preset is chosen, but takes a picked preset's value.
  preset_user_kept = preset_default | preset_picked,
};

// One printf format per case; each is given one text (an error message or an id) to show.
struct PresetTexts {
  const char* selectors_missing;  // filling the selector without a list
  const char* render_missing;     // rendering a preset without a list
  const char* render_unknown;     // rendering an id the list lacks
  const char* change_missing;     // a user's pick without a list
};

template <class Profile>
struct PresetControl {
  OFX::ValueParam* param = nullptr;
  unsigned roles = 0;
  // Writes the profile's value into the parameter: its default, or its value.
  std::function<void(const Profile&, bool as_default)> load;
};

namespace preset_detail {
inline double convert(OFX::DoubleParam*, double v) { return v; }
inline int convert(OFX::IntParam*, double v) { return static_cast<int>(v); }
inline int convert(OFX::ChoiceParam*, double v) { return static_cast<int>(v); }
inline bool convert(OFX::BooleanParam*, double v) { return v != 0.0; }
}  // namespace preset_detail

// Writes a number into the parameter as its default or its value (ints are truncated, bools
// are non-zero).
template <class P>
void load_preset_value(P* param, double value, bool as_default) {
  const auto converted = preset_detail::convert(param, value);
  if (as_default) {
    param->setDefault(converted);
  } else {
    param->setValue(converted);
  }
}

// A control whose value is one number of the profile.
template <class Profile, class P, class Get>
PresetControl<Profile> preset_control(P* param, unsigned roles, Get get) {
  PresetControl<Profile> control;
  control.param = param;
  control.roles = roles;
  if (param) {
    control.load = [param, get](const Profile& profile, bool as_default) {
      load_preset_value(param, static_cast<double>(get(profile)), as_default);
    };
  }
  return control;
}

// What a render takes: the tool's own parameters, a preset, or neither (no list, unknown id).
enum class PresetChoice { custom, preset, none };

template <class List>
class PresetSelector {
 public:
  using Item = typename List::item_type;
  using Profile = decltype(Item::profile);

  PresetSelector(PresetTexts texts, bool keeps_available) : texts_(texts), keeps_available_(keeps_available) {}

  void set_selector(OFX::StrChoiceParam* selector) { selector_ = selector; }
  OFX::StrChoiceParam* selector() const { return selector_; }
  void add(PresetControl<Profile> control) {
    if (control.param) controls_.push_back(std::move(control));
  }

  // The option id the selector holds; "custom" without a selector.
  std::string chosen_id() const { return selector_ ? selector_->getValue() : custom_preset_id; }

  // Fills the selector: "Custom", then every preset with an id and a name, each id once. The
  // list's default preset (its first usable one when it names none) becomes the defaults of the
  // selector and of the controls; an empty selector takes the default id. Without a list the selector still
  // offers "Custom" and holds it when it held nothing, so the tool keeps its own parameters.
  void update_selectors() {
    if (!selector_) return;
    selector_->deleteAllKeys();
    if (selector_->getNOptions() > 0) selector_->resetOptions();
    const auto list = states::detail::find_profile_list<List>();
    if (!list) {
      OFX::Log::error(true, texts_.selectors_missing, list.error().message().c_str());
      selector_->appendOption(custom_preset_id, custom_preset_label);
      if (selector_->getValue().empty()) selector_->setValue(custom_preset_id);
      return;
    }
    selector_->appendOption(custom_preset_id, custom_preset_label);
    std::string default_id = list->default_id;
    std::set<std::string> offered;
    for (const Item& item : list->profiles) {
      // A repeated id is offered once: its first preset is the one a pick and a render take.
      if (item.id.empty() || item.name.empty() || !offered.insert(item.id).second) continue;
      selector_->appendOption(item.id, item.name);
      if (default_id.empty() && offered.size() == 1) default_id = item.id;
      if (item.id == default_id) {
        selector_->setDefault(item.id);
        for (const auto& control : controls_) {
          if (control.roles & preset_default) control.load(item.profile, true);
        }
      }
    }
    if (selector_->getValue().empty()) selector_->setValue(default_id);
  }

  // Hides the governed controls unless the selector holds "custom".
  void update_controls() {
    if (!selector_) return;
    const bool hidden = selector_->getValue() != custom_preset_id;
    for (const auto& control : controls_) {
      if (control.roles & preset_hidden) control.param->setIsSecret(hidden);
    }
  }

  // The render's choice. A chosen preset replaces the record (keeping its availability flag
  // when the tool says so); a missing list or an unknown id is logged and leaves it alone.
  PresetChoice choose(Profile& record) const {
    const std::string id = chosen_id();
    if (id == custom_preset_id) return PresetChoice::custom;
    const auto list = states::detail::find_profile_list<List>();
    if (!list) {
      OFX::Log::error(true, texts_.render_missing, list.error().message().c_str());
      return PresetChoice::none;
    }
    const auto item = list->find(id);
    if (!item) {
      OFX::Log::error(true, texts_.render_unknown, id.c_str());
      return PresetChoice::none;
    }
    const bool available = record.available;
    record = item->profile;
    if (keeps_available_) record.available = available;
    return PresetChoice::preset;
  }

  // A parameter change: on a user edit, refreshes the visibility and, when the selector itself
  // changed, loads the picked preset (the first with that id) into the controls.
  void changed(const OFX::InstanceChangedArgs& args, const std::string& name) {
    if (args.reason != OFX::eChangeUserEdit) return;
    update_controls();
    if (!selector_ || name != selector_->getName()) return;
    const auto list = states::detail::find_profile_list<List>();
    if (!list) {
      OFX::Log::error(true, texts_.change_missing, list.error().message().c_str());
      return;
    }
    const std::string id = selector_->getValue();
    for (const Item& item : list->profiles) {
      if (item.id != id) continue;
      for (const auto& control : controls_) {
        if (control.roles & preset_clears_keys) control.param->deleteAllKeys();
      }
      for (const auto& control : controls_) {
        if (control.roles & preset_picked) control.load(item.profile, false);
      }
      return;
    }
  }

 private:
  PresetTexts texts_;
  bool keeps_available_;
  OFX::StrChoiceParam* selector_ = nullptr;
  std::vector<PresetControl<Profile>> controls_;
};

}  // namespace morvanta::ofx
