// probe_window: another program's window for the end-to-end tests.
//
//   probe_window TITLE X Y WIDTH HEIGHT [fullscreen]
//
// Opens one top-level window (WM_CLASS "probe_window", "ProbeWindow", with its _NET_WM_PID) and
// writes a line for what happens to it: "mapped ID" once it is on the screen (ID in decimal),
// "press BUTTON X Y" for each button press that reaches it. "fullscreen" asks the window
// manager for it before the window is mapped. Ends when its standard input ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && std::strcmp(argv[6], "fullscreen") == 0)) {
    std::fprintf(stderr, "usage: probe_window TITLE X Y WIDTH HEIGHT [fullscreen]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "probe_window: cannot open the display\n");
    return 1;
  }
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  const unsigned width = std::strtoul(argv[4], nullptr, 10), height = std::strtoul(argv[5], nullptr, 10);
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                                      BlackPixel(display, screen), 0x3060a0);
  XStoreName(display, window, argv[1]);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(argv[1]), static_cast<int>(std::strlen(argv[1])));
  XClassHint hint{const_cast<char*>("probe_window"), const_cast<char*>("ProbeWindow")};
  XSetClassHint(display, window, &hint);
  long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  // Placed where asked, not where the window manager would put it.
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = x;
  size.y = y;
  size.width = static_cast<int>(width);
  size.height = static_cast<int>(height);
  XSetWMNormalHints(display, window, &size);
  if (argc == 7) {
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
  }
  XSelectInput(display, window, ButtonPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  XFlush(display);

  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify)
        std::printf("mapped %lu\n", window);
      else if (event.type == ButtonPress)
        std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
      std::fflush(stdout);
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
