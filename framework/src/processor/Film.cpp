/*
 * Joins two filters into one effect: Base makes the film look, and Post works on its result. State
 * changes go to both, the view port to Base alone. The source has two uses, as the start of the
 * chain and as the unprocessed picture for Post's blend, so replacing it must reach both.
 */
#include "morvanta/processor/Film.h"

#include "morvanta/processor/Base.h"
#include "morvanta/processor/Post.h"

namespace morvanta::processor {

Film::Film(void* command_queue, const State& state, bool flag, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<ViewPortHolder>& view_port,
           const OverlaySettings& settings, bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  base_ = std::make_shared<Base>(command_queue, state, flag, source, destination, wait_until_completed, library_path);
  // The film source is also the unprocessed input of the output blend.
  post_ = std::make_shared<Post>(command_queue, state, source, source, destination, settings, wait_until_completed,
                                 library_path);
  name = "Film Filter";
  add(std::static_pointer_cast<Filter>(base_), true, true);
  add(std::static_pointer_cast<Filter>(post_), true, true);
  // Must precede update_state, which hands the stored port to the kernels.
  base_->set_view_port(view_port);
  base_->update_state(state);
  post_->update_state(state);
}

Film::Film(void* command_queue, const State& state, bool flag, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const OverlaySettings& settings,
           bool wait_until_completed, const std::string& library_path)
    : Film(command_queue, state, flag, source, destination, std::shared_ptr<ViewPortHolder>(), settings,
           wait_until_completed, library_path) {}

// The available flags of a default State fix which kernels exist; a later update_state cannot add
// more.
Film::Film(void* command_queue)
    : Film(command_queue, State(), false, nullptr, nullptr, std::shared_ptr<ViewPortHolder>(), OverlaySettings(),
           Command::WAIT_UNTIL_COMPLETED, "") {}

Film::~Film() {
  post_.reset();
  base_.reset();
}

void Film::update_state(const State& state) {
  base_->update_state(state);
  post_->update_state(state);
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  // Without this call the blend would go on using the previous picture.
  post_->set_input(source);
}

// Takes effect at the next update_state, since Base only stores the port.
void Film::set_view_port(const std::shared_ptr<ViewPortHolder>& view_port) { base_->set_view_port(view_port); }

}  // namespace morvanta::processor
