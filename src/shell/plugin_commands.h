// The shell's own commands that the pages send beside the program's: "plugin:" + plug-in + "|" +
// command, for example "plugin:window|set_position". Each call is checked against the program's
// window permissions first; a refused one answers "Command {key} not allowed by ACL" and changes
// nothing. A granted command that the program does not carry answers "Command {key} not found".
//
// Window commands act on the window whose page sent them. Runs on the main thread, inside the
// dispatcher; keeps no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/app.h"
#include "platform/invocation.h"

namespace ombrel::shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";

struct ShellCommand {
  std::string name;             // "plugin:window|set_size"
  std::string_view arguments;   // "KEY:KIND", empty when it takes none
};

// Every window command the shell carries, by name, for the help.
std::vector<ShellCommand> window_command_list();

// True, with the invocation taken and answered, when its name begins with "plugin:".
bool invoke_plugin_command(platform::App& app, const Clock& clock, platform::Invocation& invocation);

}  // namespace ombrel::shell
