// What the desktop backend is told besides the application's own settings. Plain data.
#pragma once

namespace ombrel::platform::gtk {

enum class PageConsole { quiet, to_stdout };

struct GtkOptions {
  PageConsole console = PageConsole::quiet;
};

}  // namespace ombrel::platform::gtk
