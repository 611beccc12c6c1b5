/*
 * Holds the grain settings and restores them from documents of several versions. save writes the
 * full stored set; load resets the record, reads the members common to the versions it handles,
 * then adds the newer ones by version test. The ranges of scale and resolution_factor are put back
 * after reading, so both controls keep the mapping defined here whatever a preset holds.
 */
#pragma once
// Film grain record; also the profile of every grain preset.
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct Grain {
  // serialize takes no version, so cereal stores none for this type and a later member could not
  // be told apart by version.
  struct CanvasSize {
    float width = 5200.0f;
    float height = 3100.0f;

    template <class Archive>
    void serialize(Archive& ar) {
      ar(cereal::make_nvp("width", width), cereal::make_nvp("height", height));
    }
  };

  // cereal stores the underlying integer, so renumbering an entry would change what saved
  // documents mean.
  enum ResolutionType : std::uint32_t {
    negative = 0,
    positive = 1,
  };

  bool available = true;
  bool enabled = true;
  CanvasSize canvas_size;
  Limits scale{1.0f, 1.0f, 48.0f, 1.0f, 2.5f};
  Segment amount{20.0f, 0.0f, 100.0f};
  Segment shadows{50.0f, 0.0f, 100.0f};
  Segment midtones{75.0f, 0.0f, 100.0f};
  Segment highlights{50.0f, 0.0f, 100.0f};
  Segment color{50.0f, 0.0f, 100.0f};
  // Falling range on purpose: 100 maps to 0.1, 0 maps to 16.
  Limits resolution_factor{75.0f, 100.0f, 0.0f, 0.1f, 16.0f};
  float cluster_size = 1.6f;
  float rotation = 1.0f;
  bool is_colored = true;
  bool is_clustered = true;
  ResolutionType resolution_type = negative;
  std::uint32_t type = 0;  // 0 film grain generator, 1 scan grain

  template <class Archive>
  void save(Archive& ar, std::uint32_t const /*version*/) const {
    ar(cereal::make_nvp("scale", scale), cereal::make_nvp("enabled", enabled),
       cereal::make_nvp("canvas_size", canvas_size), cereal::make_nvp("amount", amount),
       cereal::make_nvp("shadows", shadows), cereal::make_nvp("midtones", midtones),
       cereal::make_nvp("highlights", highlights), cereal::make_nvp("color", color),
       cereal::make_nvp("cluster_size", cluster_size), cereal::make_nvp("rotation", rotation),
       cereal::make_nvp("is_colored", is_colored), cereal::make_nvp("is_clustered", is_clustered),
       cereal::make_nvp("resolution_factor", resolution_factor),
       cereal::make_nvp("resolution_type", resolution_type), cereal::make_nvp("type", type));
  }

  // Loading starts from the defaults, and the stored ranges of the two Limits never take
  // effect: only their values do.
  template <class Archive>
  void load(Archive& ar, std::uint32_t const version) {
    *this = Grain{};
    ar(cereal::make_nvp("scale", scale));
    // The read above also filled the range. A stored value 10 with max 10 would otherwise sit at
    // the top end, 2.5; with max back at 48 it lies well inside.
    scale.min = 1.0f;
    scale.max = 48.0f;
    scale.normalized_min = 1.0f;
    scale.normalized_max = 2.5f;
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("canvas_size", canvas_size),
       cereal::make_nvp("amount", amount), cereal::make_nvp("shadows", shadows),
       cereal::make_nvp("midtones", midtones), cereal::make_nvp("highlights", highlights),
       cereal::make_nvp("color", color), cereal::make_nvp("cluster_size", cluster_size),
       cereal::make_nvp("rotation", rotation), cereal::make_nvp("is_colored", is_colored),
       cereal::make_nvp("is_clustered", is_clustered));
    // A version 1 document keeps the reset defaults 75, negative and type 0; version 2 brings the
    // resolution pair, and version 3 the type as well.
    if (version >= 2) {
      ar(cereal::make_nvp("resolution_factor", resolution_factor),
         cereal::make_nvp("resolution_type", resolution_type));
      // min stays above max: swapping the two would turn the control round, giving 16 at 100.
      resolution_factor.min = 100.0f;
      resolution_factor.max = 0.0f;
      resolution_factor.normalized_min = 0.1f;
      resolution_factor.normalized_max = 16.0f;
    }
    if (version >= 3) ar(cereal::make_nvp("type", type));
  }
};

}  // namespace morvanta::states

// load tests nothing above 3, so versions 3 to 5 read alike.
CEREAL_CLASS_VERSION(morvanta::states::Grain, 5)
