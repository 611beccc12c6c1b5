/*
 * Compares parameters recorded by the test host with rows of a table. expect_row takes one
 * parameter and its row, unpacks the labels and flag words with split and has_flag, and checks the
 * fields that the row gives. find gets a single parameter by name for checks that do not fit a
 * row. The checks are EXPECTs, so one wrong field does not hide the others.
 */
#pragma once
// Rows of described parameters: each with its kind, labels, hint, parent, default, range and
// display range, increment and flags, checked against what the test host keeps.
#include <morvanta/host/Host.h>

#include <gtest/gtest.h>
#include <ofxParam.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace morvanta::ofx::testing {

// One described parameter as its tool's table gives it. Labels are "label" or
// "label|short|long"; a null text is not checked (hint "" checks that there is none); flags are words:
//   secret (else not secret), anim / noanim, eval / noeval, open / closed.
struct Row {
  const char* name;
  const char* type;
  const char* labels;
  const char* hint;
  const char* parent;
  const char* value;  // default
  const char* min;
  const char* max;
  const char* increment;
  const char* flags;
  std::vector<std::string> options = {};
};

// Short names that keep the tables narrow. They are plain C strings, so comparing two of them by
// content needs a std::string on one side.
inline constexpr const char* G = kOfxParamTypeGroup;
inline constexpr const char* D = kOfxParamTypeDouble;
inline constexpr const char* D2 = kOfxParamTypeDouble2D;
inline constexpr const char* B = kOfxParamTypeBoolean;
inline constexpr const char* C = kOfxParamTypeChoice;
inline constexpr const char* S = kOfxParamTypeStrChoice;
inline constexpr const char* I = kOfxParamTypeInteger;
inline constexpr const char* P = kOfxParamTypePushButton;

// An empty text gives no parts, and a separator at the very end adds no empty part: "a||c" gives
// three parts, "a|b|" gives two.
inline std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

// Compares whole words, so looking for anim does not find it inside noanim.
inline bool has_flag(const Row& row, const std::string& flag) {
  const auto flags = split(row.flags, ' ');
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

inline void expect_row(const host::ParamInfo& p, const Row& row) {
  SCOPED_TRACE(row.name);
  EXPECT_EQ(p.type, row.type);
  auto labels = split(row.labels ? row.labels : "", '|');
  // A single label stands for all three: "Source" is expected as label, short label and long
  // label. A row must give either one or three, since index 2 is read below.
  if (labels.size() == 1) labels = {labels[0], labels[0], labels[0]};
  if (row.labels) {
    EXPECT_EQ(p.prop(kOfxPropLabel), labels[0]);
  }
  if (row.labels && std::string(row.type) != D2) {
    EXPECT_EQ(p.prop(kOfxPropShortLabel), labels[1]);
    EXPECT_EQ(p.prop(kOfxPropLongLabel), labels[2]);
  }
  if (row.hint) {
    EXPECT_EQ(p.prop(kOfxParamPropHint), row.hint);
  }
  // Compared without a null check, so a row has to name a parent; "" means the top level.
  EXPECT_EQ(p.parent, row.parent);
  if (row.value) {
    EXPECT_EQ(p.default_text, row.value);
  }
  // A row has one range, which is expected both as the hard limits and as the display range.
  for (const auto& [property, wanted] :
       {std::pair{kOfxParamPropMin, row.min}, std::pair{kOfxParamPropMax, row.max},
        std::pair{kOfxParamPropDisplayMin, row.min}, std::pair{kOfxParamPropDisplayMax, row.max}}) {
    if (!wanted) continue;
    const auto& values = p.props.at(property);
    // A property may hold one value per dimension, and each is compared with the same text.
    for (const std::string& value : values) EXPECT_EQ(value, wanted) << property;
  }
  if (row.increment) {
    EXPECT_EQ(p.prop(kOfxParamPropIncrement), row.increment);
  }
  // Checked both ways: leaving out the word secret means that the parameter must be visible.
  // Leaving out one of the flag words below just skips its check.
  EXPECT_EQ(p.secret, has_flag(row, "secret"));
  struct FlagProperty { const char* flag; const char* property; const char* value; };
  for (const FlagProperty f : {FlagProperty{"anim", kOfxParamPropAnimates, "1"},
                               FlagProperty{"noanim", kOfxParamPropAnimates, "0"},
                               FlagProperty{"eval", kOfxParamPropEvaluateOnChange, "1"},
                               FlagProperty{"noeval", kOfxParamPropEvaluateOnChange, "0"},
                               FlagProperty{"open", kOfxParamPropGroupOpen, "1"},
                               FlagProperty{"closed", kOfxParamPropGroupOpen, "0"}}) {
    if (has_flag(row, f.flag)) {
      EXPECT_EQ(p.prop(f.property), f.value) << f.flag;
    }
  }
  if (std::string(row.type) == C || std::string(row.type) == S) {
    EXPECT_EQ(p.options, row.options);
  }
  // Groups and push buttons hold no value to save, so persistence is not checked for them.
  if (std::string(row.type) != G && std::string(row.type) != P) {
    EXPECT_EQ(p.prop(kOfxParamPropPersistant), "1");
  }
}

// Returns a pointer into the given vector, so the vector must outlive it, or null if the name is
// not there.
inline const host::ParamInfo* find(const std::vector<host::ParamInfo>& params, const std::string& name) {
  for (const auto& p : params)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace morvanta::ofx::testing
