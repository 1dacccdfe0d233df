/*
 * Builds the two menus as plain values and connects them to the app. The brain values travel from
 * apply_menu_cache through MenuCache to open_settings_menu, which copies them and adds the
 * autostart state and agent rows on the main thread just before the pop-up. The item ids written
 * here are the strings on_tray_menu_event compares, so an id must change in both places; the
 * disabled items have ids it does not handle.
 */
#include "shell/menus.h"

#include "base/stderr_line.h"
#include "bridge/agents/agent_commands.h"
#include "shell/menu_events.h"

namespace ombrel::shell {

namespace {

using platform::CheckItem;
using platform::Menu;
using platform::MenuItem;
using platform::PlainItem;
using platform::Submenu;

MenuItem plain(std::string id, std::string text, bool enabled = true) {
  return MenuItem{PlainItem{std::move(id), std::move(text), enabled}};
}

MenuItem check(std::string id, std::string text, bool checked) {
  return MenuItem{CheckItem{std::move(id), std::move(text), true, checked}};
}

// Approval is tested first, so a row with both flags set shows as approved; a row with neither is
// still waiting.
const char* agent_mark(const AgentRow& row) {
  if (row.approved) return "✅";
  if (row.denied) return "⛔";
  return "⏳";
}

}  // namespace

Menu build_tray_menu() {
  return Menu{{plain("open-settings", "打开Pibbo设置"), plain("bring-pet-back", "找回Pibbo"),
               plain("quit", "退出Pibbo")}};
}

Menu build_settings_menu(const std::vector<BrainOption>& options, bool think, const std::string& label,
                         LoginStart login, const std::vector<AgentRow>& agents) {
  Submenu brains{"大脑模型", true, {}};
  // With no options the submenu still holds two items: this disabled placeholder and the refresh
  // item, which stays last in either case.
  if (options.empty()) brains.items.push_back(plain("no-models", "（正在探测大脑…）", false));
  for (const auto& option : options) brains.items.push_back(check(option.id, option.label, option.checked));
  brains.items.push_back(plain("refresh-models", "刷新大脑列表"));

  Submenu agents_menu{"Agents 接入状态", true, {}};
  // The handler cuts "agent:" off again, so the id has to carry the bare name: "codex" becomes
  // "agent:codex". The mark goes into the text alone.
  for (const auto& row : agents)
    agents_menu.items.push_back(plain("agent:" + row.name, std::string(agent_mark(row)) + " " + row.name));
  if (agents.empty()) agents_menu.items.push_back(plain("no-agents", "（还没有 agent 来敲过门）", false));

  return Menu{{
      plain("open-chat", "💬 和Pibbo说说话"),
      plain("toggle", "显示 / 隐藏"),
      plain("brain-status", label, false),
      MenuItem{std::move(brains)},
      MenuItem{std::move(agents_menu)},
      check("toggle-think", "深思模式（回复变慢但更聪明）", think),
      check("toggle-autostart", "开机自启", login == LoginStart::enabled),
      plain("connect-agents", "一键接入 Agents（Claude / Codex / OpenClaw / Hermes）"),
      plain("quit", "退出"),
  }};
}

std::vector<AgentRow> agents_menu_snapshot(platform::App& app) { return bridge::registered_agent_rows(app); }

Status create_tray_icon(platform::App& app) {
  // Set before the icon exists, so that its first click already finds a handler.
  app.set_menu_event_handler(on_tray_menu_event);
  platform::TrayIconSpec spec;
  spec.id = kTrayIconId;
  spec.tooltip = kTrayTooltip;
  spec.icon = app.config().default_icon;
  spec.menu = build_tray_menu();
  return app.create_tray_icon(spec);
}

void apply_menu_cache(platform::App& app, const std::vector<BrainOption>& options, bool think,
                      const std::string& label) {
  // Without a managed cache the values are dropped, but the tray menu is still set. The lock ends
  // with this block, before the tray calls.
  if (auto* cache = app.try_state<MenuCache>()) {
    std::lock_guard lock(cache->mutex);
    cache->brain_options = options;
    cache->think = think;
    cache->brain_label = label;
  }
  // The tray menu never changes, but is set anew at every refresh; without the icon it is dropped.
  if (app.has_tray_icon(kTrayIconId))
    if (auto set = app.set_tray_menu(kTrayIconId, build_tray_menu()); !set)
      write_stderr_line("the tray menu could not be built: " + set.message());
}

Status open_settings_menu(platform::App& app, platform::Window window, MenuCache& cache) {
  std::vector<BrainOption> options;
  bool think = false;
  std::string label;
  {
    // Copies under the lock and lets go before the main-thread work is handed over, so building
    // and showing the menu cannot hold up apply_menu_cache.
    std::lock_guard lock(cache.mutex);
    options = cache.brain_options;
    think = cache.think;
    label = cache.brain_label;
  }
  return app.run_on_main_thread([&app, window, options = std::move(options), think,
                                 label = std::move(label)]() mutable {
    auto enabled = app.autostart_enabled();
    // A failed query shows the item unchecked, which agrees with toggle_autostart: it takes the
    // same failure as off and enables.
    LoginStart login = enabled.ok() && enabled.value() ? LoginStart::enabled : LoginStart::disabled;
    // Nothing is shown then; the page has no use for the reason, the log has.
    if (auto shown = window.popup_menu(build_settings_menu(options, think, label, login, agents_menu_snapshot(app)));
        !shown)
      write_stderr_line("the settings menu could not be shown: " + shown.message());
  });
}

}  // namespace ombrel::shell
