// quit_app: ends the program, for the "quit_app" command and the tray's quit item alike. Main
// thread.
#pragma once

#include "platform/app.h"

namespace ombrel::shell {

// Asks the loop to end with code 0; when the loop is already gone, ends the process at once.
void quit_app(platform::App& app);

}  // namespace ombrel::shell
