#pragma once
// The frame processor: the film-look chain followed by the output and monitoring chain, both
// built from one frame's state.
#include <memory>
#include <string>

#include "morvanta/gpu/Filter.h"
#include "morvanta/processor/OverlaySettings.h"
#include "morvanta/State.h"

namespace morvanta::processor {

class Base;
class Post;

class Film : public Filter {
 public:
  Film(void* command_queue, const State& state, bool flag, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<ViewPortHolder>& view_port,
       const OverlaySettings& settings = {}, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
       const std::string& library_path = "");
  Film(void* command_queue, const State& state, bool flag, const std::shared_ptr<TextureHolder>& source = nullptr,
       const std::shared_ptr<TextureHolder>& destination = nullptr, const OverlaySettings& settings = {},
       bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED, const std::string& library_path = "");
  explicit Film(void* command_queue);
  ~Film() override;

  void update_state(const State& state);
  // Also hands the texture to the output blend as the unprocessed input.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  void set_view_port(const std::shared_ptr<ViewPortHolder>& view_port);

  const std::shared_ptr<Base>& get_base() const { return base_; }
  const std::shared_ptr<Post>& get_post() const { return post_; }

 private:
  std::shared_ptr<Base> base_;
  std::shared_ptr<Post> post_;
};

}  // namespace morvanta::processor
