#pragma once
// The print stage: the print settings baked into a 65-point 3D LUT, applied to the frame
// with a strength that grows from 0 as soon as a setting leaves neutral.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/State.h"

namespace morvanta {

class CLut;

namespace impl {

// Bakes the print settings: "kernel_film_print_lut" from an identity LUT into the print LUT.
class FilmPrintKernelProfile : public Kernel {
 public:
  static constexpr std::size_t lut_size = 65;

  FilmPrintKernelProfile(void* command_queue, const State& state, bool wait_until_completed,
                         const std::string& library_path);
  ~FilmPrintKernelProfile() override;

  void update_state(const State& state) { state_ = state; }
  void process() override;
  // Bakes on its own two LUTs whatever textures are given.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<CLut>& get_print_lut() const { return print_lut_; }

 private:
  State state_;
  std::shared_ptr<CLut> identity_lut_;
  std::shared_ptr<CLut> print_lut_;
};

}  // namespace impl

class FilmPrintKernel : public Kernel {
 public:
  FilmPrintKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~FilmPrintKernel() override;

  // Takes the state and bakes the LUT again.
  void update_state(const State& state);
  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void setup(CommandEncoder& encoder) override;

  // min(1, ln(1 + 500 s)), s = |exposure / 3| + |contrast| + |colour density|; 1 with the
  // analogue range limiter on.
  static float get_strength(const State& state);
  const std::shared_ptr<impl::FilmPrintKernelProfile>& get_profile() const { return profile_; }

 private:
  bool bake_pending_ = true;
  State state_;
  std::shared_ptr<impl::FilmPrintKernelProfile> profile_;
};

}  // namespace morvanta
