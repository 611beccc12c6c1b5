/*
 * Declares the two classes an OFX host works with: a factory that describes the plug-in and
 * creates instances, and an instance that renders. Both constructors take the same pair of tool
 * words, and both take or hold a shared platform user. The host loads and describes through the
 * factory before it asks createInstance for an effect.
 */
#pragma once
// This edition's effect instance and factory.
#include <morvanta/ofx/ContextTable.h>
#include <morvanta/ofx/Identity.h>
#include <morvanta/ofx/Interaction.h>

namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7 {

class Plugin : public Interaction {
 public:
  // The tool words are the factory's.
  Plugin(OfxImageEffectHandle handle, const std::shared_ptr<platform::User>& user, plugin::Group tools,
         plugin::Group open_groups);

  // False for the two window sizes some hosts use for their own previews (200x180, 550x500).
  static bool check_rendering(const OFX::RenderArguments& args);
  void render(const OFX::RenderArguments& args) override;
};

class Factory : public OFX::PluginFactoryHelper<Factory> {
 public:
  Factory(const std::string& identifier, const std::string& label, const std::string& description,
          const std::string& version_tag, plugin::Group tools, plugin::Group open_groups);

  void load() override;
  void unload() override;
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  // The result is a raw pointer; the OFX support library deletes the instance when the host
  // destroys it.
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

  // Returned by reference, so it is valid only while the factory lives; copy the shared_ptr to
  // keep the user longer.
  const std::shared_ptr<platform::User>& get_user() const { return user_; }
  const ContextSlots& get_contexts() const { return slots_; }

 private:
  std::string identifier_;
  std::string label_;
  std::string description_;
  std::string version_tag_;
  plugin::Group tools_;
  plugin::Group open_groups_;
  std::shared_ptr<platform::User> user_;
  ContextSlots slots_;
};

}  // namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7
