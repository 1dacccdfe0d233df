// ombrel_e2e: the program as it runs on the desktop, with the end-to-end tests' own pages in
// place of the real ones, the pages' console on standard output, and one more input: every line
// {"event": NAME, "payload": JSON} read from standard input is emitted to the pages from the
// reading thread (so events also travel from a thread other than the main one). End of input
// quits the program as the quit command does.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/built_in_config.h"
#include "platform/gtk/gtk_app.h"
#include "shell/run.h"

namespace ombrel::config {
std::span<const EmbeddedFile> e2e_web_files();
}

namespace {

using namespace ombrel;

void read_events(platform::App& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object() || !message.contains("event") || !message["event"].is_string()) {
      std::fprintf(stderr, "ombrel_e2e: not an event line: %s\n", line.c_str());
      continue;
    }
    (void)app.emit_json_text(message["event"].get<std::string>(),
                             message.value("payload", nlohmann::json()).dump());
  }
  (void)app.request_exit(0);
}

}  // namespace

int main() {
  shell::RunOptions options;
  options.make_context = []() -> Result<platform::AppConfig> {
    return config::generated_context(config::e2e_web_files());
  };
  options.backend = [](platform::AppConfig config, platform::AppHooks hooks)
      -> Result<std::unique_ptr<platform::App>> {
    auto app = OMBREL_TRY(platform::gtk::make_gtk_app(std::move(config), std::move(hooks), {},
                                                      {platform::gtk::PageConsole::to_stdout}));
    std::thread(read_events, std::ref(*app)).detach();
    return app;
  };
  int code = shell::run(options);
  // Not fflush(nullptr): the reading thread holds standard input's lock while it waits.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
