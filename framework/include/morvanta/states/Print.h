/*
 * Describes a print stage as one Print record holding a film profile, density and exposure
 * numbers, tone and colour sliders, a colour head and a three-band toning. Print::serialize
 * handles a fixed set of names first and then adds members according to the stored version, while
 * the nested colour head and toning receive versions of their own. A guarded member that an old
 * document lacks keeps what the record held before reading, so for a new record the defaults here
 * decide the result. Enumerations are stored as their integers.
 */
#pragma once
// Print stage records: the print film, the printer's colour head and the split toning.
#include <morvanta/states/Film.h>

// Exposure model of the print; 200 is the only value this system produces.
enum MRVT_PrintExposureModel : std::uint32_t {
  MRVT_PrintExposureModel_Default = 200,
};

namespace morvanta::states {

struct ColorHead {
  struct Blending {
    MRVT_BlendingMode mode = MRVT_BlendingMode_Normal;
    Limits opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t const /*version*/) {
      ar(cereal::make_nvp("mode", mode), cereal::make_nvp("opacity", opacity));
    }
  };

  bool available = true;
  bool enabled = false;
  // The three colour sliders have a signed processing range, unlike preserve_exposure, so code
  // using their normalized values must expect both signs.
  Limits yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  Limits magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  Limits cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  Limits preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Blending blending;
  bool preserve_density = false;
  bool colors_gang = false;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("yellow", yellow), cereal::make_nvp("magenta", magenta),
       cereal::make_nvp("cyan", cyan), cereal::make_nvp("preserve_exposure", preserve_exposure),
       cereal::make_nvp("blending", blending), cereal::make_nvp("preserve_density", preserve_density),
       cereal::make_nvp("colors_gang", colors_gang));
  }
};

struct SplitToning {
  bool enabled = false;
  Limits shadows{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  // The ends of this slider map to 0.65 either way, against 0.8 for shadows and highlights, so
  // equal slider positions do not mean equal amounts.
  Limits midtones{0.0f, -100.0f, 100.0f, -0.65f, 0.65f};
  Limits highlights{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("shadows", shadows),
       cereal::make_nvp("midtones", midtones), cereal::make_nvp("highlights", highlights));
  }
};

struct Print {
  bool available = true;
  bool enabled = true;
  bool cineon_print_space = false;
  // Runs when a Print is built with its defaults and turns compression off whatever FilmProfile
  // itself starts with. Documents older than version 3 carry no print_media, so a new record
  // reading one keeps this profile.
  FilmProfile print_media = [] {
    FilmProfile media;
    media.compression_enabled = false;
    return media;
  }();
  // This and exposure are plain floats without bounds: the check in Restored.h can replace a
  // number that is not finite, but has no range to hold them to.
  float print_density = 4.0f;
  float exposure = 0.0f;
  Limits tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  Limits color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  Limits saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  bool print_film_emulation = false;
  MRVT_PrintExposureModel print_model = MRVT_PrintExposureModel_Default;
  ColorHead color_head;
  SplitToning toning;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("print_density", print_density),
       cereal::make_nvp("exposure", exposure), cereal::make_nvp("tonal_contrast", tonal_contrast),
       cereal::make_nvp("color_density", color_density), cereal::make_nvp("saturation", saturation),
       cereal::make_nvp("print_film_emulation", print_film_emulation), cereal::make_nvp("print_model", print_model),
       cereal::make_nvp("color_head", color_head));
    // A version 3 document passes the first two guards and supplies cineon_print_space and
    // print_media, while toning stays as it was.
    if (version >= 2) ar(cereal::make_nvp("cineon_print_space", cineon_print_space));
    if (version >= 3) ar(cereal::make_nvp("print_media", print_media));
    if (version >= 4) ar(cereal::make_nvp("toning", toning));
  }
};

}  // namespace morvanta::states

// Zero is also the version cereal uses for a type without this macro, so the line only spells out
// the default.
CEREAL_CLASS_VERSION(morvanta::states::ColorHead::Blending, 0)
CEREAL_CLASS_VERSION(morvanta::states::ColorHead, 2)
CEREAL_CLASS_VERSION(morvanta::states::SplitToning, 2)
CEREAL_CLASS_VERSION(morvanta::states::Print, 5)
