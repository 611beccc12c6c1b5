// ofx-render as a user runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "TestSupport.h"

// Runs ofx-render as a child process and judges it by its exit code, its printed text and the
// images it writes. Tests build an argument list, pass it to run, and read the files back from the
// scratch folder with OpenCV, read_image or as raw bytes. The child inherits this process's
// environment, which is how a MORVANTA_CPU_CUDA set by a test reaches it; the variable is put back
// at the end of such a test. Tests that need the CUDA layer or an installed plug-in bundle skip
// themselves when it is absent.
extern char** environ;

namespace morvanta::host {
namespace {

namespace fs = std::filesystem;

// The exit code stays at -1, a value no exited process can report, when the child could not be
// started or was ended by a signal; signalled tells the two apart.
struct Outcome {
  int exit_code = -1;
  bool signalled = false;
  std::string output;  // standard output and error together
};

// Falls back to the system's temporary folder when no scratch folder is set, and creates the
// folder so that callers can write into it at once.
fs::path scratch() {
  fs::path p = testing::env("MORVANTA_TEST_SCRATCH");
  if (p.empty()) p = fs::temp_directory_path();
  fs::create_directories(p);
  return p;
}

// Sends the child's output to a file instead of a pipe, so this process can simply wait: a child
// with much to say never blocks on a full pipe. The file carries this process's id and is
// truncated by each run, so test processes side by side stay apart, but calls within one process
// must not overlap.
Outcome run(const std::vector<std::string>& args) {
  std::vector<std::string> all = {testing::env("MORVANTA_OFX_RENDER")};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must not change until the child has been
  // spawned. The list ends with the null pointer that argv requires.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  fs::path log = scratch() / ("ofx-render-" + std::to_string(::getpid()) + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: descriptor 1 has to be the log file before 2 is
  // made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  Outcome r;
  // argv[0] is used as a path, without a search through PATH.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.signalled = WIFSIGNALED(status);
  // WEXITSTATUS means something only after a normal exit.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  r.output = ss.str();
  return r;
}

const std::string& bundle() {
  static std::string b = testing::env("MORVANTA_SAMPLE_BUNDLE");
  return b;
}

// Clamps before scaling, so a channel pushed above 1 becomes 255 instead of running past the byte:
// 0.8 doubled is 1.6 and gives 255.
int to8(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Compares a PNG with a freshly made chart whose red alone is multiplied by gain_red, which fits
// runs that set channel=Red. The ASSERT checks leave only this helper, not the calling test.
void expect_chart_png(const fs::path& png, float gain_red) {
  cv::Mat m = cv::imread(png.string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(m.empty()) << png;
  FloatImage chart = make_chart();
  ASSERT_EQ(m.cols, chart.width);
  ASSERT_EQ(m.rows, chart.height);
  ASSERT_EQ(m.type(), CV_8UC4);
  int mismatches = 0;
  // Stops a wholly wrong picture from flooding the log. The limit is tested between pixels, so a
  // few more than 5 can appear: 4 in one pixel and 4 in the next make 8.
  for (int row = 0; row < m.rows && mismatches < 5; ++row)
    for (int x = 0; x < m.cols && mismatches < 5; ++x) {
      const float* c = chart.at(x, chart.height - 1 - row);  // PNG rows run top-down
      const auto& px = m.at<cv::Vec4b>(row, x);              // B, G, R, A
      int want[4] = {to8(c[2]), to8(c[1]), to8(c[0] * gain_red), to8(c[3])};
      for (int i = 0; i < 4; ++i)
        if (std::abs(int(px[i]) - want[i]) > 0) {
          ++mismatches;
          ADD_FAILURE() << "pixel " << x << "," << row << " channel " << i << ": " << int(px[i]) << " != " << want[i];
        }
    }
}

TEST(OfxRender, RendersTheChartThroughTheSampleEffect) {
  fs::path out = scratch() / "chart.png";
  // A picture left from an earlier run would otherwise pass for this one's result.
  fs::remove(out);
  Outcome r = run({bundle(), "--chart", "--output", out.string(), "--set", "gain=2", "--set", "channel=Red"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("plug-in: com.morvanta.test.sample 1.2"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("gain (OfxParamTypeDouble) \"Gain\" default 1 in main"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("message OfxMessageLog [load]: host Corvelane"), std::string::npos) << r.output;
  expect_chart_png(out, 2.0f);
}

TEST(OfxRender, RendersFramesWithTheCudaStream) {
  if (!testing::with_cuda()) GTEST_SKIP() << "built without the CPU CUDA layer";
  // The # stands for the frame number, so frames 1..2 become cuda.1.png and cuda.2.png, both ends
  // included.
  fs::path pattern = scratch() / "cuda.#.png";
  Outcome r = run({bundle(), "--chart", "--output", pattern.string(), "--frames", "1..2", "--cuda-stream", "--set",
               "gain=0.5", "--set", "channel=Red"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("2 frames: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" fps; the plug-in's render "), std::string::npos) << r.output;
  expect_chart_png(scratch() / "cuda.1.png", 0.5f);
  expect_chart_png(scratch() / "cuda.2.png", 0.5f);
}

TEST(OfxRender, ReadsAndWritesImageFiles) {
  FloatImage img(4, 2);
  // The values are multiples of 1/8 from 0 to 0.75, which floats hold exactly and PNG does not
  // clip. A cycle of 7 does not line up with four channels, so swapped channels or rows would
  // show.
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = float(i % 7) / 8.0f;
  for (const char* ext : {".exr", ".tif", ".png"}) {
    fs::path in = scratch() / (std::string("in") + ext), out = scratch() / (std::string("out") + ext);
    write_image(in.string(), img);
    // No parameter is set, so the effect with its defaults has to hand the picture through
    // unchanged.
    Outcome r = run({bundle(), "--input", in.string(), "--output", out.string()});
    ASSERT_EQ(r.exit_code, 0) << ext << ": " << r.output;
    FloatImage back = read_image(out.string());
    ASSERT_EQ(back.width, 4);
    ASSERT_EQ(back.height, 2);
    // PNG stores 8 bits, so a value may move by up to half a step: 0.125 * 255 = 31.875 is stored
    // as 32 and reads back as 0.1255. The float formats have to return the value itself.
    const float tolerance = std::string(ext) == ".png" ? 0.5f / 255.0f + 1e-6f : 1e-6f;
    for (size_t i = 0; i < img.pixels.size(); ++i) ASSERT_NEAR(back.pixels[i], img.pixels[i], tolerance) << ext << i;
  }
}

TEST(OfxRender, BadInputEndsWithAMessageAndAFailureCode) {
  fs::path garbage = scratch() / "garbage.png";
  { std::ofstream(garbage) << "not an image"; }
  fs::path out = (scratch() / "never.png");
  // Code 2 goes to command lines that are wrong in themselves, such as a range running backwards;
  // code 1 to requests that fail for other reasons, such as a parameter the effect does not have.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {{"/nonexistent/Missing.ofx.bundle", "--chart", "--output", out}, 1, "bundle not found"},
      {{testing::env("MORVANTA_NO_ENTRY_BUNDLE"), "--chart", "--output", out}, 1, "does not export OfxGetNumberOfPlugins"},
      {{bundle(), "--chart", "--output", out, "--set", "nosuch=1"}, 1, "unknown parameter 'nosuch'"},
      {{bundle(), "--chart", "--output", out, "--set", "gain=bright"}, 1, "parameter 'gain' takes a number, not 'bright'"},
      {{bundle(), "--chart", "--output", out, "--set", "invert=maybe"}, 1, "takes true or false"},
      {{bundle(), "--input", garbage, "--output", out}, 1, "cannot read image"},
      {{bundle(), "--input", (scratch() / "absent.exr").string(), "--output", out}, 1, "no such file"},
      {{bundle(), "--chart", "--output", (scratch() / "x.jpg").string()}, 1, "must end in .exr, .tif, .tiff or .png"},
      // Frames are written while the next renders: a failed write still fails the run.
      {{bundle(), "--chart", "--output", "/nonexistent/f.#.exr", "--frames", "1..3"}, 1, "cannot write /nonexistent/f.1.exr"},
      {{bundle(), "--chart"}, 2, "no --output given"},
      {{bundle(), "--chart", "--output", out, "--frames", "3..1"}, 2, "--frames takes A..B"},
      {{bundle(), "--chart", "--output", out, "--set", "=1"}, 2, "--set takes NAME=VALUE"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    // A crash must not count as a refusal, so it is checked apart from the code.
    EXPECT_FALSE(r.signalled) << c.text;
    EXPECT_EQ(r.exit_code, c.code) << c.text << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
  // Cases that name this output must fail before anything is written to it.
  EXPECT_FALSE(fs::exists(out));
}

TEST(OfxRender, LongRunsOfHashesStillNumberEachFrame) {
  // The number is padded with zeros to the length of the run of hashes, and a minus sign takes one
  // of the places: -1 becomes the sign, 38 zeros and a 1, 40 characters in all.
  const std::string hashes(40, '#');
  const fs::path pattern = scratch() / ("long." + hashes + ".png");
  Outcome r = run({bundle(), "--chart", "--output", pattern.string(), "--frames", "-1..1"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* number : {"-000000000000000000000000000000000000001", "0000000000000000000000000000000000000000",
                             "0000000000000000000000000000000000000001"}) {
    // Guards the literals above, where a miscounted zero is hard to see.
    ASSERT_EQ(std::string(number).size(), hashes.size());
    EXPECT_TRUE(fs::exists(scratch() / ("long." + std::string(number) + ".png"))) << number << "\n" << r.output;
  }
}

// The plug-in's frame that fails (device memory exhausted, or no device) is a failure of the
// render: ofx-render says so, exits non-zero and writes nothing.
TEST(OfxRender, FailedFramesAreFailuresAndNeverWritten) {
  // env has no built-in default for this name, so the test runs only where the environment gives
  // it.
  const std::string plugin = testing::env("MORVANTA_INSTALLATION_PATH");
  if (plugin.empty() || !testing::with_cuda()) GTEST_SKIP() << "no plug-in bundle or CPU CUDA layer";
  struct Case {
    const char* devices;
    const char* status;
  } cases[] = {{"memory_mb=1", "kOfxStatErrMemory"}, {"devices=0", "kOfxStatFailed"}};
  const char* before = std::getenv("MORVANTA_CPU_CUDA");
  // The text is copied because a later setenv may invalidate the pointer from getenv. From then on
  // before only tells whether the variable was set, so an unset one is unset again and not left
  // empty.
  const std::string saved = before ? before : "";
  for (const auto& c : cases) {
    // Both cases share this file name, so it is removed each time and a file found afterwards can
    // only come from the run just made.
    const fs::path out = scratch() / "failed.png";
    fs::remove(out);
    setenv("MORVANTA_CPU_CUDA", c.devices, 1);
    Outcome r = run({plugin, "--chart", "--output", out.string()});
    EXPECT_FALSE(r.signalled) << c.devices;
    EXPECT_EQ(r.exit_code, 1) << c.devices << "\n" << r.output;
    EXPECT_NE(r.output.find(std::string("render failed with ") + c.status), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("message OfxMessageError"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out)) << c.devices;
  }
  if (before) setenv("MORVANTA_CPU_CUDA", saved.c_str(), 1); else unsetenv("MORVANTA_CPU_CUDA");
}

// GPUs give the plug-in square blocks of 16, 24 or 32 threads a side (by their resident blocks
// per multiprocessor): every frame of this edition comes out the same, to the bit, whichever.
TEST(OfxRender, BlockShapesOfRealGpusRenderTheSameFrames) {
  const std::string plugin = testing::env("MORVANTA_INSTALLATION_PATH");
  if (plugin.empty() || !testing::with_cuda()) GTEST_SKIP() << "no plug-in bundle or CPU CUDA layer";
  const char* before = std::getenv("MORVANTA_CPU_CUDA");
  const std::string saved = before ? before : "";
  struct Frame {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Frame> frames = {
      {"chart", {}},
      {"false_colours", {"--set", "falseColorEnabled=true"}},
      {"clipping", {"--set", "clippingColorsEnabled=true"}},
      {"false_colours_cuda_stream", {"--set", "falseColorEnabled=true", "--cuda-stream"}},
      {"clipping_cuda_stream", {"--set", "clippingColorsEnabled=true", "--cuda-stream"}},
  };
  // Reads the whole file, so the comparison covers the EXR header as well as the pixels.
  const auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const Frame& f : frames) {
    // Holds the bytes from blocks=16, the reference for the other two sizes. Each size writes to
    // the same path, so the comparison has to use this copy in memory.
    std::string first;
    for (const char* blocks : {"blocks=16", "blocks=24", "blocks=32"}) {
      SCOPED_TRACE(std::string(f.name) + " " + blocks);
      const fs::path out = scratch() / (std::string("blocks_") + f.name + ".exr");
      fs::remove(out);
      setenv("MORVANTA_CPU_CUDA", blocks, 1);
      std::vector<std::string> args = {plugin, "--chart", "--colour-management", "OfxImageEffectColourManagementFull",
                                       "--output", out.string()};
      args.insert(args.end(), f.args.begin(), f.args.end());
      const Outcome r = run(args);
      ASSERT_EQ(r.exit_code, 0) << r.output;
      const std::string written = bytes(out);
      ASSERT_FALSE(written.empty());
      // An empty first marks the first round reliably because written was just asserted to be
      // non-empty.
      if (first.empty()) first = written;
      else EXPECT_TRUE(written == first) << "the frame differs from the one of 16 x 16 blocks";
    }
  }
  if (before) setenv("MORVANTA_CPU_CUDA", saved.c_str(), 1); else unsetenv("MORVANTA_CPU_CUDA");
}

// CUDA rendering without a stream: the pixels are device memory of the context the host made
// current on the render thread, and the frame is the one the plug-in renders from host memory.
TEST(OfxRender, CudaMemoryWithoutAStreamRendersAsHostMemory) {
  const std::string plugin = testing::env("MORVANTA_INSTALLATION_PATH");
  if (plugin.empty() || !testing::with_cuda()) GTEST_SKIP() << "no plug-in bundle or CPU CUDA layer";
  for (const char* set : {"falseColorEnabled=true", "clippingColorsEnabled=true"}) {
    const std::vector<std::string> common = {plugin, "--chart", "--colour-management",
                                             "OfxImageEffectColourManagementFull", "--set", set};
    std::vector<FloatImage> frames;
    // The host memory run comes first, so frames[0] is the reference and frames[1] the one from
    // device memory.
    for (const char* memory : {"", "--cuda-memory"}) {
      const fs::path out = scratch() / (std::string("memory") + memory + ".exr");
      fs::remove(out);
      std::vector<std::string> args = common;
      args.insert(args.end(), {"--output", out.string()});
      // An empty string would still reach the program as an argument of its own, so it is left
      // out.
      if (*memory) args.push_back(memory);
      const Outcome r = run(args);
      ASSERT_EQ(r.exit_code, 0) << set << " " << memory << "\n" << r.output;
      // Exit code 0 is not enough here: the plug-in must not have reported an error on the way
      // either.
      EXPECT_EQ(r.output.find("OfxMessageError"), std::string::npos) << r.output;
      frames.push_back(read_image(out.string()));
    }
    ASSERT_EQ(frames[0].pixels.size(), frames[1].pixels.size()) << set;
    EXPECT_TRUE(frames[0].pixels == frames[1].pixels) << set << ": the frames from device memory differ";
  }
  // The two options exclude each other, which counts as a wrong command line.
  const Outcome both = run({plugin, "--chart", "--output", (scratch() / "both.exr").string(), "--cuda-stream",
                            "--cuda-memory"});
  EXPECT_EQ(both.exit_code, 2) << both.output;
}

// The chart travels in the colour space the host declares, and --view bt709 writes what a
// monitor shows: the same picture either way, its 18% grey patch at the BT.709 signal of 0.18
// (0.409, code 104) and its white at full scale.
TEST(OfxRender, ViewShowsTheChartAlikeInEitherColourSpace) {
  cv::Mat views[2];
  for (int managed = 0; managed < 2; ++managed) {
    fs::path out = scratch() / (managed ? "view_managed.png" : "view_linear.png");
    fs::remove(out);
    std::vector<std::string> args = {bundle(), "--chart", "--view", "bt709", "--output", out.string()};
    if (managed) args.insert(args.end(), {"--colour-management", "OfxImageEffectColourManagementFull"});
    Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    views[managed] = cv::imread(out.string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(views[managed].empty());
  }
  ASSERT_EQ(views[0].size(), views[1].size());
  double worst = 0;
  // OpenCV evaluates abs of a difference as one absolute difference; a separate subtraction of
  // these unsigned bytes would cut negative results to 0 and hide them.
  cv::minMaxLoc(cv::abs(views[0] - views[1]), nullptr, &worst);
  EXPECT_LE(worst, 1.0);
  const cv::Mat& v = views[0];
  const int patch_row = v.rows * 3 / 4;  // the patches lie below the ramp
  // Odd sixteenths of the width are the middles of its eighths: 13/16 is the centre of the seventh
  // and 15/16 of the last, well away from their edges.
  const auto grey = v.at<cv::Vec4b>(patch_row, v.cols * 13 / 16);
  const auto white = v.at<cv::Vec4b>(patch_row, v.cols * 15 / 16);
  // Covers blue, green and red; alpha is left out.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(grey[k], 104, 1);
    EXPECT_EQ(white[k], 255);
  }
  Outcome bad = run({bundle(), "--chart", "--view", "srgb", "--output", (scratch() / "x.png").string()});
  EXPECT_EQ(bad.exit_code, 2) << bad.output;
}

}  // namespace
}  // namespace morvanta::host

