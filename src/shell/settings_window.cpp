#include "shell/settings_window.h"

namespace ombrel::shell {

platform::WindowOptions settings_window_options() {
  platform::WindowOptions options;
  options.label = kSettingsWindow;
  options.page = "settings.html";
  options.title = "Pibbo的小屋";
  options.inner_size = {480, 700};
  options.resizable = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.centred = true;
  return options;
}

Status open_settings_window(platform::App& app) {
  if (auto existing = app.window(kSettingsWindow)) {
    (void)existing->show();
    (void)existing->focus();
    return {};
  }
  // Two requests at once can both get here; the platform keeps one window per label and the
  // later build fails with its error.
  auto built = app.create_window(settings_window_options());
  if (!built.ok()) return std::move(built).error();
  // The user asked for it, maybe from the tray: the window comes up focused, not marked as
  // wanting attention by the window manager's focus-stealing prevention.
  (void)built->focus();
  return {};
}

}  // namespace ombrel::shell
