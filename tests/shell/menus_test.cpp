/*
 * Checks the two menus and how they reach the screen. The builders are plain functions of their
 * arguments, so their tests turn the result into text and compare it whole, which fixes ids,
 * order, nesting and switches at once. The fixture tests then go through a running app: the tray
 * icon gets its fixed menu, while the settings menu is built at each opening from the managed
 * MenuCache and the current login state.
 */
#include "shell/menus.h"

#include <gtest/gtest.h>

#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using platform::CheckItem;
using platform::Menu;
using platform::MenuItem;
using platform::PlainItem;
using platform::Submenu;
using testing::ok;

// One line per item, submenus indented: "id|text|enabled" or "id|text|enabled|checked".
std::string outline(const std::vector<MenuItem>& items, const std::string& indent = "") {
  std::string out;
  for (const auto& item : items) {
    if (auto* p = std::get_if<PlainItem>(&item.kind)) {
      out += indent + p->id + "|" + p->text + "|" + (p->enabled ? "on" : "off") + "\n";
    } else if (auto* c = std::get_if<CheckItem>(&item.kind)) {
      out += indent + c->id + "|" + c->text + "|" + (c->enabled ? "on" : "off") + "|" +
             (c->checked ? "checked" : "unchecked") + "\n";
    } else {
      const auto& s = std::get<Submenu>(item.kind);
      out += indent + "[" + s.text + "]\n" + outline(s.items, indent + "  ");
    }
  }
  return out;
}

TEST(TrayMenu, holds_settings_bring_back_and_quit) {
  EXPECT_EQ(outline(build_tray_menu().items),
            "open-settings|打开Pibbo设置|on\n"
            "bring-pet-back|找回Pibbo|on\n"
            "quit|退出Pibbo|on\n");
}

TEST(SettingsMenu, before_the_first_refresh_shows_placeholders) {
  // Empty lists give one disabled row in each submenu, so neither is blank, and the refresh row
  // stays usable. The empty label still takes its row, hence the two bars in a row after
  // brain-status.
  EXPECT_EQ(outline(build_settings_menu({}, false, "", LoginStart::disabled, {}).items),
            "open-chat|💬 和Pibbo说说话|on\n"
            "toggle|显示 / 隐藏|on\n"
            "brain-status||off\n"
            "[大脑模型]\n"
            "  no-models|（正在探测大脑…）|off\n"
            "  refresh-models|刷新大脑列表|on\n"
            "[Agents 接入状态]\n"
            "  no-agents|（还没有 agent 来敲过门）|off\n"
            "toggle-think|深思模式（回复变慢但更聪明）|on|unchecked\n"
            "toggle-autostart|开机自启|on|unchecked\n"
            "connect-agents|一键接入 Agents（Claude / Codex / OpenClaw / Hermes）|on\n"
            "quit|退出|on\n");
}

TEST(SettingsMenu, shows_the_brain_options_agents_and_switches_it_is_given) {
  std::vector<BrainOption> options = {{"brain-offline", "离线小脑", false},
                                      {"brain-agent:codex", "Codex", true},
                                      {"model:qwen", "qwen", false}};
  // The four flag pairs cover each mark: neither flag waits (⏳), the first approves (✅), the
  // second alone blocks (⛔), and with both set, as for Odd, approval wins.
  std::vector<AgentRow> agents = {{"Claude Code", false, false}, {"Codex", true, false},
                                  {"Hermes", false, true}, {"Odd", true, true}};
  Menu menu = build_settings_menu(options, true, "🟢 当前大脑：Codex", LoginStart::enabled, agents);
  EXPECT_EQ(outline(menu.items),
            "open-chat|💬 和Pibbo说说话|on\n"
            "toggle|显示 / 隐藏|on\n"
            "brain-status|🟢 当前大脑：Codex|off\n"
            "[大脑模型]\n"
            "  brain-offline|离线小脑|on|unchecked\n"
            "  brain-agent:codex|Codex|on|checked\n"
            "  model:qwen|qwen|on|unchecked\n"
            "  refresh-models|刷新大脑列表|on\n"
            "[Agents 接入状态]\n"
            "  agent:Claude Code|⏳ Claude Code|on\n"
            "  agent:Codex|✅ Codex|on\n"
            "  agent:Hermes|⛔ Hermes|on\n"
            "  agent:Odd|✅ Odd|on\n"
            "toggle-think|深思模式（回复变慢但更聪明）|on|checked\n"
            "toggle-autostart|开机自启|on|checked\n"
            "connect-agents|一键接入 Agents（Claude / Codex / OpenClaw / Hermes）|on\n"
            "quit|退出|on\n");
  // The model check finds nothing wrong with a fully filled menu.
  EXPECT_EQ(platform::menu_model_fault(menu), std::nullopt);
}

class Menus : public testing::ShellFixture {
 protected:
  // The cache is managed after start(), before a test opens or refreshes a menu; the last test
  // reads it back from the app.
  void SetUp() override {
    make_app();
    ASSERT_TRUE(app->start().ok());
    app->manage(std::make_unique<MenuCache>());
  }
};

TEST_F(Menus, the_tray_icon_main_carries_the_tray_menu) {
  ASSERT_TRUE(create_tray_icon(*app).ok());
  EXPECT_TRUE(app->has_tray_icon("main"));
  // The icon holds the short tray menu, not the settings menu.
  EXPECT_EQ(app->tray_menu("main"), build_tray_menu());
  EXPECT_FALSE(create_tray_icon(*app).ok());  // one icon "main" for the program's life
}

TEST_F(Menus, opening_the_settings_menu_pops_it_up_over_the_calling_window) {
  EXPECT_EQ(call("open_settings_menu"), ok("null"));
  auto shown = app->popup_menu();
  ASSERT_TRUE(shown);
  EXPECT_EQ(app->popup_window(), "pet");
  // A cache nobody has filled gives the same menu as the placeholder test above.
  EXPECT_EQ(*shown, build_settings_menu({}, false, "", LoginStart::disabled, {}));
}

TEST_F(Menus, the_settings_menu_shows_the_cache_and_the_login_state_of_its_opening) {
  ASSERT_TRUE(create_tray_icon(*app).ok());
  std::vector<BrainOption> options = {{"brain-offline", "离线小脑", true}};
  apply_menu_cache(*app, options, true, "🟡 当前大脑：离线小脑");
  // Switched on after the cache was applied and without touching it, yet the menu shows it
  // checked: the login state is read when the menu opens, whereas the brain rows, the label and
  // the thinking switch come from the cache.
  ASSERT_TRUE(app->enable_autostart().ok());
  EXPECT_EQ(call("open_settings_menu"), ok("null"));
  EXPECT_EQ(app->popup_menu(),
            build_settings_menu(options, true, "🟡 当前大脑：离线小脑", LoginStart::enabled, {}));
  // New cache contents must leave the tray menu as it was.
  EXPECT_EQ(app->tray_menu("main"), build_tray_menu());
}

TEST_F(Menus, applying_the_cache_without_a_tray_icon_only_stores_it) {
  // No icon was created in this test, so the call has to cope without one and must not create it.
  apply_menu_cache(*app, {{"brain-local", "本地大脑", false}}, false, "label");
  auto* cache = app->try_state<MenuCache>();
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->brain_options, (std::vector<BrainOption>{{"brain-local", "本地大脑", false}}));
  EXPECT_EQ(cache->brain_label, "label");
  EXPECT_FALSE(app->has_tray_icon("main"));
}

}  // namespace
}  // namespace ombrel::shell
