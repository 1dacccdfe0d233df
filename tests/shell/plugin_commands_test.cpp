/*
 * Sends window plug-in commands through the dispatcher as a page would, and compares each whole
 * reply, value or error text, with the expected one. A headless app is started, commands are sent
 * under a window label, and the window state is then read back from the app to see the effect.
 * Refusals come in two kinds, by permission and by absence, and the tests pin which text goes with
 * which. start() has to run before the first call, because it builds the app that the other
 * helpers use.
 */
#include "shell/plugin_commands.h"

#include <gtest/gtest.h>

#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using platform::headless::parse_desktop;
using testing::error;
using testing::ok;

class PluginCommands : public testing::ShellFixture {
 protected:
  // No setup hook is passed, so nothing places the window from stored state. A failing ASSERT here
  // leaves only this helper: the failure is recorded, but the test body goes on.
  void start(platform::headless::Desktop desktop = platform::headless::default_desktop()) {
    make_app({}, std::move(desktop));
    ASSERT_TRUE(app->start().ok());
  }
  testing::Answer value_call(const std::string& command, nlohmann::json value, const std::string& window = "pet") {
    return call(command, nlohmann::json{{"value", std::move(value)}}, window);
  }
};

TEST_F(PluginCommands, commands_outside_the_grants_are_refused_by_their_key) {
  start();
  // The last three keys have an empty command name, no plug-in name and an unknown plug-in. They
  // get the same refusal as a real command, with the key echoed whole.
  for (const char* key : {"plugin:window|minimize", "plugin:window|set_ignore_cursor_events",
                          "plugin:autostart|enable", "plugin:autostart|is_enabled", "plugin:updater|check",
                          "plugin:window|", "plugin:", "plugin:nothing|at_all"})
    EXPECT_EQ(call(key), error(std::string("Command ") + key + " not allowed by ACL")) << key;
  EXPECT_TRUE(app->window_state("pet")->visible);
}

TEST_F(PluginCommands, granted_commands_the_program_does_not_carry_are_not_found) {
  start();
  // These keys pass the permission test and fail at the lookup after it, hence the different text.
  for (const char* key : {"plugin:window|is_visible", "plugin:event|listen", "plugin:app|version",
                          "plugin:window|internal_toggle_maximize"})
    EXPECT_EQ(call(key), error(std::string("Command ") + key + " not found")) << key;
}

TEST_F(PluginCommands, a_window_under_another_label_gets_no_shell_command) {
  start();
  platform::WindowOptions other;
  other.label = "other";
  ASSERT_TRUE(app->create_window(other).ok());
  // The monitors test gets an answer to this same command from "pet", so only the label can cause
  // the refusal.
  EXPECT_EQ(call("plugin:window|current_monitor", nlohmann::json::object(), "other"),
            error("Command plugin:window|current_monitor not allowed by ACL"));
  // The program's own commands are never refused on permission grounds.
  EXPECT_TRUE(call("cursor_point", nlohmann::json::object(), "other").ok);
}

TEST_F(PluginCommands, window_geometry_is_read_and_set_in_physical_pixels) {
  // At scale 2 physical and logical sizes differ: the fixture's 360 by 250 window reads as 720 by
  // 500.
  start(*parse_desktop("0,0,3840,2160,2"));
  EXPECT_EQ(call("plugin:window|outer_size"), ok(R"({"height":500,"width":720})"));
  EXPECT_EQ(value_call("plugin:window|set_position", {{"type", "Physical"}, {"x", 300}, {"y", -20}}), ok("null"));
  EXPECT_EQ(call("plugin:window|outer_position"), ok(R"({"x":300,"y":-20})"));
  // Logical values are multiplied by the scale before they are stored: 10,20 becomes 20,40, and
  // below 432 by 300 becomes 864 by 600.
  EXPECT_EQ(value_call("plugin:window|set_position", {{"type", "Logical"}, {"x", 10}, {"y", 20}}), ok("null"));
  EXPECT_EQ(call("plugin:window|outer_position"), ok(R"({"x":20,"y":40})"));
  EXPECT_EQ(value_call("plugin:window|set_size", {{"type", "Logical"}, {"width", 432}, {"height", 300}}), ok("null"));
  EXPECT_EQ(call("plugin:window|outer_size"), ok(R"({"height":600,"width":864})"));
  EXPECT_EQ(value_call("plugin:window|set_size", {{"type", "Physical"}, {"width", 720}, {"height", 500}}), ok("null"));
  EXPECT_EQ(app->window_state("pet")->size, (platform::PhysicalSize{720, 500}));
}

TEST_F(PluginCommands, monitors_answer_their_bounds_and_scale) {
  start(*parse_desktop("0,0,1920,1080,1;1920,0,2560,1440,1.5"));
  const char* primary =
      R"({"name":"headless-0","position":{"x":0,"y":0},"scale_factor":1.0,"size":{"height":1080,"width":1920}})";
  EXPECT_EQ(call("plugin:window|primary_monitor"), ok(primary));
  // The second monitor covers x from 1920 up to 4480, so x 2000 puts the window on it.
  EXPECT_EQ(value_call("plugin:window|set_position", {{"type", "Physical"}, {"x", 2000}, {"y", 100}}), ok("null"));
  EXPECT_EQ(call("plugin:window|current_monitor"),
            ok(R"({"name":"headless-1","position":{"x":1920,"y":0},"scale_factor":1.5,"size":{"height":1440,"width":2560}})"));
  // The primary monitor stays the same although the window has left it.
  EXPECT_EQ(call("plugin:window|primary_monitor", nlohmann::json::object(), "pet"), ok(primary));
}

TEST_F(PluginCommands, stacking_dragging_visibility_and_closing_act_on_the_calling_window) {
  start();
  // The fixture's window starts always on top, so switching it off first makes both directions a
  // real change.
  EXPECT_EQ(value_call("plugin:window|set_always_on_top", false), ok("null"));
  EXPECT_EQ(app->window_state("pet")->stacking, platform::Stacking::normal);
  EXPECT_EQ(value_call("plugin:window|set_always_on_top", true), ok("null"));
  EXPECT_EQ(app->window_state("pet")->stacking, platform::Stacking::always_on_top);
  EXPECT_EQ(call("plugin:window|start_dragging"), ok("null"));
  EXPECT_EQ(app->window_state("pet")->drags, 1);
  EXPECT_EQ(call("plugin:window|hide"), ok("null"));
  EXPECT_FALSE(app->window_state("pet")->visible);
  EXPECT_EQ(call("plugin:window|show"), ok("null"));
  EXPECT_EQ(call("plugin:window|set_focus"), ok("null"));
  EXPECT_TRUE(app->window_state("pet")->focused);
  // Closing comes last because the window's state is gone afterwards; the caller still gets its
  // reply.
  EXPECT_EQ(call("plugin:window|close"), ok("null"));
  EXPECT_FALSE(app->window_state("pet"));
}

TEST_F(PluginCommands, malformed_arguments_answer_the_argument_error) {
  start();
  struct Case {
    const char* command;
    nlohmann::json payload;
    const char* error;
  };
  // The first four payloads fail while the arguments are read and carry the "invalid args" prefix.
  // The last one is well formed, so its zero width gets the plain size message instead.
  const Case cases[] = {
      {"plugin:window|set_always_on_top", nlohmann::json::object(),
       "invalid args `value` for command `set_always_on_top`: command set_always_on_top missing required key value"},
      {"plugin:window|set_always_on_top", {{"value", "yes"}},
       "invalid args `value` for command `set_always_on_top`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:window|set_position", {{"value", {{"type", "Physical"}, {"x", 1}}}},
       "invalid args `value` for command `set_position`: expected numbers x and y"},
      {"plugin:window|set_position", {{"value", {{"type", "Screen"}, {"x", 1}, {"y", 2}}}},
       "invalid args `value` for command `set_position`: expected type Logical or Physical"},
      {"plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", 0}, {"height", 10}}}},
       "a window size must be positive"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), error(c.error)) << c.command << " " << c.payload;
  // The payloads with x 1 were refused as a whole; no part of them may have moved the window.
  EXPECT_EQ(app->window_state("pet")->position, (platform::PhysicalPosition{0, 0}));
}

}  // namespace
}  // namespace ombrel::shell
