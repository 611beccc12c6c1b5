// Registers the editions of ToolEditions.h.
#include "ToolEditions.h"

#include <morvanta/ofx/ContextTable.h>
#include <morvanta/ofx/ExportContext.h>
#include <morvanta/ofx/FilmCompressionContext.h>
#include <morvanta/ofx/Plugin.h>

namespace edition = morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7;
using namespace morvanta;
using namespace morvanta::ofx::testing::editions;

namespace {

using Maker = std::shared_ptr<ofx::EffectContext> (*)(plugin::Group, plugin::Group,
                                                      const std::shared_ptr<platform::User>&, OFX::ImageEffect*);

// One edition. The support layer dispatches by a unique id kept per factory class, so each
// edition is a class of its own. It may describe one more context after its own parameters.
template <Index N>
class EditionFactory : public edition::Factory {
 public:
  EditionFactory(const std::string& id, plugin::Group tools, plugin::Group open_groups, Maker extra = nullptr,
                 plugin::Group extra_tools = 0)
      : edition::Factory(id, edition::label, edition::description, edition::version_tag, tools, open_groups) {
    uid_ = id + std::to_string(edition::version_major) + std::to_string(edition::version_minor);
    if (extra) extra_ = extra(extra_tools, open_groups, get_user(), nullptr);
  }

  const std::string& getUID() const override { return uid_; }
  OfxPluginEntryPoint* getMainEntry() override { return &entry; }

  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
    edition::Factory::describeInContext(desc, context);
    if (extra_) extra_->describe(nullptr, desc, context);
  }

 private:
  static OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    return OFX::Private::mainEntryStr(action, handle, in, out, uid_.c_str());
  }

  static inline std::string uid_;
  std::shared_ptr<ofx::EffectContext> extra_;
};

template <class C>
std::shared_ptr<ofx::EffectContext> make(plugin::Group tools, plugin::Group open_groups,
                                         const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
  return std::make_shared<C>(tools, open_groups, user, effect);
}

// The factories live until the process ends, as the shipping one does; this table keeps them
// reachable after the support layer's own list has gone at exit.
OFX::PluginFactory* kept[count] = {};

}  // namespace

namespace OFX::Plugin {

void getPluginIDs(OFX::PluginFactoryArray& ids) {
  // Indices as in ToolEditions.h.
  kept[closed] =
      new EditionFactory<closed>("test.tools.closed", context_tools, 0, &make<ofx::ExportContext>, context_tools);
  kept[open] = new EditionFactory<open>("test.tools.open", context_tools, open_groups_of_open);
  kept[blur_only_open] = new EditionFactory<blur_only_open>("test.tools.blur_only_open", context_tools, tool::blur);
  kept[every] = new EditionFactory<every>("test.tools.every", every_tool, 0);
  kept[print_only] = new EditionFactory<print_only>("test.tools.print_only", tool::input | tool::print, 0);
  kept[film_breath] = new EditionFactory<film_breath>("test.tools.film_breath", tool::input | tool::film_breath, 0);
  kept[no_compression] = new EditionFactory<no_compression>("test.tools.no_compression", tool::input, 0,
                                                            &make<ofx::FilmCompressionContext>, tool::input);
  for (OFX::PluginFactory* factory : kept) ids.push_back(factory);
}

}  // namespace OFX::Plugin
