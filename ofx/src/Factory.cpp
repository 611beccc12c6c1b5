/*
 * Presents the plug-in to the host and creates its instances. The constructor builds one context
 * for each enabled tool, without an effect, and describeInContext later walks these contexts so
 * that they define their parameters. load checks the host and sets the shared Defaults, and
 * describe declares what the plug-in supports. A single mutex serialises the constructor and the
 * actions, and new instances receive the same user and tool masks as the contexts.
 */
#include "morvanta/ofx/Plugin.h"

#include <morvanta/Defaults.h>
#include <morvanta/Log.h>
#include <morvanta/gpu/Installation.h>

#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7 {

namespace {

// A property of the host's own extension that the host does not know means a host without
// that extension: the plug-in goes on without it (false, or every colour space, is what a
// missing property means), and says so once.
template <class Set>
void host_extension(const char* property, Set&& set) {
  // Only the unknown-property exception is absorbed; anything else thrown by the setter still
  // reaches the host call.
  try {
    set();
  } catch (const OFX::Exception::PropertyUnknownToHost&) {
    // Each lambda passed in has its own type and so its own copy of these statics, which makes the
    // single message hold per call site. The two clips share one lambda, so a missing colour space
    // property is logged once, not twice.
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.insert(property).second)
      log::print("Factory: the host has no %s property; going on without it", property);
  }
}

// Serialises the factory's constructor and its actions.
std::mutex& factory_mutex() {
  // A function-local static exists as soon as it is first needed, even if a factory is constructed
  // during static initialisation. The mutex is not recursive, so an action must not call another
  // action while holding it.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Factory::Factory(const std::string& identifier, const std::string& label, const std::string& description,
                 const std::string& version_tag, plugin::Group tools, plugin::Group open_groups)
    : OFX::PluginFactoryHelper<Factory>(identifier, version_major, version_minor),
      identifier_(identifier),
      label_(label),
      description_(description),
      version_tag_(version_tag),
      tools_(tools),
      open_groups_(open_groups) {
  std::lock_guard<std::mutex> lock(factory_mutex());
  log::print("\n\n");
  log::print("Factory: %s, id: %s", label_.c_str(), identifier_.c_str());
  // Must exist before the loop below, which hands it to the contexts.
  user_ = std::make_shared<platform::User>(identifier_, platform::UserHolder::default_root, false,
                                           platform::UserHolder::profiles_read_only);
  for (ContextSlot slot : factory_creation_order) {
    const ContextEntry& entry = context_entry(slot);
    // A slot whose tool bits are not in tools_, or which has no maker, stays empty, and later
    // users of the slots test for that. The null effect marks these contexts as serving
    // description only.
    if ((tools_ & entry.bits) && entry.make) slot_of(slots_, slot) = entry.make(tools_, open_groups_, user_, nullptr);
  }
  log::print("Factory: created");
}

void Factory::load() {
  std::lock_guard<std::mutex> lock(factory_mutex());
  log::print("Factory::load loading ... ");
  log::print("Factory::load getImageEffectHostDescription... ");
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  // Checked before Defaults is touched, so a rejected host leaves those settings as they were. A
  // null description is rejected the same way.
  if (!host || host->hostName != "Corvelane") throw OFX::Exception::HostInadequate("Works only with Corvelane!");

  Defaults::set_host(host_manages_colour() ? Defaults::corvelane_color_managed : Defaults::corvelane);
  Defaults::set_camera_supported(false);
  Defaults::set_overlay_type(Defaults::second_option);
  log::print("Factory::load set overlay type: %i", static_cast<int>(Defaults::get_overlay_type()));
  Defaults::set_falsecolor_orientation(Defaults::second_option);
  Defaults::set_aces_supported(true);
  log::print("Factory::load loaded ");
}

// Releases nothing: the contexts and the user live as long as the factory object.
void Factory::unload() {
  std::lock_guard<std::mutex> lock(factory_mutex());
  log::print("Factory::unload %s unloading...", identifier_.c_str());
  log::print("Factory::unload %s unloaded.", identifier_.c_str());
}

void Factory::describe(OFX::ImageEffectDescriptor& desc) {
  std::lock_guard<std::mutex> lock(factory_mutex());
  log::print("Factory::describe: version: %d / db version: %d, version label: %s", int(version_major),
             version_build, identifier_.c_str());
  const std::string name = label_ + " " + version_text();
  log::print("Factory::describe: plugin name: %s, title: %s", name.c_str(), name.c_str());

  desc.setVersion(int(version_major), int(version_minor), int(version_micro), version_build, identifier_);
  desc.setLabels(name, name, name);
  desc.setPluginGrouping(grouping);
  desc.setPluginDescription(description_);
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedContext(OFX::eContextGeneral);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setSingleInstance(false);
  desc.setHostFrameThreading(true);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  // Allows renders of different instances at the same time, but not two renders of one instance.
  // State shared between instances therefore needs its own locking.
  desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
  desc.setSupportsCudaRender(true);
  desc.setSupportsCudaStream(true);
  desc.setNoSpatialAwareness(true);
  host_extension("GetVRAMRequirementsSupported", [&] { desc.setGetVRAMRequirementsSupported(false); });
  desc.setOFXColorManagementStyle("OfxImageEffectColourManagementFull");
  log::print("Factory::describe: done");
}

void Factory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
  std::lock_guard<std::mutex> lock(factory_mutex());
  log::print("Factory::describeInContext... ");
  const bool managed = host_manages_colour();

  // Source and output get identical settings, so a clip property changed here applies to both.
  for (const char* clip_name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
    OFX::ClipDescriptor* clip = desc.defineClip(clip_name);
    clip->addSupportedComponent(OFX::ePixelComponentRGBA);
    clip->setTemporalClipAccess(false);
    clip->setSupportsTiles(false);
    clip->setIsMask(false);
    // The restriction to linear ACES applies only when the host does not manage colour itself.
    if (!managed) host_extension("SupportedColourSpaces", [&] { clip->setSupportedColorSpaces({"aces/linear"}); });
  }

  for (ContextSlot slot : describe_order) {
    // The null page means that the tools' parameters are placed by group alone.
    if (const auto& context_ptr = slot_of(slots_, slot)) context_ptr->describe(nullptr, desc, context);
  }

  auto* group = desc.defineGroupParam("propertiesGroup");
  group->setLabels("Options", "Options", "Morvanta Common Options");
  group->setHint("Options");

  auto* precision = define_string_selector(desc, "precisionComputation", "Quality", "Choose Precision Computation",
                                           nullptr, group);
  precision->appendOption("half", "Normal - fast");
  precision->appendOption("normal", "High - slow");
  const auto& input = slot_of(slots_, ContextSlot::input);
  // The default is given by option identifier, not by label or index. Without an input context it
  // falls back to "normal", the slower, higher precision.
  precision->setDefault(input && input->default_state().input.precision_half ? "half" : "normal");

  auto* disable = desc.definePushButtonParam("allDisableButton");
  disable->setLabels("Disable All Tools", "Disable All Tools", "Disable All Tools");
  disable->setParent(*group);

  OFX::Log::print("Factory::describeInContext... done");
}

OFX::ImageEffect* Factory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
  std::lock_guard<std::mutex> lock(factory_mutex());
  // The host's support library takes over the raw pointer and deletes the instance when the host
  // destroys it.
  return new Plugin(handle, user_, tools_, open_groups_);
}

}  // namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7
