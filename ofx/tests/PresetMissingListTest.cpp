// The preset selectors of the six tools in an installation without preset lists: Custom is
// still offered and the tools work from their own parameters; each call that needs a list
// logs its line.
#include "PresetTestSupport.h"

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

// Passing false to the base fixture gives the installation without preset lists. logged counts a
// text in the OFX log from the given offset on; the default of zero also takes in what was written
// while the fixture made its instance, before the test body ran.
class MissingLists : public PresetInstanceTest {
 protected:
  MissingLists() : PresetInstanceTest(false) {}
  std::size_t logged(const std::string& text, std::size_t offset = 0) const {
    return count_of(read_from(ofx_log, offset), text);
  }
};

}  // namespace

TEST_F(MissingLists, CustomIsOfferedAndHeldAndEachFillingLogsOnce) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    const auto info = instance->param(c.selector);
    EXPECT_EQ(info.enums, std::vector<std::string>{"custom"});
    EXPECT_EQ(info.options, std::vector<std::string>{"Custom"});
    EXPECT_EQ(instance->string_value(c.selector), "custom");
    for (const auto& name : c.hidden) EXPECT_FALSE(instance->param(name).secret) << name;
    EXPECT_EQ(logged(stem(c.texts.selectors_missing) + "Morvanta error: Could not find profile repository: " +
                     (c.tool == "film damage" ? "dirt" : "film")),
              1u);
  }
  // A second instance fills its selectors once more.
  auto second = loaded->create();
  ASSERT_TRUE(second);
  // The count starts at the beginning of the log, so the first instance's line is still in it: one
  // line from each of the two instances makes 2.
  for (const auto& c : tool_cases()) EXPECT_EQ(logged(stem(c.texts.selectors_missing)), 2u) << c.tool;
  EXPECT_EQ(second->destroy(), kOfxStatOK);
}

TEST_F(MissingLists, CustomRendersFromTheParametersWithoutTheList) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    for (const auto& [name, v] : c.preset(3)) set(name, v);
    set(c.enabled, 1.0);
    // The offset is taken after the parameters are set, so the empty tail checked below speaks for
    // update_state alone.
    const auto offset = log_size(ofx_log);
    const State out = context_of(*effect, c)->update_state(effect->get_working_state(), render_at(0));
    for (const auto& [name, v] : c.read(out)) EXPECT_NEAR(v, c.preset(3).at(name), 1e-4) << name;
    EXPECT_EQ(read_from(ofx_log, offset), "");
  }
  // Gate weave without its preset file still reaches the render State.
  const State rendered = (effect->update_state(render_at(0)), effect->copy_render_state());
  EXPECT_TRUE(rendered.gate_weave.enabled);
  EXPECT_FLOAT_EQ(rendered.gate_weave.rotate.impact.value, weave_profile(3).rotate.impact.value);
}

TEST_F(MissingLists, HeldPresetIdLogsAtEveryRenderAndLeavesTheRecord) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    hold_unknown_id(*effect, c.selector, "first");
    const State incoming = effect->get_working_state();
    const Values before = c.read(incoming);
    const auto offset = log_size(ofx_log);
    State out = context_of(*effect, c)->update_state(incoming, render_at(0));
    // The same incoming State goes in again. Two lines must follow, so a missing list is reported
    // per call and not once per instance.
    out = context_of(*effect, c)->update_state(incoming, render_at(0));
    EXPECT_EQ(logged(stem(c.texts.render_missing), offset), 2u);
    for (const auto& [name, v] : c.read(out)) {
      // These sliders are read from the parameters even when no preset is found, so they need not
      // match the incoming record.
      if (c.tool == "film damage" && contains(c.both_modes, name)) continue;
      EXPECT_NEAR(v, before.at(name), 1e-4) << name;
    }
  }
}

TEST_F(MissingLists, UserPickLogsAndLoadsNothing) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    const Values before = [&] {
      Values v;
      // preset(1) serves here just as a list of parameter names; the values remembered are those
      // the instance holds now.
      for (const auto& [name, ignored] : c.preset(1)) v[name] = value(name);
      return v;
    }();
    const auto offset = log_size(ofx_log);
    // The selector already holds custom, yet a user edit to the same value still reaches the
    // change handling, which looks for the list and logs once.
    instance->set_user_value(c.selector, "custom");
    EXPECT_EQ(logged(stem(c.texts.change_missing), offset), 1u);
    for (const auto& [name, v] : before) EXPECT_EQ(value(name), v) << name;
  }
}
