#pragma once
// Command-line checking shared by the two bundle-application stand-ins. The plug-in calls them
// with fixed command lines; a stand-in accepts exactly that shape and reports anything else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::apps {

// Exit statuses of both stand-ins.
enum Status : int {
  ok = 0,
  bad_command_line = 2,
  unreadable_file = 3,
  malformed_document = 4,
};

// One element of a command line's shape: an option with a value or a flag; an optional one may
// be left out but keeps its place.
struct Element {
  const char* name;
  bool takes_value;
  bool optional = false;
};

// The arguments, parsed with CLI11 and checked against the fixed shape: every element once, in
// the shape's order, every value non-empty, nothing else.
class Arguments {
 public:
  Arguments(int argc, char** argv, const std::vector<Element>& shape) : arguments_(argv + 1, argv + argc) {
    CLI::App app{"stand-in"};
    app.set_help_flag();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::vector<std::string>> values(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (shape[i].takes_value)
        app.add_option(shape[i].name, values[i])->allow_extra_args(false);
      else
        app.add_flag(shape[i].name);
    }
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      fail(e.what());
      return;
    }
    // The options in the order given, against the shape's order.
    std::size_t next = 0;
    for (const CLI::Option* given : app.parse_order()) {
      while (next < shape.size() && shape[next].optional && given->get_name() != shape[next].name) ++next;
      if (next >= shape.size() || given->get_name() != shape[next].name) {
        fail("unexpected or misplaced " + given->get_name());
        return;
      }
      ++next;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const std::size_t count = app.count(shape[i].name);
      if (count == 0 && !shape[i].optional) {
        fail(std::string("expected ") + shape[i].name);
        return;
      }
      if (count == 0) continue;
      if (shape[i].takes_value) {
        if (values[i].size() != 1 || values[i][0].empty()) {
          fail(std::string("missing value of ") + shape[i].name);
          return;
        }
        values_.emplace_back(shape[i].name, values[i][0]);
      } else {
        flags_.push_back(shape[i].name);
      }
    }
    well_formed_ = true;
  }

  bool well_formed() const { return well_formed_; }
  // The value of an option of the shape; empty when the line is not well formed.
  std::string value(const char* name) const {
    for (const auto& [option, text] : values_)
      if (option == name) return text;
    return {};
  }
  bool flag(const char* name) const { return std::find(flags_.begin(), flags_.end(), name) != flags_.end(); }
  const std::vector<std::string>& all() const { return arguments_; }

 private:
  void fail(const std::string& why) { std::fprintf(stderr, "%s\n", why.c_str()); }

  std::vector<std::string> arguments_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> flags_;
  bool well_formed_ = false;
};

// When MORVANTA_APP_RECORD names a file, one JSON line per call is appended to it, so that
// the plug-in's tests can see what the application received.
inline void record(const char* app, const Arguments& arguments, nlohmann::json extra = nlohmann::json::object()) {
  const char* path = std::getenv("MORVANTA_APP_RECORD");
  if (!path || !*path) return;
  extra["app"] = app;
  extra["arguments"] = arguments.all();
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  extra["qt_scale_factor"] = scale ? nlohmann::json(scale) : nlohmann::json(nullptr);
  // Arguments are bytes, not always UTF-8: what is not is recorded as U+FFFD.
  std::ofstream(path, std::ios::app) << extra.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace morvanta::apps
