#pragma once
// Writes the time-animated values of one frame into a state: film breath, gate weave and
// the film-damage amounts, each following its own random time curve.
#include <memory>
#include <mutex>
#include <vector>

#include "morvanta/processor/RandomTimeCurve.h"
#include "morvanta/State.h"

namespace morvanta {

class StateProcessor {
 public:
  StateProcessor();
  ~StateProcessor();
  StateProcessor(const StateProcessor&) = delete;
  StateProcessor& operator=(const StateProcessor&) = delete;

  // Advances every curve by one frame and writes the animated values into the state.
  void process(State& state);

 private:
  std::unique_ptr<RandomTimeCurve> breath_exposure_;
  std::unique_ptr<RandomTimeCurve> breath_contrast_;
  std::unique_ptr<RandomTimeCurve> head_yellow_;
  std::unique_ptr<RandomTimeCurve> head_magenta_;
  std::unique_ptr<RandomTimeCurve> head_cyan_;
  std::unique_ptr<RandomTimeCurve> weave_x_;
  std::unique_ptr<RandomTimeCurve> weave_y_;
  std::unique_ptr<RandomTimeCurve> weave_rotation_;
  std::vector<std::unique_ptr<RandomTimeCurve>> damage_curves_;
  State defaults_;
  std::mutex mutex_;
};

}  // namespace morvanta
