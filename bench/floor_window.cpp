// The floor of the pet's desktop cost, for bench/idle_cost.sh: the program's own pet window (its
// options, the desktop backend and its web view settings) showing bench/floor/index.html, a WebGL
// canvas that is only cleared 30 times a second, instead of the pet. Runs until killed.
#include <cstdio>

#include "config/built_in_config.h"
#include "config/embedded_file.h"
#include "platform/gtk/gtk_app.h"

namespace ombrel::config {
std::span<const EmbeddedFile> floor_web_files();
}

int main() {
  using namespace ombrel;
  auto app = platform::gtk::make_gtk_app(config::generated_context(config::floor_web_files()), {},
                                         platform::PlatformOptions{});
  if (!app.ok()) {
    std::fprintf(stderr, "ombrel_floor: %s\n", app.message().c_str());
    return 1;
  }
  return (*app)->run();
}
