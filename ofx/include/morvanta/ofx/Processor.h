#pragma once
// Renders one frame: uploads the source image into a texture, runs the film processor into a
// destination texture and writes the result (or the uploaded source) into the output image.
#include <morvanta/State.h>
#include <morvanta/ofx/ImageAdaptors.h>

#include <ofxsProcessing.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace morvanta::ofx {

class Processor : public OFX::ImageProcessor {
 public:
  // Wall-clock seconds; replaceable so that the warning interval can be tested.
  using Clock = std::int64_t (*)();
  static void set_clock(Clock clock);
  // Forgets the last texture-memory warning (the next failure warns).
  static void reset_warning_time();
  static constexpr std::int64_t warning_interval_seconds = 6;
  // Told which queue each frame renders on and whether it was borrowed (for tests).
  using QueueObserver = void (*)(void* queue, bool borrowed);
  static void set_queue_observer(QueueObserver observer);

  // A frame that failed once its logs and messages are out: the render answers `status`.
  struct Failed : std::runtime_error {
    Failed(OfxStatus s, const char* what) : std::runtime_error(what), status(s) {}
    OfxStatus status;
  };

  Processor(OFX::ImageEffect& effect, const State& state);
  ~Processor() override;

  // Fetches the images and chooses the queue. Never throws: a failure is kept and reported
  // by process.
  void set_context(OFX::Clip* source, OFX::Clip* output, const OFX::RenderArguments& args);
  // The frame is answered with the source copied unchanged: no tool runs.
  void pass_through() { pass_through_ = true; }

  void preProcess() override;
  void processImagesCUDA() override;
  void postProcess() override;
  void process() override;

  const std::string& get_upload_kernel() const { return upload_kernel_; }
  const std::string& get_download_kernel() const { return download_kernel_; }
  void* get_command_queue() const { return command_queue_; }

 private:
  // True when a texture-memory warning may be sent now; records the time then.
  static bool take_warning_slot();
  void send(OFX::Message::MessageTypeEnum type, const std::string& text);

  OFX::ImageEffect* effect_;
  State state_;
  bool pass_through_ = false;
  std::unique_ptr<Image> source_image_;
  std::unique_ptr<Image> destination_image_;
  std::unique_ptr<Image2Texture> uploader_;
  std::shared_ptr<TextureHolder> destination_texture_;
  void* command_queue_ = nullptr;
  bool queue_borrowed_ = false;
  bool queue_owned_ = false;  // made in the host's current context, destroyed with the processor
  bool completed_ = false;
  std::string upload_kernel_;
  std::string download_kernel_;
  bool no_spatial_awareness_ = false;
  bool device_memory_ = false;
  std::string context_error_;
  std::string driver_problem_;
};

}  // namespace morvanta::ofx
