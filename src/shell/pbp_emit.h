// emit_pbp_command straight to the App: sends one PbpCommand (base/pbp_command.h) as
// "pbp-command" to every window. Any thread; takes no lock.
#pragma once

#include "base/pbp_command.h"
#include "base/result.h"
#include "platform/app.h"

namespace ombrel::shell {

// Adds, checks and changes nothing; answers the App's error when the event cannot be sent.
Status emit_pbp_command(platform::App& app, const PbpCommand& command);

}  // namespace ombrel::shell
