/*
 * Gives two light-spread effects their default settings and serialize functions that both write a
 * document and read it back. cereal enters at Bloom or Halation, passes the class version
 * registered at the end, and descends through the named members into the nested groups and their
 * Limits. A slider stores its user value and bounds only, so the last two numbers of a Limits
 * initializer also apply to old documents, and changing them changes what a stored slider position
 * means. Bloom derives two further amounts, both from its diffusion slider.
 */
#pragma once
// Light-spread records: bloom and halation; also the profiles of their presets.
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct Bloom {
  struct EdgesMask {
    float edge_radius = 5.0f;
    float edge_width = 4.0f;
    float edge_strength = 2.0f;
    Limits details_radius{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar) {
      // No version reaches this function, so a name added here would be demanded of older
      // documents too, and cereal's JSON reader throws on a name it cannot find.
      ar(cereal::make_nvp("edge_radius", edge_radius), cereal::make_nvp("edge_width", edge_width),
         cereal::make_nvp("edge_strength", edge_strength), cereal::make_nvp("details_radius", details_radius));
    }
  };

  struct InverseMask {
    float edge_radius = 32.0f;

    template <class Archive>
    void serialize(Archive& ar) {
      ar(cereal::make_nvp("edge_radius", edge_radius));
    }
  };

  struct Emitter {
    Threshold thresholds{80.0f, 0.0f, 100.0f};
    Limits diffusion_amount{70.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Limits brightness_amplify{50.0f, 0.0f, 100.0f, 0.0f, 1.1f};
    InverseMask inverse_mask;

    // A normalized 0.5 gives a depth of 6. Bloom::get_smoothness scales the same slider by 36, so
    // it stays at three times this depth and the slider cannot move one without the other.
    float get_diffusion_depth() const { return diffusion_amount.get_normalized_value(false) * 12.0f; }

    template <class Archive>
    void serialize(Archive& ar) {
      ar(cereal::make_nvp("thresholds", thresholds), cereal::make_nvp("diffusion_amount", diffusion_amount),
         cereal::make_nvp("brightness_amplify", brightness_amplify), cereal::make_nvp("inverse_mask", inverse_mask));
    }
  };

  // Not stored, so reading a document leaves it as it was.
  bool available = true;
  bool enabled = false;
  float basic_size = 1080.0f;
  MaskView mask_view;
  Limits lights_mask_level{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  EdgesMask edges_mask;
  Emitter bloom;
  Limits falloff{30.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  float get_smoothness() const { return bloom.diffusion_amount.get_normalized_value(false) * 36.0f; }

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("mask_view", mask_view),
       cereal::make_nvp("basic_size", basic_size), cereal::make_nvp("lights_mask_level", lights_mask_level),
       cereal::make_nvp("edges_mask", edges_mask), cereal::make_nvp("bloom", bloom),
       cereal::make_nvp("falloff", falloff), cereal::make_nvp("saturation", saturation),
       cereal::make_nvp("impact", impact));
  }
};

struct Halation {
  struct Exposure {
    Limits threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    // The processing ranges are cut at opposite ends: that of low stops at 0.95, that of high
    // starts at 0.05.
    Limits low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
    Limits high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar) {
      ar(cereal::make_nvp("threshold", threshold), cereal::make_nvp("low", low), cereal::make_nvp("high", high));
    }
  };

  bool available = true;
  bool enabled = false;
  float basic_size = 1080.0f;
  MaskView mask_view;
  Exposure exposure;
  Limits local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
  Limits hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // The lower end of the slider maps to -0.5, so code using the normalized power must expect
  // negative numbers.
  Limits power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
  Limits smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
  Limits opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("basic_size", basic_size),
       cereal::make_nvp("mask_view", mask_view), cereal::make_nvp("exposure", exposure),
       cereal::make_nvp("local_diffusion", local_diffusion), cereal::make_nvp("hue", hue),
       cereal::make_nvp("power", power), cereal::make_nvp("blue_compensation", blue_compensation),
       cereal::make_nvp("global_diffusion", global_diffusion), cereal::make_nvp("opacity", opacity));
    // A version 1 document is not asked for this name, and the member keeps what it held, 0 in a
    // new record. Writing uses the registered version 3, so the name is then present.
    if (version >= 2) ar(cereal::make_nvp("smoothness", smoothness));
  }
};

}  // namespace morvanta::states

// The macro specializes a cereal template and must stay outside the namespace. Raise the number
// when a serialize function gains a name, and guard that name by the new version.
CEREAL_CLASS_VERSION(morvanta::states::Bloom, 2)
CEREAL_CLASS_VERSION(morvanta::states::Halation, 3)
