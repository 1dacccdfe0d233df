// ombrel: the desktop pet. main only reads the command line and wires the backend; start-up is
// the shell's run.
//
//   ombrel                      the pet on the desktop
//   ombrel --headless [--monitors X,Y,W,H,SCALE[;...]]
//                               the whole program on a virtual desktop, driven by JSON lines
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/embedded_file.h"
#include "platform/folder_lock.h"
#include "platform/gtk/gtk_app.h"
#include "platform/headless/headless_app.h"
#include "shell/headless/json_lines.h"
#include "shell/run.h"

namespace {

using namespace ombrel;

struct CommandLine {
  bool headless = false;
  std::string monitors;
  shell::StartKind start = shell::StartKind::user;
};

Result<CommandLine> parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") {
      line.headless = true;
    } else if (arg == "--monitors" && i + 1 < argc) {
      line.monitors = argv[++i];
    } else if (arg.rfind("--monitors=", 0) == 0) {
      line.monitors = std::string(arg.substr(std::strlen("--monitors=")));
    } else {
      return make_error("unknown argument " + std::string(arg));
    }
  }
  if (!line.monitors.empty() && !line.headless) return make_error("--monitors needs --headless");
  return line;
}

Result<platform::AppConfig> built_in_configuration() {
  return config::generated_context(config::embedded_web_files());
}

int run_headless(const CommandLine& line) {
  auto desktop = line.monitors.empty() ? Result<platform::headless::Desktop>(platform::headless::default_desktop())
                                       : platform::headless::parse_desktop(line.monitors);
  if (!desktop.ok()) {
    std::fprintf(stderr, "ombrel: %s\n", desktop.message().c_str());
    return 2;
  }
  static shell::JsonLinesDriver driver(stdout);
  shell::RunOptions options;
  options.make_context = built_in_configuration;
  options.start = line.start;
  options.backend = [&](platform::AppConfig config, platform::AppHooks hooks)
      -> Result<std::unique_ptr<platform::App>> {
    auto app = std::make_unique<platform::headless::HeadlessApp>(std::move(config), std::move(hooks),
                                                                 platform::PlatformOptions{}, *desktop);
    driver.attach(*app, stdin);
    return std::unique_ptr<platform::App>(std::move(app));
  };
  int code = shell::run(options);
  driver.seal();
  return code;
}

int run_desktop(const CommandLine& line) {
  shell::RunOptions options;
  options.make_context = built_in_configuration;
  options.start = line.start;
  options.backend = [](platform::AppConfig config, platform::AppHooks hooks) {
    return platform::gtk::make_gtk_app(std::move(config), std::move(hooks), platform::PlatformOptions{});
  };
  return shell::run(options);
}

}  // namespace

int main(int argc, char** argv) {
  // Read (and cleared) before any thread starts.
  const bool replacing = platform::take_replacing_mark();
  auto line = parse_command_line(argc, argv);
  if (!line.ok()) {
    std::fprintf(stderr, "ombrel: %s\n", line.message().c_str());
    return 2;
  }
  if (replacing) line->start = shell::StartKind::replacing;
  int code = line->headless ? run_headless(*line) : run_desktop(*line);
  // Detached tasks and the tick thread may still run: end without running destructors under them.
  std::fflush(nullptr);
  _exit(code);
}
