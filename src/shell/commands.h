// The command dispatcher: the program's command table and invoke_handler, which the platform calls
// for every page invocation.
//
// A name is matched whole, byte for byte. A main command's arguments are read and its body run to
// completion on the main thread; a task command is moved at once into a named task and read and
// run there, so it never holds up the main thread. Exactly one reply goes back per known name;
// an unknown name is left to the shell ("Command {} not found"). The dispatcher keeps no state.
//
// Adding a command is one line in the table of commands.cpp: its name, where it runs and its body
// (a CommandBody, usually made with bind<&function>(keys)). Commands of subsystems that are not
// built yet are absent, so their names answer "not found" until their line is added.
#pragma once

#include <span>
#include <string_view>

#include "base/clock.h"
#include "platform/app.h"
#include "platform/invocation.h"
#include "shell/command_binding.h"

namespace ombrel::shell {

enum class Runs { main, task };

struct Command {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

// The table, in the order of the program's command list.
std::span<const Command> command_table();
const Command* find_command(std::string_view name);

// Asks the loop to end with code 0; when the loop is already gone, ends the process at once.
void quit_app(platform::App& app);

// The platform's invoke hook: true and the invocation taken when the name is known.
bool invoke_handler(platform::App& app, const Clock& clock, platform::Invocation& invocation);

}  // namespace ombrel::shell
