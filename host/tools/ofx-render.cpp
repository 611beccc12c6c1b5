// ofx-render: renders images or the built-in chart through an OFX bundle.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "morvanta/host/Host.h"

namespace {

using morvanta::host::HostError;

// Drives one OFX plug-in from the command line to image files. parse turns the arguments into
// Options, and run takes the plug-in through load, describe, instance creation, parameter setting,
// render, destroy and unload, in that order. Each rendered frame reaches a callback that copies it
// into a FrameWriter, whose own thread encodes it while the next frame renders. Failed statuses
// become exceptions through require. The process exits with 2 for a bad command line, 1 for a
// failure while rendering and 0 otherwise.
const char* kUsage =
    "usage: ofx-render BUNDLE [--input FILE | --chart] --output FILE [--set NAME=VALUE ...]\n"
    "                  [--frames A..B] [--cuda-stream | --cuda-memory] [--colour-management STYLE]\n"
    "                  [--host-prefix PREFIX] [--node-type TYPE] [--colour-spaces A,B,...]\n"
    "                  [--view bt709]\n"
    "Images are read and written as EXR, TIFF or PNG. Without --input the built-in test chart\n"
    "is rendered, in the colour space the host declares (ACES linear, or ACEScct with colour\n"
    "management). --view bt709 writes each frame as a BT.709 monitor shows it. With several\n"
    "frames a run of '#' in the output name takes the frame number. --cuda-stream hands the\n"
    "plug-in CUDA memory and a stream; --cuda-memory CUDA memory of a context the host makes\n"
    "current, and no stream.\n";

// The checked command line. With neither input nor chart set, run still falls back to the chart,
// so chart only matters for refusing the combination with input.
struct Options {
  std::string bundle;
  std::string input;
  bool chart = false;
  bool view_bt709 = false;  // write what a BT.709 monitor shows, not the code values
  std::string output;
  // Kept in command-line order and applied in that order, so a name given twice is set twice and
  // the later value is set last.
  std::vector<std::pair<std::string, std::string>> sets;
  // The range includes both ends; the default 0..0 renders the single frame 0.
  int first = 0;
  int last = 0;
  bool cuda = false;
  bool cuda_memory = false;  // CUDA memory of the host's own context, no stream
  morvanta::host::HostConfig config;
};

// Kept apart from other errors so that main can answer it with the usage text and exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole frame number within +-1000000.
bool parse_int(const std::string& s, int& v) {
  // Parsed into a local so that v keeps its old value when the text is refused. Comparing the stop
  // position with the end rejects trailing characters, as in "12x".
  int parsed = 0;
  const char* end = s.data() + s.size();
  const auto [at, ec] = std::from_chars(s.data(), end, parsed);
  if (s.empty() || ec != std::errc() || at != end || parsed < -1000000 || parsed > 1000000) return false;
  v = parsed;
  return true;
}

// Fills Options from the arguments or throws UsageError. Syntax is left to CLI11; the rules
// between options and the formats of their values are checked by hand afterwards.
Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> sets;
  std::string frames, view, colour_spaces;
  bool help = false;
  CLI::App app{"ofx-render"};
  // Removes CLI11's own help option, so that -h only sets a flag and kUsage is printed instead of
  // a generated text.
  app.set_help_flag();
  // As before: a repeated option keeps its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("-h,--help", help);
  app.add_option("bundle", o.bundle);
  app.add_option("--input", o.input);
  app.add_flag("--chart", o.chart);
  app.add_option("--output", o.output);
  // Each --set takes exactly one value; otherwise the vector option could swallow a bundle path
  // that follows it. TakeAll overrides the keep-last default above, since repeating this option is
  // its normal use.
  app.add_option("--set", sets)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--frames", frames);
  app.add_flag("--cuda-stream", o.cuda);
  app.add_flag("--cuda-memory", o.cuda_memory);
  app.add_option("--colour-management", o.config.colour_management_style);
  app.add_option("--view", view);
  app.add_option("--host-prefix", o.config.prefix);
  app.add_option("--node-type", o.config.node_type);
  app.add_option("--colour-spaces", colour_spaces);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  // Comes before the checks for required options, so that -h works without a bundle or an output.
  if (help) {
    std::cout << kUsage;
    std::exit(0);
  }
  for (const auto& s : sets) {
    // Splits at the first '=' only: "expr=a=b" gives the name "expr" and the value "a=b", and
    // "name=" gives an empty value. An empty name is refused.
    auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--set takes NAME=VALUE, not '" + s + "'");
    o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  // Counts occurrences rather than testing for an empty string, so an option given with an empty
  // value is an error and not taken as absent.
  if (app.count("--frames")) {
    // "1..10" splits into 1 and 10, and "5..5" is a single frame. "3" has no dots and "1...5"
    // leaves ".5" for the second number, so both are refused.
    auto dots = frames.find("..");
    int x = 0, y = 0;
    if (dots == std::string::npos || !parse_int(frames.substr(0, dots), x) || !parse_int(frames.substr(dots + 2), y) ||
        y < x)
      throw UsageError("--frames takes A..B with A <= B, not '" + frames + "'");
    o.first = x;
    o.last = y;
  }
  if (o.cuda && o.cuda_memory) throw UsageError("--cuda-stream and --cuda-memory exclude each other");
  if (app.count("--view")) {
    if (view != "bt709") throw UsageError("--view takes bt709, not '" + view + "'");
    o.view_bt709 = true;
  }
  // Splits at commas and drops empty items. For "a,,b" start moves from 0 to 2 to 3 to 5, pushing
  // "a" and "b". Without a further comma find returns npos, which min turns into the end of the
  // string.
  for (std::size_t start = 0; start < colour_spaces.size();) {
    const std::size_t comma = std::min(colour_spaces.find(',', start), colour_spaces.size());
    if (comma > start) o.config.supported_colour_spaces.push_back(colour_spaces.substr(start, comma - start));
    start = comma + 1;
  }
  if (o.bundle.empty()) throw UsageError("no bundle given");
  if (o.output.empty()) throw UsageError("no --output given");
  if (o.chart && !o.input.empty()) throw UsageError("--input and --chart exclude each other");
  return o;
}

// The table is indexed by the status value itself, so its order must follow the OFX codes 0 to 14.
// The image format error lies outside that run and is compared separately.
const char* status_name(OfxStatus s) {
  static const char* names[] = {"kOfxStatOK",
                                "kOfxStatFailed",
                                "kOfxStatErrFatal",
                                "kOfxStatErrUnknown",
                                "kOfxStatErrMissingHostFeature",
                                "kOfxStatErrUnsupported",
                                "kOfxStatErrExists",
                                "kOfxStatErrFormat",
                                "kOfxStatErrMemory",
                                "kOfxStatErrBadHandle",
                                "kOfxStatErrBadIndex",
                                "kOfxStatErrValue",
                                "kOfxStatReplyYes",
                                "kOfxStatReplyNo",
                                "kOfxStatReplyDefault"};
  if (s >= 0 && s <= 14) return names[s];
  if (s == kOfxStatErrImageFormat) return "kOfxStatErrImageFormat";
  return "unknown status";
}

// Turns a status into a HostError that names the step. kOfxStatReplyDefault passes as success,
// because a plug-in answers with it when it leaves an action to the default behaviour.
void require(OfxStatus s, const std::string& what) {
  if (s != kOfxStatOK && s != kOfxStatReplyDefault)
    throw HostError(what + " failed with " + status_name(s) + " (" + std::to_string(s) + ")");
}

// The frame number in place of the first run of '#', zero-padded to the run's length (of any
// length); without one, several frames get ".NNNN" before the extension.
std::string frame_name(const std::string& pattern, int frame, bool several) {
  // The search covers the whole path, directories included, and a '#' is replaced even when only
  // one frame is rendered. Later runs of '#' stay as they are.
  auto hash = pattern.find('#');
  if (hash != std::string::npos) {
    size_t n = 0;
    while (hash + n < pattern.size() && pattern[hash + n] == '#') ++n;
    // The sign is split off so that zeros go between it and the digits, and it counts towards the
    // width: with "####" frame 7 gives "0007" and frame -7 gives "-007". A number longer than the
    // run is written in full.
    const std::string digits = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
    std::string number = frame < 0 ? "-" : "";
    if (digits.size() + number.size() < n) number.append(n - digits.size() - number.size(), '0');
    number += digits;
    return pattern.substr(0, hash) + number + pattern.substr(hash + n);
  }
  if (!several) return pattern;
  // For example "shots/out.exr" and frame 7 give "shots/out.0007.exr".
  std::filesystem::path p(pattern);
  char buf[32];
  std::snprintf(buf, sizeof buf, ".%04d", frame);
  return (p.parent_path() / (p.stem().string() + buf + p.extension().string())).string();
}

// Writes frames on a thread of its own while the next frame renders. At most two frames wait,
// in buffers that are reused, so a sequence takes no new memory per frame; a failed write ends
// the sequence at the next frame with its error.
class FrameWriter {
 public:
  using Encode = std::function<void(const std::string&, const morvanta::host::FloatImage&)>;
  explicit FrameWriter(Encode encode) : encode_(std::move(encode)), thread_([this] { run(); }) {}
  // The thread has to be joined before its std::thread is destroyed. After an explicit finish this
  // second call does nothing, as the thread is no longer joinable and the error has been taken
  // out.
  ~FrameWriter() {
    try {
      finish();
    } catch (...) {
      // Already reported: the render that stopped early threw the first error.
    }
  }

  // Takes a copy of the frame; returns once it is queued.
  void write(const std::string& name, const morvanta::host::FloatImage& frame) {
    std::unique_lock lock(mutex_);
    // Blocks while both buffers are in use, which holds the renderer back to the speed of
    // encoding. An error also ends the wait, so the caller learns of it here.
    changed_.wait(lock, [&] { return error_ || !spare_.empty() || buffers_ < kBuffers; });
    if (error_) std::rethrow_exception(error_);
    morvanta::host::FloatImage buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    } else {
      ++buffers_;
    }
    // The pixels are copied without the lock, so the thread can take or return a job meanwhile.
    // The buffer belongs to this call alone until it is queued.
    lock.unlock();
    buffer.width = frame.width;
    buffer.height = frame.height;
    // assign reuses the memory a returned buffer already holds, so frames of equal size need no
    // new allocation.
    buffer.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    lock.lock();
    queue_.push_back({name, std::move(buffer)});
    changed_.notify_all();
  }

  // Waits for every queued frame; rethrows the first failed write.
  void finish() {
    {
      std::unique_lock lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // Read without the lock, which is sound because the thread has been joined. The exchange
    // clears the error so that it is thrown once.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  // Counts every buffer in existence: the one being encoded, those queued and those spare.
  static constexpr int kBuffers = 2;
  struct Job {
    std::string name;
    morvanta::host::FloatImage frame;
  };

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
        // The wait ends with an empty queue only once done_ is set, so frames queued before finish
        // are still handled before the thread leaves.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      std::exception_ptr failed;
      // Only this thread sets error_ while it runs, so it may read it unlocked. After a failure
      // the remaining jobs are skipped, but their buffers are still returned below so that no
      // writer waits forever.
      if (!error_) {
        try {
          encode_(job.name, job.frame);
        } catch (...) {
          failed = std::current_exception();
        }
      }
      std::lock_guard lock(mutex_);
      if (failed && !error_) error_ = failed;
      spare_.push_back(std::move(job.frame));
      changed_.notify_all();
    }
  }

  Encode encode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<morvanta::host::FloatImage> spare_;
  int buffers_ = 0;
  bool done_ = false;
  std::exception_ptr error_;
  // Declared last because members are initialised in this order and the thread uses the others as
  // soon as it starts.
  std::thread thread_;
};

void print_description(const morvanta::host::Host& host) {
  const auto& rec = host.plugin(0);
  const auto& d = host.description(0);
  std::cout << "plug-in: " << rec.identifier << " " << rec.major << "." << rec.minor << "\n";
  std::cout << "  label: " << d.label << "\n";
  if (!d.grouping.empty()) std::cout << "  grouping: " << d.grouping << "\n";
  if (!d.description.empty()) std::cout << "  description: " << d.description << "\n";
  std::cout << "  contexts:";
  for (const auto& c : d.contexts) std::cout << " " << c;
  std::cout << "\n  pixel depths:";
  for (const auto& c : d.depths) std::cout << " " << c;
  std::cout << "\n  CUDA render: " << d.cuda_render << ", CUDA stream: " << d.cuda_stream
            << ", colour management: " << d.colour_management_style << "\n";
  std::cout << "  clips:";
  for (const auto& c : d.clips) std::cout << " " << c;
  std::cout << "\n  parameters:\n";
  for (const auto& p : d.params) {
    std::cout << "    " << p.name << " (" << p.type << ")";
    if (!p.label.empty() && p.label != p.name) std::cout << " \"" << p.label << "\"";
    if (!p.default_text.empty()) std::cout << " default " << p.default_text;
    if (!p.parent.empty()) std::cout << " in " << p.parent;
    if (p.secret) std::cout << " [secret]";
    std::cout << "\n";
    // The index is printed beside each choice. The enum name is added only where one exists, since
    // enums may be shorter than options.
    for (size_t i = 0; i < p.options.size(); ++i) {
      std::cout << "      " << i << ": ";
      if (i < p.enums.size()) std::cout << p.enums[i] << " = ";
      std::cout << p.options[i] << "\n";
    }
  }
}

void print_messages(const morvanta::host::Host& host) {
  for (const auto& m : host.messages()) {
    std::cout << "message " << m.type;
    if (!m.id.empty() && m.id != m.text) std::cout << " [" << m.id << "]";
    std::cout << ": " << m.text << "\n";
  }
}

int run(const Options& o) {
  // Lives outside the try block so that the plug-in's messages can still be printed after a
  // failure.
  morvanta::host::Host host(o.config);
  int code = 0;
  try {
    host.open_bundle(o.bundle);
    if (host.plugin_count() == 0) throw HostError("the bundle holds no image-effect plug-in");
    require(host.load(0), "the load action");
    require(host.describe(0), "describe");
    const auto& contexts = host.description(0).contexts;
    std::string context;
    // The outer loop runs over the preferred contexts, so filter wins over general whatever order
    // the plug-in lists them in.
    for (const char* c : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral})
      for (const auto& d : contexts)
        if (context.empty() && d == c) context = c;
    if (context.empty()) throw HostError("the plug-in supports neither the filter nor the general context");
    require(host.describe_in_context(0, context), "describe-in-context");
    print_description(host);

    OfxStatus created = kOfxStatOK;
    auto instance = host.create_instance(0, context, &created);
    if (!instance) require(created == kOfxStatOK ? kOfxStatFailed : created, "create-instance");
    for (const auto& [name, value] : o.sets) require(instance->set_user_value(name, value), "setting " + name);

    // Frames travel in the colour space the host declares: ACEScct when it manages colour.
    const auto encoding = o.config.colour_management_style.empty() ? morvanta::host::FrameEncoding::aces_linear
                                                                    : morvanta::host::FrameEncoding::acescct;
    morvanta::host::FloatImage source =
        o.input.empty() ? morvanta::host::make_chart(640, 360, encoding) : morvanta::host::read_image(o.input);
    morvanta::host::FloatImage output;
    const bool several = o.first != o.last;
    const auto memory = o.cuda_memory ? morvanta::host::FrameMemory::cuda_context
                        : o.cuda      ? morvanta::host::FrameMemory::cuda_stream
                                      : morvanta::host::FrameMemory::host;
    // Runs on the writer's thread. It refers to o and encoding, which are declared before the
    // writer and so outlive it. The viewing transform applies to the written copy only.
    FrameWriter writer([&](const std::string& name, const morvanta::host::FloatImage& frame) {
      morvanta::host::write_image(name, o.view_bt709 ? morvanta::host::view_bt709(frame, encoding) : frame);
      std::cout << "wrote " << name << "\n";
    });
    // Each frame's render (from the end of the last frame's hand-over to the writer), and the
    // sequence after its first frame, which also loads the plug-in's kernels and tables.
    using Clock = std::chrono::steady_clock;
    Clock::time_point handed = Clock::now(), first_handed;
    std::vector<double> renders;
    OfxStatus s = instance->render(source, output, o.first, o.last, memory,
                                   [&](double t, const morvanta::host::FloatImage& frame) {
                                     // The time is taken before the hand-over and the clock
                                     // restarted after it, so waiting for a free buffer does not
                                     // count as render time.
                                     renders.push_back(std::chrono::duration<double>(Clock::now() - handed).count());
                                     writer.write(frame_name(o.output, int(std::lround(t)), several), frame);
                                     handed = Clock::now();
                                     if (renders.size() == 1) first_handed = handed;
                                   });
    // Called before the render status is checked, so a failed write is reported first. It also
    // puts the last encodes inside the time measured below.
    writer.finish();
    require(s, "render");
    if (renders.size() > 1) {
      // Runs from the first hand-over to the end of the last write and is divided over the other
      // frames: 5 frames with 2 s here give n = 4, 500 ms per frame and 2 fps.
      const double rest = std::chrono::duration<double>(Clock::now() - first_handed).count();
      const std::size_t n = renders.size() - 1;
      // Leaves out the first frame. With an even count, steady[n / 2] is the upper of the two
      // middle values.
      std::vector<double> steady(renders.begin() + 1, renders.end());
      std::sort(steady.begin(), steady.end());
      std::printf("%zu frames: %.1f ms per frame after the first (%.1f ms), %.2f fps; the plug-in's render %.1f ms "
                  "per frame (median)\n",
                  renders.size(), 1e3 * rest / double(n), 1e3 * renders[0], double(n) / rest, 1e3 * steady[n / 2]);
    }
    // The instance is destroyed and released before unload, as OFX expects no live instances when
    // a plug-in is unloaded.
    require(instance->destroy(), "destroy-instance");
    instance.reset();
    require(host.unload(0), "unload");
  } catch (const std::exception& e) {
    print_messages(host);
    std::cerr << "ofx-render: " << e.what() << "\n";
    return 1;
  }
  print_messages(host);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "ofx-render: " << e.what() << "\n" << kUsage;
    return 2;
  }
  try {
    // run reports standard exceptions itself once the host exists, so the handlers below catch
    // what comes from constructing the host, from printing messages, or is not a std::exception.
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "ofx-render: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "ofx-render: unknown failure\n";
  }
  return 1;
}
