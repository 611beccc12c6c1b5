// Draws the film-damage patches (dust specks, hairs, scratches) and the film gates and
// perforation strips of the overscan tool, and writes them, PNG encoded (16 bits per channel,
// RGBA), as C++ byte arrays with a table that names each image.
//
//   generate_damage <out.cpp> <out.h> [<png dir>]
//
// Every image is RGBA with straight alpha: the colour is a display colour (BT.709 signal)
// and alpha says how much of it covers what lies below. Rows are stored bottom row first,
// like the frames the plug-in renders, so a texture made from an image shows it upright.
//
// - Dust: clumps of three to six soft ellipses, dark grey-brown (dust on the print holds light
//   back).
// - Hairs: one smooth curve (a cubic Bezier through four random points) of 0.8 to 2.2 pixels,
//   near black, fading at its ends.
// - Scratches: a long line down the patch that drifts a little sideways, 0.8 to 2.5 pixels,
//   pale cyan-white (a scratch through the emulsion lets light through), broken in places;
//   its width is a fifth of the patch's, since the patch is scaled down to about a fifth.
// - Gates: the film around the picture window, near black (unexposed base), alpha 1 outside
//   the window and 0 inside. "Neat" windows have slightly rounded corners, "rough" ones edges
//   displaced by a few low-frequency waves, as a filed and worn gate gives. The window is the
//   format's camera aperture (FilmFormats.h), so its centre and size are the repository's.
// - Perforations: a strip twice as wide as the distance of a hole's centre from the film edge,
//   with the holes centred across and repeated at the format's pitch along; holes are bright
//   (light through the base) with alpha 1, the rest is transparent. Negative stock has
//   holes with curved sides (BH), positive stock rectangles with rounded corners (KS).
//
// Randomness comes from one splitmix64 sequence per image, seeded from the image's kind, size
// and variant: no time, no system source, so the build is reproducible.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "morvanta/resources/FilmFormats.h"

namespace {

using namespace morvanta::resources;

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  float uniform(float a, float b) { return a + (b - a) * float(next() >> 40) / float(1ULL << 24); }
};

// An RGBA float image drawn top row first; written out bottom row first.
struct Image {
  int width, height;
  std::vector<float> rgba;
  Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 0.0f) {}
  float* at(int x, int y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

float smooth_edge(float d, float softness) { return std::clamp(0.5f - d / softness, 0.0f, 1.0f); }

// Coverage `a` of colour c over what the image already holds (straight alpha).
void cover(Image& img, int x, int y, const float c[3], float a) {
  if (a <= 0.0f) return;
  float* p = img.at(x, y);
  const float out_a = a + p[3] * (1.0f - a);
  for (int k = 0; k < 3; ++k) p[k] = out_a > 0.0f ? (c[k] * a + p[k] * p[3] * (1.0f - a)) / out_a : 0.0f;
  p[3] = out_a;
}

Image draw_dust(int w, int h, Rng& rng) {
  Image img(w, h);
  const float colour[3] = {0.09f, 0.075f, 0.06f};
  const int blobs = 3 + int(rng.next() % 4);
  const float cx = w * 0.5f, cy = h * 0.5f, extent = std::min(w, h) * 0.2f;
  struct Blob { float x, y, rx, ry, angle; };
  std::vector<Blob> list;
  for (int i = 0; i < blobs; ++i)
    list.push_back({cx + rng.uniform(-extent, extent), cy + rng.uniform(-extent, extent),
                    rng.uniform(0.06f, 0.2f) * w, rng.uniform(0.05f, 0.16f) * h, rng.uniform(0.0f, 3.14159f)});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0.0f;
      for (const auto& b : list) {
        const float dx = x + 0.5f - b.x, dy = y + 0.5f - b.y;
        const float u = (dx * std::cos(b.angle) + dy * std::sin(b.angle)) / b.rx;
        const float v = (-dx * std::sin(b.angle) + dy * std::cos(b.angle)) / b.ry;
        const float r = std::sqrt(u * u + v * v);
        a = std::max(a, smooth_edge((r - 1.0f) * std::min(b.rx, b.ry), 1.5f) * 0.95f);
      }
      cover(img, x, y, colour, a);
    }
  return img;
}

// Distance from p to the segment a-b.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  const float t = std::clamp((wx * vx + wy * vy) / std::max(vx * vx + vy * vy, 1e-6f), 0.0f, 1.0f);
  const float dx = wx - t * vx, dy = wy - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

// A polyline with a width and an opacity per point, drawn with soft edges.
void draw_polyline(Image& img, const std::vector<float>& xs, const std::vector<float>& ys,
                   const std::vector<float>& widths, const std::vector<float>& alphas, const float colour[3]) {
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const float r = std::max(widths[i], widths[i + 1]) * 0.5f + 2.0f;
    const int x0 = std::max(0, int(std::floor(std::min(xs[i], xs[i + 1]) - r)));
    const int x1 = std::min(img.width - 1, int(std::ceil(std::max(xs[i], xs[i + 1]) + r)));
    const int y0 = std::max(0, int(std::floor(std::min(ys[i], ys[i + 1]) - r)));
    const int y1 = std::min(img.height - 1, int(std::ceil(std::max(ys[i], ys[i + 1]) + r)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float d = segment_distance(x + 0.5f, y + 0.5f, xs[i], ys[i], xs[i + 1], ys[i + 1]);
        const float half = 0.5f * (widths[i] + widths[i + 1]) * 0.5f;
        const float a = smooth_edge(d - half, 1.2f) * 0.5f * (alphas[i] + alphas[i + 1]);
        float* p = img.at(x, y);
        if (a > p[3]) {
          for (int k = 0; k < 3; ++k) p[k] = colour[k];
          p[3] = a;
        }
      }
  }
}

Image draw_hair(int w, int h, Rng& rng) {
  Image img(w, h);
  const float colour[3] = {0.05f, 0.045f, 0.04f};
  float px[4], py[4];
  for (int i = 0; i < 4; ++i) {
    px[i] = rng.uniform(0.1f, 0.9f) * w;
    py[i] = rng.uniform(0.1f, 0.9f) * h;
  }
  const float width = rng.uniform(0.8f, 2.2f) * std::max(1.0f, w / 96.0f);
  std::vector<float> xs, ys, ws, as;
  const int steps = 64;
  for (int s = 0; s <= steps; ++s) {
    const float t = float(s) / steps, u = 1.0f - t;
    xs.push_back(u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] + t * t * t * px[3]);
    ys.push_back(u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] + t * t * t * py[3]);
    ws.push_back(width * (0.6f + 0.4f * std::sin(3.14159f * t)));
    as.push_back(0.95f * std::min(1.0f, std::min(t, 1.0f - t) * 8.0f));
  }
  draw_polyline(img, xs, ys, ws, as, colour);
  return img;
}

Image draw_scratch(int w, int h, Rng& rng) {
  Image img(w, h);
  const float colour[3] = {0.82f, 0.9f, 0.9f};
  const float width = rng.uniform(0.12f, 0.3f) * w;
  const float drift = rng.uniform(-0.2f, 0.2f) * w, wobble = rng.uniform(0.02f, 0.06f) * w;
  const float phase = rng.uniform(0.0f, 6.28f);
  const float gap_at = rng.uniform(0.2f, 0.8f), gap_len = rng.uniform(0.0f, 0.08f);
  std::vector<float> xs, ys, ws, as;
  const int steps = 256;
  for (int s = 0; s <= steps; ++s) {
    const float t = float(s) / steps;
    xs.push_back(w * 0.5f + drift * (t - 0.5f) + wobble * std::sin(phase + t * 9.0f));
    ys.push_back(t * h);
    ws.push_back(width * (0.7f + 0.3f * std::sin(phase * 2.0f + t * 23.0f)));
    const float ends = std::min(1.0f, std::min(t, 1.0f - t) * 10.0f);
    const float gap = std::fabs(t - gap_at) < gap_len ? 0.15f : 1.0f;
    as.push_back(0.9f * ends * gap);
  }
  draw_polyline(img, xs, ys, ws, as, colour);
  return img;
}

// The gate of one format and shape: opaque film base around a clear window.
Image draw_gate(const FilmFormat& f, const GateShape& shape, int variant) {
  const int n = gate_image_size;
  Image img(n, n);
  const float mm = n / f.film_width;  // pixels per millimetre
  const float x0 = f.frame_x * mm, x1 = (f.frame_x + f.frame_width) * mm;
  const float y0 = n * 0.5f - f.frame_height * 0.5f * mm, y1 = n * 0.5f + f.frame_height * 0.5f * mm;
  const float base[3] = {0.02f, 0.018f, 0.017f};
  Rng rng{0x6a7e000ULL + std::uint64_t(variant) * 131 + (shape.rough ? 7 : 0) + std::uint64_t(f.film_width * 10)};
  // Rough edges: the sum of a few waves per side, up to `depth` pixels into the window.
  const float depth = shape.rough ? std::min(x1 - x0, y1 - y0) * 0.012f : 0.0f;
  float freq[4][3], ph[4][3];
  for (auto& side : freq)
    for (float& v : side) v = rng.uniform(2.0f, 17.0f);
  for (auto& side : ph)
    for (float& v : side) v = rng.uniform(0.0f, 6.28f);
  auto wave = [&](int side, float t) {
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) s += std::sin(freq[side][k] * t + ph[side][k]) / float(k + 1);
    return depth * (0.5f + 0.28f * s);
  };
  const float corner = std::min(x1 - x0, y1 - y0) * (0.02f + 0.01f * variant);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float tx = (px - x0) / (x1 - x0), ty = (py - y0) / (y1 - y0);
      // Signed distance into the window (positive inside), each edge moved by its wave.
      const float l = px - (x0 + wave(0, ty)), r = (x1 - wave(1, ty)) - px;
      const float t = py - (y0 + wave(2, tx)), b = (y1 - wave(3, tx)) - py;
      float inside = std::min(std::min(l, r), std::min(t, b));
      // Rounded corners.
      const float cx = std::min(l, r), cy = std::min(t, b);
      if (cx < corner && cy < corner) {
        const float dx = corner - cx, dy = corner - cy;
        inside = corner - std::sqrt(dx * dx + dy * dy);
      }
      const float a = smooth_edge(inside, 1.5f);
      float* p = img.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = base[k];
      p[3] = a;
    }
  return img;
}

Image draw_perforations(const FilmFormat& f, bool positive) {
  const int n = gate_image_size;
  const float mm = n / f.film_width;
  const int w = std::max(4, int(std::lround(2.0f * f.perf_centre_x * mm)));
  Image img(w, n);
  const float light[3] = {0.92f, 0.92f, 0.9f};
  const float hw = f.perf_width * 0.5f * mm, hh = f.perf_height * 0.5f * mm, pitch = f.perf_pitch * mm;
  const float cx = w * 0.5f;
  for (int y = 0; y < n; ++y) {
    // Nearest hole centre along the film: holes at (k + 1/2) pitches from the frame centre.
    const float along = (y + 0.5f) - n * 0.5f;
    const float k = std::floor(along / pitch);
    const float cy = (k + 0.5f) * pitch;
    for (int x = 0; x < w; ++x) {
      const float dx = std::fabs(x + 0.5f - cx), dy = std::fabs(along - cy);
      float inside;
      if (positive) {  // rectangle with rounded corners
        const float rc = hh * 0.35f;
        const float qx = dx - (hw - rc), qy = dy - (hh - rc);
        inside = (qx > 0 && qy > 0) ? rc - std::sqrt(qx * qx + qy * qy) : std::min(hw - dx, hh - dy);
      } else {  // straight top and bottom, curved sides
        const float rs = hw * 1.6f;  // radius of the side arcs
        const float side = rs - std::sqrt((dx + rs - hw) * (dx + rs - hw) + dy * dy);
        inside = std::min(hh - dy, side);
      }
      float* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = light[c];
      p[3] = smooth_edge(-inside, 1.2f);
    }
  }
  return img;
}

std::vector<unsigned char> encode(const Image& img) {
  cv::Mat m(img.height, img.width, CV_16UC4);
  for (int y = 0; y < img.height; ++y) {
    const int from = img.height - 1 - y;  // bottom row first
    for (int x = 0; x < img.width; ++x) {
      const float* p = &img.rgba[(std::size_t(from) * img.width + x) * 4];
      auto q = [](float v) { return static_cast<unsigned short>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); };
      m.at<cv::Vec4w>(y, x) = cv::Vec4w(q(p[2]), q(p[1]), q(p[0]), q(p[3]));
    }
  }
  std::vector<unsigned char> out;
  if (!cv::imencode(".png", m, out, {cv::IMWRITE_PNG_COMPRESSION, 9})) throw std::runtime_error("PNG encoding failed");
  return out;
}

struct Entry {
  std::string group, name;
  int width, height;
  std::vector<unsigned char> png;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: generate_damage <out.cpp> <out.h> [<png dir>]\n";
    return 2;
  }
  try {
    std::vector<Entry> entries;
    auto add = [&](std::string group, std::string name, const Image& img) {
      entries.push_back({std::move(group), std::move(name), img.width, img.height, encode(img)});
    };
    struct Kind {
      const char* id;
      const PatchSize* sizes;
      Image (*draw)(int, int, Rng&);
    };
    const Kind kinds[] = {{"dust", dust_sizes, draw_dust}, {"hairs", hair_sizes, draw_hair},
                          {"scratches", scratch_sizes, draw_scratch}};
    std::uint64_t kind_seed = 1;
    for (const auto& kind : kinds) {
      for (int s = 0; s < 3; ++s)
        for (int v = 0; v < patch_variants; ++v) {
          Rng rng{kind_seed * 1000003ULL + std::uint64_t(s) * 101 + std::uint64_t(v)};
          const auto& size = kind.sizes[s];
          add(std::string("patch/") + kind.id,
              std::string(kind.id) + "_" + std::to_string(size.width) + "x" + std::to_string(size.height) + "_" +
                  std::to_string(v),
              kind.draw(size.width, size.height, rng));
        }
      ++kind_seed;
    }
    for (const auto& f : film_formats) {
      for (const auto& shape : gate_shapes)
        for (int v = 0; v < gate_variants; ++v)
          add(std::string("gate/") + f.id + "/" + shape.id, std::string(shape.id) + "_" + std::to_string(v),
              draw_gate(f, shape, v));
      add(std::string("perf/") + f.id + "/negative", "negative", draw_perforations(f, false));
      add(std::string("perf/") + f.id + "/positive", "positive", draw_perforations(f, true));
    }

    std::ofstream src(argv[1]);
    src << "// Generated by generate_damage; do not edit.\n#include \"morvanta/resources/DamageImages.h\"\n\n"
        << "namespace {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      src << "const unsigned char image_" << i << "[] = {";
      const auto& d = entries[i].png;
      for (std::size_t k = 0; k < d.size(); ++k) {
        if (k % 32 == 0) src << "\n";
        src << unsigned(d[k]) << ',';
      }
      src << "\n};\n";
    }
    src << "}  // namespace\n\nnamespace morvanta::resources {\n\nextern const DamageImage damage_images[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      src << "    {\"" << e.group << "\", \"" << e.name << "\", " << e.width << ", " << e.height << ", image_" << i
          << ", " << e.png.size() << "u},\n";
    }
    src << "};\nextern const unsigned damage_image_count = " << entries.size() << "u;\n\n}  // namespace morvanta::resources\n";

    std::ofstream hdr(argv[2]);
    hdr << "#pragma once\n// Generated by generate_damage; do not edit.\n\nnamespace morvanta::resources {\n\n"
        << "// One compiled-in image: PNG, RGBA, 16 bits per channel, bottom row first.\n"
        << "struct DamageImage {\n  const char* group;  // \"patch/<kind>\", \"gate/<format>/<shape>\", "
           "\"perf/<format>/<negative|positive>\"\n"
        << "  const char* name;\n  unsigned width;\n  unsigned height;\n  const unsigned char* png;\n"
        << "  unsigned png_length;\n};\n\n"
        << "extern const DamageImage damage_images[];\nextern const unsigned damage_image_count;\n\n"
        << "}  // namespace morvanta::resources\n";

    if (argc > 3) {
      for (const auto& e : entries) {
        std::string file = std::string(argv[3]) + "/" + e.group + "_" + e.name + ".png";
        std::replace(file.begin() + std::ptrdiff_t(std::string(argv[3]).size()) + 1, file.end(), '/', '_');
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(e.png.data()),
                                                    std::streamsize(e.png.size()));
      }
    }
    return src && hdr ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "generate_damage: " << e.what() << '\n';
    return 1;
  }
}
