// ombrel: the desktop pet. main only reads the command line and wires the backend; start-up is
// the shell's run.
//
//   ombrel                      the pet on the desktop
//   ombrel --headless [--monitors X,Y,W,H,SCALE[;...]]
//                               the whole program on a virtual desktop, driven by JSON lines
//   ombrel --help               the usage and every command (shell/commands.h)
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/stderr_line.h"
#include "config/built_in_config.h"
#include "config/embedded_file.h"
#include "platform/desktop_backend.h"
#include "system/folder_lock.h"
#include "platform/headless/headless_app.h"
#include "system/process_exit.h"
#include "system/program_folder.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/headless/json_lines.h"
#include "shell/run.h"

namespace {

using namespace ombrel;

Result<platform::AppConfig> built_in_configuration() {
  return config::generated_context(config::embedded_web_files());
}

int run_headless(const shell::CommandLine& line, shell::StartKind start) {
  auto desktop = line.monitors.empty() ? Result<platform::headless::Desktop>(platform::headless::default_desktop())
                                       : platform::headless::parse_desktop(line.monitors);
  if (!desktop.ok()) {
    write_stderr_line("ombrel: " + desktop.message());
    return 2;
  }
  static shell::JsonLinesDriver driver(stdout);
  shell::RunOptions options;
  options.make_context = built_in_configuration;
  options.start = start;
  options.backend = [&](platform::AppConfig config, platform::AppHooks hooks)
      -> Result<std::unique_ptr<platform::App>> {
    auto app = std::make_unique<platform::headless::HeadlessApp>(std::move(config), std::move(hooks),
                                                                 platform::PlatformOptions{}, *desktop);
    driver.attach(*app, STDIN_FILENO);
    return std::unique_ptr<platform::App>(std::move(app));
  };
  int code = shell::run(options);
  driver.seal();
  return code;
}

int run_desktop(shell::StartKind start) {
  auto folder = platform::program_folder();
  auto make_gtk_app = folder.ok() ? platform::load_desktop_backend(*folder)
                                  : Result<platform::gtk::MakeGtkApp*>(folder.error());
  if (!make_gtk_app.ok()) {
    write_stderr_line("ombrel: " + make_gtk_app.message());
    return 1;
  }
  shell::RunOptions options;
  options.make_context = built_in_configuration;
  options.start = start;
  options.backend = [make = *make_gtk_app](platform::AppConfig config, platform::AppHooks hooks) {
    return make(std::move(config), std::move(hooks), platform::PlatformOptions{}, {});
  };
  return shell::run(options);
}

}  // namespace

int main(int argc, char** argv) {
  // Read (and cleared) before any thread starts.
  const bool replacing = platform::take_replacing_mark();
  auto line = shell::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.ok()) {
    write_stderr_line("ombrel: " + line.message() + " (see ombrel --help)");
    return 2;
  }
  if (line->help) {
    std::fputs(shell::help_text().c_str(), stdout);
    return 0;
  }
  const auto start = replacing ? shell::StartKind::replacing : shell::StartKind::user;
  // Detached tasks and the tick thread may still run: end without running destructors under them.
  platform::exit_process_now(line->headless ? run_headless(*line, start) : run_desktop(start));
}
