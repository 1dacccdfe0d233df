#!/usr/bin/env python3
"""End-to-end tests of what the program learns about the desktop, on a real X server with a
window manager (openbox, which names the active window and its frame extents, and places the
windows it maps): the desktop's answers, click-through, the drag's end, the pet window's place,
the video pet perching and walking; and of the pet on each desktop people use.

Usage: desktop_e2e.py PROGRAM PROBE_WINDOW TEST
       desktop_e2e.py PROGRAM E2E_PROGRAM PROBE_WINDOW DESKTOP

The first form runs one test. The second runs every case of DESKTOP_CASES, in order, on one of the
desktops of e2e_harness.DESKTOPS (openbox with xcompmgr, mutter, kwin, xfwm4 with its compositor
and panel, fluxbox without a compositor), shared by the cases: the real PROGRAM with a named pet
beside an xterm, then E2E_PROGRAM (the program with the tests' pages) for the window queries.

The X server, the compositor, the window manager and the program under test are those of
e2e_harness.py; xdotool moves the pointer and presses keys and buttons, and PROBE_WINDOW opens
another program's window that reports the presses reaching it; xev reports where the top-level
windows are mapped and moved. Every wait is bounded.
OMBREL_E2E_WM names another window manager to try in openbox's place in the first form.
"""

import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

from e2e_harness import (DESKTOPS, DOG_KINDS, DOG_WAIT, PET_SIZE, SCREEN, SETTINGS_SIZE, WAIT, WRITE_CLIP, Desktop,
                         Failure, ManagedDesktop, Program, check, name_fresh_pet, run, run_cases, until_it_lands,
                         wait_for_dog, wait_for_pet_pixels, wait_until, window_pixels, write_named_pet)


class Probe:
    """Another program's window; its lines arrive on a queue."""

    def __init__(self, processes, desktop, path, title, x, y, width, height, fullscreen=False):
        args = [path, title, str(x), str(y), str(width), str(height)] + (["fullscreen"] if fullscreen else [])
        self.process = processes.start(args, env=desktop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()
        self.id = int(self.expect("mapped ").split()[1])

    def read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def expect(self, prefix, timeout=WAIT):
        """The next line that starts with prefix; lines before it are dropped."""
        try:
            while True:
                line = self.lines.get(timeout=timeout)
                check(line is not None, "the probe window ended")
                if line.startswith(prefix):
                    return line
        except queue.Empty:
            raise Failure("timed out waiting for the probe window's %r" % prefix)


def xdotool(desktop, *args):
    desktop.run(["xdotool"] + [str(a) for a in args])


def activate(desktop, wid, what):
    """Activates a window as a click on it would; not every window manager focuses a new window
    while another has the focus (mutter's focus-stealing prevention)."""
    xdotool(desktop, "windowactivate", wid)
    wait_until(lambda: desktop.active_window() == int(wid), what + " active")


def pointer(desktop):
    """Where the X server has the pointer: [x, y]."""
    m = re.search(r"x:(-?\d+) y:(-?\d+)", desktop.run(["xdotool", "getmouselocation"]))
    check(m, "xdotool cannot tell where the pointer is")
    return [int(m.group(1)), int(m.group(2))]


def outer_in_logical(desktop, probe, scale):
    (x, y, w, h), extents = desktop.outer_rect(probe.id)
    check(min(extents) >= 0 and max(extents) > 0, "the window manager gave the probe no frame: %r" % (extents,))
    return {"x": x / scale, "y": y / scale, "w": w / scale, "h": h / scale, "owner": "pid %d" % probe.process.pid}


# --- The tests ---

def test_desktop_queries(desktop, start, probe, home):
    """The four questions of the pet window, asked of the program with the tests' page."""
    program = start()
    program.ready("pet")

    # The pointer, where xdotool puts it; the corners too, where a window manager may push it
    # back a pixel (kwin's screen edges): where the server has it.
    for x, y in ((300, 200), (SCREEN[0] - 1, SCREEN[1] - 1), (0, 0)):
        xdotool(desktop, "mousemove", x, y)
        def answered():
            at = pointer(desktop)
            return max(abs(at[0] - x), abs(at[1] - y)) <= 2 and program.value("pet", "cursor_point") == at
        wait_until(answered, "cursor_point at the pointer, moved to [%d, %d]" % (x, y))

    # Another program's window, active: its outer rectangle and its owner.
    window = probe("Probe", 200, 150, 400, 300)
    activate(desktop, window.id, "the probe window")
    front = wait_until(lambda: program.value("pet", "frontmost_window"), "the probe as the frontmost window")
    check(front == outer_in_logical(desktop, window, 1), "frontmost_window answered %r for %r" %
          (front, outer_in_logical(desktop, window, 1)))

    # The left button, as held now: pressed on the probe, then released; the right one is no left.
    inside = desktop.geometry(window.id)
    xdotool(desktop, "mousemove", inside["x"] + 50, inside["y"] + 50)
    for button, held in ((1, True), (3, False)):
        xdotool(desktop, "mousedown", button)
        window.expect("press %d" % button)
        wait_until(lambda: program.value("pet", "mouse_left_down") is held, "mouse_left_down %s" % held)
        xdotool(desktop, "mouseup", button)
        wait_until(lambda: program.value("pet", "mouse_left_down") is False, "mouse_left_down false")

    # Typing raises the keyboard counter (press and release), moving the pointer the other.
    def grows(action, which, by, what):
        before = program.value("pet", "input_activity")
        check(isinstance(before, list) and len(before) == 2, "input_activity answered %r" % (before,))
        action()
        after = wait_until(lambda: (lambda now: now if now[which] >= before[which] + by else None)(
            program.value("pet", "input_activity")), what)
        check(all(a >= b for a, b in zip(after, before)), "a counter went down: %r then %r" % (before, after))

    grows(lambda: xdotool(desktop, "key", "a"), 0, 2, "the keyboard counter to grow by 2")
    grows(lambda: xdotool(desktop, "mousemove", 500, 400), 1, 1, "the pointer counter to grow")
    grows(lambda: xdotool(desktop, "click", 1), 1, 2, "the pointer counter to grow by a click")

    # None for the program's own window, a minimised window and a fullscreen one.
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    xdotool(desktop, "windowactivate", pet["id"])
    wait_until(lambda: desktop.active_window() == int(pet["id"]), "the pet window active")
    check(program.value("pet", "frontmost_window") is None, "the pet's own window was reported")

    xdotool(desktop, "windowactivate", window.id)
    wait_until(lambda: program.value("pet", "frontmost_window"), "the probe frontmost again")
    xdotool(desktop, "windowminimize", window.id)
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in desktop.run(["xprop", "-id", str(window.id), "_NET_WM_STATE"]),
               "the probe minimised")
    check(program.value("pet", "frontmost_window") is None, "a minimised window was reported")

    full = probe("Full", 0, 0, 300, 200, fullscreen=True)
    activate(desktop, full.id, "the fullscreen probe")
    wait_until(lambda: desktop.geometry(full.id)["width"] == SCREEN[0], "the probe fullscreen")
    check(program.value("pet", "frontmost_window") is None, "a fullscreen window was reported")


def test_scaled_cursor(desktop, start, probe, home):
    """At scale 2 the pointer and the window come in logical pixels: physical ones halved."""
    program = start({"GDK_SCALE": "2"})
    program.ready("pet")
    xdotool(desktop, "mousemove", 600, 401)
    wait_until(lambda: program.value("pet", "cursor_point") == [300, 200.5], "cursor_point [300, 200.5]")
    window = probe("Probe", 200, 150, 400, 300)
    wait_until(lambda: desktop.active_window() == window.id, "the probe window active")
    front = wait_until(lambda: program.value("pet", "frontmost_window"), "the probe as the frontmost window")
    check(front == outer_in_logical(desktop, window, 2), "frontmost_window answered %r" % (front,))


def pet_state(home):
    with open(os.path.join(home, "data", "com.corvane.desktop", "petstate.json")) as f:
        return json.load(f)


def click_reaches(desktop, point, reached):
    """Clicks at point; answers whether reached() saw it arrive."""
    xdotool(desktop, "mousemove", point[0], point[1], "click", 1)
    try:
        return reached()
    except Failure:
        return False


def poke_pet(desktop, home, body):
    """Clicks the pet until a poke lands in petstate.json: the window takes clicks over the pet once
    the page has seen the pointer there."""
    bond = pet_state(home)["bond"]

    def poked():
        return wait_until(lambda: pet_state(home)["bond"] > bond, "the poke", timeout=3)

    wait_until(lambda: click_reaches(desktop, body, poked), "a click on the pet to poke it", timeout=DOG_WAIT)


def clicks_pass_through(desktop, probe, pet):
    """Opens a window below the top-left corner of the pet window only, away from the pet's body
    (which the desk perch would make the pet leave), and clicks the clear part over it until a
    click reaches it. Answers that window."""
    below = probe("Below", pet["x"] - 100, pet["y"] - 100, 180, 150)
    activate(desktop, below.id, "the window below")
    # The window manager may have moved it by its frame: the point is the pet window's, over it.
    area = desktop.geometry(below.id)
    corner = (pet["x"] + 30, pet["y"] + 22)
    check(area["x"] < corner[0] < area["x"] + area["width"] and area["y"] < corner[1] < area["y"] + area["height"],
          "the window below covers %r, the pet window is at %r" % (area, pet))

    # The page turns click-through on once it sees the pointer over the clear part.
    wait_until(lambda: click_reaches(desktop, corner, lambda: below.expect("press 1", timeout=3)),
               "a click through the clear part to the window below", timeout=DOG_WAIT)
    return below


def test_click_through(desktop, start, probe, home):
    """The real program: a click on the clear part of the pet window reaches the window below it,
    and a click on the pet still reaches the pet."""
    start()
    shot, pet = wait_for_dog(desktop, home)
    clicks_pass_through(desktop, probe, pet)
    poke_pet(desktop, home, (pet["x"] + 180, pet["y"] + 130))


def test_drag_end(desktop, start, probe, home):
    """The real program: a drag lasts while the button is held. Dragged partly off the screen's
    right edge, the pet is put back inside by the drag's end, at its release."""
    start()
    shot, pet = wait_for_dog(desktop, home)
    grip = (pet["x"] + 180, pet["y"] + 130)
    poke_pet(desktop, home, grip)
    xdotool(desktop, "mousedown", 1)
    # Past the page's drag threshold, then on until the window manager moves the window.
    off = SCREEN[0] - 200  # the body box's right edge, 240 in, is then 40 past the screen's
    for step in range(1, 11):
        xdotool(desktop, "mousemove", grip[0] + step * 4, grip[1])
    xdotool(desktop, "mousemove", off + 180, grip[1])

    def dragged_to(x):
        def probe_once():
            xdotool(desktop, "mousemove", x + 180 + probe_once.wiggle, grip[1])
            probe_once.wiggle ^= 1
            w = desktop.window_named("Pet")
            return w if w and w["x"] in (x, x + 1) else None
        probe_once.wiggle = 0
        return probe_once

    wait_until(dragged_to(off), "the window dragged off the right edge", timeout=2 * WAIT)
    xdotool(desktop, "mouseup", 1)
    # The drag's end keeps the body box on the screen: x = 1280 - 240. A drag that ended early
    # would leave the window out until the off-screen check brings it 40 further in.
    clamped = SCREEN[0] - 240
    now = wait_until(lambda: (lambda w: w if w and w["x"] <= clamped else None)(desktop.window_named("Pet")),
                     "the pet back on the screen", timeout=DOG_WAIT)
    check(now["x"] == clamped, "the pet came back to x %d, not by the drag's end at %d" % (now["x"], clamped))


# The made clips' colours; every clip's mask is the middle half of its band, from a fifth down.
MAGENTA = [230, 40, 200]
GREEN = [40, 160, 60]
CLIP_BODY = {"x0": 0.25, "y0": 0.2, "x1": 0.75, "y1": 1}


def magenta(p):
    return p[0] > 190 and p[1] < 90 and p[2] > 160


def green(p):
    return p[0] < 90 and p[1] > 120 and p[2] < 110


def write_clips(home, clips):
    """Writes made clips into the per-user anim folder: name -> (seconds, colour)."""
    anim = os.path.join(home, "data", "com.corvane.desktop", "anim")
    os.makedirs(anim, mode=0o700)
    node = os.environ.get("OMBREL_NODE") or shutil.which("node")
    check(node, "node is missing (scripts/setup.sh installs it)")
    for clip, (seconds, colour) in clips.items():
        spec = {"seconds": seconds, "width": 320, "band": 620, "colour": colour, "mask": CLIP_BODY}
        subprocess.run([node, WRITE_CLIP, os.path.join(anim, clip + ".mp4"), json.dumps(spec)], check=True,
                       timeout=4 * WAIT)


def wait_for_video_pet(desktop, home):
    """Names the fresh pet, then waits for its magenta idle clip; answers the screenshot and window."""
    name_fresh_pet(desktop, home, wait_until(lambda: desktop.window_named("Pet"), "the pet window",
                                             timeout=2 * WAIT))
    return wait_for_pet_pixels(desktop, home, {"magenta": magenta}, lambda n: n["magenta"] > 2500,
                               "the video pet on the screen")


def test_desk_perch(desktop, start, probe, home):
    """The real program with a video skin: another program's window in front, under the pet, makes
    the pet step aside to the nearer edge of the screen and lie there."""
    write_clips(home, {"idle": (2, MAGENTA), "perch": (2, MAGENTA)})
    start()
    shot, pet = wait_for_video_pet(desktop, home)
    desk = probe("Desk", pet["x"] - 150, pet["y"] - 150, PET_SIZE[0] + 300, PET_SIZE[1] + 300)
    wait_until(lambda: desktop.active_window() == desk.id, "the desk window active")
    # The nearer side is the right one: 74 % of the pet window stays on the screen.
    target = SCREEN[0] - round(0.74 * PET_SIZE[0])
    wait_until(lambda: (desktop.window_named("Pet") or {}).get("x") == target,
               "the pet stepped aside to x %d" % target, timeout=DOG_WAIT)


def test_video_walks(desktop, start, probe, home):
    """The real program with a walking video pet: a poke on a foot walks it to that side of the
    screen; every walk ends in the idle clip, and the pet is clickable where it is drawn."""
    write_clips(home, {"idle": (2, MAGENTA), "walk": (7, GREEN)})
    start()
    shot, pet = wait_for_video_pet(desktop, home)
    frame = os.path.join(home, "walk.png")

    def counts(window):
        desktop.screenshot(frame)
        pixels = window_pixels(frame, window)
        return sum(1 for p in pixels if magenta(p)), sum(1 for p in pixels if green(p))

    # The clip stands 72 x 140 in the pet box (58 px down), centred; its body is the middle half
    # from 28 px down. A foot is in the lower 45 %, the left foot left of 40 % of the width.
    feet = {-1: (167, 180), 1: (193, 180)}
    ends = {-1: 24, 1: SCREEN[0] - PET_SIZE[0] - 24}
    for walk, side in enumerate((-1, 1, -1, 1)):
        start_x = desktop.window_named("Pet")["x"]

        def walks():
            # A click while the walk winds up would stop it: one click, then a while to start.
            xdotool(desktop, "mousemove", start_x + feet[side][0], pet["y"] + feet[side][1], "click", 1)
            try:
                return wait_until(lambda: (desktop.window_named("Pet") or {}).get("x", start_x) != start_x,
                                  "the window to move", timeout=WAIT)
            except Failure:
                return False

        wait_until(walks, "walk %d to start" % walk, timeout=3 * DOG_WAIT)

        def back_in_idle():
            w = desktop.window_named("Pet")
            if not w or w["x"] != ends[side]:
                return None
            shown, walk_clip = counts(w)
            return w if shown > 2500 and walk_clip == 0 else None

        here = wait_until(back_in_idle, "walk %d to end in idle at x %d" % (walk, ends[side]), timeout=DOG_WAIT)
        poke_pet(desktop, home, (here["x"] + 180, here["y"] + 120))


def write_grown_pet(home):
    """A named pet of level 51, which starts to roam by itself after a minute untouched."""
    folder = os.path.join(home, "data", "com.corvane.desktop")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    now = int(time.time())
    with open(os.path.join(folder, "petstate.json"), "w") as f:
        json.dump({"mood": 0.6, "energy": 0.9, "last_interaction": now, "updated": now, "level": 51,
                   "name": "Pibbo", "named": True, "born_at": now - 86400}, f)


def test_hide_and_recovery(desktop, start, probe, home):
    """The real program with a video pet that hides at the right edge by itself: the strip of its
    window left on the screen is clear and hears no pointer, yet the pointer coming near brings
    the pet out; and a pet that the off-screen recovery brings back roams again."""
    write_clips(home, {"idle": (2, MAGENTA), "walk": (7, GREEN), "sneak": (2, MAGENTA), "peek": (2, MAGENTA)})
    write_grown_pet(home)
    xdotool(desktop, "mousemove", 5, 5)
    start()
    shot, pet = wait_for_pet_pixels(desktop, home, {"magenta": magenta}, lambda n: n["magenta"] > 2500,
                                    "the video pet on the screen")
    hidden_x = SCREEN[0] - 120
    # Out: the peek-out (150 more of the window on the screen) and the exit that a touch starts
    # race, and the later slide wins, so it stops at 1010, at 896 or on the way between them.
    # Not out by the recovery, whose place is 1000 exactly; read twice alike, at rest, not passing.
    back_x = SCREEN[0] - 240 - 40  # where the recovery brings it: the body box 40 inside
    # The roam timer hides the pet at one tick in 14 or so, every 15 s once it is left alone a minute.
    hiding = 25 * 60

    def hides():
        return wait_until(lambda: (lambda w: w if w and w["x"] == hidden_x else None)(desktop.window_named("Pet")),
                          "the pet to hide at the right edge", timeout=hiding, interval=0.5)

    # Near the strip on the screen, where the pet's body will not be once it is back.
    here = hides()
    xdotool(desktop, "mousemove", SCREEN[0] - 10, here["y"] + 100)
    seen = []

    def out():
        seen.append((desktop.window_named("Pet") or {}).get("x"))
        x = seen[-1]
        return len(seen) > 1 and seen[-2] == x and x is not None and x <= hidden_x - 150 and x != back_x

    wait_until(out, "the pet to come out for the pointer near it", timeout=DOG_WAIT)
    # Hidden again and left alone, the recovery brings it back; then it walks again by itself.
    xdotool(desktop, "mousemove", 5, 5)
    hides()
    wait_until(lambda: (desktop.window_named("Pet") or {}).get("x") == back_x,
               "the recovery to bring the pet to x %d" % back_x, timeout=DOG_WAIT)
    wait_until(lambda: (desktop.window_named("Pet") or {}).get("x", back_x) < back_x - 100,
               "the recovered pet to walk again", timeout=10 * 60, interval=0.5)


WINPOS = os.path.join("data", "com.corvane.desktop", "winpos.json")


def saved_place(home):
    try:
        with open(os.path.join(home, WINPOS)) as f:
            return f.read()
    except OSError:
        return None


class WindowWatch:
    """The root window's substructure as xev reports it: which top-level window was created,
    moved, reparented and mapped where, in order."""

    def __init__(self, desktop):
        self.process = desktop.processes.start(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                               env=desktop.env, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        threading.Thread(target=lambda: self.lines.extend(self.process.stdout), daemon=True).start()

    def events(self):
        """(kind, window id, (x, y) or None) for each event so far."""
        found = []
        for block in "".join(self.lines).split("\n\n"):
            kind = re.match(r"\s*(\w+Notify) event", block)
            subject = re.search(r"\n\s+(?:event|parent) 0x[0-9a-f]+, window (0x[0-9a-f]+)", block)
            if not kind or not subject:
                continue
            at = re.search(r"\((-?\d+),(-?\d+)\)", block)
            found.append((kind.group(1), int(subject.group(1), 16),
                          (int(at.group(1)), int(at.group(2))) if at else None))
        return found

    def places_once_mapped(self, ids):
        """Every place the windows of ids had from their first mapping on: the place at the map,
        then each other place a move gave them."""
        where, places = {}, []
        for kind, wid, at in self.events():
            if wid not in ids:
                continue
            if kind in ("CreateNotify", "ConfigureNotify", "ReparentNotify") and at:
                where[wid] = at
                if places and at != places[-1]:
                    places.append(at)
            elif kind == "MapNotify" and not places and wid in where:
                places.append(where[wid])
        return places


def frame_of(desktop, wid):
    """The window manager's frame around a client window: the client's parent under the root."""
    m = re.search(r"Parent window id: (0x[0-9a-f]+)", desktop.run(["xwininfo", "-id", str(wid), "-tree"]))
    check(m, "no parent of window %s" % wid)
    return int(m.group(1), 16)


def test_first_place(desktop, start, probe, home):
    """A first start maps the pet window at its default corner, 48 from the right and 96 from the
    bottom by its configured size, and never moves it; that corner is the place saved."""
    watch = WindowWatch(desktop)
    program = start()
    program.ready("pet")
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    corner = (SCREEN[0] - PET_SIZE[0] - 48, SCREEN[1] - PET_SIZE[1] - 96)
    wait_until(lambda: saved_place(home), "winpos.json")
    check(saved_place(home) == "[%d,%d]" % corner, "the first place saved is %s" % saved_place(home))
    # A round trip through the page: the window's events up to here have reached xev.
    check(program.value("pet", "plugin:window|outer_position") == {"x": corner[0], "y": corner[1]},
          "the pet window is not at the corner")
    ids = {int(pet["id"]), frame_of(desktop, pet["id"])}
    places = watch.places_once_mapped(ids)
    check(places == [corner], "the pet window was mapped and moved at %r, not only at %r" % (places, corner))


def test_hide_and_show(desktop, start, probe, home):
    """The tray's "显示 / 隐藏" twice: the pet window shows where it was hidden, which the window
    manager would not do by itself, and that place stays the one saved."""
    program = start()
    program.ready("pet")
    place = (374, 193)
    program.value("pet", "plugin:window|set_position", {"value": {"type": "Physical", "x": place[0], "y": place[1]}})
    wait_until(lambda: saved_place(home) == "[%d,%d]" % place, "winpos.json at the new place")
    # The settings window's page asks: the pet's own page is hidden half the time.
    program.value("pet", "open_settings_window")
    program.ready("settings")
    for turn in range(2):
        program.value("settings", "toggle_pet")
        wait_until(lambda: desktop.window_named("Pet") is None, "the pet window hidden")
        program.value("settings", "toggle_pet")
        shown = wait_until(lambda: desktop.window_named("Pet"), "the pet window shown again")
        check((shown["x"], shown["y"]) == place, "shown again at %d,%d, hidden at %r" % (shown["x"], shown["y"], place))
        check(program.value("settings", "get_ui_config")["scale"] == 1, "the program answers on")
    check(saved_place(home) == "[%d,%d]" % place, "winpos.json holds %s" % saved_place(home))


TESTS = {
    "desktop_queries": test_desktop_queries,
    "scaled_cursor": test_scaled_cursor,
    "click_through": test_click_through,
    "drag_end": test_drag_end,
    "desk_perch": test_desk_perch,
    "video_walks": test_video_walks,
    "first_place": test_first_place,
    "hide_and_show": test_hide_and_show,
    "hide_and_recovery": test_hide_and_recovery,
}


# --- The pet on each desktop: one desktop, one program, the cases in order ---

EDITOR = "editor"  # the xterm's title
EDITOR_GROUND = (46, 111, 158)
ROOT_GROUND = (96, 150, 84)
SETTINGS_TITLE = "Pibbo的小屋"
CHAT_LINE = "hello from the desktop test"
BODY = (180, 130)  # on the dog, in the pet window


class DesktopSession:
    """What the cases of one desktop share: the desktop, an xterm covering most of the screen as
    an editor would, a screenshot of the desktop before the pet came, and the real program."""

    def __init__(self, processes, desktop, paths, home):
        self.processes, self.desktop, self.paths, self.home = processes, desktop, paths, home
        check(shutil.which("xterm"), "xterm is missing (scripts/setup.sh installs it)")
        desktop.paint_root(ROOT_GROUND)
        self.xterm = processes.start(["xterm", "-geometry", "150x45+0+0", "-title", EDITOR,
                                      "-bg", "#%02x%02x%02x" % EDITOR_GROUND],
                                     env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.editor = wait_until(lambda: desktop.window_named(EDITOR), "the xterm", timeout=2 * WAIT)
        self.focus_editor()
        # What lies under the pet window's place, painted: the xterm's bottom right and the root
        # (which a compositing window manager may cover with a background of its own).
        self.beneath = os.path.join(home, "beneath.png")
        corner = {"x": SCREEN[0] - PET_SIZE[0] - 48, "y": SCREEN[1] - PET_SIZE[1] - 96}
        inner = (self.editor["x"] + self.editor["width"] - 10, self.editor["y"] + self.editor["height"] - 10)

        def painted():
            desktop.screenshot(self.beneath)
            root = Desktop.pixel(self.beneath, corner["x"] + PET_SIZE[0] - 5, corner["y"] + 5)
            return close(Desktop.pixel(self.beneath, *inner), EDITOR_GROUND) and (
                close(root, ROOT_GROUND) or desktop.composited())

        wait_until(painted, "the xterm and the root painted", timeout=2 * WAIT)
        # Its next award for company a day away: only touches raise its bond and acorns here.
        write_named_pet(home, companion_award_secs=86400)
        self.program = Program(processes, desktop, paths["program"], home)

    def pet(self):
        return wait_until(lambda: self.desktop.window_named("Pet"), "the pet window", timeout=2 * WAIT)

    def focus_editor(self):
        activate(self.desktop, self.editor["id"], "the xterm")

    def try_on_pet(self, act, landed, what, point=BODY, focus_pet=False):
        """Rests the pointer at point on the pet, focuses the xterm (or the pet), then act(x, y)
        until landed() answers true (each try bounded by itself); every try begins with that window
        focused again."""
        def once():
            pet = self.pet()
            x, y = pet["x"] + point[0], pet["y"] + point[1]
            xdotool(self.desktop, "mousemove", x, y)
            if focus_pet:
                activate(self.desktop, pet["id"], "the pet window")
            else:
                self.focus_editor()
            act(x, y)

        until_it_lands(once, landed, what, each=0)

    def state(self):
        return pet_state(self.home)

    def grows(self, key, before, timeout=3):
        return lambda: wait_until(lambda: self.state()[key] > before, "%s to grow" % key, timeout=timeout)

    def open_chat_bar(self, x, y):
        # A right click toggles the bar: one that a busy page opened after the last try gave up
        # waiting must not be closed by the next.
        if not self.chat_bar_open():
            xdotool(self.desktop, "click", 3)

    def chat_bar_open(self):
        pet, shot = self.pet(), os.path.join(self.home, "chat.png")
        self.desktop.screenshot(shot)
        # The bar's white input, 6 px above the window's bottom, and its gear at its right end.
        return all(min(Desktop.pixel(shot, pet["x"] + x, pet["y"] + PET_SIZE[1] - 21)) > 220 for x in (120, 304))


def close(p, q, by=16):
    return all(abs(a - b) <= by for a, b in zip(p, q))


def case_dog_shown(s):
    wait_for_pet_pixels(s.desktop, s.home, DOG_KINDS, lambda n: n["fur"] > 6000 and n["ink"] > 100,
                        "dog on the screen")


def case_skips_pager(s):
    """A pet, not a window: above the others, in no taskbar and no pager."""
    state = s.desktop.run(["xprop", "-id", s.pet()["id"], "_NET_WM_STATE"])
    missing = [atom for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER")
               if atom not in state]
    check(not missing, "%s missing from %s" % (", ".join(missing), state.strip()))


def case_clear_part_shows_beneath(s):
    """Around the dog, the pet window shows what lies beneath it, as painted before the pet came:
    the xterm and the root; no box, black or otherwise, whether a compositor blends the window or
    the window is shaped."""
    shot = os.path.join(s.home, "clear.png")
    corners = [(4, 4), (PET_SIZE[0] - 5, 4), (4, PET_SIZE[1] - 5), (PET_SIZE[0] - 5, PET_SIZE[1] - 5)]
    seen = {}

    def probe():
        pet = s.pet()
        s.desktop.screenshot(shot)
        if s.pet() != pet:  # the dog walked meanwhile
            return False
        shown, under = window_pixels(shot, pet), window_pixels(s.beneath, pet)
        same = [close(a, b) for a, b in zip(shown, under)]
        at = lambda x, y: y * PET_SIZE[0] + x
        seen.update(window=pet, share=round(sum(same) / len(same), 2),
                    corners=[(shown[at(*c)], under[at(*c)]) for c in corners])
        return all(same[at(*c)] for c in corners) and sum(same) > 0.5 * len(same)

    # Without a compositor the fault to catch is a black box: the root beneath is painted. A
    # compositing window manager may paint its own black instead (kwin).
    dark = [c for c in corners if max(window_pixels(s.beneath, s.pet())[c[1] * PET_SIZE[0] + c[0]]) < 40]
    check(not dark or s.desktop.composited(),
          "the desktop beneath the corners %r is black itself: a black box would not show" % (dark,))

    try:
        wait_until(probe, "the clear part showing what lies beneath", timeout=DOG_WAIT)
    except Failure:
        raise Failure("the clear part of the pet window does not show what lies beneath: %.0f %% of it does; "
                      "at its corners shown, beneath: %r (pet window %r)" % (100 * seen.get("share", 0),
                                                                          seen.get("corners"), seen.get("window")))


def case_click_through(s):
    """A click on the clear part of the pet window reaches the window below. The chat bar is closed
    first (a right click on the dog toggles it): while it is open the whole window takes clicks."""
    if s.chat_bar_open():
        s.try_on_pet(lambda x, y: s.chat_bar_open() and xdotool(s.desktop, "click", 3),
                     lambda: wait_until(lambda: not s.chat_bar_open(), "the chat bar closed", timeout=WAIT),
                     "a right click on the dog to close the chat bar", focus_pet=True)
    made = []

    def probe(*args):
        made.append(Probe(s.processes, s.desktop, s.paths["probe"], *args))
        return made[-1]

    try:
        clicks_pass_through(s.desktop, probe, s.pet())
    finally:
        for below in made:
            s.processes.end(below.process)


def case_poke_and_pat_beside_an_editor(s):
    """With another program's window focused, a click on the dog pokes it, a press held on it pats it."""
    bond, acorns = s.state()["bond"], s.state()["acorns"]
    s.try_on_pet(lambda x, y: xdotool(s.desktop, "click", 1), s.grows("bond", bond),
                          "a click on the dog, the xterm focused, to poke it")

    def hold(x, y):
        xdotool(s.desktop, "mousedown", 1)
        try:
            s.grows("acorns", acorns, timeout=5)()
        except Failure:
            pass
        finally:
            xdotool(s.desktop, "mouseup", 1)

    s.try_on_pet(hold, s.grows("acorns", acorns), "a press held on the dog, the xterm focused, to pat it")


def case_drag_beside_an_editor(s):
    """With another program's window focused, the dog is dragged 300 px up, and stays there."""
    start = s.pet()
    target = start["y"] - 300
    lifted = lambda: (lambda w: w if w and abs(w["y"] - target) <= 1 and abs(w["x"] - start["x"]) <= 1 else None)(
        s.desktop.window_named("Pet"))

    def drag(x, y):
        xdotool(s.desktop, "mousedown", 1)
        try:
            for step in range(1, 11):  # past the page's drag threshold
                xdotool(s.desktop, "mousemove", x, y - step * 4)

            def follows():
                follows.wiggle ^= 1
                xdotool(s.desktop, "mousemove", x + follows.wiggle, y - 300)
                return lifted()
            follows.wiggle = 0
            try:
                wait_until(follows, "the window dragged", timeout=WAIT)
            except Failure:
                pass
        finally:
            xdotool(s.desktop, "mouseup", 1)

    # Where it stands once the button is up: the drag's end leaves it there, well inside the screen.
    s.try_on_pet(drag, lifted, "a drag of the dog, the xterm focused, to move it")


def case_chat_bar_beside_an_editor(s):
    """With another program's window focused, a right click on the dog opens the chat bar, and a
    line typed into it is sent: it lands in the conversation's history."""
    if not s.chat_bar_open():
        s.try_on_pet(s.open_chat_bar,
                              lambda: wait_until(s.chat_bar_open, "the chat bar", timeout=WAIT),
                              "a right click on the dog, the xterm focused, to open the chat bar")
    xdotool(s.desktop, "type", "--delay", 30, CHAT_LINE)
    xdotool(s.desktop, "key", "Return")
    history = os.path.join(s.home, "data", "com.corvane.desktop", "history.json")

    def said():
        try:
            with open(history) as f:
                return any(entry.get("content") == CHAT_LINE for entry in json.load(f) if isinstance(entry, dict))
        except (OSError, ValueError):
            return False

    try:
        wait_until(said, "the typed line in history.json", timeout=2 * WAIT)
    except Failure:
        raise Failure("the typed line never reached the chat; the keyboard's window was %s (the pet's is %s)" % (
            s.desktop.run(["xdotool", "getwindowfocus"]).strip(), s.pet()["id"]))


def case_settings_focused(s):
    """The chat bar's gear opens the settings window focused, not merely marked as wanting
    attention. The pet has the focus, as after a click on it: that a click reaches it while
    another program's window has the focus is the other cases' concern."""
    if not s.chat_bar_open():
        s.try_on_pet(s.open_chat_bar,
                              lambda: wait_until(s.chat_bar_open, "the chat bar", timeout=WAIT),
                              "a right click on the dog to open the chat bar", focus_pet=True)
    s.try_on_pet(lambda x, y: xdotool(s.desktop, "click", 1),
                          lambda: wait_until(lambda: s.desktop.window_named(SETTINGS_TITLE), "the settings window"),
                          "a click on the gear to open the settings window", point=(315, PET_SIZE[1] - 21),
                          focus_pet=True)
    window = s.desktop.window_named(SETTINGS_TITLE)
    try:
        focused = wait_until(lambda: s.desktop.active_window() == int(window["id"]), "the settings window focused")
    except Failure:
        focused = False
    state = s.desktop.run(["xprop", "-id", window["id"], "_NET_WM_STATE"]).strip()
    check(focused and "_NET_WM_STATE_DEMANDS_ATTENTION" not in state,
          "the settings window is %s; its %s" % ("focused" if focused else "not focused", state))


def case_settings_corners_show_beneath(s):
    """The settings window's card, once drawn: beyond its rounded corners lies what was beneath,
    the xterm, not black. Then its close button closes it, so that it stands over no later case."""
    window = wait_until(lambda: s.desktop.window_named(SETTINGS_TITLE), "the settings window")
    shot = os.path.join(s.home, "settings.png")
    w, h = SETTINGS_SIZE
    corners = [(1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)]

    def drawn():  # the header's light ground
        s.desktop.screenshot(shot)
        return min(Desktop.pixel(shot, window["x"] + 300, window["y"] + 40)) > 220

    wait_until(drawn, "the card drawn", timeout=DOG_WAIT)
    shown = [(Desktop.pixel(shot, window["x"] + x, window["y"] + y),
              Desktop.pixel(s.beneath, window["x"] + x, window["y"] + y)) for x, y in corners]
    window = s.desktop.window_named(SETTINGS_TITLE) or window  # where its close button is now
    xdotool(s.desktop, "mousemove", window["x"] + 446, window["y"] + 37, "click", 1)
    check(all(close(a, b) for a, b in shown), "the settings card's corners show %r; beneath them: %r" % (
        [a for a, _ in shown], [b for _, b in shown]))
    wait_until(lambda: s.desktop.window_named(SETTINGS_TITLE) is None, "the settings window to close by its button")


def case_window_queries(s):
    """The program with the tests' pages, on the same desktop once the real one has ended: the
    pointer, the left button, the input counters and another program's window, the only one."""
    s.processes.end(s.xterm)
    s.processes.end(s.program.process)
    wait_until(lambda: s.desktop.window_named("Pet") is None, "the real program's windows gone")
    home = os.path.join(s.home, "queries")
    os.makedirs(home)
    test_desktop_queries(s.desktop, lambda extra_env=None: Program(s.processes, s.desktop, s.paths["e2e_program"], home,
                                                                   extra_env),
                         lambda *a, **kw: Probe(s.processes, s.desktop, s.paths["probe"], *a, **kw), home)


DESKTOP_CASES = [
    ("dog_shown", case_dog_shown),
    ("skips_pager", case_skips_pager),
    ("clear_part_shows_beneath", case_clear_part_shows_beneath),
    # Before anything could give the pet the focus (closing the window below the click-through
    # case hands it to the pet on mutter): the pet never has it on a desktop in use.
    ("poke_and_pat_beside_an_editor", case_poke_and_pat_beside_an_editor),
    ("drag_beside_an_editor", case_drag_beside_an_editor),
    ("chat_bar_beside_an_editor", case_chat_bar_beside_an_editor),
    ("settings_focused", case_settings_focused),
    ("settings_corners_show_beneath", case_settings_corners_show_beneath),
    ("click_through", case_click_through),
    ("window_queries", case_window_queries),
]


if __name__ == "__main__":
    if sys.argv[-1] in DESKTOPS:
        sys.exit(run_cases("desktop_e2e.py PROGRAM E2E_PROGRAM PROBE_WINDOW DESKTOP",
                           ("program", "e2e_program", "probe"),
                           DesktopSession, DESKTOP_CASES, logs=("queries/program.log",)))
    sys.exit(run("desktop_e2e.py PROGRAM PROBE_WINDOW TEST", TESTS, ManagedDesktop, (Probe,)))
