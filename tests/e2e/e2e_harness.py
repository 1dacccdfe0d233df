"""What the end-to-end tests share: an X server (Xvfb -noreset) with the xcompmgr compositor, and
one with a window manager as well (openbox with xcompmgr, or one of the desktops in DESKTOPS, each
with its own compositor or none); the program under test under dbus-run-session with NO_AT_BRIDGE=1
and a home folder of its own, its pages' reports read from its output; screenshots and their
pixels; and the runners: one runs the one test named on the command line, the other runs a list of
cases in order on one shared desktop. Both check the tools and end every process they started,
whatever happens. Every wait is bounded.
"""

import ctypes
import ctypes.util
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = (1280, 800)
PET_SIZE = (360, 250)
SETTINGS_SIZE = (480, 700)
WAIT = 20.0  # seconds, for any one thing to happen
DOG_WAIT = 90.0  # seconds, for the real program's first WebGL frames
CONVERT = "/usr/bin/convert"  # ImageMagick's own, not a stand-in earlier on PATH
WRITE_GLB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "write_glb.mjs")
WRITE_CLIP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "write_clip.mjs")
# The window manager of ManagedDesktop: OMBREL_E2E_WM names another to try in openbox's place.
WM = os.environ.get("OMBREL_E2E_WM", "openbox --sm-disable").split()
SKIPPED = 77  # the exit status of a test whose desktop cannot start here (ctest's SKIP_RETURN_CODE)

# The desktops the cases run on, started as their users start them: the programs (the window
# manager first, each under a D-Bus session of its own), whether xcompmgr composites for the window
# manager, whether the desktop is composited at all (by xcompmgr or the window manager), and
# files written in the home folder first.
DESKTOPS = {
    "openbox": {"programs": [["openbox", "--sm-disable"]], "xcompmgr": True, "composited": True},
    "mutter": {"programs": [["mutter", "--x11", "--replace", "--sm-disable"]], "xcompmgr": False,
               "composited": True},
    "kwin": {"programs": [["kwin_x11"]], "xcompmgr": False, "composited": True},
    "xfwm4": {"programs": [["xfwm4", "--compositor=on"], ["xfce4-panel"]], "xcompmgr": False,
              "composited": True},
    # A plain root: its default style's wallpaper needs a viewer and says so in a dialog.
    "fluxbox": {"programs": [["fluxbox"]], "xcompmgr": False, "composited": False,
                "files": {".fluxbox/overlay": "background: none\n"}},
}


class Failure(Exception):
    pass


class Skipped(Exception):
    """The desktop under test cannot start on this machine: no fault of the program."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(probe, what, timeout=WAIT, interval=0.1):
    """Polls probe() every interval seconds until it answers something true; answers that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def until_it_lands(act, landed, what, each=WAIT / 2, timeout=DOG_WAIT):
    """Does act() and waits up to each seconds for landed(), again and again until it does: for an
    input a page still starting may miss. act is to do nothing that would undo one that landed late."""
    def once():
        act()
        try:
            return wait_until(landed, what, timeout=each)
        except Failure:
            return False

    return wait_until(once, what, timeout=timeout)


def signal_group(group, number):
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        pass


def process_stats():
    """(pid, command name, the fields after it) of every process: state, parent, group, ..."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        close = stat.rindex(")")
        yield int(entry), stat[stat.index("(") + 1:close], stat[close + 2:].split()


def group_alive(group):
    """Whether a process of the group still runs: a zombie only waits to be reaped."""
    return any(int(fields[2]) == group and fields[0] != "Z" for _, _, fields in process_stats())


class Processes:
    """Every process a test starts, each in a group of its own, ended together."""

    def __init__(self):
        self.running = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.running.append(process)
        return process

    def end(self, process, grace=5.0):
        """Ends the process and every other of its group: a window manager under dbus-run-session,
        a helper it started, a window manager restarting itself once its server is gone. Left
        behind, one would take the next test's X server, which gets the same display number."""
        group = process.pid
        signal_group(group, signal.SIGTERM)
        deadline = time.monotonic() + grace
        while group_alive(group) and time.monotonic() < deadline:
            time.sleep(0.05)
        deadline = time.monotonic() + 6 * grace  # one stuck in the kernel would never go
        while group_alive(group) and time.monotonic() < deadline:
            signal_group(group, signal.SIGKILL)
            time.sleep(0.05)
        process.wait()
        if process in self.running:
            self.running.remove(process)

    def end_all(self):
        for process in reversed(list(self.running)):
            self.end(process)


class Desktop:
    """An X server with a compositor (or without one, when xcompmgr is false)."""

    TOOLS = ("Xvfb", "xcompmgr", "dbus-run-session", "xprop", "xwininfo", "xdotool", "import", CONVERT)
    LOGS = ("program.log",)  # shown when a test fails

    def __init__(self, processes, folder, xcompmgr=True):
        self.processes = processes
        read_end, write_end = os.pipe()
        self.xvfb = processes.start(
            ["Xvfb", "-noreset", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            check(time.monotonic() < deadline, "Xvfb did not start")
            chunk = os.read(read_end, 16)
            check(chunk, "Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        if xcompmgr:
            self.compositor = processes.start(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                              stderr=open(os.path.join(folder, "xcompmgr.log"), "w"))
            wait_until(lambda: "xcompmgr" in self.run(["xwininfo", "-root", "-children"]), "the compositor")

    def run(self, args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=WAIT).stdout

    def xlib(self, use):
        """Answers use(xlib, display) with Xlib's own connection to the server, for what no tool
        does: a selection's owner, the root's background."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display " + self.display)
        try:
            return use(xlib, display)
        finally:
            xlib.XCloseDisplay(display)

    def composited(self):
        """Whether a compositing manager holds the screen's _NET_WM_CM_S0 selection."""
        def owner(xlib, display):
            xlib.XInternAtom.restype = ctypes.c_ulong
            xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            xlib.XGetSelectionOwner.restype = ctypes.c_ulong
            xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
        return self.xlib(owner)

    def paint_root(self, rgb):
        """Gives the root window a plain background of that colour, as a wallpaper setter does: a
        pixmap kept after this connection ends, named by _XROOTPMAP_ID for the compositors."""
        def paint(xlib, display):
            c_ulong, c_void_p, c_int, c_uint = ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_uint
            for name, restype, argtypes in (
                    ("XDefaultRootWindow", c_ulong, [c_void_p]),
                    ("XCreatePixmap", c_ulong, [c_void_p, c_ulong, c_uint, c_uint, c_uint]),
                    ("XCreateGC", c_void_p, [c_void_p, c_ulong, c_ulong, c_void_p]),
                    ("XSetForeground", c_int, [c_void_p, c_void_p, c_ulong]),
                    ("XFillRectangle", c_int, [c_void_p, c_ulong, c_void_p, c_int, c_int, c_uint, c_uint]),
                    ("XFreeGC", c_int, [c_void_p, c_void_p]),
                    ("XSetWindowBackgroundPixmap", c_int, [c_void_p, c_ulong, c_ulong]),
                    ("XClearWindow", c_int, [c_void_p, c_ulong]),
                    ("XInternAtom", c_ulong, [c_void_p, ctypes.c_char_p, c_int]),
                    ("XChangeProperty", c_int, [c_void_p, c_ulong, c_ulong, c_ulong, c_int, c_int, c_void_p, c_int]),
                    ("XSetCloseDownMode", c_int, [c_void_p, c_int]),
                    ("XSync", c_int, [c_void_p, c_int])):
                getattr(xlib, name).restype, getattr(xlib, name).argtypes = restype, argtypes
            root = xlib.XDefaultRootWindow(display)
            pixmap = xlib.XCreatePixmap(display, root, SCREEN[0], SCREEN[1], 24)
            gc = xlib.XCreateGC(display, pixmap, 0, None)
            xlib.XSetForeground(display, gc, rgb[0] << 16 | rgb[1] << 8 | rgb[2])
            xlib.XFillRectangle(display, pixmap, gc, 0, 0, SCREEN[0], SCREEN[1])
            xlib.XFreeGC(display, gc)
            xlib.XSetWindowBackgroundPixmap(display, root, pixmap)
            xlib.XClearWindow(display, root)
            value = c_ulong(pixmap)
            for atom in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
                xlib.XChangeProperty(display, root, xlib.XInternAtom(display, atom, 0), 20,  # XA_PIXMAP
                                     32, 0, ctypes.byref(value), 1)  # PropModeReplace
            xlib.XSetCloseDownMode(display, 1)  # RetainPermanent: the pixmap outlives the connection
            xlib.XSync(display, 0)
        self.xlib(paint)

    def windows(self):
        """The mapped top-level windows, bottom-most first: dicts of id, name, x, y, width, height.
        xwininfo lists the root's children top-most first."""
        listing = self.run(["xwininfo", "-root", "-children"])
        found = []
        for line in listing.splitlines():
            m = re.match(r'\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)).*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s', line)
            if not m:
                continue
            wid = m.group(1)
            if "IsViewable" not in self.run(["xwininfo", "-id", wid]):
                continue
            found.append({"id": wid, "name": self.net_wm_name(wid), "width": int(m.group(3)),
                          "height": int(m.group(4)), "x": int(m.group(5)), "y": int(m.group(6))})
        return found[::-1]

    def net_wm_name(self, wid):
        m = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', self.run(["xprop", "-id", wid, "_NET_WM_NAME"]))
        return m.group(1) if m else ""

    def window_named(self, name):
        matches = [w for w in self.windows() if w["name"] == name]
        return matches[0] if len(matches) == 1 else None

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=WAIT)

    @staticmethod
    def pixel(path, x, y):
        out = subprocess.run([CONVERT, path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             capture_output=True, text=True, check=True, timeout=WAIT).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        check(m, "cannot read the pixel at %d,%d: %s" % (x, y, out))
        return tuple(int(v) for v in m.groups())


class ManagedDesktop(Desktop):
    """The X server with a compositor and a window manager (OMBREL_E2E_WM, openbox by default), or
    one of DESKTOPS by name. Its windows are read by their clients: under a reparenting window
    manager the root's children are the frames."""

    TOOLS = Desktop.TOOLS + (WM[0], "xev", "stdbuf")
    LOGS = Desktop.LOGS + ("wm.log",)

    def __init__(self, processes, folder, desktop=None):
        how = DESKTOPS[desktop] if desktop else {"programs": [WM], "xcompmgr": True, "composited": True}
        for program in how["programs"]:
            if desktop and not shutil.which(program[0]):
                raise Skipped("%s is not installed (scripts/setup.sh installs it)" % program[0])
        super().__init__(processes, folder, xcompmgr=how["xcompmgr"])
        env = dict(self.env, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "wm-config"),
                   XDG_CACHE_HOME=os.path.join(folder, "wm-cache"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        for name, text in how.get("files", {}).items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        log = open(os.path.join(folder, "wm.log"), "w")
        wm = processes.start(["dbus-run-session", "--"] + how["programs"][0], env=env,
                             stdout=subprocess.DEVNULL, stderr=log)

        def started():
            check(wm.poll() is None, "it ended with status %s" % wm.returncode)
            return "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])

        try:
            wait_until(started, "the window manager", timeout=2 * WAIT)
            if desktop and how["composited"]:
                wait_until(self.composited, "its compositor", timeout=2 * WAIT)
        except Failure as failure:
            if not desktop:
                raise
            raise Skipped("%s did not start here (%s); its last words: %s" % (
                how["programs"][0][0], failure, last_line(log.name)))
        check(how["composited"] or not self.composited(), "a compositor runs on a desktop meant to have none")
        self.wm = wm
        for program in how["programs"][1:]:
            processes.start(["dbus-run-session", "--"] + program, env=env, stdout=subprocess.DEVNULL, stderr=log)

    def geometry(self, wid):
        info = self.run(["xwininfo", "-id", str(wid)])
        fields = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info, re.M))
        if len(fields) != 4 or "IsViewable" not in info:
            return None
        return {"id": str(wid), "x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
                "width": int(fields["Width"]), "height": int(fields["Height"])}

    def window_named(self, name):
        ids = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)]).split()
        found = [g for g in (self.geometry(wid) for wid in ids) if g]
        if len(found) != 1:
            return None
        found[0]["name"] = name
        return found[0]

    def active_window(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]))
        return int(m.group(1), 16) if m else None

    def outer_rect(self, wid):
        """The window with its frame, from xwininfo and _NET_FRAME_EXTENTS: (x, y, w, h), extents."""
        inner = self.geometry(wid)
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"]))
        check(inner and m, "no geometry or frame extents for window %s" % wid)
        left, right, top, bottom = (int(v) for v in m.groups())
        return (inner["x"] - left, inner["y"] - top, inner["width"] + left + right,
                inner["height"] + top + bottom), (left, right, top, bottom)


class Program:
    """The program under test, with its pages' reports arriving on a queue."""

    def __init__(self, processes, desktop, program, home, extra_env=None):
        self.processes = processes
        env = dict(desktop.env, **(extra_env or {}))
        env.update(HOME=home, NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(home, "program.log"), "a")
        self.process = processes.start(["dbus-run-session", "--", program], env=env, cwd=home,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.reports = queue.Queue()
        self.seen = []
        self.next_id = 1
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.log.write(line)
            self.log.flush()
            m = re.search(r"CONSOLE LOG E2E (\{.*\})\s*$", line)
            if m:
                self.reports.put(json.loads(m.group(1)))
        self.reports.put(None)

    def expect(self, matches, what, timeout=WAIT):
        """Takes the first page report that matches, waiting for it; the others are kept."""
        deadline = time.monotonic() + timeout
        while True:
            for report in self.seen:
                if matches(report):
                    self.seen.remove(report)
                    return report
            left = deadline - time.monotonic()
            check(left > 0, "timed out waiting for " + what)
            try:
                report = self.reports.get(timeout=left)
            except queue.Empty:
                raise Failure("timed out waiting for " + what)
            check(report is not None, "the program ended while waiting for " + what)
            self.seen.append(report)

    def ready(self, window):
        self.expect(lambda r: r.get("window") == window and r.get("ready"), window + " page ready")

    def send_event(self, name, payload):
        self.process.stdin.write(json.dumps({"event": name, "payload": payload}) + "\n")
        self.process.stdin.flush()

    def send_step(self, window, cmd, args=None):
        """Has the page of window invoke cmd; answers the step's id."""
        step = self.next_id
        self.next_id += 1
        self.send_event("e2e-step", {"window": window, "id": step, "cmd": cmd, "args": args or {}})
        return step

    def invoke(self, window, cmd, args=None):
        """Has the page of window invoke cmd; answers its report {ok, value} or {ok, error}."""
        step = self.send_step(window, cmd, args)
        return self.expect(lambda r: r.get("window") == window and r.get("id") == step,
                           "the answer to %s from %s" % (cmd, window))

    def value(self, window, cmd, args=None):
        answer = self.invoke(window, cmd, args)
        check(answer["ok"], "%s failed: %s" % (cmd, answer.get("error")))
        return answer.get("value")

    def quit(self):
        self.value("pet", "quit_app")
        try:
            code = self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after quit_app")
        self.processes.end(self.process)
        check(code == 0, "the program ended with %d after quit_app" % code)


def last_line(path):
    with open(path, errors="replace") as f:
        lines = [line.strip() for line in f if line.strip()]
    return lines[-1] if lines else "nothing"


def write_named_pet(home, **fields):
    """A per-user folder holding only a pet already named, so no naming card stands over it; fields
    are more of petstate.json."""
    folder = os.path.join(home, "data", "com.corvane.desktop")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    now = int(time.time())
    with open(os.path.join(folder, "petstate.json"), "w") as f:
        json.dump(dict({"mood": 0.8, "energy": 0.8, "last_interaction": now, "updated": now, "name": "Pibbo",
                        "named": True}, **fields), f)


def window_pixels(shot, window):
    """Every pixel of the window's rectangle in a screenshot, row by row: a list of (r, g, b).
    Read as raw bytes: the text form takes ImageMagick long on a busy machine."""
    out = subprocess.run([CONVERT, shot, "-crop", "%dx%d+%d+%d" % (window["width"], window["height"],
                          window["x"], window["y"]), "-depth", "8", "rgb:-"],
                         capture_output=True, check=True, timeout=DOG_WAIT).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]


def name_fresh_pet(desktop, home, pet):
    """A fresh pet asks for a name in a dialog over the top of its window, which would hide its
    face: clicks the dialog's button "就叫这个！" and waits until petstate.json says named and
    the dialog is gone."""
    shot = os.path.join(home, "naming.png")
    state_file = os.path.join(home, "data", "com.corvane.desktop", "petstate.json")
    seen = {"window": pet}

    def shows(x, y, test):
        # The window may still be placed: read it anew.
        seen["window"] = desktop.window_named("Pet") or seen["window"]
        desktop.screenshot(shot)
        w = seen["window"]
        return test(Desktop.pixel(shot, w["x"] + x, w["y"] + y), Desktop.pixel(shot, w["x"] - 10, w["y"] + 100))

    def named():
        try:
            with open(state_file) as f:
                return json.load(f).get("named") is True
        except (OSError, ValueError):
            return False

    # The dialog's warm white over the top left of the window, once the page has started (on a
    # busy machine that takes as long as the first frames).
    def dialog_shown():
        return shows(40, 20, lambda p, outside: p != outside and min(p) > 240)

    wait_until(dialog_shown, "the naming dialog", timeout=DOG_WAIT)

    def click_name():
        # A page started again (its web process died) shows the dialog anew and the click was
        # lost: it is clicked again while it shows.
        if not named() and dialog_shown():
            w = seen["window"]
            desktop.run(["xdotool", "mousemove", str(w["x"] + 180), str(w["y"] + 133), "click", "1"])

    until_it_lands(click_name, named, "the pet named in petstate.json")
    wait_until(lambda: shows(40, 20, lambda p, outside: p == outside), "the naming dialog to close")


def wait_for_pet_pixels(desktop, home, kinds, enough, what):
    """Waits until the pet window's pixels, counted by kind (name -> test of an (r, g, b) pixel),
    satisfy enough(counts); answers the screenshot's path and the window as last read."""
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window", timeout=2 * WAIT)
    shot = os.path.join(home, "screen.png")
    seen = {"window": pet}

    def probe():
        # The page may still move its window (placement, the screen clamp): read it anew.
        seen["window"] = desktop.window_named("Pet") or seen["window"]
        desktop.screenshot(shot)
        pixels = window_pixels(shot, seen["window"])
        seen["counts"] = {name: sum(1 for p in pixels if test(p)) for name, test in kinds.items()}
        return enough(seen["counts"])

    # Software WebGL on a busy machine may take a while for its first frame.
    try:
        wait_until(probe, what, timeout=DOG_WAIT)
    except Failure:
        with open(os.path.join(home, "program.log")) as log:
            tail = log.read()[-1500:]
        raise Failure("no %s: %r (pixels by kind, the pet window); the program said:\n%s" % (what, seen, tail))
    keep = os.environ.get("OMBREL_E2E_SCREENSHOT")
    if keep:
        shutil.copy(shot, keep)
    return shot, seen["window"]


# The toon dog's fur and the ink of its face.
DOG_KINDS = {
    "fur": lambda p: p[0] > 200 and p[1] > 180 and p[2] > 150 and p[0] >= p[2] + 10,
    "ink": lambda p: p[0] < 90 and p[1] < 80 and p[2] < 70,
}


def wait_for_dog(desktop, home):
    """Names the fresh pet, then waits for the toon dog; answers the screenshot and the window."""
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window", timeout=2 * WAIT)
    name_fresh_pet(desktop, home, pet)
    return wait_for_pet_pixels(desktop, home, DOG_KINDS, lambda n: n["fur"] > 6000 and n["ink"] > 100,
                               "dog on the screen")


def descendants(root):
    """Process ids under root, with their command names: a list of (pid, comm)."""
    parents = {pid: (int(fields[1]), name) for pid, name, fields in process_stats()}
    found, grown = {root}, True
    while grown:
        grown = False
        for pid, (ppid, _) in parents.items():
            if ppid in found and pid not in found:
                found.add(pid)
                grown = True
    return [(pid, parents[pid][1]) for pid in found if pid in parents and pid != root]


def tools_missing(tools):
    for tool in tools:
        if not shutil.which(tool):
            print("e2e: %s is missing (scripts/setup.sh installs it)" % tool, file=sys.stderr)
            return True
    return False


def show_logs(logs, home):
    for log in logs:
        path = os.path.join(home, log)
        if os.path.exists(path):
            print("--- %s ---" % log, file=sys.stderr)
            print(open(path, errors="replace").read()[-6000:], file=sys.stderr)


def run(usage, tests, desktop_class=Desktop, helpers=()):
    """Runs the test named last on the command line, after the program's path and one path per
    helper class: test(desktop, start, *helper factories, home). Answers the exit status."""
    args = sys.argv[1:]
    if len(args) != 2 + len(helpers) or args[-1] not in tests:
        print("usage: %s (one of %s)" % (usage, ", ".join(tests)), file=sys.stderr)
        return 2
    program_path, helper_paths, name = os.path.abspath(args[0]), [os.path.abspath(a) for a in args[1:-1]], args[-1]
    if tools_missing(desktop_class.TOOLS):
        return 1
    processes = Processes()
    home = tempfile.mkdtemp(prefix="ombrel-e2e-")
    try:
        desktop = desktop_class(processes, home)

        def start(extra_env=None):
            return Program(processes, desktop, program_path, home, extra_env)

        def factory(helper, path):
            return lambda *a, **kw: helper(processes, desktop, path, *a, **kw)

        tests[name](desktop, start, *(factory(h, p) for h, p in zip(helpers, helper_paths)), home)
        print("e2e %s: passed" % name)
        return 0
    except Failure as failure:
        print("e2e %s: FAILED: %s" % (name, failure), file=sys.stderr)
        show_logs(desktop_class.LOGS, home)
        return 1
    finally:
        processes.end_all()
        shutil.rmtree(home, ignore_errors=True)


def run_cases(usage, paths, set_up, cases, logs=()):
    """Runs every case, in order, on one desktop of DESKTOPS shared by them all: the desktop is
    named last on the command line, after the paths named in paths. set_up(processes, desktop,
    {path name: path}, home) answers what the cases take: case(session). Each case is reported on a
    line of its own and every case runs, whatever the others did; a failed case is tried once more,
    and the status is 1 when any failed twice,
    SKIPPED when the desktop cannot start on this machine. logs are more files (below home) shown
    when something failed."""
    args = sys.argv[1:]
    if len(args) != len(paths) + 1 or args[-1] not in DESKTOPS:
        print("usage: %s (one of %s)" % (usage, ", ".join(DESKTOPS)), file=sys.stderr)
        return 2
    name = args[-1]
    if tools_missing(Desktop.TOOLS):
        return 1
    processes = Processes()
    home = tempfile.mkdtemp(prefix="ombrel-e2e-")
    try:
        try:
            desktop = ManagedDesktop(processes, home, name)
            session = set_up(processes, desktop, dict(zip(paths, map(os.path.abspath, args))), home)
        except Skipped as why:
            print("e2e %s: SKIPPED: %s" % (name, why), flush=True)
            return SKIPPED
        except Failure as failure:
            print("e2e %s: FAILED to set up: %s" % (name, failure), flush=True)
            show_logs(ManagedDesktop.LOGS, home)
            return 1
        failed = []
        for case_name, case in cases:
            # A case gets a second try: on a machine loaded several times over, a window manager's
            # focus change or a compositor's repaint can come after every bound once. A fault of
            # the program fails both, and the first failure is always printed.
            for attempt in (1, 2):
                try:
                    case(session)
                    print("e2e %s %s: passed%s" % (name, case_name, " at the second try" if attempt == 2 else ""),
                          flush=True)
                    break
                except Exception as failure:  # any fault of one case; the next ones still run
                    what = str(failure) if isinstance(failure, Failure) else "%s: %s" % (type(failure).__name__, failure)
                    print("e2e %s %s: FAILED%s: %s" % (name, case_name, " again" if attempt == 2 else " once", what),
                          flush=True)
            else:
                failed.append(case_name)
        if failed:
            show_logs(ManagedDesktop.LOGS + tuple(logs), home)
            print("e2e %s: %d of %d cases FAILED: %s" % (name, len(failed), len(cases), ", ".join(failed)), flush=True)
            return 1
        print("e2e %s: all %d cases passed" % (name, len(cases)), flush=True)
        return 0
    finally:
        processes.end_all()
        shutil.rmtree(home, ignore_errors=True)
