// X11Desktop: what the X server tells about the desktop around the program's windows: the pointer,
// the left button, counters of the user's input anywhere, and the active window of another
// program (as the window manager names it). Under Wayland this is XWayland's view.
//
// Main thread only. Every question is answered from the server when it is asked, except the
// input counters, which grow from raw input events counted on the main loop (or, where the
// server has no XInput 2.1, from its idle time at each question).
#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <optional>

#include "platform/app.h"

namespace ombrel::platform::gtk {

class X11Desktop {
 public:
  // None when the display is not an X11 one.
  static std::unique_ptr<X11Desktop> open(GdkDisplay* display);
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  std::optional<LogicalPosition> cursor_point();
  bool mouse_left_down();
  InputActivity input_activity();
  std::optional<ForeignWindow> frontmost_window();

  struct State;  // the counters' event filter reaches it too

 private:
  explicit X11Desktop(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ombrel::platform::gtk
