#!/usr/bin/env python3
"""End-to-end tests of what the program learns about the desktop, on a real X server with a
window manager (openbox, which names the active window and its frame extents, and places the
windows it maps): the desktop's answers, click-through, the drag's end, the pet window's place,
and the video pet perching and walking.

Usage: desktop_e2e.py PROGRAM PROBE_WINDOW TEST

The X server, the compositor, the window manager and the program under test are those of
e2e_harness.py; xdotool moves the pointer and presses keys and buttons, and PROBE_WINDOW opens
another program's window that reports the presses reaching it; xev reports where the top-level
windows are mapped and moved. Every wait is bounded.
OMBREL_E2E_WM names another window manager to try in openbox's place.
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

from e2e_harness import (DOG_WAIT, PET_SIZE, SCREEN, WAIT, WRITE_CLIP, Failure, ManagedDesktop, check, name_fresh_pet,
                         run, wait_for_dog, wait_for_pet_pixels, wait_until, window_pixels)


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


def outer_in_logical(desktop, probe, scale):
    (x, y, w, h), extents = desktop.outer_rect(probe.id)
    check(min(extents) >= 0 and max(extents) > 0, "the window manager gave the probe no frame: %r" % (extents,))
    return {"x": x / scale, "y": y / scale, "w": w / scale, "h": h / scale, "owner": "pid %d" % probe.process.pid}


# --- The tests ---

def test_desktop_queries(desktop, start, probe, home):
    """The four questions of the pet window, asked of the program with the tests' page."""
    program = start()
    program.ready("pet")

    # The pointer, where xdotool puts it; the corners too.
    for x, y in ((300, 200), (SCREEN[0] - 1, SCREEN[1] - 1), (0, 0)):
        xdotool(desktop, "mousemove", x, y)
        wait_until(lambda: program.value("pet", "cursor_point") == [x, y], "cursor_point [%d, %d]" % (x, y))

    # Another program's window, active: its outer rectangle and its owner.
    window = probe("Probe", 200, 150, 400, 300)
    wait_until(lambda: desktop.active_window() == window.id, "the probe window active")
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
    wait_until(lambda: desktop.active_window() == full.id and desktop.geometry(full.id)["width"] == SCREEN[0],
               "the fullscreen probe active")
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


def test_click_through(desktop, start, probe, home):
    """The real program: a click on the clear part of the pet window reaches the window below it,
    and a click on the pet still reaches the pet."""
    start()
    shot, pet = wait_for_dog(desktop, home)
    # Below the top-left corner of the pet window only, away from the pet's body, which the desk
    # perch would make the pet leave.
    below = probe("Below", pet["x"] - 100, pet["y"] - 100, 180, 150)
    wait_until(lambda: desktop.active_window() == below.id, "the window below active")
    area = desktop.geometry(below.id)
    corner = (max(area["x"], pet["x"]) + min(area["x"] + area["width"], pet["x"] + PET_SIZE[0]) >> 1,
              max(area["y"], pet["y"]) + min(area["y"] + area["height"], pet["y"] + PET_SIZE[1]) >> 1)
    check(pet["x"] < corner[0] < pet["x"] + 60 and pet["y"] < corner[1] < pet["y"] + 45,
          "the window below covers %r, the pet window is at %r" % (area, pet))

    # The page turns click-through on once it sees the pointer over the clear part.
    wait_until(lambda: click_reaches(desktop, corner, lambda: below.expect("press 1", timeout=3)),
               "a click through the clear part to the window below", timeout=DOG_WAIT)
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


if __name__ == "__main__":
    sys.exit(run("desktop_e2e.py PROGRAM PROBE_WINDOW TEST", TESTS, ManagedDesktop, (Probe,)))
