// The settings window: built on demand under the label "settings", never twice at a time; a
// request while it exists shows and focuses it where it is. The body may run on any thread (it
// runs as a task): the platform carries the window work to the main thread.
#pragma once

#include "base/result.h"
#include "platform/app.h"

namespace ombrel::shell {

inline constexpr const char* kSettingsWindow = "settings";

platform::WindowOptions settings_window_options();

// Body of open_settings_window and of the tray's "open-settings" task.
Status open_settings_window(platform::App& app);

}  // namespace ombrel::shell
