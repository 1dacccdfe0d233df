/*
 * Turns the argument list into a CommandLine in one left-to-right pass, then checks the options
 * against each other. The usage text kept here also opens the longer help that help_text builds.
 */
#include "shell/command_line.h"

#include <string_view>

#include "base/text.h"

namespace ombrel::shell {

const char* const kUsage =
    "Usage: ombrel [--headless [--monitors X,Y,W,H,SCALE[;...]]] [--help]\n"
    "\n"
    "  (no option)  the pet on your X11 desktop; quit it from its tray icon's menu, the settings\n"
    "               window's \"退出Pibbo\" or Ctrl+C\n"
    "  --headless   the whole program without a display, driven by JSON lines\n"
    "  --monitors   the virtual desktop of --headless, one X,Y,W,H,SCALE per monitor\n"
    "  --help       this text\n"
    "\n"
    "Headless: write {\"id\":1,\"cmd\":\"get_state\",\"args\":{}} a line; the answer is {\"id\":1,\"ok\":true,\"value\":...}\n"
    "or {\"id\":1,\"ok\":false,\"error\":TEXT}, events come as {\"event\":NAME,\"payload\":...}; end of input quits.\n"
    "A request may add \"window\":\"settings\" to come from the settings window, once open_settings_window\n"
    "has opened it; otherwise it comes from \"pet\", the pet window.\n";

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  constexpr std::string_view kMonitorsEq = "--monitors=";
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      // Leaves before the final check, so `--monitors X --help` succeeds without --headless; a bad
      // argument placed earlier still fails first.
      return line;
    } else if (arg == "--headless") {
      line.headless = true;
    } else if (arg == "--monitors") {
      if (i + 1 == args.size()) return make_error("--monitors needs a value");
      // Stepping the index here keeps the loop from reading the value as an option. A repeated
      // --monitors replaces the earlier text.
      line.monitors = args[++i];
    } else if (arg.starts_with(kMonitorsEq)) {
      line.monitors = arg.substr(kMonitorsEq.size());
    } else {
      return make_error("unknown argument " + utf8_lossy(arg));  // it goes to standard error
    }
  }
  // Waits until the loop is done so that the two options may come in either order.
  if (!line.monitors.empty() && !line.headless) return make_error("--monitors needs --headless");
  return line;
}

}  // namespace ombrel::shell
