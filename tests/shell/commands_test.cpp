/*
 * Checks the command table from three sides: the table itself, the help text generated from it,
 * and real calls through the dispatcher. The table and help tests need no app; they compare the
 * help with the table and with a few lines written out in full. The other tests start an app and
 * call commands by name with a payload, then look at the answer, the windows, the events or the
 * files. Error texts are compared whole, so changing their wording breaks these tests.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "shell/plugin_commands.h"
#include "shell/shell_fixture.h"
#include "shell/ui_config.h"

namespace ombrel::shell {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::error;
using testing::ok;

class Dispatcher : public testing::ShellFixture {
 protected:
  // No setup hook is given, so the state managed here is the only one these tests add. A command
  // that needs another state would answer with an error.
  void SetUp() override {
    make_app();
    ASSERT_TRUE(app->start().ok());
    app->manage(std::make_unique<UiConfigState>());
  }
};

// The outer wording shared by all argument errors; the reason differs with what went wrong.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

TEST(CommandTable, names_are_unique_and_between_8_and_24_bytes) {
  std::set<std::string_view> names;
  for (const auto& command : command_table()) {
    // insert() reports false for a name already seen, which is how a duplicate shows.
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
    EXPECT_GE(command.name.size(), 8u) << command.name;
    EXPECT_LE(command.name.size(), 24u) << command.name;
    // Compares addresses: the lookup must return the table's own entry. With a duplicate name it
    // could return only one of the two.
    EXPECT_EQ(find_command(command.name), &command);
  }
}

// The lines of one section of the help: those after the line starting with `heading`, up to
// the next blank line.
std::vector<std::string> help_section(const std::string& help, std::string_view heading) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // The order of these three steps matters. The heading is tested last, so it is not collected
    // itself, and the blank line is tested first, so it ends the section without being added. If
    // the heading is not found, the result is empty.
    if (inside && line.empty()) break;
    if (inside) lines.push_back(line);
    if (line.starts_with(heading)) inside = true;
  }
  return lines;
}

TEST(CommandHelp, lists_every_command_of_the_table_once_in_order_with_its_arguments) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with(kUsage));
  const auto lines = help_section(help, "Commands (");
  std::vector<std::string> expected;
  // Built from the table, so a new command needs no change here; a missing, repeated or misplaced
  // line still fails the comparison. The three lines spelled out below fix the format, which this
  // loop cannot do.
  for (const auto& command : command_table()) expected.push_back("  " + help_line(command));
  EXPECT_EQ(lines, expected);

  // A line is the name, then KEY:KIND for each key the body reads from "args".
  const Command* feed = find_command("feed_pet");
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(help_line(*feed), "feed_pet cost:u32 moodUp:f32 energyUp:f32 bondUp:f32 label:string");
  const Command* draft = find_command("save_skin_draft");
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(help_line(*draft), "save_skin_draft skinId:string draft:json");
  const Command* state = find_command("get_state");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(help_line(*state), "get_state");
}

TEST(CommandHelp, lists_every_window_command_and_the_menu_items_a_line_can_click) {
  const std::string help = help_text();
  std::vector<std::string> expected;
  for (const auto& command : window_command_list())
    expected.push_back("  " + command.name + (command.arguments.empty() ? "" : " " + std::string(command.arguments)));
  EXPECT_EQ(help_section(help, "Window commands"), expected);
  // One entry written out in full, since the list above is compared only with what the same source
  // gives.
  EXPECT_NE(std::find(expected.begin(), expected.end(), "  plugin:window|set_always_on_top value:boolean"),
            expected.end());

  const auto menus = help_section(help, "Menu items");
  // One line for the tray and one for the settings menu.
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0], "  tray: open-settings bring-pet-back quit");
  EXPECT_TRUE(menus[1].starts_with("  settings menu (after open_settings_menu): open-chat toggle refresh-models"))
      << menus[1];
  // The spaces on both sides make it match a whole id and not part of a longer one.
  EXPECT_NE(menus[1].find(" connect-agents "), std::string::npos) << menus[1];
  EXPECT_EQ(menus[1].find("no-models"), std::string::npos) << "a disabled item cannot be clicked";
}

// Never run; only its parameter types matter. The six that come from the payload are mixed with
// the app, the clock and the event sink, which the dispatcher supplies.
int sample_body(const std::string&, platform::App&, std::uint32_t, bool, const Clock&, float, std::uint64_t,
                nlohmann::json, EventSink&) {
  return 0;
}

TEST(CommandHelp, arguments_pair_the_keys_with_the_payload_parameters_alone) {
  // Six keys for nine parameters. The app after the first, the clock after the third and the sink
  // at the end take no key, so "b" falls to the u32 and "d" to the float.
  const Binding binding = bind<&sample_body>({"a", "b", "c", "d", "e", "f"});
  const std::vector<Argument> expected = {{"a", "string"}, {"b", "u32"}, {"c", "boolean"},
                                          {"d", "f32"},    {"e", "u64"}, {"f", "json"}};
  EXPECT_EQ(binding.arguments, expected);
  // Fewer keys than payload parameters: the unnamed ones show as "?", as the reading names them.
  EXPECT_EQ(bind<&sample_body>({"a"}).arguments[1], (Argument{"?", "u32"}));
}

TEST_F(Dispatcher, names_match_only_whole_and_exact) {
  // Each name misses by little: letter case, a space at either end, a hyphen, a missing last
  // letter. "quit" is a menu item's id, not a command, and the error repeats the name exactly as
  // it was given.
  for (const char* name : {"Get_ui_config", "get_ui_config ", " get_ui_config", "get-ui-config",
                           "get_ui_confi", "", "quit", "a_name_that_is_far_too_long_to_be_one"})
    EXPECT_EQ(call(name), error(std::string("Command ") + name + " not found")) << name;
}

TEST_F(Dispatcher, argument_errors_name_the_key_the_command_and_the_reason) {
  struct Case {
    const char* command;
    platform::Payload payload;
    std::string key;
    std::string reason;
  };
  // An array or null payload counts as one without the key, while bytes have a message of their
  // own. For numbers, "invalid value" means the right kind out of range: -5 for a u64, or 1e39 for
  // an f32, whose limit is about 3.4e38. "Invalid type" means the wrong kind: 1.5 and 1e20 are
  // floating point, so neither can be a u64.
  const std::vector<Case> cases = {
      {"set_ui_config", json::object(), "scale", "command set_ui_config missing required key scale"},
      {"set_token_warn", json::array({5}), "value", "command set_token_warn missing required key value"},
      {"set_token_warn", json(nullptr), "value", "command set_token_warn missing required key value"},
      {"set_ui_config", platform::Bytes{1, 2, 3}, "scale",
       "command set_ui_config expected a value for key scale but the IPC call used a bytes payload"},
      {"set_ui_config", json{{"scale", "1"}, {"opacity", 1}, {"alwaysOnTop", true}}, "scale",
       "invalid type: string \"1\", expected f32"},
      {"set_ui_config", json{{"scale", 1}, {"opacity", nullptr}, {"alwaysOnTop", true}}, "opacity",
       "invalid type: null, expected f32"},
      {"set_ui_config", json{{"scale", 1}, {"opacity", 1}, {"alwaysOnTop", 1}}, "alwaysOnTop",
       "invalid type: integer `1`, expected a boolean"},
      {"set_ui_config", json{{"scale", 1e39}, {"opacity", 1}, {"alwaysOnTop", true}}, "scale",
       "invalid value: floating point `1e39`, expected f32"},
      {"set_ui_config", json{{"scale", -1e39}, {"opacity", 1}, {"alwaysOnTop", true}}, "scale",
       "invalid value: floating point `-1e39`, expected f32"},
      {"set_token_warn", json{{"value", -5}}, "value", "invalid value: integer `-5`, expected u64"},
      {"set_token_warn", json{{"value", 1.5}}, "value", "invalid type: floating point `1.5`, expected u64"},
      {"set_token_warn", json{{"value", 1e20}}, "value", "invalid type: floating point `1e20`, expected u64"},
      {"set_token_warn", json{{"value", json::array()}}, "value", "invalid type: sequence, expected u64"},
      {"set_token_warn", json{{"value", json::object()}}, "value", "invalid type: map, expected u64"},
      {"set_ignore_cursor_events", json{{"ignore", "yes"}}, "ignore",
       "invalid type: string \"yes\", expected a boolean"},
      // The first failing argument wins, even when later ones fail too.
      {"set_ui_config", json{{"scale", "x"}}, "scale", "invalid type: string \"x\", expected f32"},
      {"set_ui_config", json{{"scale", 1}, {"opacity", false}}, "opacity",
       "invalid type: boolean `false`, expected f32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.payload), error(invalid(c.key, c.command, c.reason)))
        << c.command << " " << c.key;
  }
  // Nothing was changed or written by any of them.
  EXPECT_EQ(file("ui.json"), "<missing>");
  // With the missing file above, this shows that a call which fails on its second or third
  // argument has not applied the first.
  EXPECT_TRUE(events.empty());
}

TEST_F(Dispatcher, numbers_are_read_by_kind) {
  // An integer is a valid f32; the largest u64 is a valid u64; the float range's edge is kept.
  EXPECT_EQ(call("set_ui_config", json{{"scale", 1}, {"opacity", 3.4028235e38}, {"alwaysOnTop", false}}),
            ok("null"));
  // The opacity went in as the largest float and comes back as 1.0, so reading accepts it and the
  // command then limits it. The scale, given as an integer, comes back as 1.0 too. token_warn was
  // not set and shows its default.
  EXPECT_EQ(call("get_ui_config"),
            ok(R"({"scale":1.0,"opacity":1.0,"always_on_top":false,"token_warn":500000})"));
  EXPECT_EQ(call("set_token_warn", json{{"value", 18446744073709551615ull}}), ok("null"));
  EXPECT_EQ(call("set_token_warn", json{{"value", 0}}), ok("null"));
}

TEST_F(Dispatcher, extra_keys_are_ignored_and_argumentless_commands_ignore_any_payload) {
  EXPECT_EQ(call("set_token_warn", json{{"value", 7}, {"other", "x"}}), ok("null"));
  // Bytes, a bare number and an array would each fail a command that reads a key; one that reads
  // none never looks at them.
  for (platform::Payload payload : {platform::Payload(platform::Bytes{9}), platform::Payload(json(42)),
                                    platform::Payload(json::array())})
    EXPECT_EQ(call("cursor_point", payload), ok("[-1.0,-1.0]"));
}

TEST_F(Dispatcher, fixed_answers_of_the_polled_commands) {
  EXPECT_EQ(call("cursor_point"), ok("[-1.0,-1.0]"));
  EXPECT_EQ(call("mouse_left_down"), ok("false"));
  EXPECT_EQ(call("input_activity"), ok("[0,0]"));
  EXPECT_EQ(call("frontmost_window"), ok("null"));
}

TEST_F(Dispatcher, a_missing_managed_state_is_the_shells_error) {
  // Replaces the app from SetUp with one that does not get the UI state, so the lookup fails
  // before the body runs.
  make_app();
  ASSERT_TRUE(app->start().ok());
  EXPECT_EQ(call("get_ui_config"),
            error("state not managed for field `state` on command `get_ui_config`. You must call "
                  "`.manage()` before using this command"));
}

TEST_F(Dispatcher, task_commands_answer_only_when_their_task_runs) {
  std::optional<Answer> answer;
  // Uses invoke() directly because call() also runs the queued tasks, and the moment before they
  // run would not be seen.
  app->invoke("pet", "open_settings_window", platform::Bytes{1}, platform::Reply([&](platform::ReplyMessage m) {
                answer = Answer{m.outcome == platform::ReplyMessage::Outcome::resolved, m.json};
              }));
  // Neither the answer nor the window is there yet; both come from the one queued task.
  EXPECT_FALSE(answer);
  EXPECT_FALSE(app->window("settings"));
  ASSERT_EQ(tasks.size(), 1u);
  run_tasks();
  EXPECT_EQ(answer, ok("null"));
  EXPECT_TRUE(app->window("settings"));
}

TEST_F(Dispatcher, set_ignore_cursor_events_acts_on_the_calling_window) {
  ASSERT_EQ(call("open_settings_window"), ok("null"));
  // The last argument names the calling window. The command takes no window key, so the caller
  // alone decides which one changes, and "pet" must stay as it was.
  EXPECT_EQ(call("set_ignore_cursor_events", json{{"ignore", true}}, "settings"), ok("null"));
  EXPECT_EQ(app->window_state("settings")->cursor, platform::CursorEvents::pass_through);
  EXPECT_EQ(app->window_state("pet")->cursor, platform::CursorEvents::take);
  EXPECT_EQ(call("set_ignore_cursor_events", json{{"ignore", false}}, "settings"), ok("null"));
  EXPECT_EQ(app->window_state("settings")->cursor, platform::CursorEvents::take);
}

TEST_F(Dispatcher, quit_app_requests_the_exit_before_answering) {
  // The exit is requested, not carried out on the spot, so the answer still arrives and the app
  // can be asked for its exit code.
  EXPECT_EQ(call("quit_app"), ok("null"));
  EXPECT_EQ(app->exit_code(), 0);
}

}  // namespace
}  // namespace ombrel::shell
