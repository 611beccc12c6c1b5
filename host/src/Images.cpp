// Image files through OpenCV, and the built-in test chart.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <mutex>

#include "HostImpl.h"
#include "morvanta/host/Host.h"

namespace morvanta::host {

namespace {

// OpenCV reads both settings when its codecs are first used.
void configure_codecs() {
  static const bool done = [] {
    ::setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
    // Images from outside are bounded before they are decoded.
    ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "268435456", 0);
    return true;
  }();
  (void)done;
}

std::string extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

FloatImage read_image(const std::string& path) {
  configure_codecs();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw HostError("cannot read image " + path + ": no such file");
  cv::Mat m;
  try {
    m = cv::imread(path, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    throw HostError("cannot read image " + path + ": " + e.what());
  }
  if (m.empty()) throw HostError("cannot read image " + path + ": not a readable EXR, TIFF or PNG image");
  double scale = 1.0;
  switch (m.depth()) {
    case CV_8U: scale = 1.0 / 255.0; break;
    case CV_16U: scale = 1.0 / 65535.0; break;
    case CV_32F: scale = 1.0; break;
    default: throw HostError("cannot read image " + path + ": unsupported sample type");
  }
  cv::Mat f;
  m.convertTo(f, CV_32F, scale);
  cv::Mat rgba;
  switch (f.channels()) {
    case 1: cv::cvtColor(f, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(f, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(f, rgba, cv::COLOR_BGRA2RGBA); break;
    default: throw HostError("cannot read image " + path + ": unsupported channel count");
  }
  FloatImage out(rgba.cols, rgba.rows);
  // OpenCV rows run top-down, OFX rows bottom-up.
  for (int y = 0; y < rgba.rows; ++y) {
    const float* row = rgba.ptr<float>(rgba.rows - 1 - y);
    std::copy(row, row + size_t(rgba.cols) * 4, out.at(0, y));
  }
  return out;
}

namespace {

// The file OpenCV's encoder wrote before (32-bit float R, G, B, A, ZIP, increasing lines), with
// OpenEXR's own threads compressing its blocks of lines in parallel, straight from the frame:
// rows are read bottom-up by a negative stride, channels by their offset in the pixel.
void write_exr(const std::string& path, const FloatImage& image) {
  static std::once_flag threads;
  std::call_once(threads, [] { Imf::setGlobalThreadCount(int(process_cpus())); });
  Imf::Header header(image.width, image.height);
  header.compression() = Imf::ZIP_COMPRESSION;
  static const char* const names[4] = {"R", "G", "B", "A"};
  for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
  const std::size_t pixel = 4 * sizeof(float);
  const std::ptrdiff_t row = std::ptrdiff_t(image.width) * std::ptrdiff_t(pixel);
  // The file's first line is the frame's last row.
  char* top = reinterpret_cast<char*>(const_cast<float*>(image.at(0, image.height - 1)));
  Imf::FrameBuffer frame;
  for (int c = 0; c < 4; ++c)
    frame.insert(names[c], Imf::Slice(Imf::FLOAT, top + c * sizeof(float), pixel, std::size_t(-row)));
  try {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
  } catch (const std::exception& e) {
    throw HostError("cannot write " + path + ": " + e.what());
  }
}

}  // namespace

void write_image(const std::string& path, const FloatImage& image) {
  configure_codecs();
  const std::string ext = extension(path);
  if (ext != ".exr" && ext != ".tif" && ext != ".tiff" && ext != ".png")
    throw HostError("cannot write " + path + ": the output must end in .exr, .tif, .tiff or .png");
  if (ext == ".exr" && image.width > 0 && image.height > 0) return write_exr(path, image);
  cv::Mat rgba(image.height, image.width, CV_32FC4);
  for (int y = 0; y < image.height; ++y) {
    const float* src = image.at(0, y);
    std::copy(src, src + size_t(image.width) * 4, rgba.ptr<float>(image.height - 1 - y));
  }
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  cv::Mat out = bgra;
  if (ext == ".png") bgra.convertTo(out, CV_8U, 255.0);  // saturating, rounded
  bool ok = false;
  try {
    ok = cv::imwrite(path, out);
  } catch (const cv::Exception& e) {
    throw HostError("cannot write " + path + ": " + e.what());
  }
  if (!ok) throw HostError("cannot write " + path);
}

// The chart: the top half is an exposure ramp of scene-linear grey, 0.18 x 2^s for s from -6 to
// +6 stops left to right in 13 steps; the bottom half holds eight patches: red, green, blue,
// cyan, magenta, yellow, 18% grey and white. Alpha is 1 everywhere.
namespace {

// ACEScct (ACES S-2016-001).
float acescct_encode(float l) {
  return l <= 0.0078125f ? 10.5402377416545f * l + 0.0729055341958355f : (std::log2(l) + 9.72f) / 17.52f;
}
float acescct_decode(float v) {
  return v <= 0.155251141552511f ? (v - 0.0729055341958355f) / 10.5402377416545f : std::exp2(v * 17.52f - 9.72f);
}

using Matrix = float[3][3];
// The ACES project's AP1 to AP0, AP0 to AP1 and (Bradford-adapted) AP1 to Rec.709 matrices.
constexpr Matrix ap1_to_ap0 = {{0.6954522414f, 0.1406786965f, 0.1638690622f},
                               {0.0447945634f, 0.8596711185f, 0.0955343182f},
                               {-0.0055258826f, 0.0040252103f, 1.0015006723f}};
constexpr Matrix ap0_to_ap1 = {{1.4514393161f, -0.2365107469f, -0.2149285693f},
                               {-0.0765537734f, 1.1762296998f, -0.0996759264f},
                               {0.0083161484f, -0.0060324498f, 0.9977163014f}};
constexpr Matrix ap1_to_rec709 = {{1.7050509927f, -0.6217921207f, -0.0832588720f},
                                  {-0.1302564175f, 1.1408047366f, -0.0105483191f},
                                  {-0.0240033568f, -0.1289689761f, 1.1529723329f}};

void apply(const Matrix& m, float* p) {
  const float r = p[0], g = p[1], b = p[2];
  for (int i = 0; i < 3; ++i) p[i] = m[i][0] * r + m[i][1] * g + m[i][2] * b;
}

float bt709_oetf(float l) { return l < 0.018f ? 4.5f * l : 1.099f * std::pow(l, 0.45f) - 0.099f; }

}  // namespace

FloatImage make_chart(int width, int height, FrameEncoding encoding) {
  if (width < 16 || height < 4) throw HostError("the chart needs at least 16x4 pixels");
  FloatImage img(width, height);
  static const float patches[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1},
                                      {1, 0, 1}, {1, 1, 0}, {0.18f, 0.18f, 0.18f}, {1, 1, 1}};
  const int half = height / 2;
  for (int y = 0; y < height; ++y) {
    // Row 0 is the bottom row: the patches lie below the ramp.
    const bool ramp = y >= half;
    for (int x = 0; x < width; ++x) {
      float* p = img.at(x, y);
      if (ramp) {
        int step = x * 13 / width;
        float v = 0.18f * std::exp2(float(step - 6));
        p[0] = p[1] = p[2] = v;
      } else {
        const float* c = patches[x * 8 / width];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
      }
      if (encoding == FrameEncoding::acescct) {
        for (int k = 0; k < 3; ++k) p[k] = acescct_encode(p[k]);
      } else {
        apply(ap1_to_ap0, p);
      }
      p[3] = 1.0f;
    }
  }
  return img;
}

FloatImage view_bt709(const FloatImage& frame, FrameEncoding encoding) {
  FloatImage out = frame;
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
    float* p = &out.pixels[i];
    if (encoding == FrameEncoding::acescct)
      for (int k = 0; k < 3; ++k) p[k] = acescct_decode(p[k]);
    else
      apply(ap0_to_ap1, p);
    apply(ap1_to_rec709, p);
    for (int k = 0; k < 3; ++k) p[k] = bt709_oetf(p[k]);
  }
  return out;
}

}  // namespace morvanta::host
