// The commands of start at log-in. The switch lives with the platform's autostart facility (an
// XDG autostart entry); the program keeps no setting of its own. Failures of the facility never
// reach the page: a failed query reads as off, a failed change answers like a successful one.
// Main thread (inside the dispatcher and the menu handler).
#pragma once

#include "platform/app.h"

namespace ombrel::shell {

bool get_autostart(platform::App& app);
void set_autostart(bool on, platform::App& app);

}  // namespace ombrel::shell
