// The command dispatcher: the program's command table and invoke_handler, which the platform calls
// for every page invocation.
//
// A name is matched whole, byte for byte. A main command's arguments are read and its body run to
// completion on the main thread; a task command is moved at once into a named task and read and
// run there, so it never holds up the main thread. Exactly one reply goes back per known name;
// an unknown name is left to the shell ("Command {} not found"). The dispatcher keeps no state.
//
// Adding a command is one line in the table of commands.cpp: its name, where it runs and its body
// (a Binding made with bind<&function>(keys), which also gives the help its arguments). Commands of subsystems that are not
// built yet are absent, so their names answer "not found" until their line is added.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/app.h"
#include "platform/invocation.h"
#include "shell/command_binding.h"

namespace ombrel::shell {

enum class Runs { main, task };

struct Command {
  Command(std::string_view name_, Runs runs_, Binding binding)
      : name(name_), runs(runs_), body(std::move(binding.body)), arguments(std::move(binding.arguments)) {}

  std::string_view name;
  Runs runs;
  CommandBody body;
  std::vector<Argument> arguments;  // what the body reads from "args", in order
};

// The table, in the order of the program's command list.
std::span<const Command> command_table();
const Command* find_command(std::string_view name);

// One line of the help per command: "NAME KEY:KIND ...", with nothing after a command without
// arguments.
std::string help_line(const Command& command);

// `ombrel --help`: the usage, then every command of the table, the window commands the pages send
// and the menu items a headless line can click, each generated from its table.
std::string help_text();

// The platform's invoke hook: true and the invocation taken when the name is known.
bool invoke_handler(platform::App& app, const Clock& clock, platform::Invocation& invocation);

}  // namespace ombrel::shell
