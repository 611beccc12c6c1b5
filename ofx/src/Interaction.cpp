/*
 * Holds one plug-in instance's colour state and keeps it in step with the parameters. The
 * constructor builds the tool contexts that the tools_ bits ask for, then lines them up in
 * processing_order. update_state passes a state through that line, where a context receives what
 * the one before it returned, and the result is published as render_state_ and prepared by
 * state_processor_. working_state_ is the starting point of the next pass, so a field that no
 * context writes keeps its last value. Both states are guarded by mutex_.
 */
#include "morvanta/ofx/Interaction.h"

#include "morvanta/ofx/Identity.h"

#include <ofxColour.h>

namespace morvanta::ofx {

bool host_manages_colour() {
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  return host && host->colorManagement &&
         host->colourManagementStyle != kOfxImageEffectColourManagementNone;
}

Interaction::Interaction(OfxImageEffectHandle handle, const std::shared_ptr<platform::User>& user,
                         plugin::Group tools, plugin::Group open_groups)
    : OFX::ImageEffect(handle),
      title_(MorvantaCorvelaneMonitorCuda_x86_64::v7::title()),
      tools_(tools),
      open_groups_(open_groups),
      user_(user) {
  for (const ContextEntry& entry : context_table()) {
    const bool present = (tools_ & entry.bits) != 0;
    // The ImageEffect base is already built here, so a context can fetch its parameters through
    // this in its own constructor.
    if (present && entry.make) slot_of(slots_, entry.slot) = entry.make(tools_, open_groups_, user_, this);
    // Runs for absent tools as well, so the state records what is missing too.
    entry.set_available(render_state_, tools_, present);
  }
  // Table order and processing order are separate. A slot left unfilled puts a null entry in
  // contexts_, which is why the loops over it test the pointer.
  for (ContextSlot slot : processing_order) contexts_.push_back(slot_of(slots_, slot));

  if (paramExists("precisionComputation")) precision_ = fetchStrChoiceParam("precisionComputation");
  if (clipExists(kOfxImageEffectOutputClipName)) output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
  if (clipExists(kOfxImageEffectSimpleSourceClipName)) source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);

  render_state_.input.precision_half = get_precision();
  // update_state starts from working_state_, so availability and precision must be copied over
  // before the call below.
  working_state_ = render_state_;

  OFX::RenderArguments args{};
  update_state(args);
}

Interaction::~Interaction() {
  // contexts_ refers to what slots_ holds, so it is cleared before the slots.
  user_.reset();
  contexts_.clear();
  for (auto& slot : slots_) slot.reset();
}

bool Interaction::get_precision() const {
  if (!precision_) return false;
  return precision_->getValue() == "half";
}

void Interaction::update_state(const OFX::RenderArguments& args) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& context : contexts_) {
    if (context) working_state_ = context->update_state(working_state_, args);
  }
  render_state_ = working_state_;
  state_processor_.process(render_state_);
}

// Prepares the published state again without reading any parameter.
void Interaction::render_state(const OFX::RenderArguments&) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  state_processor_.process(render_state_);
}

// Returns a copy taken under the lock, so the caller can read it while another thread updates the
// state.
State Interaction::copy_render_state() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return render_state_;
}

bool Interaction::isIdentity(const OFX::IsIdentityArguments&, OFX::Clip*&, double&) { return false; }

void Interaction::getClipPreferences(OFX::ClipPreferencesSetter& clipPreferences) {
  // Without colour management in the host, or without a source clip, no colourspace is requested.
  if (host_manages_colour() && source_clip_) {
    clipPreferences.setClipPreferredColourspaces(*source_clip_, {"ACEScct"});
  }
}

void Interaction::getOutputColorSpace(const std::vector<std::string>&, std::string& outputSpace) {
  // Refers to the colourspace of the clip named Source, so the output follows whatever that clip
  // was given.
  outputSpace = "OfxColourspace_Source";
}

}  // namespace morvanta::ofx
