#pragma once
// The effect instance: one parameter context per tool of the edition, the render and working
// States, the state processor, and the reaction to parameter changes and buttons.
#include <morvanta/ofx/ContextTable.h>
#include <morvanta/processor/StateProcessor.h>

#include <mutex>
#include <string>
#include <sys/types.h>

namespace morvanta::ofx {

class Interaction : public OFX::ImageEffect {
 public:
  Interaction(OfxImageEffectHandle handle, const std::shared_ptr<platform::User>& user, plugin::Group tools,
              plugin::Group open_groups);
  ~Interaction() override;

  // True when "precisionComputation" exists and holds exactly "half".
  bool get_precision() const;
  // Rebuilds the working State from the parameters at the render time, publishes it as the
  // render State and advances its time-animated values.
  void update_state(const OFX::RenderArguments& args);
  void render_state(const OFX::RenderArguments& args);

  // A copy of the render State, taken under the instance lock.
  State copy_render_state();
  std::recursive_mutex& get_mutex() { return mutex_; }
  const State& get_working_state() const { return working_state_; }
  const std::vector<std::shared_ptr<EffectContext>>& get_contexts() const { return contexts_; }
  plugin::Group get_tools() const { return tools_; }
  const std::string& get_title() const { return title_; }

  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override;
  void getClipPreferences(OFX::ClipPreferencesSetter& clipPreferences) override;
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;
  void getOutputColorSpace(const std::vector<std::string>& preferredSpaces, std::string& outputSpace) override;

  void open_lut_generator();
  void open_profile_fetcher();
  void profile_fetcher_completed(pid_t pid, int status);

 protected:
  std::recursive_mutex mutex_;
  OFX::Clip* output_clip_ = nullptr;
  OFX::Clip* source_clip_ = nullptr;
  std::string title_;
  plugin::Group tools_;
  plugin::Group open_groups_;
  State render_state_;
  State working_state_;
  ContextSlots slots_;
  std::vector<std::shared_ptr<EffectContext>> contexts_;
  StateProcessor state_processor_;
  std::shared_ptr<platform::User> user_;
  OFX::StrChoiceParam* precision_ = nullptr;

 private:
  void send_error(const std::string& text);
};

// Whether the host manages colour: it declared a style other than "None".
bool host_manages_colour();

}  // namespace morvanta::ofx
