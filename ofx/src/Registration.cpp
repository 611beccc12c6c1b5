// The one factory of this edition, handed to the support layer when the host first asks.
#include "morvanta/ofx/Plugin.h"

#include <morvanta/Log.h>
#include <morvanta/gpu/Installation.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7 {
// The one factory of the process. It is never deleted; this pointer keeps it reachable after
// the support layer's own list has gone at exit.
Factory* the_factory = nullptr;
}  // namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7

namespace OFX::Plugin {

void getPluginIDs(OFX::PluginFactoryArray& ids) {
  namespace edition = morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7;
  namespace log = morvanta::log;
  // A test program may build the factory with other tool words, to reach tools this edition
  // does not offer; the plug-in itself always has the edition's.
#ifdef MORVANTA_TEST_TOOLS
  constexpr morvanta::plugin::Group tools = MORVANTA_TEST_TOOLS;
#else
  constexpr morvanta::plugin::Group tools = edition::tools;
#endif
#ifdef MORVANTA_TEST_OPEN_GROUPS
  constexpr morvanta::plugin::Group open_groups = MORVANTA_TEST_OPEN_GROUPS;
#else
  constexpr morvanta::plugin::Group open_groups = edition::open_groups;
#endif
  try {
    // Lives until the process ends: the host may load and unload more than once.
    auto* factory = new edition::Factory(edition::identifier, edition::label, edition::description,
                                         edition::version_tag, tools, open_groups);
    edition::the_factory = factory;
    log::print(" **** OFX::Plugin::getPluginIDs = %s", factory->getID().c_str());
    log::print(" **** OFX::Plugin lib path = %s", morvanta::device::get_lib_path().c_str());
    ids.push_back(factory);
  } catch (const std::system_error& e) {
    log::error(true, " **** OFX::Plugin::getPluginIDs system error: %s", e.what());
  } catch (const std::bad_alloc& e) {
    log::error(true, " **** OFX::Plugin::getPluginIDs alloc error: %s", e.what());
  } catch (const std::runtime_error& e) {
    log::error(true, " **** OFX::Plugin::getPluginIDs runtime error: %s", e.what());
  } catch (const std::exception& e) {
    log::error(true, " **** OFX::Plugin::getPluginIDs exception: %s", e.what());
  } catch (...) {
    log::error(true, " **** OFX::Plugin::getPluginIDs unknown error");
  }
}

}  // namespace OFX::Plugin
