#pragma once
// The film formats of the overscan repository and the geometry both their gate images and the
// overscan formulas are made from. Read by the build-time generator (which draws the gate and
// perforation images from it) and by the overscan repository (which turns it into picture
// windows in gate-image pixels), so the drawn gates and the maths cannot disagree.
//
// Every length is in millimetres of film, measured from the film's left edge (x) and from the
// centre of the frame (y, upwards). A gate image covers the whole film width and as much film
// lengthwise, so it is square; the frame sits at `frame_x` across and is centred along.

namespace morvanta::resources {

struct FilmFormat {
  const char* id;
  const char* name;
  float film_width;      // across the film
  float frame_x;         // left edge of the exposed frame
  float frame_width;     // exposed frame, across
  float frame_height;    // exposed frame, along
  float perf_pitch;      // distance between two perforations, along
  float perf_centre_x;   // centre of a perforation from the nearest film edge
  float perf_width;      // across
  float perf_height;     // along
  bool perf_left;        // perforations along the left edge
  bool perf_right;       // perforations along the right edge
  float exposure_bias;   // added to the tool's exposure: 0 for 8 and 16 mm, 1 for 35 and 65 mm
};

// Frame sizes are the camera apertures of each format; perforation pitch and size the
// standard ones (35 mm: 4.75 mm pitch, 2.8 x 1.98 mm holes; 16 mm: 7.62 mm, 1.83 x 1.27 mm;
// Super 8: 4.23 mm, 0.91 x 1.14 mm; 65 mm as 35 mm).
inline constexpr FilmFormat film_formats[] = {
    {"film_gates_academy_super_35mm_137", "Academy 35mm 1.37", 35.0f, 7.52f, 21.95f, 16.0f, 4.75f, 3.41f, 2.8f,
     1.98f, true, true, 1.0f},
    {"film_gates_full_aperture_35mm_133", "Full Aperture 35mm 1.33", 35.0f, 5.05f, 24.89f, 18.67f, 4.75f, 3.41f, 2.8f,
     1.98f, true, true, 1.0f},
    {"film_gates_super_35mm_3perf_178", "Super 35mm 3-perf 1.78", 35.0f, 5.05f, 24.89f, 13.98f, 4.75f, 3.41f, 2.8f,
     1.98f, true, true, 1.0f},
    {"film_gates_65mm_5perf_220", "65mm 5-perf 2.20", 65.0f, 6.26f, 52.48f, 23.01f, 4.75f, 3.41f, 2.8f, 1.98f, true,
     true, 1.0f},
    {"film_gates_16mm_137", "16mm 1.37", 16.0f, 2.87f, 10.26f, 7.49f, 7.62f, 1.33f, 1.83f, 1.27f, true, true, 0.0f},
    {"film_gates_super_16mm_166", "Super 16mm 1.66", 16.0f, 2.87f, 12.52f, 7.41f, 7.62f, 1.33f, 1.83f, 1.27f, true,
     false, 0.0f},
    {"film_gates_super_8mm_136", "Super 8mm 1.36", 8.0f, 1.6f, 5.69f, 4.22f, 4.23f, 0.75f, 0.91f, 1.14f, true, false,
     0.0f},
};
inline constexpr int film_format_count = int(sizeof(film_formats) / sizeof(film_formats[0]));

// Gate shapes every format has: a neat, filed gate and a rough, worn one, two variants each
// (a non-static gate alternates between them).
struct GateShape {
  const char* id;
  const char* name;
  bool rough;
};
inline constexpr GateShape gate_shapes[] = {
    {"film_gate_neat_normal", "Neat Normal", false},
    {"film_gate_rough_normal", "Rough Normal", true},
};
inline constexpr int gate_shape_count = 2;
inline constexpr int gate_variants = 2;

// Square gate images, this many pixels across.
inline constexpr int gate_image_size = 1024;
// How far (in gate pixels) the four cut parts of a gate reach into the picture window: the
// rounded and rough edges of the window lie inside this margin.
inline constexpr int gate_edge_margin = 24;

// Film-damage patches: per kind, three sizes (width x height) with four images each.
struct PatchSize {
  int width;
  int height;
};
inline constexpr PatchSize dust_sizes[] = {{48, 48}, {96, 96}, {192, 192}};
inline constexpr PatchSize hair_sizes[] = {{128, 128}, {256, 256}, {512, 512}};
// Scratches run most of a frame's height at their default scale (0.2 x 0.4..1).
inline constexpr PatchSize scratch_sizes[] = {{32, 4096}, {48, 8192}, {64, 12288}};
inline constexpr int patch_variants = 4;

}  // namespace morvanta::resources
