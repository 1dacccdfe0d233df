/*
 * Reads and flips the platform's log-in start switch, refreshing the brain status after each
 * change, successful or not.
 */
#include "shell/autostart.h"

#include "brain/brain_status.h"

namespace ombrel::shell {

bool get_autostart(platform::App& app) { return app.autostart_enabled().value_or(false); }

void set_autostart(bool on, platform::App& app) {
  (void)(on ? app.enable_autostart() : app.disable_autostart());
  brain::refresh_brain_status(app);
}

}  // namespace ombrel::shell
