// on_tray_menu_event: the program's one handler of native menu clicks (the tray menu and the
// settings pop-up alike), by the clicked item's id. Runs on the main thread. What it can do at
// once it does there; opening the settings window and every brain item (the brain choices, the
// model choice, deep thinking), which wait for the brain lock, run as tasks. Changes the menus
// show end with a brain-status refresh. Ids that match nothing are ignored. The handler keeps no
// state between clicks.
#pragma once

#include <string>

#include "platform/app.h"

namespace ombrel::shell {

inline constexpr const char* kSkinConfigFile = "skin.json";

void on_tray_menu_event(platform::App& app, const std::string& id);

}  // namespace ombrel::shell
