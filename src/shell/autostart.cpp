#include "shell/autostart.h"

namespace ombrel::shell {

bool get_autostart(platform::App& app) { return app.autostart_enabled().value_or(false); }

void set_autostart(bool on, platform::App& app) {
  (void)(on ? app.enable_autostart() : app.disable_autostart());
  // The brain-status refresh, which rebuilds the menus, joins here with the brains.
}

}  // namespace ombrel::shell
