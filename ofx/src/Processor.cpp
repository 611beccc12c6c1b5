/*
 * Renders one frame on the GPU: the source image is uploaded to a texture, run through the film
 * chain and downloaded into the output image. set_context must come first; it checks the images,
 * picks the command queue and stores a failure instead of throwing it. process then reports that
 * failure or runs preProcess, processImagesCUDA and postProcess in that order. The queue is the
 * host's, one made here or one borrowed from the device cache, and two flags tell the destructor
 * which it must give back or destroy. Warning time, device rotation and the driver report are
 * shared by the processors of the process, hence atomic.
 */
#include "morvanta/ofx/Processor.h"

#include "morvanta/ofx/Interaction.h"

#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/QueueReleases.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/processor/Film.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace morvanta::ofx {

namespace {

std::int64_t wall_clock() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::atomic<Processor::Clock> clock_function{&wall_clock};
// 0 at start, so the first texture-memory failure always warns.
std::atomic<std::int64_t> last_warning_time{0};
std::atomic<std::size_t> rotation_counter{0};
std::atomic<Processor::QueueObserver> queue_observer{nullptr};
// The driver is too old: told to the user once, every frame fails.
std::atomic<bool> driver_reported{false};

struct DeviceList {
  std::vector<gpu_device> devices;
};

// The cache is asked once, on first use; later frames see the same list.
const DeviceList& device_list() {
  static const DeviceList list{SimpleSingleton<gpu_device_cache>::Instance().get_device_list(2)};
  return list;
}

// The next device in turn: counter mod size, and index + 1 stored back.
std::size_t next_device_index(std::size_t size) {
  // With three devices and a counter of 2, this call gets index 2 and stores 3; the next gets 3 %
  // 3 = 0 and stores 1. A failed exchange reloads current, so the index is worked out again from
  // what the other thread stored.
  std::size_t current = rotation_counter.load();
  std::size_t index = current % size;
  while (!rotation_counter.compare_exchange_weak(current, index + 1)) index = current % size;
  return index;
}

}  // namespace

// A null clock puts the wall clock back, so the stored pointer can be called without a check.
void Processor::set_clock(Clock clock) { clock_function.store(clock ? clock : &wall_clock); }

void Processor::reset_warning_time() { last_warning_time.store(0); }

void Processor::set_queue_observer(QueueObserver observer) { queue_observer.store(observer); }

// Claims the right to show a warning, at most once per interval across threads. A thread that
// loses the exchange gets the winner's time in last, and the loop test then normally turns it
// away.
bool Processor::take_warning_slot() {
  const std::int64_t now = clock_function.load()();
  std::int64_t last = last_warning_time.load();
  while (now - last >= warning_interval_seconds) {
    if (last_warning_time.compare_exchange_weak(last, now)) return true;
  }
  return false;
}

Processor::Processor(OFX::ImageEffect& effect, const State& state)
    : OFX::ImageProcessor(effect), effect_(&effect), state_(state) {
  // The kernels are chosen as a pair: the download has to undo the conversion the upload made, so
  // change both together.
  if (host_manages_colour()) {
    upload_kernel_ = "kernel_buffer_to_texture";
    download_kernel_ = "kernel_texture_to_buffer";
  } else {
    upload_kernel_ = "kernel_buffer_to_texture_ap0_acescct";
    download_kernel_ = "kernel_texture_to_buffer_acescct_ap0";
  }
}

Processor::~Processor() {
  // With neither flag set the queue is the host's own stream, or there is none, and nothing is
  // released here.
  if (queue_borrowed_ || queue_owned_) {
    // What a failed frame left queued goes before its stream, and a borrowed queue may take its
    // context with it (one a fault ended).
    uploader_.reset();
    destination_texture_.reset();
    release_passed_work(command_queue_);
  }
  if (queue_borrowed_ && command_queue_) {
    SimpleSingleton<gpu_device_cache>::Instance().return_command_queue(command_queue_);
  }
  if (queue_owned_) device::destroy_queue(command_queue_);
}

void Processor::send(OFX::Message::MessageTypeEnum type, const std::string& text) {
  if (effect_) effect_->sendMessage(type, text, text);
}

// Exceptions end in context_error_, and process throws them later. The early returns are the
// successful paths with a queue; they skip the cleanup at the end.
void Processor::set_context(OFX::Clip* source, OFX::Clip* output, const OFX::RenderArguments& args) {
  try {
    if (!source || !output) throw std::runtime_error("the source or output clip is missing");
    source_image_ = std::make_unique<Image>(source->fetchImage(args.time));
    destination_image_ = std::make_unique<Image>(output->fetchImage(args.time));
    if (source_image_->empty()) throw std::runtime_error("the host supplied no source image");
    if (destination_image_->empty()) throw std::runtime_error("the host supplied no output image");

    setGPURenderArgs(args);
    no_spatial_awareness_ = args.noSpatialAwareness;
    setRenderWindow(args.renderWindow);

    if (output->getPixelDepth() != source->getPixelDepth() ||
        output->getPixelComponents() != source->getPixelComponents()) {
      OFX::Log::error(true, " *** Processor::Processor depth failed...");
      OFX::throwSuiteStatusException(kOfxStatErrValue);
    }
    for (const Image* image : {source_image_.get(), destination_image_.get()}) {
      if (image->get()->getPixelDepth() != OFX::eBitDepthFloat ||
          image->get()->getPixelComponents() != OFX::ePixelComponentRGBA) {
        throw std::runtime_error("images must be 32-bit float RGBA");
      }
    }
    // The output receives the whole processed source: any other extent would be written
    // past its buffer or left half-filled.
    const OfxRectI& a = source_image_->get_bounds();
    const OfxRectI& b = destination_image_->get_bounds();
    if (a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2) {
      throw std::runtime_error("the output image bounds differ from the source image bounds");
    }
    setDstImg(destination_image_->get());

    // Kept in its own member as well as thrown, so that process can tell a driver problem from
    // other context errors and message the user once.
    driver_problem_ = device::driver_problem();
    if (!driver_problem_.empty()) throw std::runtime_error(driver_problem_);

    // The host's pixels are device memory exactly when it enables CUDA for this render.
    device_memory_ = args.isEnabledCudaRender;
    command_queue_ = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
    if (command_queue_) {
      // The observer's flag is true for a queue from the device cache and false for the host's
      // stream or one made on the host's context.
      if (auto observer = queue_observer.load()) observer(command_queue_, false);
      return;
    }
    if (device_memory_) {
      // No stream: the pixels belong to the context current on this thread, and only a stream
      // of that context may touch them.
      command_queue_ = device::make_current_context_queue();
      if (!command_queue_) {
        throw std::runtime_error(
            "CUDA rendering is enabled without a CUDA stream, and no CUDA context is current on the render "
            "thread: the host's device memory cannot be reached");
      }
      queue_owned_ = true;
      if (auto observer = queue_observer.load()) observer(command_queue_, false);
      return;
    }

    const DeviceList& list = device_list();
    if (!list.devices.empty()) {
      // The device comes from the rotation, so successive frames spread over the listed devices.
      const std::size_t index = next_device_index(list.devices.size());
      command_queue_ = SimpleSingleton<gpu_device_cache>::Instance().get_command_queue(
          static_cast<std::size_t>(device::get_id(list.devices[index])));
      queue_borrowed_ = command_queue_ != nullptr;
    }
    if (auto observer = queue_observer.load(); observer && command_queue_) observer(command_queue_, true);
    if (!command_queue_) {
      throw std::runtime_error(error_string("GPU processing mode should be enabled with %s", "CUDA"));
    }
  } catch (const std::exception& e) {
    context_error_ = e.what();
  } catch (...) {
    context_error_ = "unknown";
  }
  // The queue goes back at once, and the flags are cleared so that the destructor does not return
  // or destroy it a second time.
  if (!context_error_.empty()) {
    OFX::Log::error(true, "Processing error: %s", context_error_.c_str());
    if (queue_borrowed_ && command_queue_) {
      SimpleSingleton<gpu_device_cache>::Instance().return_command_queue(command_queue_);
    }
    if (queue_owned_) device::destroy_queue(command_queue_);
    command_queue_ = nullptr;
    queue_borrowed_ = false;
    queue_owned_ = false;
  }
}

// The destination texture copies the description of the uploaded one, so both have the same size
// and pixel format. Nothing is written to it until the chain runs.
void Processor::preProcess() {
  uploader_ = std::make_unique<Image2Texture>(command_queue_, *source_image_, device_memory_,
                                              state_.input.precision_half, upload_kernel_,
                                              Command::WAIT_UNTIL_COMPLETED, "");
  if (!uploader_->get_texture()) throw std::runtime_error("the source image has no pixels");
  destination_texture_ = uploader_->get_texture()->get_desc().make(command_queue_);
}

// Runs the chain from the uploaded texture into the destination texture. completed_ is set only
// once the chain has returned; a disabled state leaves early without setting it, and postProcess
// then downloads the uploaded source.
void Processor::processImagesCUDA() {
  try {
    if (!command_queue_) {
      OFX::Log::error(true, "Processing error: %s", "command queue could not be created");
      throw Failed(kOfxStatFailed, "command queue could not be created");
    }
    if (!state_.enabled) return;
    // A host that renders without spatial awareness, for instance to build a LUT, gives a pixel's
    // place and neighbours no meaning. The switches change this processor's own copy of the state,
    // not the caller's.
    if (no_spatial_awareness_) {
      state_.grain.enabled = false;
      state_.bloom.enabled = false;
      state_.vignette.enabled = false;
      state_.halation.enabled = false;
      state_.film_breath.enabled = false;
      state_.gate_weave.enabled = false;
      state_.film_damage.enabled = false;
      state_.overscan.enabled = false;
      state_.output.false_colors.enabled = false;
      state_.expand.auto_enabled = false;
    }
    auto film = std::make_shared<processor::Film>(command_queue_, state_, false);
    film->set_source(uploader_->get_texture());
    film->set_destination(destination_texture_);
    film->process();
    completed_ = true;
  } catch (const texture::memory_exception& e) {
    OFX::Log::error(true, "Processing [processImagesCUDA] error: TEXTURE MEMORY ERROR %s", e.what());
    if (take_warning_slot()) send(OFX::Message::eMessageWarning, e.what());
    OFX::throwSuiteStatusException(kOfxStatErrMemory);
  } catch (const Failed&) {
    // Rethrown untouched, because the handlers below would log the same failure again and replace
    // its status.
    throw;
  } catch (const std::exception& e) {
    OFX::Log::error(true, "Processing error: %s", e.what());
    send(OFX::Message::eMessageError, e.what());
    throw Failed(kOfxStatFailed, e.what());
  } catch (...) {
    OFX::Log::error(true, "Processing error: %s", "unknown...");
    throw Failed(kOfxStatFailed, "unknown...");
  }
}

// If the download throws, the resets below are not reached and the destructor releases the
// textures instead.
void Processor::postProcess() {
  const std::shared_ptr<TextureHolder> result =
      completed_ && destination_texture_ ? destination_texture_ : uploader_->get_texture();
  // The frame's work has finished when the render returns, on the host's stream too: a GPU
  // reports a kernel's fault only at a synchronising call, and it is this frame's failure.
  const ImageFromTexture download(command_queue_, *destination_image_, result, device_memory_,
                                  state_.input.precision_half, download_kernel_, true, "");
  uploader_.reset();
  destination_texture_.reset();
  // Temporaries of launches the stream has passed (all of them, after the wait above).
  release_passed_work(command_queue_);
  // Tested after the download, so the output buffer has already been written when the frame is
  // reported as failed.
  if (!download.is_finite()) {
    constexpr const char* text = "the frame is not finite after the chain";
    OFX::Log::error(true, "Processing error: %s", text);
    throw Failed(kOfxStatFailed, text);
  }
}

void Processor::process() {
  // Must precede the context error test: set_context stores a driver problem there too, and that
  // test would throw it without the message to the user.
  if (!driver_problem_.empty()) {
    OFX::Log::error(true, "Processing error: %s", driver_problem_.c_str());
    if (!driver_reported.exchange(true)) send(OFX::Message::eMessageError, driver_problem_);
    throw Failed(kOfxStatFailed, driver_problem_.c_str());
  }
  // A frame without images or a queue has nothing valid to upload or to write.
  if (!context_error_.empty()) throw std::runtime_error(context_error_);
  // Skips the upload, the chain and the check for finite values.
  if (pass_through_) {
    copy_image(*source_image_, *destination_image_, device_memory_, command_queue_);
    return;
  }
  // Catches texture memory failures of the upload and the download. One raised inside the chain
  // has already been turned into a suite status by processImagesCUDA, so it does not use a second
  // warning slot here.
  try {
    preProcess();
    processImagesCUDA();
    postProcess();
  } catch (const texture::memory_exception& e) {
    OFX::Log::error(true, "Processing [process] error: TEXTURE MEMORY ERROR %s", e.what());
    // Between warnings the frame still fails, only quietly.
    if (!take_warning_slot()) throw Failed(kOfxStatErrMemory, e.what());
    send(OFX::Message::eMessageWarning, e.what());
    OFX::throwSuiteStatusException(kOfxStatErrMemory);
  }
}

}  // namespace morvanta::ofx
