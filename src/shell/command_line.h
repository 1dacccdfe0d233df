// The program's command line: what main reads before anything starts, and the usage text that
// `ombrel --help` prints. Pure; no I/O.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace ombrel::shell {

struct CommandLine {
  bool help = false;
  bool headless = false;
  std::string monitors;  // the --monitors text, checked by the headless backend
};

// The arguments after the program's name. Fails with a text naming the first argument it cannot
// take ("unknown argument --x"); --help wins over everything after it.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

// The options and the headless protocol in short, ending with a line feed.
extern const char* const kUsage;

}  // namespace ombrel::shell
