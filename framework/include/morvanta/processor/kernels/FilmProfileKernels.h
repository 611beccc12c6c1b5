#pragma once
// Film and print profiles: a stock's LUT package from the film profile cache applied to the
// frame, and the normalisation that brings the frame into the tables' range.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/State.h"

namespace morvanta {

class FilmProfile;

class FilmBaseProfileKernel : public Kernel {
 public:
  FilmBaseProfileKernel(void* command_queue, const states::FilmProfile& profile, const _MRVT_StreamSpace_& space,
                        MRVT_TransformDirection direction, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                        const std::string& library_path);
  ~FilmBaseProfileKernel() override;

  // Keeps the record and asks the cache for its LUT set, whatever `enabled` says.
  void update_state(const states::FilmProfile& profile, const _MRVT_StreamSpace_& space,
                    MRVT_TransformDirection direction);
  // The profile's kernel when all three tables are there, else a copy.
  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<FilmProfile>& get_luts() const { return luts_; }
  const states::FilmProfile& get_profile_state() const { return profile_; }
  bool has_complete_luts() const;

 private:
  states::FilmProfile profile_;
  _MRVT_StreamSpace_ space_;
  MRVT_TransformDirection direction_ = static_cast<MRVT_TransformDirection>(2);
  std::shared_ptr<FilmProfile> luts_;
};

// The negative's profile (`film`).
class FilmProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmProfileKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
  ~FilmProfileKernel() override;

  void update_state(const State& state);
};

// The print media's profile (`print.print_media`), always without its compression.
class FilmPrintProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmPrintProfileKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
  ~FilmPrintProfileKernel() override;

  void update_state(const State& state);
};

class FilmNormalizeKernel : public Kernel {
 public:
  FilmNormalizeKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool keep_hue, bool wait_until_completed,
                      const std::string& library_path);
  ~FilmNormalizeKernel() override;

  void setup(CommandEncoder& encoder) override;

 private:
  bool keep_hue_;
};

}  // namespace morvanta
