/*
 * Turns the effect settings of a State into one frame of random movement and writes the results
 * back into that State. process() first creates or updates the curves from the current amplitudes,
 * then draws from them for print exposure and contrast, color head, gate weave and damage amounts.
 * The curves live between calls, so a call continues the movement where the last one stopped, and
 * mutex_ covers the whole call.
 */
#include "morvanta/processor/StateProcessor.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

namespace {

// Keeps the curve object once it exists, since replacing it would lose its place in the cycle. The
// range is symmetric around base 0, so the movement goes both ways and get_max() gives the
// amplitude back.
void make_or_set(std::unique_ptr<RandomTimeCurve>& curve, float amplitude, int period, int length) {
  if (!curve)
    curve = std::make_unique<RandomTimeCurve>(-amplitude, amplitude, 0.0f, period, length, false,
                                              RandomTimeCurve::uniform_real);
  else
    curve->set(-amplitude, amplitude, period, length);
}

}  // namespace

StateProcessor::StateProcessor() = default;
StateProcessor::~StateProcessor() = default;

void StateProcessor::process(State& state) {
  std::lock_guard guard(mutex_);

  auto& breath = state.film_breath;
  auto& weave = state.gate_weave;
  auto& damage = state.film_damage;
  auto& print = state.print;

  const float a = breath.exposure.impact.get_normalized_value(false);
  const float b = breath.contrast.impact.get_normalized_value(false);
  const float c = breath.color.impact.get_normalized_value(false);
  const float d = weave.translate_curve_x.impact.get_normalized_value(false);
  const float e = weave.translate_curve_y.impact.get_normalized_value(false);
  const float f = weave.rotate.impact.get_normalized_value(false);

  make_or_set(breath_exposure_, a, breath.period, breath.length);
  if (damage_curves_.empty()) {
    // At least one curve, as the size is a divisor below. The count is fixed by the first call;
    // with more damage types later, index wraps and types share a curve, which then advances more
    // than once a frame.
    const std::size_t count = std::max<std::size_t>(1, damage.get_damage_types().size());
    for (std::size_t i = 0; i < count; ++i)
      damage_curves_.push_back(std::make_unique<RandomTimeCurve>(-0.5f, 1.3f, 1.0f, damage.period, damage.length,
                                                                 damage.period_jitter, RandomTimeCurve::uniform_real));
  } else {
    for (auto& curve : damage_curves_) curve->set(-0.5f, 1.3f, damage.period, damage.length, damage.period_jitter);
  }
  make_or_set(breath_contrast_, b, breath.period, breath.length);
  make_or_set(head_yellow_, c, breath.period, breath.length);
  make_or_set(head_magenta_, c, breath.period, breath.length);
  make_or_set(head_cyan_, c, breath.period, breath.length);
  make_or_set(weave_x_, d, weave.period, weave.length);
  make_or_set(weave_y_, e, weave.period, weave.length);
  make_or_set(weave_rotation_, f, weave.period, weave.length);

  const float opacity = state.output.opacity.get_normalized_value(false);
  const float breath_impact = breath.enabled ? breath.impact.get_normalized_value(false) : 0.0f;
  const float weave_impact = weave.enabled ? weave.impact.get_normalized_value(false) * opacity : 0.0f;
  const float damage_impact = damage.enabled ? opacity : 0.0f;

  if (print.enabled) {
    // Added to what the State already holds, so processing the same State twice adds two offsets.
    // The branch for a disabled print assigns instead.
    print.exposure += breath_exposure_->get_next_value() * breath_impact;
    print.tonal_contrast.value += breath_contrast_->get_next_value() * breath_impact;
  } else if (breath.enabled) {
    print.exposure = breath_exposure_->get_next_value() * breath_impact;
    print.tonal_contrast.value = breath_contrast_->get_next_value() * breath_impact;
  } else {
    print.exposure = defaults_.print.exposure;
    print.tonal_contrast.value = defaults_.print.tonal_contrast.value;
  }

  auto& head = print.color_head;
  if (head.enabled) {
    head.yellow.value += head_yellow_->get_next_value() * breath_impact;
    head.magenta.value += head_magenta_->get_next_value() * breath_impact;
    head.cyan.value += head_cyan_->get_next_value() * breath_impact;
  } else if (breath.enabled) {
    head.yellow.value = head_yellow_->get_next_value() * breath_impact;
    head.magenta.value = head_magenta_->get_next_value() * breath_impact;
    head.cyan.value = head_cyan_->get_next_value() * breath_impact;
  } else {
    head = defaults_.print.color_head;
  }

  weave.translate_x = weave_x_->get_next_value() * weave_impact;
  weave.translate_y = weave_y_->get_next_value() * weave_impact;
  weave.angle = weave_rotation_->get_next_value() * weave_impact;
  const float mx = weave_x_->get_max();
  const float my = weave_y_->get_max();
  const float mr = weave_rotation_->get_max();
  if (weave.auto_zoom && weave.enabled) {
    // Built from the amplitudes, not the current offsets, so the zoom does not follow each frame's
    // movement. With maxima 0.04 and 0.01, no rotation and impact 1, reach is 0.2 and scale is 1 /
    // 1.2, about 0.83.
    const float reach = std::max(std::abs(std::tan(std::abs(mr))), std::sqrt(std::max(std::abs(mx), std::abs(my))));
    weave.scale = 1.0f / (1.0f + reach * weave_impact);
  } else {
    weave.scale = 1.0f;
    // auto_zoom can be set here only when weave is disabled, so this clears the offsets of a
    // disabled weave; an enabled one without auto zoom keeps them.
    if (weave.auto_zoom || !weave.enabled) {
      weave.translate_x = 0.0f;
      weave.translate_y = 0.0f;
      weave.angle = 0.0f;
    }
  }

  if (damage.enabled && !damage.freeze) {
    auto types = damage.get_damage_types();
    std::size_t index = 0;
    for (auto& type : types) {
      float factor = 1.0f;
      if (damage.amount_jitter) {
        factor = damage.period >= 2 ? damage_curves_[index % damage_curves_.size()]->get_next_value() * damage_impact
                                    : 1.0f;
        // The curve runs from -0.5 to 1.3, so clamping holds it at either end for a while: at
        // impact 1 a draw of 1.3 gives 1 and one of -0.2 gives 0.01.
        factor = std::clamp(factor, 0.01f, 1.0f);
      }
      type.amount_factor = factor;
      damage.set_damage_type(type);
      index = (index + 1) % damage_curves_.size();
    }
  }
}

}  // namespace morvanta
