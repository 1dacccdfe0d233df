#include "platform/gtk/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/idle_activity.h"

namespace ombrel::platform::gtk {

struct X11Desktop::State {
  GdkDisplay* display = nullptr;
  Display* xdisplay = nullptr;
  ::Window root = 0;
  int xi_opcode = -1;  // set when raw input events are counted
  bool idle_time = false;  // else, when the server tells its idle time
  InputActivity counted;
  IdleActivity from_idle;
  // Where the pointer was at the last question about input, and how often it had moved by then.
  std::optional<std::pair<int, int>> pointer_at;
  std::uint64_t pointer_moves = 0;
};

namespace {

// Each question runs inside one error trap: a window may vanish while it is asked about.
class ErrorTrap {
 public:
  explicit ErrorTrap(GdkDisplay* display) : display_(display) { gdk_x11_display_error_trap_push(display_); }
  ~ErrorTrap() {
    if (!ended_) gdk_x11_display_error_trap_pop_ignored(display_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Ends the trap, waiting for the server's answer to everything asked: true when anything failed.
  bool failed() {
    ended_ = true;
    return gdk_x11_display_error_trap_pop(display_) != 0;
  }

 private:
  GdkDisplay* display_;
  bool ended_ = false;
};

Atom atom(GdkDisplay* display, const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); }

// A property of 32-bit items (longs in Xlib's form); empty when it is missing or of another type.
std::vector<unsigned long> property(Display* xdisplay, ::Window window, Atom name, Atom type,
                                    long most = 64) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(xdisplay, window, name, 0, most, False, type, &actual_type, &format, &count,
                         &after, &data) == Success &&
      actual_type == type && format == 32 && data) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

bool holds(const std::vector<unsigned long>& atoms, Atom wanted) {
  return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

// The scale of the monitor that holds the physical point; of the first monitor when none does.
int scale_at(GdkDisplay* display, long x, long y) {
  int fallback = 1;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    if (i == 0) fallback = scale;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);  // logical
    if (x >= long{area.x} * scale && x < (long{area.x} + area.width) * scale && y >= long{area.y} * scale &&
        y < (long{area.y} + area.height) * scale)
      return scale;
  }
  return fallback;
}

// Whether the server delivers raw input events to the root window outside grabs (XInput 2.1).
int raw_input_opcode(GdkDisplay* display, Display* xdisplay) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(xdisplay, "XInputExtension", &opcode, &event, &error)) return -1;
  // GDK asked for 2.2 or later already; a lower version than that would be refused.
  int major = 2, minor = 2;
  gdk_x11_display_error_trap_push(display);
  int answer = XIQueryVersion(xdisplay, &major, &minor);
  if (gdk_x11_display_error_trap_pop(display) != 0 || answer != Success) return -1;
  if (major < 2 || (major == 2 && minor < 1)) return -1;
  return opcode;
}

struct Pointer {
  bool on_this_screen = false;  // else x and y mean nothing
  int x = 0, y = 0;
  unsigned int buttons = 0;  // the server's, on any screen
};

Pointer query_pointer(Display* xdisplay, ::Window root) {
  Pointer pointer;
  ::Window root_of_pointer = 0, child = 0;
  int window_x = 0, window_y = 0;
  pointer.on_this_screen = XQueryPointer(xdisplay, root, &root_of_pointer, &child, &pointer.x, &pointer.y,
                                         &window_x, &window_y, &pointer.buttons);
  return pointer;
}

GdkFilterReturn count_input(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* state = static_cast<X11Desktop::State*>(data);
  const auto* event = static_cast<XEvent*>(native);
  if (event->type != GenericEvent || event->xcookie.extension != state->xi_opcode) return GDK_FILTER_CONTINUE;
  switch (event->xcookie.evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
      ++state->counted.keyboard;
      break;
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
    case XI_RawMotion:
      ++state->counted.pointer;
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;  // GDK itself has no use for raw events
}

}  // namespace

std::unique_ptr<X11Desktop> X11Desktop::open(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  auto state = std::make_unique<State>();
  state->display = display;
  state->xdisplay = gdk_x11_display_get_xdisplay(display);
  state->root = DefaultRootWindow(state->xdisplay);

  state->xi_opcode = raw_input_opcode(display, state->xdisplay);
  if (state->xi_opcode >= 0) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
      XISetMask(bits, type);
    // The master devices' copies: each input counts once, whichever device it came from. GDK's
    // own selection on the root is for all devices, so it stays as it is.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    gdk_x11_display_error_trap_push(display);
    XISelectEvents(state->xdisplay, state->root, &mask, 1);
    if (gdk_x11_display_error_trap_pop(display) != 0) state->xi_opcode = -1;
  }
  if (state->xi_opcode >= 0) {
    gdk_window_add_filter(nullptr, count_input, state.get());
  } else {
    int event = 0, error = 0;
    state->idle_time = XScreenSaverQueryExtension(state->xdisplay, &event, &error);
  }
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(state)));
}

X11Desktop::X11Desktop(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11Desktop::~X11Desktop() {
  if (state_->xi_opcode >= 0) gdk_window_remove_filter(nullptr, count_input, state_.get());
}

std::optional<LogicalPosition> X11Desktop::cursor_point() {
  Pointer pointer = query_pointer(state_->xdisplay, state_->root);
  if (!pointer.on_this_screen) return std::nullopt;
  double scale = scale_at(state_->display, pointer.x, pointer.y);
  return LogicalPosition{pointer.x / scale, pointer.y / scale};
}

bool X11Desktop::mouse_left_down() {
  return (query_pointer(state_->xdisplay, state_->root).buttons & Button1Mask) != 0;
}

InputActivity X11Desktop::input_activity() {
  InputActivity counts;
  if (state_->xi_opcode >= 0) {
    counts = state_->counted;
  } else if (state_->idle_time) {
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
      if (XScreenSaverQueryInfo(state_->xdisplay, state_->root, info))
        counts = state_->from_idle.read(static_cast<std::uint64_t>(g_get_monotonic_time() / 1000), info->idle);
      XFree(info);
    }
  }
  // A pointer moved by other means than a device (a warp, XTest) sends no raw motion: a pointer
  // that moved since the last question counts as well.
  Pointer pointer = query_pointer(state_->xdisplay, state_->root);
  if (pointer.on_this_screen) {
    auto at = std::pair(pointer.x, pointer.y);
    if (state_->pointer_at && *state_->pointer_at != at) ++state_->pointer_moves;
    state_->pointer_at = at;
  }
  counts.pointer += state_->pointer_moves;
  return counts;
}

std::optional<ForeignWindow> X11Desktop::frontmost_window() {
  GdkDisplay* display = state_->display;
  Display* x = state_->xdisplay;
  ErrorTrap trap(display);
  auto active = property(x, state_->root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 1);
  if (active.empty() || active[0] == None) return std::nullopt;  // none, or no window manager says
  const ::Window window = active[0];
  if (gdk_x11_window_lookup_for_display(display, window)) return std::nullopt;  // one of ours

  auto pid = property(x, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 1);
  if (!pid.empty() && pid[0] == static_cast<unsigned long>(getpid())) return std::nullopt;
  auto types = property(x, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
  if (holds(types, atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP")) ||
      holds(types, atom(display, "_NET_WM_WINDOW_TYPE_DOCK")))
    return std::nullopt;
  auto states = property(x, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
  if (holds(states, atom(display, "_NET_WM_STATE_HIDDEN")) ||
      holds(states, atom(display, "_NET_WM_STATE_FULLSCREEN")))
    return std::nullopt;

  XWindowAttributes attributes{};
  ::Window child = 0;
  int left = 0, top = 0;
  if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable ||
      !XTranslateCoordinates(x, window, state_->root, 0, 0, &left, &top, &child))
    return std::nullopt;  // minimised (unmapped), or gone
  auto frame = property(x, window, atom(display, "_NET_FRAME_EXTENTS"), XA_CARDINAL, 4);
  if (frame.size() != 4) frame.assign(4, 0);
  const long outer_x = long{left} - static_cast<long>(frame[0]);
  const long outer_y = long{top} - static_cast<long>(frame[2]);
  const long outer_w = long{attributes.width} + static_cast<long>(frame[0] + frame[1]);
  const long outer_h = long{attributes.height} + static_cast<long>(frame[2] + frame[3]);

  std::string owner = "window " + std::to_string(window);
  if (!pid.empty()) {
    owner = "pid " + std::to_string(pid[0]);
  } else {
    XClassHint hint{};
    if (XGetClassHint(x, window, &hint)) {
      if (hint.res_class && *hint.res_class) owner = std::string("class ") + hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (trap.failed()) return std::nullopt;

  const double scale = scale_at(display, outer_x + outer_w / 2, outer_y + outer_h / 2);
  return ForeignWindow{outer_x / scale, outer_y / scale, outer_w / scale, outer_h / scale, std::move(owner)};
}

}  // namespace ombrel::platform::gtk
