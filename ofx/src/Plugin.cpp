/*
 * Renders a frame: it brings the state up to the frame's time, builds a Processor from it and runs
 * that on the source and output clips. Two window sizes are not processed; for them the processor
 * is switched to pass-through, and the state is left as it was. Failures of any kind are collected
 * as a status inside render and thrown to the host layer at the end, in one place.
 */
#include "morvanta/ofx/Plugin.h"

#include "morvanta/ofx/Processor.h"

#include <morvanta/gpu/TextureHolder.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7 {

Plugin::Plugin(OfxImageEffectHandle handle, const std::shared_ptr<platform::User>& user, plugin::Group tools,
               plugin::Group open_groups)
    : Interaction(handle, user, tools, open_groups) {}

// Tells whether the window gets the full effect. Width and height must both match to be excluded:
// 200 by 180 is copied, 200 by 181 is rendered. As for the range, x1 = -2000000000 and x2 =
// 2000000000 give a width of 4000000000, more than a 32-bit int can hold.
bool Plugin::check_rendering(const OFX::RenderArguments& args) {
  // In 64 bits: a window may span the whole int range.
  const std::int64_t width = std::int64_t(args.renderWindow.x2) - args.renderWindow.x1;
  const std::int64_t height = std::int64_t(args.renderWindow.y2) - args.renderWindow.y1;
  return !((width == 200 && height == 180) || (width == 550 && height == 500));
}

void Plugin::render(const OFX::RenderArguments& args) {
  // Windows the plug-in does not render still get a picture: the source, copied.
  const bool rendering = check_rendering(args);
  auto report = [this](const char* text) {
    OFX::Log::error(true, " *** Plugin::render error:  %s", text);
    sendMessage(OFX::Message::eMessageError, text, text);
  };
  // A failed frame is logged and reported, then answered with a failure status, never as good.
  OfxStatus failed = kOfxStatOK;
  try {
    // The processor is used only for float RGBA output. Other formats are logged and refused in
    // the else branch.
    if (output_clip_ && output_clip_->getPixelDepth() == OFX::eBitDepthFloat &&
        output_clip_->getPixelComponents() == OFX::ePixelComponentRGBA) {
      std::unique_ptr<Processor> processor;
      {
        // The update and the creation of the processor share one lock. Otherwise another thread
        // could update the state for its own frame in between, and this frame would be given the
        // wrong one.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (rendering) update_state(args);
        processor = std::make_unique<Processor>(*this, render_state_);
      }
      // The mode has to be chosen before process runs.
      if (!rendering) processor->pass_through();
      processor->set_context(source_clip_, output_clip_, args);
      processor->process();
    } else {
      OFX::Log::error(true, " *** Plugin::render: %p", static_cast<void*>(output_clip_));
      if (output_clip_) {
        OFX::Log::error(true, " *** Plugin::render: depth = %i, component = %i",
                        static_cast<int>(output_clip_->getPixelDepth()),
                        static_cast<int>(output_clip_->getPixelComponents()));
      }
      OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
  } catch (const Processor::Failed& e) {
    // Carries its own status, which is passed on unchanged and without a message from here.
    failed = e.status;
  } catch (const texture::memory_exception& e) {
    report(e.what());
    failed = kOfxStatErrMemory;
  } catch (const std::bad_alloc& e) {
    report(e.what());
    failed = kOfxStatErrMemory;
  } catch (const std::runtime_error& e) {
    report(e.what());
    failed = kOfxStatFailed;
  } catch (const std::exception& e) {
    report(e.what());
    failed = kOfxStatFailed;
  } catch (...) {
    OFX::Log::error(true, " *** Plugin::render error:  %s", "unknown");
    sendMessage(OFX::Message::eMessageError, "", "");
    failed = kOfxStatFailed;
  }
  // Memory failures leave as bad_alloc, which the OFX support layer turns back into the memory
  // status for the host. Other failures carry their status in a Suite exception.
  if (failed == kOfxStatErrMemory) throw std::bad_alloc();
  if (failed != kOfxStatOK) throw OFX::Exception::Suite(failed);
}

}  // namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7
