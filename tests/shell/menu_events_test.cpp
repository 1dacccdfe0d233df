/*
 * Checks what a click on a menu item does, given its id. The fixture starts a headless app with a
 * menu cache and a tray icon, hands ids to on_tray_menu_event, runs the tasks that were queued,
 * and then looks at windows, files and the recorded events. Agent items also need a registry
 * managed by the app, which the second fixture adds once the app exists.
 */
#include "shell/menu_events.h"

#include <gtest/gtest.h>

#include "base/fake_program.h"
#include "bridge/agents/agent_places.h"
#include "bridge/agents/agents_state.h"
#include "shell/menus.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

class MenuEvents : public testing::ShellFixture {
 protected:
  // The cache and the icon need a started app, so they follow start(). Events recorded up to then
  // are dropped, so a test sees those of its own clicks.
  void start(bool with_pet_window = true) {
    make_app({}, platform::headless::default_desktop(), with_pet_window);
    ASSERT_TRUE(app->start().ok());
    app->manage(std::make_unique<MenuCache>());
    ASSERT_TRUE(create_tray_icon(*app).ok());
    events.clear();
  }
  // Calls the handler directly, then runs the queued tasks, since some items do their work there
  // and not in the handler.
  void click(const std::string& id) {
    on_tray_menu_event(*app, id);
    run_tasks();
  }
  bool pet_visible() { return app->window_state("pet")->visible; }
};

TEST_F(MenuEvents, quit_ends_the_program_with_code_zero) {
  start();
  ASSERT_TRUE(app->click_menu("quit").ok());  // through the tray menu itself
  app->run_until_idle();
  EXPECT_EQ(app->exit_code(), 0);
}

TEST_F(MenuEvents, toggle_hides_a_visible_pet_and_shows_a_hidden_one) {
  start();
  click("toggle");
  EXPECT_FALSE(pet_visible());
  click("toggle");
  EXPECT_TRUE(pet_visible());
}

TEST_F(MenuEvents, open_chat_shows_and_focuses_the_pet_then_announces_it) {
  start();
  // Hidden first, so the visibility check below can pass only if the click shows the window.
  ASSERT_TRUE(app->window("pet")->hide().ok());
  click("open-chat");
  EXPECT_TRUE(pet_visible());
  EXPECT_TRUE(app->window_state("pet")->focused);
  EXPECT_EQ(events, (decltype(events){{"open-chat", "null"}}));
}

TEST_F(MenuEvents, without_a_pet_window_toggle_does_nothing_and_open_chat_still_announces) {
  start(false);
  click("toggle");
  click("open-chat");
  EXPECT_EQ(events, (decltype(events){{"open-chat", "null"}}));
}

TEST_F(MenuEvents, toggle_autostart_flips_start_at_login_and_says_so) {
  start();
  click("toggle-autostart");
  // The fallback is the opposite of the expected value here and below, so a state that cannot be
  // read fails the test.
  EXPECT_EQ(app->autostart_enabled().value_or(false), true);
  click("toggle-autostart");
  EXPECT_EQ(app->autostart_enabled().value_or(true), false);
  EXPECT_EQ(events, (decltype(events){
                        {"pbp-command", R"({"emotion":"happy","local":true,"text":"以后开机我就在～","type":"say"})"},
                        {"pbp-command", R"({"emotion":"idle","local":true,"text":"已关闭开机自启","type":"say"})"}}));
}

TEST_F(MenuEvents, a_skin_id_is_written_to_skin_json_and_announced) {
  start();
  click("skin:jelly");
  EXPECT_EQ(file("skin.json"), "{\n  \"selected\": \"jelly\"\n}");
  // An empty id after the prefix is a selection too: it is written and announced like any other.
  click("skin:");
  EXPECT_EQ(file("skin.json"), "{\n  \"selected\": \"\"\n}");
  EXPECT_EQ(events, (decltype(events){{"skin-changed", "\"jelly\""}, {"skin-changed", "\"\""}}));
}

TEST_F(MenuEvents, open_settings_builds_the_settings_window_as_a_task) {
  start();
  on_tray_menu_event(*app, "open-settings");
  // The handler has returned, but the window does not exist until the queued task has run.
  EXPECT_FALSE(app->window_state("settings"));
  run_tasks();
  ASSERT_TRUE(app->window_state("settings"));
  EXPECT_EQ(app->window_state("settings")->options.page, "settings.html");
}

TEST_F(MenuEvents, bring_pet_back_moves_the_pet_to_its_corner) {
  start();
  click("bring-pet-back");
  // That is (1512, 758): 48 pixels from the right edge and 72 from the bottom for a window of 360
  // x 250.
  EXPECT_EQ(app->window_state("pet")->position, (platform::PhysicalPosition{1920 - 360 - 48, 1080 - 250 - 72}));
  EXPECT_EQ(events.back().first, "bring-pet-back");
}

TEST_F(MenuEvents, ids_of_no_menu_change_nothing) {
  start();
  // Near misses and display-only rows: prefixes without their colon, a wrong capital, a trailing
  // space, the empty id and the ids of disabled items. Matching has to be exact.
  for (const char* id : {"brain-agent", "skin", "Quit", "toggle ", "", "no-models", "brain-status"}) click(id);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(pet_visible());
  EXPECT_EQ(app->exit_code(), std::nullopt);
  EXPECT_EQ(file("skin.json"), "<missing>");
}

class AgentMenuEvents : public MenuEvents {
 protected:
  // Call it after start(), as the app takes ownership of the state. The raw pointer is taken
  // before the move, which leaves the unique_ptr null; the object itself stays where it is, so the
  // returned reference remains good while the app holds it.
  bridge::AgentsState& with_registry() {
    auto state = std::make_unique<bridge::AgentsState>();
    state->agents_file = app_dir() / bridge::kAgentsFile;
    auto* held = state.get();
    app->manage(std::move(state));
    return *held;
  }
  // dump() sorts the keys, so the order written here does not matter when the text is compared
  // with an event.
  std::string say(const std::string& text, const std::string& emotion) {
    return nlohmann::json{{"type", "say"}, {"local", true}, {"text", text}, {"emotion", emotion}}.dump();
  }
};

TEST_F(AgentMenuEvents, an_agent_item_flips_its_approval_and_says_so) {
  start();
  auto& registry = with_registry();
  registry.agents["Codex"] = {true, false, 7};
  click("agent:Codex");
  // Both flags change together, while the last field keeps its 7.
  EXPECT_EQ(registry.agents.at("Codex"), (bridge::AgentRecord{false, true, 7}));
  click("agent:Codex");
  EXPECT_EQ(registry.agents.at("Codex"), (bridge::AgentRecord{true, false, 7}));
  click("agent:新来的");  // never seen: approved
  EXPECT_TRUE(registry.agents.at("新来的").approved);
  // The file must match the registry in memory after the last click.
  EXPECT_EQ(file("agents.json"), bridge::write_agents_json(registry.agents));
  EXPECT_EQ(events, (decltype(events){{"pbp-command", say("已撤销「Codex」的授权", "alert")},
                                      {"pbp-command", say("已允许「Codex」接入！", "happy")},
                                      {"pbp-command", say("已允许「新来的」接入！", "happy")}}));
}

TEST_F(AgentMenuEvents, the_agents_submenu_lists_the_registry_but_local) {
  start();
  EXPECT_TRUE(agents_menu_snapshot(*app).empty());  // no registry managed
  auto& registry = with_registry();
  registry.agents = {{"local", {true, false, 1}}};
  EXPECT_TRUE(agents_menu_snapshot(*app).empty());
  registry.agents["Hermes"] = {false, true, 1};
  registry.agents["Codex"] = {true, false, 1};
  // Rows come out sorted by name, although Hermes was added first, and "local" has no row.
  EXPECT_EQ(agents_menu_snapshot(*app), (std::vector<AgentRow>{{"Codex", true, false}, {"Hermes", false, true}}));
}

TEST_F(AgentMenuEvents, connect_agents_registers_as_a_task_and_announces_the_outcome) {
  start();
  auto claude = std::make_unique<bridge::ClaudeOptions>();
  // With no system folders and an empty search path, the fake program under the home folder is the
  // one left to be found.
  claude->system_folders = {};
  claude->search_path = "";
  app->manage(std::move(claude));
  home.make_folder(".openclaw");
  testing::write_fake_program(home, ".local/bin/claude", "exit 0");
  on_tray_menu_event(*app, "connect-agents");
  EXPECT_TRUE(events.empty());  // nothing done on the main thread
  ASSERT_EQ(task_names.back(), "connect-agents");
  run_tasks();
  // One remark names both: OpenClaw had just its folder in the home directory, Claude Code a
  // program that exits with 0. Codex and Hermes were given neither and are not named.
  EXPECT_EQ(events, (decltype(events){{"pbp-command", say("接好啦：Claude Code、OpenClaw！他们干活时我帮你盯着～", "excited")}}));
}

}  // namespace
}  // namespace ombrel::shell
