// The settings menu's brain items and the commands of the brain choice, through the setup hook
// of the whole program against a fake model endpoint.
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "brain/brain_state.h"
#include "system/support/loopback_http_server.h"
#include "shell/menu_events.h"
#include "shell/menus.h"
#include "shell/setup.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using ombrel::testing::LoopbackHttpServer;
using testing::ok;

// Every test begins with the first refresh done and with empty records of events and tasks. Queued
// tasks run only when the test lets them, which makes the moment between a click and its effect
// visible.
class BrainMenu : public testing::ShellFixture {
 protected:
  void SetUp() override {
    // The order matters: brain.json names no model, and the tests expect the first one listed here
    // to be the checked one.
    server.serve("/v1/models", {200, "OK", R"({"data":[{"id":"qwen3.6:35b-a3b"},{"id":"llama3"}]})"});
    // Written before start(), because setup reads it. Only the address is given, so provider,
    // model and thinking start from their defaults.
    ASSERT_TRUE(replace_file_atomically(app_dir() / "brain.json",
                                        R"({"base_url": ")" + server.url("/v1") + R"("})")
                    .ok());
    platform::AppHooks hooks;
    hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
    make_app(std::move(hooks));
    ASSERT_TRUE(app->start().ok());
    // No coding agent of this machine's PATH takes part.
    app->try_state<brain::SharedBrainState>()->state.agent_search.search_path = home.make_folder("empty-path").string();
    run_tasks();  // the first refresh
    // The start and the first refresh leave their own events and task names behind; without these
    // two lines every exact comparison below would include them.
    events.clear();
    task_names.clear();
  }
  // Hands the id straight to the handler, with no menu open, so a test can also use ids that the
  // menu does not show, such as "brain-agent:codex". app->click_menu, in contrast, goes through
  // the menu that is open.
  void click(const std::string& id) {
    on_tray_menu_event(*app, id);
    run_tasks();
  }
  // The brain submenu and the status line of the settings menu as it opens now: checked ids
  // marked "*", the status line first.
  std::vector<std::string> settings_menu() {
    // Each call opens the menu anew, so the result shows the state at this moment and not that of
    // an earlier opening.
    EXPECT_EQ(call("open_settings_menu"), ok("null"));
    std::vector<std::string> out;
    auto menu = app->popup_menu();
    if (!menu) return out;
    for (const auto& item : menu->items) {
      // An item holds one kind, so at most one of the three branches applies to it. The status
      // line is inserted at the front wherever it stands in the menu; the rest keeps the menu's
      // order.
      if (auto* plain = std::get_if<platform::PlainItem>(&item.kind); plain && plain->id == "brain-status")
        out.insert(out.begin(), plain->text);
      if (auto* check = std::get_if<platform::CheckItem>(&item.kind); check && check->id == "toggle-think")
        out.push_back(std::string(check->checked ? "*" : "") + "toggle-think");
      // The brain submenu is found by its text. Only its check items are listed; any other kind of
      // entry in it is passed over.
      if (auto* sub = std::get_if<platform::Submenu>(&item.kind); sub && sub->text == "大脑模型")
        for (const auto& option : sub->items)
          if (auto* c = std::get_if<platform::CheckItem>(&option.kind))
            out.push_back(std::string(c->checked ? "*" : "") + c->id);
    }
    return out;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events) names.push_back(name);
    return names;
  }

  LoopbackHttpServer server;
};

TEST_F(BrainMenu, the_first_refresh_fills_the_settings_menu_with_the_endpoints_models) {
  // No model is stored yet, and the mark is on the first one the endpoint lists.
  EXPECT_EQ(settings_menu(), (std::vector<std::string>{"🟢 当前大脑：模型端点（自动降级）", "*model:qwen3.6:35b-a3b",
                                                       "model:llama3", "brain-offline", "brain-local", "toggle-think"}));
}

TEST_F(BrainMenu, a_clicked_model_is_chosen_announced_and_checked_at_the_next_opening) {
  // click_menu needs an open menu, so the result is dropped here and the call is made only to open
  // it.
  settings_menu();
  ASSERT_TRUE(app->click_menu("model:llama3").ok());
  run_tasks();
  // A payload is JSON text, hence the quotes inside the string.
  EXPECT_EQ(events, (decltype(events){{"model-changed", "\"llama3\""}}));
  EXPECT_NE(file("brain.json").find("\"model\": \"llama3\""), std::string::npos);
  EXPECT_EQ(settings_menu(), (std::vector<std::string>{"🟢 当前大脑：模型端点（自动降级）", "model:qwen3.6:35b-a3b",
                                                       "*model:llama3", "brain-offline", "brain-local", "toggle-think"}));
}

TEST_F(BrainMenu, brain_items_run_as_tasks_and_end_with_a_refresh) {
  // Calls the handler without running the tasks, unlike click(), to catch the state in between.
  on_tray_menu_event(*app, "brain-offline");
  EXPECT_TRUE(events.empty()) << "the brain lock is taken off the main thread";
  run_tasks();
  EXPECT_EQ(events, (decltype(events){{"pbp-command",
                                       R"({"emotion":"happy","local":true,"text":"切到离线小脑啦，断网也能陪你聊天～","type":"say"})"}}));
  EXPECT_EQ(settings_menu(), (std::vector<std::string>{"🟡 当前大脑：离线小脑", "model:qwen3.6:35b-a3b", "model:llama3",
                                                       "*brain-offline", "brain-local", "toggle-think"}));
  events.clear();
  // No such agent is installed here, yet the choice is taken: the spoken line repeats the raw id
  // "codex", and the status line then shows the name "Codex".
  click("brain-agent:codex");
  EXPECT_EQ(events, (decltype(events){{"pbp-command",
                                       R"({"emotion":"happy","local":true,"text":"好嘞！以后由「codex」当我的大脑～","type":"say"})"}}));
  EXPECT_EQ(settings_menu().front(), "🟢 当前大脑：Codex");
  // Two clicks, each giving the choice and then its refresh, make four names. Opening the settings
  // menu in between adds none.
  EXPECT_EQ(task_names, (std::vector<std::string>{"menu-brain", "brain-status", "menu-brain", "brain-status"}));
}

TEST_F(BrainMenu, toggle_think_flips_saves_and_announces) {
  // Thinking is off by default, so one flip gives true in the event, in the file and as the mark
  // in the menu.
  click("toggle-think");
  EXPECT_EQ(events, (decltype(events){{"think-changed", "true"}}));
  EXPECT_NE(file("brain.json").find("\"think\": true"), std::string::npos);
  EXPECT_EQ(settings_menu().back(), "*toggle-think");
  events.clear();
  // The command sets a given value instead of flipping it, but ends in the same event and the same
  // mark as the click.
  EXPECT_EQ(call("set_think", nlohmann::json({{"on", false}})), ok("null"));
  EXPECT_EQ(events, (decltype(events){{"think-changed", "false"}}));
  EXPECT_EQ(call("get_think"), ok("false"));
  EXPECT_EQ(settings_menu().back(), "toggle-think");
}

TEST_F(BrainMenu, refresh_models_autostart_and_a_skin_refresh_the_menus) {
  for (const char* id : {"refresh-models", "toggle-autostart", "skin:jelly"}) {
    // Cleared for each id, so the comparison shows exactly one refresh per click and no
    // "menu-brain" task.
    task_names.clear();
    click(id);
    EXPECT_EQ(task_names, (std::vector<std::string>{"brain-status"})) << id;
  }
  // The server's answer is replaced after the first refresh, so the new list can only come from
  // asking again.
  server.serve("/v1/models", {200, "OK", R"({"data":[{"id":"new"}]})"});
  click("refresh-models");
  // "model:new" carries no mark: a refresh replaces the list but does not move the choice to a
  // model that was not chosen.
  EXPECT_EQ(settings_menu(), (std::vector<std::string>{"🟢 当前大脑：模型端点（自动降级）", "model:new", "brain-offline",
                                                       "brain-local", "toggle-think"}));
}

TEST_F(BrainMenu, a_model_listed_twice_gives_two_items_and_the_menu_still_opens) {
  server.serve("/v1/models", {200, "OK", R"({"data":[{"id":"a"},{"id":"a"}]})"});
  click("refresh-models");
  ::testing::internal::CaptureStderr();
  // Both items share one id. The list keeps them as they came, and the captured error output shows
  // that building such a menu prints no warning.
  EXPECT_EQ(settings_menu(), (std::vector<std::string>{"🟢 当前大脑：模型端点（自动降级）", "model:a", "model:a",
                                                       "brain-offline", "brain-local", "toggle-think"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Looks at every request the server has had, the first refresh included.
  for (const auto& head : server.requests()) EXPECT_EQ(head.find("User-Agent"), std::string::npos) << head;
  events.clear();
  ASSERT_TRUE(app->click_menu("model:a").ok());
  run_tasks();
  // One click on the shared id gives one event, not one for each item.
  EXPECT_EQ(events, (decltype(events){{"model-changed", "\"a\""}}));
  settings_menu();
  ASSERT_TRUE(app->click_menu("brain-offline").ok());
  run_tasks();
  EXPECT_EQ(settings_menu().front(), "🟡 当前大脑：离线小脑");
}

TEST_F(BrainMenu, the_brain_commands_read_their_arguments_by_name) {
  // The ids and their order are those of the submenu; the command adds the labels and gives the
  // mark as "checked".
  EXPECT_EQ(call("list_brain_options"),
            ok(R"([{"id":"model:qwen3.6:35b-a3b","label":"qwen3.6:35b-a3b","checked":true},)"
               R"({"id":"model:llama3","label":"llama3","checked":false},)"
               R"({"id":"brain-offline","label":"🌙 离线小脑（无需联网）","checked":false},)"
               R"({"id":"brain-local","label":"⬇ 本地大脑（0 token · 下载约 2382 MB）","checked":false}])"));
  EXPECT_EQ(call("choose_brain", nlohmann::json({{"id", "brain-offline"}})), ok("null"));
  EXPECT_NE(file("brain.json").find("\"provider\": \"offline\""), std::string::npos);
  // Not installed: the installation starts, and a test build names no download server.
  EXPECT_EQ(call("choose_brain", nlohmann::json({{"id", "brain-local"}})),
            testing::error("下载失败：本程序构建时没有给出下载地址"));
  // The keys are in camel case. A refusal is no error: the command answers false, and the file
  // then holds the provider "auto" in place of the "offline" saved above.
  EXPECT_EQ(call("resolve_brain_provider", nlohmann::json({{"agentId", "codex"}, {"agentName", "Codex"}, {"approved", false}})),
            ok("false"));
  EXPECT_NE(file("brain.json").find("\"provider\": \"auto\""), std::string::npos);
  // A missing or mistyped argument stops the body.
  const std::string before = file("brain.json");
  EXPECT_FALSE(call("choose_brain").ok);
  EXPECT_FALSE(call("set_think", nlohmann::json({{"on", "yes"}})).ok);
  // Lacks agentName, so this call fails as well, although its other two arguments are well formed.
  EXPECT_FALSE(call("resolve_brain_provider", nlohmann::json({{"agentId", "codex"}, {"approved", true}})).ok);
  EXPECT_EQ(file("brain.json"), before);
}

}  // namespace
}  // namespace ombrel::shell
