/*
 * Four kernels that take their settings from a State through update_state and hand them to the GPU
 * in setup. Three of them keep the whole State, while film compression keeps just its own record.
 * The camera profile kernel also holds a fetched resource and overrides process besides setup, so
 * its run depends on what the last update brought in.
 */
#pragma once
// The kernels at the head of the film-look chain that condition the input image: source
// boost (exposure compensation and developer), the camera profile LUT, white balance and
// film compression.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/State.h"

namespace morvanta {

class CameraProfile;

class SourceBoost : public Kernel {
 public:
  SourceBoost(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
              const std::string& library_path);
  ~SourceBoost() override;

  void update_state(const State& state);
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

class CameraProfileKernel : public Kernel {
 public:
  CameraProfileKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
  ~CameraProfileKernel() override;

  // State and profile change together here: a new profile choice in the caller's State has no
  // effect until this is called.
  void update_state(const State& state);
  // Overriding one overload would hide the base's other process overloads by name, so the using
  // declaration below keeps them callable on this type.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  // The profile fetched at the last update; may be empty.
  const std::shared_ptr<CameraProfile>& get_profile() const { return profile_; }

 private:
  State state_;
  std::shared_ptr<CameraProfile> profile_;
};

class WBKernel : public Kernel {
 public:
  WBKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
  ~WBKernel() override;

  void update_state(const State& state);
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

class FilmCompression : public Kernel {
 public:
  FilmCompression(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~FilmCompression() override;

  void update_state(const State& state);
  void setup(CommandEncoder& encoder) override;

 private:
  // The states:: prefix is needed: inside this class the plain name FilmCompression means the
  // kernel itself, not the settings record.
  states::FilmCompression options_;
};

}  // namespace morvanta
