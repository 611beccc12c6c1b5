#pragma once
// Option lists of the tools' choice parameters and the Custom entry of the preset selectors.
// A names list gives the labels of the options; its paired value list turns the option index
// into the state's value (entry i equals i).
#include <morvanta/states/Output.h>
#include <morvanta/states/Overscan.h>
#include <morvanta/states/Values.h>

#include <string>
#include <vector>

namespace morvanta {

inline const std::vector<std::string> blending_mode_names{"Normal", "Luma"};
inline const std::vector<MRVT_BlendingMode> blending_modes{MRVT_BlendingMode_Normal, MRVT_BlendingMode_Luma};

inline const std::vector<std::string> perforation_mode_names{"Negative", "Positive", "OFF"};
inline const std::vector<states::Overscan::PerforationMode> perforation_modes{
    states::Overscan::negative, states::Overscan::positive, states::Overscan::off};

inline const std::vector<std::string> film_orientation_names{"Vertical", "Horizontal"};
inline const std::vector<states::Overscan::FilmOrientation> film_orientations{states::Overscan::vertical,
                                                                              states::Overscan::horizontal};

inline const std::vector<std::string> cube_resolution_names{"Small (17x17x17)", "Normal (33x33x33)"};
inline const std::vector<CLutCubeOutput::Options::Resolution> cube_resolutions{CLutCubeOutput::Options::small,
                                                                               CLutCubeOutput::Options::normal};

// Labels of the colour-checker charts; the option index is the chart's index in the chart list.
inline const std::vector<std::string> color_checker_names{"SG140, R0 (Tovik Lab)", "SG96, R0 (Tovik Lab)",
                                                          "CC24 Passport"};

// First entry of every preset selector: the tool's own parameters apply.
inline const std::string custom_preset_id = "custom";
inline const std::string custom_preset_label = "Custom";

}  // namespace morvanta
