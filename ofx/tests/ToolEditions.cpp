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
using Describer = void (*)(OFX::ImageEffectDescriptor&);

// The camera choices that no shipping describe defines, and the camera entry of the source.
void describe_camera_choices(OFX::ImageEffectDescriptor& desc) {
  // The define calls of the support layer hand back a parameter already described under the same
  // name, so this group is shared with the describe that ran before.
  auto* group = desc.defineGroupParam("inputGroup");
  desc.defineStrChoiceParam("inputSource")->appendOption("camera", "Choose Camera");
  for (const char* name : {"inputVendor", "inputModel", "inputFormat"}) {
    auto* choice = desc.defineChoiceParam(name);
    choice->setParent(*group);
    // The placeholder takes index 0, so a camera's own entries can only follow from index 1.
    choice->appendOption("Select...");
  }
  desc.definePushButtonParam("cameraDownloadButton")->setParent(*group);
}

// One edition. The support layer dispatches by a unique id kept per factory class, so each
// edition is a class of its own. It may describe one more context after its own parameters.
template <Index N>
class EditionFactory : public edition::Factory {
 public:
  // extra_tools goes to the extra context alone and never to the base factory, so a context can be
  // described for a tool word that the edition itself does not have.
  EditionFactory(const std::string& id, plugin::Group tools, plugin::Group open_groups, Maker extra = nullptr,
                 plugin::Group extra_tools = 0, Describer more = nullptr)
      : edition::Factory(id, edition::label, edition::description, edition::version_tag, tools, open_groups),
        more_(more) {
    // The version numbers are joined without a separator: 1 and 2 would turn "test.tools.open"
    // into "test.tools.open12". entry() passes this string on to find the factory, so it must be
    // set before the host sends an action.
    uid_ = id + std::to_string(edition::version_major) + std::to_string(edition::version_minor);
    // The effect pointer is null because describing happens without an instance.
    if (extra) extra_ = extra(extra_tools, open_groups, get_user(), nullptr);
  }

  const std::string& getUID() const override { return uid_; }
  OfxPluginEntryPoint* getMainEntry() override { return &entry; }

  // The base goes first, so that the extra context and the describer add to parameters that
  // already exist.
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
    edition::Factory::describeInContext(desc, context);
    if (extra_) extra_->describe(nullptr, desc, context);
    if (more_) more_(desc);
  }

 private:
  // The host calls a plain function pointer that carries no factory, so the id has to come from
  // static storage.
  static OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    return OFX::Private::mainEntryStr(action, handle, in, out, uid_.c_str());
  }

  // A static member of a template exists once for each N. A second factory with the same N would
  // overwrite the id of the first.
  static inline std::string uid_;
  // Takes part in describing only; creating instances stays with the base factory, which is not
  // given this context.
  std::shared_ptr<ofx::EffectContext> extra_;
  Describer more_;
};

// Gives each context class the signature of Maker, so that the factory can take it as a function
// pointer.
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

// The template argument and the table index must name the same edition. Each slot has to be filled
// before the closing loop, which would otherwise push a null factory.
void getPluginIDs(OFX::PluginFactoryArray& ids) {
  // Indices as in ToolEditions.h.
  kept[closed] =
      new EditionFactory<closed>("test.tools.closed", context_tools, 0, &make<ofx::ExportContext>, context_tools);
  kept[open] = new EditionFactory<open>("test.tools.open", context_tools, open_groups_of_open);
  kept[blur_only_open] = new EditionFactory<blur_only_open>("test.tools.blur_only_open", context_tools, tool::blur);
  kept[every] = new EditionFactory<every>("test.tools.every", every_tool, 0);
  // The word carries the input bit besides the print bit.
  kept[print_only] = new EditionFactory<print_only>("test.tools.print_only", tool::input | tool::print, 0);
  kept[film_breath] = new EditionFactory<film_breath>("test.tools.film_breath", tool::input | tool::film_breath, 0);
  // The extra context gets the input bit alone too, so it is described although its own bit is
  // clear.
  kept[no_compression] = new EditionFactory<no_compression>("test.tools.no_compression", tool::input, 0,
                                                            &make<ofx::FilmCompressionContext>, tool::input);
  kept[camera_empty] = new EditionFactory<camera_empty>("test.tools.camera_empty", shipping_tools,
                                                        shipping_open_groups, nullptr, 0, &describe_camera_choices);
  // Same words and describer as camera_empty. Only the id and the index differ, so a different
  // result must come from what the test puts into the container.
  kept[camera_filled] = new EditionFactory<camera_filled>("test.tools.camera", shipping_tools, shipping_open_groups, nullptr, 0,
                                            &describe_camera_choices);
  kept[word_zero] = new EditionFactory<word_zero>("test.tools.word_zero", 0, 0);
  // Unlike the film_breath edition, this word lacks the input bit.
  kept[breath_word] = new EditionFactory<breath_word>("test.tools.breath_word", tool::film_breath, 0);
  kept[print_media_word] = new EditionFactory<print_media_word>("test.tools.print_media_word", tool::print_media, 0);
  kept[halation_word] = new EditionFactory<halation_word>("test.tools.halation_word", tool::halation, 0);
  kept[halation_blue_word] = new EditionFactory<halation_blue_word>("test.tools.halation_blue_word",
                                                                    tool::halation | tool::halation_blue, 0);
  kept[shipping] = new EditionFactory<shipping>("test.tools.shipping", shipping_tools, shipping_open_groups);
  // The open-group word is no longer exactly 0x2000, while the tools stay those of the shipping
  // edition.
  kept[monitor_open_more] = new EditionFactory<monitor_open_more>("test.tools.monitor_open_more", shipping_tools,
                                                                  shipping_open_groups | tool::input);
  // Pushing in table order makes the enumerator the plug-in index: closed is 0 and
  // monitor_open_more is 15.
  for (OFX::PluginFactory* factory : kept) ids.push_back(factory);
}

}  // namespace OFX::Plugin
