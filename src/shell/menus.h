// The tray icon "main" with its small fixed menu, and the settings pop-up menu that the command
// open_settings_menu opens over the calling window. Clicks on either reach on_tray_menu_event
// (menu_events.h), the one handler the tray registers.
//
// The brain part of the settings menu comes from MenuCache, which the brain-status refresh fills
// through apply_menu_cache; the agents and the log-in state are read when the menu opens. Menus
// are plain values (platform/menu.h) built on any thread; the tray and the pop-up are touched on
// the main thread only. The MenuCache lock is held only to copy or replace its three fields.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "brain/brain_options.h"
#include "bridge/agents/agents_state.h"
#include "platform/app.h"
#include "platform/menu.h"

namespace ombrel::shell {

inline constexpr const char* kTrayIconId = "main";
inline constexpr const char* kTrayTooltip = "Ombrel";

// One brain choice as the brains list it: the id becomes the item's id, the label its text.
using BrainOption = brain::BrainOption;

// What the last brain-status refresh computed; empty until the first one completes.
struct MenuCache {
  std::mutex mutex;
  std::vector<BrainOption> brain_options;
  bool think = false;
  std::string brain_label;
};

// One agent of the registry, as the agents submenu shows it.
using AgentRow = bridge::AgentListRow;

enum class LoginStart { enabled, disabled };

// The tray's menu: open the settings, bring the pet back, quit.
platform::Menu build_tray_menu();

// The settings menu for these values: open the chat, show or hide, the brain line, the brain and
// agents submenus, deep thinking, start at log-in, connecting the agents, quit.
platform::Menu build_settings_menu(const std::vector<BrainOption>& options, bool think,
                                   const std::string& label, LoginStart login,
                                   const std::vector<AgentRow>& agents);

// The agents of the registry (all but "local"), by name in byte order; none while the agent
// registry is not managed.
std::vector<AgentRow> agents_menu_snapshot(platform::App& app);

// Setup step: the tray icon "main" with its menu, the application's icon and the menu handler.
Status create_tray_icon(platform::App& app);

// Main thread: stores the values in MenuCache (when managed) and sets a newly built tray menu.
void apply_menu_cache(platform::App& app, const std::vector<BrainOption>& options, bool think,
                      const std::string& label);

// Command body: pops the settings menu up over the calling window at the pointer. Answers the
// platform's error only when the menu work cannot reach the main thread.
Status open_settings_menu(platform::App& app, platform::Window window, MenuCache& cache);

}  // namespace ombrel::shell
