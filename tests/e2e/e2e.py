#!/usr/bin/env python3
"""End-to-end tests of the program on a real X server.

Usage: e2e.py PROGRAM TEST

Each run starts its own Xvfb (-noreset) with the xcompmgr compositor, and runs PROGRAM (the
program with the tests' own pages, or the real program) under dbus-run-session with a home folder
of its own (e2e_harness.py). The test sends steps to the pages through the program's standard
input; the pages answer on the console, which the program writes out as lines holding
"E2E {json}". Windows are read with xprop and xwininfo, the screen with a screenshot. Every wait
is bounded; every process started here is ended when the test ends, whatever happens.
"""

import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys

from e2e_harness import (DOG_WAIT, PET_SIZE, SCREEN, SETTINGS_SIZE, WAIT, WRITE_CLIP, WRITE_GLB, Desktop, Failure,
                         DOG_KINDS, check, descendants, name_fresh_pet, run, until_it_lands, wait_for_dog,
                         wait_for_pet_pixels, wait_until)


# --- The tests ---

def test_window_options(desktop, start, home):
    program = start()
    program.ready("pet")
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    check((pet["width"], pet["height"]) == PET_SIZE, "pet window is %dx%d" % (pet["width"], pet["height"]))
    props = desktop.run(["xprop", "-id", pet["id"]])
    # flags 0x3 (functions and decorations given), functions 0x24 (move and close), decorations 0.
    m = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (\S+), (\S+), (\S+)", props)
    check(m, "no _MOTIF_WM_HINTS:\n" + props)
    flags, functions, decorations = (int(v, 16) for v in (x.rstrip(",") for x in m.groups()))
    check(flags & 2 and decorations == 0, "the window has decorations: " + m.group(0))
    check(flags & 1 and functions == 0x24, "the window offers more than move and close: " + m.group(0))
    state = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", props)
    check(state, "no _NET_WM_STATE:\n" + props)
    for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
        check(atom in state.group(1), atom + " missing from " + state.group(1))
    check("program specified minimum size: 360 by 250" in props and
          "program specified maximum size: 360 by 250" in props, "the window is resizable:\n" + props)
    check("Depth: 32" in desktop.run(["xwininfo", "-id", pet["id"]]), "the window has no alpha channel")
    # The default corner of a 1280x800 screen: 48 from the right, 96 from the bottom.
    check((pet["x"], pet["y"]) == (SCREEN[0] - PET_SIZE[0] - 48, SCREEN[1] - PET_SIZE[1] - 96),
          "pet window at %d,%d" % (pet["x"], pet["y"]))


def test_invoke_and_events(desktop, start, home):
    program = start()
    program.ready("pet")
    config = program.value("pet", "get_ui_config")
    check(config == {"scale": 1, "opacity": 1, "always_on_top": True, "token_warn": 500000},
          "get_ui_config answered %r" % (config,))
    answer = program.invoke("pet", "no_such_command")
    check(answer == {"window": "pet", "id": answer["id"], "ok": False,
                     "error": "Command no_such_command not found"}, "unknown command: %r" % (answer,))
    # A command whose body emits: the event reaches the page after the native side changed.
    program.value("pet", "set_ui_config", {"scale": 1.2, "opacity": 0.8, "alwaysOnTop": True})
    event = program.expect(lambda r: r.get("event") == "ui-config", "the ui-config event")
    check(abs(event["payload"]["scale"] - 1.2) < 1e-6 and abs(event["payload"]["opacity"] - 0.8) < 1e-6,
          "ui-config carried %r" % (event["payload"],))
    # A command run as a task answers from another thread.
    check(program.value("pet", "get_autostart") is False, "start at log-in is on in a fresh home")
    program.value("pet", "set_autostart", {"on": True})
    check(program.value("pet", "get_autostart") is True, "start at log-in did not turn on")
    entry = os.path.join(home, "config", "autostart", "com.corvane.desktop.desktop")
    check(os.path.exists(entry), "no autostart entry at " + entry)
    # The settings menu pops up at the pointer, as a window of its own.
    before = {w["id"] for w in desktop.windows()}
    check(program.value("pet", "open_settings_menu") is None, "open_settings_menu answered a value")
    popup = wait_until(lambda: [w for w in desktop.windows() if w["id"] not in before and w["height"] > 100],
                       "the settings menu on the screen")
    check(len(popup) == 1, "menus on the screen: %r" % (popup,))
    keep = os.environ.get("OMBREL_E2E_MENU_SCREENSHOT")
    if keep:
        desktop.screenshot(keep)


def test_refused_operations(desktop, start, home):
    program = start()
    program.ready("pet")
    for key in ("plugin:window|minimize", "plugin:window|set_ignore_cursor_events", "plugin:autostart|enable",
                "plugin:updater|check"):
        answer = program.invoke("pet", key)
        check(not answer["ok"] and answer["error"] == "Command %s not allowed by ACL" % key,
              "%s answered %r" % (key, answer))
    answer = program.invoke("pet", "plugin:window|is_visible")
    check(not answer["ok"] and answer["error"] == "Command plugin:window|is_visible not found",
          "granted but absent: %r" % (answer,))
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    check("IsViewable" in desktop.run(["xwininfo", "-id", pet["id"]]), "the refused minimize changed the window")
    size = program.value("pet", "plugin:window|outer_size")
    check(size == {"width": PET_SIZE[0], "height": PET_SIZE[1]}, "outer_size answered %r" % (size,))
    # Other addresses are refused, in the window, in a new one and in a frame: the program's own
    # page stays, the only one that can call.
    for how in ("location", "open", "frame"):
        program.send_event("e2e-navigate", {"window": "pet", "how": how, "url": "http://127.0.0.1:9/elsewhere"})
        program.expect(lambda r: r.get("navigated") == how, "the page to try " + how)
    # A frame of another origin would report itself and what its call got; it never loads.
    probe = ("data:text/html,<script>const say=(o)=>console.log('E2E '+JSON.stringify({window:'frame',...o}));"
             "say({loaded:true});window.webkit.messageHandlers.ombrel.postMessage({cmd:'get_ui_config',args:{}})"
             ".then((r)=>say({called:r}),(e)=>say({refused:String(e)}))</script>")
    program.send_event("e2e-navigate", {"window": "pet", "how": "frame", "url": probe})
    program.expect(lambda r: r.get("navigated") == "frame", "the page to add the frame")
    check(program.value("pet", "plugin:window|outer_size") == {"width": PET_SIZE[0], "height": PET_SIZE[1]},
          "the page stopped answering after the refused navigations")
    check(program.value("pet", "get_ui_config")["scale"] == 1, "get_ui_config")
    check(not any(r.get("window") == "frame" for r in program.seen), "a foreign frame loaded: %r" % (program.seen,))
    check(len([w for w in desktop.windows() if w["name"] == "Pet"]) == 1, "another window opened")
    check(not any(r.get("ready") for r in program.seen), "the page was loaded again")
    monitor = program.value("pet", "plugin:window|current_monitor")
    check(monitor["size"] == {"width": SCREEN[0], "height": SCREEN[1]} and monitor["position"] == {"x": 0, "y": 0},
          "current_monitor answered %r" % (monitor,))


def test_position_memory(desktop, start, home):
    program = start()
    program.ready("pet")
    program.value("pet", "plugin:window|set_position", {"value": {"type": "Physical", "x": 300, "y": 200}})
    moved = program.expect(lambda r: r.get("event") == "window:moved", "the move event")
    check(moved["payload"] == {"x": 300, "y": 200}, "moved to %r" % (moved["payload"],))
    winpos = os.path.join(home, "data", "com.corvane.desktop", "winpos.json")
    wait_until(lambda: os.path.exists(winpos) and open(winpos).read() == "[300,200]", "winpos.json [300,200]")
    check(program.value("pet", "plugin:window|outer_position") == {"x": 300, "y": 200}, "outer_position")
    program.quit()
    wait_until(lambda: desktop.window_named("Pet") is None, "the pet window to go")

    again = start()
    again.ready("pet")
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    check((pet["x"], pet["y"]) == (300, 200), "restarted at %d,%d" % (pet["x"], pet["y"]))


def test_settings_window(desktop, start, home):
    program = start()
    program.ready("pet")
    title = "Pibbo的小屋"
    check(program.value("pet", "open_settings_window") is None, "open_settings_window answered a value")
    program.ready("settings")
    first = wait_until(lambda: desktop.window_named(title), "one settings window")
    check((first["width"], first["height"]) == SETTINGS_SIZE, "settings window is %dx%d" % (first["width"], first["height"]))
    check((first["x"], first["y"]) == ((SCREEN[0] - SETTINGS_SIZE[0]) // 2, (SCREEN[1] - SETTINGS_SIZE[1]) // 2),
          "settings window not centred: %d,%d" % (first["x"], first["y"]))
    props = desktop.run(["xprop", "-id", first["id"], "_MOTIF_WM_HINTS", "_NET_WM_STATE"])
    check("_NET_WM_STATE_ABOVE" in props, "settings window not above:\n" + props)

    def order():
        ids = [w["id"] for w in desktop.windows()]
        return ids.index(pet["id"]), ids.index(first["id"])

    pet = desktop.window_named("Pet")
    # Bringing the pet back raises it above the settings window ...
    program.value("pet", "bring_pet_back")
    wait_until(lambda: order()[0] > order()[1], "the pet window above the settings window")
    # ... and a second open brings the one settings window forward again, where it was.
    check(program.value("settings", "open_settings_window") is None, "second open answered a value")
    wait_until(lambda: order()[1] > order()[0], "the settings window brought forward")
    windows = [w for w in desktop.windows() if w["name"] == title]
    check(len(windows) == 1 and windows[0]["id"] == first["id"], "settings windows now: %r" % (windows,))
    check((windows[0]["x"], windows[0]["y"]) == (first["x"], first["y"]), "the settings window moved")
    # Its page closes it (the page is gone before any answer could reach it); the next open
    # builds it anew.
    program.send_step("settings", "plugin:window|close")
    wait_until(lambda: desktop.window_named(title) is None, "the settings window to close")
    program.value("pet", "open_settings_window")
    wait_until(lambda: desktop.window_named(title), "a new settings window")


def test_veiled_until_painted(desktop, start, home):
    """A window whose page has not yet said it painted is mapped see-through (opacity 0) and
    lets every click through; once the page has painted, it shows and takes the clicks."""
    program = start()
    program.ready("pet")
    title = "Pibbo的小屋"
    program.value("pet", "open_settings_window")
    program.ready("settings")  # its page runs, but holds the frames that would report the paint
    window = wait_until(lambda: desktop.window_named(title), "the settings window")
    centre = (window["x"] + window["width"] // 2, window["y"] + window["height"] // 2)

    def opacity():
        return desktop.run(["xprop", "-id", window["id"], "_NET_WM_WINDOW_OPACITY"]).strip()

    def click(button):
        desktop.run(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", str(button)])

    check(opacity().endswith("= 0"), "the unpainted window is not see-through: " + opacity())
    click(2)  # falls through to the desktop
    program.send_event("e2e-paint", {})
    wait_until(lambda: "not found" in opacity(), "the painted window to show")
    # The page reports the presses that reach it in order: a middle press from before the paint
    # would come ahead of this left one.
    click(1)
    program.expect(lambda r: r.get("window") == "settings" and r.get("pressed") == 0, "a press on the page")
    early = [r for r in program.seen if "pressed" in r]
    check(not early, "the unpainted window took a click: %r" % early)


def test_hung_page(desktop, start, home):
    """A page whose script stops answering for good (a web process stuck in its media pipeline)
    is ended and loaded again: the window, which let the clicks through when it froze, takes
    them again."""
    program = start()
    program.ready("pet")
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    check(program.value("pet", "set_ignore_cursor_events", {"ignore": True}) is None, "click-through")
    program.send_event("e2e-hang", {"window": "pet"})
    program.expect(lambda r: r.get("window") == "pet" and r.get("hanging"), "the page to hang")
    # Unanswered for 90 s, the web process is ended and the page loaded again.
    program.expect(lambda r: r.get("window") == "pet" and r.get("ready"), "the page loaded again", timeout=3 * DOG_WAIT)
    inside = (pet["x"] + 70, pet["y"] + 70)

    def pressed():
        desktop.run(["xdotool", "mousemove", str(inside[0]), str(inside[1]), "click", "1"])
        try:
            return program.expect(lambda r: r.get("window") == "pet" and r.get("pressed") == 0, "a press", timeout=3)
        except Failure:
            return None

    wait_until(pressed, "a click on the page loaded again", timeout=DOG_WAIT)


def test_transparency(desktop, start, home):
    program = start()
    program.ready("pet")
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    shot = os.path.join(home, "screen.png")

    def painted_red():
        desktop.screenshot(shot)
        r, g, b = Desktop.pixel(shot, pet["x"] + 70, pet["y"] + 70)
        return r > 200 and g < 50 and b < 50

    # The compositor shows the page a frame after the page has painted it.
    wait_until(painted_red, "the page's red square on the screen")
    keep = os.environ.get("OMBREL_E2E_SCREENSHOT")
    if keep:
        shutil.copy(shot, keep)
    outside = Desktop.pixel(shot, pet["x"] - 10, pet["y"] + 100)
    painted = Desktop.pixel(shot, pet["x"] + 70, pet["y"] + 70)
    clear = [Desktop.pixel(shot, pet["x"] + dx, pet["y"] + dy) for dx, dy in ((250, 50), (180, 200), (5, 240))]
    check(painted[0] > 200 and painted[1] < 50 and painted[2] < 50, "the page's red square is %r" % (painted,))
    for pixel in clear:
        check(pixel == outside, "the window's clear part shows %r, the desktop is %r" % (pixel, outside))
    check(outside != (0, 0, 0), "the desktop is black: no compositing")
    # The half-clear blue square stays half over the desktop while the page draws frame after
    # frame: a frame blended over the last one would turn it fully blue.
    half = (outside[0] // 2, outside[1] // 2, (outside[2] + 255) // 2)
    for _ in range(4):
        desktop.screenshot(shot)
        seen = Desktop.pixel(shot, pet["x"] + 190, pet["y"] + 70)
        check(all(abs(a - b) <= 8 for a, b in zip(seen, half)),
              "the half-clear square shows %r, not %r over the desktop %r" % (seen, half, outside))


def test_scaled_desktop(desktop, start, home):
    # A desktop at scale 2: the page still asks for logical sizes, the native side answers in
    # physical pixels (logical x scale), and moves are given in physical pixels.
    program = start({"GDK_SCALE": "2"})
    program.ready("pet")
    size = program.value("pet", "plugin:window|outer_size")
    check(size == {"width": 2 * PET_SIZE[0], "height": 2 * PET_SIZE[1]}, "outer_size at scale 2: %r" % (size,))
    monitor = program.value("pet", "plugin:window|primary_monitor")
    check(monitor["size"] == {"width": SCREEN[0], "height": SCREEN[1]} and monitor["scale_factor"] == 2,
          "primary_monitor at scale 2: %r" % (monitor,))
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window")
    check((pet["width"], pet["height"]) == (2 * PET_SIZE[0], 2 * PET_SIZE[1]),
          "the X window is %dx%d" % (pet["width"], pet["height"]))
    program.value("pet", "plugin:window|set_position", {"value": {"type": "Physical", "x": 400, "y": 100}})
    moved = program.expect(lambda r: r.get("event") == "window:moved" and r["payload"]["y"] == 100, "the move")
    check(moved["payload"] == {"x": 400, "y": 100}, "moved to %r" % (moved["payload"],))
    program.value("pet", "plugin:window|set_size", {"value": {"type": "Logical", "width": 540, "height": 375}})
    wait_until(lambda: program.value("pet", "plugin:window|outer_size") == {"width": 1080, "height": 750},
               "the window at 540x375 logical")
    program.value("pet", "plugin:window|set_size", {"value": {"type": "Logical", "width": 180, "height": 125}})
    wait_until(lambda: program.value("pet", "plugin:window|outer_size") == {"width": 360, "height": 250},
               "the window at 180x125 logical")


def test_default_dog(desktop, start, home):
    """The real program with a fresh per-user folder shows the toon dog in its pet window."""
    program = start()
    shot, pet = wait_for_dog(desktop, home)
    outside = Desktop.pixel(shot, pet["x"] - 10, pet["y"] + 100)
    corner = Desktop.pixel(shot, pet["x"] + 5, pet["y"] + 5)
    check(corner == outside, "the window's corner shows %r, the desktop is %r" % (corner, outside))
    # The software rasteriser of the page's process draws with one thread (eight cost more),
    # unless the user asked for another number.
    wanted = ("LP_NUM_THREADS=" + os.environ.get("LP_NUM_THREADS", "1")).encode()
    web = [pid for pid, comm in descendants(program.process.pid) if comm.startswith("WebKitWebProces")]
    check(web, "no web process under the program")
    for pid in web:
        with open("/proc/%d/environ" % pid, "rb") as f:
            env = f.read().split(b"\0")
        check(wanted in env, "web process %d runs without %s" % (pid, wanted.decode()))


def test_textured_model(desktop, start, home):
    """A user model painted by a red texture it carries shows red, not its white material."""
    models = os.path.join(home, "data", "com.corvane.desktop", "models")
    os.makedirs(os.path.dirname(models), mode=0o700)
    os.mkdir(models)
    node = os.environ.get("OMBREL_NODE") or shutil.which("node")
    check(node, "node is missing (scripts/setup.sh installs it)")
    spec = {"size": [1, 1, 1], "texture": [255, 0, 0]}
    subprocess.run([node, WRITE_GLB, os.path.join(models, "pibbo.glb"), json.dumps(spec)],
                   check=True, timeout=WAIT)
    start()
    name_fresh_pet(desktop, home, wait_until(lambda: desktop.window_named("Pet"), "the pet window",
                                             timeout=2 * WAIT))
    kinds = {
        "red": lambda p: p[0] > 200 and p[1] < 60 and p[2] < 60,
        "white": lambda p: p[0] > 200 and p[1] > 200 and p[2] > 200,
    }
    wait_for_pet_pixels(desktop, home, kinds, lambda n: n["red"] > 2000 and n["white"] < n["red"] / 10,
                        "red model on the screen")


def test_video_pet(desktop, start, home):
    """An anim folder with a made idle.mp4 shows the video pet through the transparent window:
    its colour where the clip's mask is opaque, the desktop where only the colour band is."""
    anim = os.path.join(home, "data", "com.corvane.desktop", "anim")
    os.makedirs(anim, mode=0o700)
    node = os.environ.get("OMBREL_NODE") or shutil.which("node")
    check(node, "node is missing (scripts/setup.sh installs it)")
    # 320 x 1248 frames: the colour band stands 140 px high in the pet box, 72 px wide, centred;
    # the mask's body is its middle half, from a fifth of the way down.
    spec = {"seconds": 2, "width": 320, "band": 620, "colour": [230, 40, 200],
            "mask": {"x0": 0.25, "y0": 0.2, "x1": 0.75, "y1": 1}}
    subprocess.run([node, WRITE_CLIP, os.path.join(anim, "idle.mp4"), json.dumps(spec)], check=True, timeout=2 * WAIT)
    start()
    name_fresh_pet(desktop, home, wait_until(lambda: desktop.window_named("Pet"), "the pet window",
                                             timeout=2 * WAIT))
    magenta = lambda p: p[0] > 190 and p[1] < 90 and p[2] > 160
    shot, pet = wait_for_pet_pixels(desktop, home, {"magenta": magenta}, lambda n: n["magenta"] > 2500,
                                    "the video pet on the screen")
    outside = Desktop.pixel(shot, pet["x"] - 10, pet["y"] + 100)
    check(outside != (0, 0, 0), "the desktop is black: no compositing")
    # Where the colour band is just as bright but the mask is clear, the desktop shows.
    for x, y in ((150, 150), (210, 150), (180, 70)):
        pixel = Desktop.pixel(shot, pet["x"] + x, pet["y"] + y)
        check(pixel == outside, "at %d,%d the window shows %r, the desktop is %r" % (x, y, pixel, outside))
    body = Desktop.pixel(shot, pet["x"] + 180, pet["y"] + 170)
    check(magenta(body), "the pet's body shows %r" % (body,))


def test_broken_skin(desktop, start, home):
    """The real program with a skin of the user's own whose .riv is no Rive file (a cut download):
    the jelly stands in, drawn where the pet stands, and a right click on it opens the chat bar."""
    app_dir = os.path.join(home, "data", "com.corvane.desktop")
    skin = os.path.join(app_dir, "skins", "mine")
    os.makedirs(skin, mode=0o700)
    with open(os.path.join(skin, "pet.riv"), "wb") as f:
        f.write(random.Random(42).randbytes(4096))
    with open(os.path.join(skin, "manifest.json"), "w") as f:
        f.write('{"name":"mine","rive":{"file":"pet.riv"}}')
    with open(os.path.join(app_dir, "skin.json"), "w") as f:
        f.write('{"selected":"mine"}')
    start()
    name_fresh_pet(desktop, home, wait_until(lambda: desktop.window_named("Pet"), "the pet window",
                                             timeout=2 * WAIT))
    violet = lambda p: p[2] > 200 and p[0] < 185 and p[1] < 170 and p[2] >= p[0] + 50
    shot, pet = wait_for_pet_pixels(desktop, home, {"violet": violet}, lambda n: n["violet"] > 3000,
                                    "jelly in the broken skin's place")
    outside = Desktop.pixel(shot, pet["x"] - 10, pet["y"] + 100)
    bar = (pet["x"] + 120, pet["y"] + PET_SIZE[1] - 20)

    def bar_shows(test):
        desktop.screenshot(shot)
        return test(Desktop.pixel(shot, *bar))

    check(bar_shows(lambda p: p == outside), "the chat bar is open before any right click")
    desktop.run(["xdotool", "mousemove", str(pet["x"] + 180), str(pet["y"] + 130), "click", "3"])
    wait_until(lambda: bar_shows(lambda p: min(p) > 235), "the chat bar on the screen")


def test_outside_input(desktop, start, home):
    """A Latin-1 file name and JSON nested past the reader's limit fail their calls through the
    desktop's doorway with valid UTF-8; the program answers on."""
    app_dir = os.path.join(home, "data", "com.corvane.desktop")
    os.makedirs(os.path.join(app_dir, "skins", "latin"))
    os.mkdir(os.path.join(os.fsencode(app_dir), b"skins", b"latin", b"caf\xe9.riv"))
    with open(os.path.join(app_dir, "skin.json"), "w") as f:
        f.write('{"selected":"latin"}')
    program = start()
    program.ready("pet")
    answer = program.invoke("pet", "load_skin")
    named = os.path.join(app_dir, "skins", "latin", "caf\ufffd.riv")
    check(answer == {"window": "pet", "id": 1, "ok": False,
                     "error": "读取 riv 失败：%s is not a regular file" % named}, "load_skin answered %r" % (answer,))
    draft = []
    for _ in range(300):
        draft = [draft]
    answer = program.invoke("pet", "save_skin_draft", {"skinId": "latin", "draft": draft})
    check(not answer["ok"] and answer["error"] == "a call is {cmd, args}", "a deep draft answered %r" % (answer,))
    check(not os.path.exists(os.path.join(app_dir, "skins", "latin", "draft-manifest.json")), "the deep draft was written")
    check(program.value("pet", "get_ui_config")["scale"] == 1.0, "get_ui_config after the refusals")


def test_pet_gestures(desktop, start, home):
    """The real program: a click on the pet is a poke saved in petstate.json, and a right click
    pokes again and opens the chat bar."""
    start()
    shot, pet = wait_for_dog(desktop, home)
    state_file = os.path.join(home, "data", "com.corvane.desktop", "petstate.json")

    def pet_state():
        with open(state_file) as f:
            return json.load(f)

    def at(x, y):
        return pet["x"] + x, pet["y"] + y

    def shows(point, test):
        desktop.screenshot(shot)
        return test(Desktop.pixel(shot, *point))

    def click(point, button):
        desktop.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", str(button)])

    outside = Desktop.pixel(shot, pet["x"] - 10, pet["y"] + 100)
    start_bond = pet_state()["bond"]

    body = at(180, 130)
    click(body, 1)
    wait_until(lambda: pet_state()["bond"] > start_bond, "the poke saved in petstate.json")
    poked = pet_state()["bond"]
    # The chat bar's input lies under the pet's box, 6 px above the window's bottom.
    bar = at(120, PET_SIZE[1] - 20)
    check(shows(bar, lambda p: p == outside), "the chat bar is open before any right click")
    click(body, 3)
    wait_until(lambda: shows(bar, lambda p: min(p) > 235), "the chat bar on the screen")
    keep = os.environ.get("OMBREL_E2E_SCREENSHOT")
    if keep:
        shutil.copy(shot, keep)
    wait_until(lambda: pet_state()["bond"] > poked, "the right click's poke saved in petstate.json")


def test_off_screen_recovery(desktop, start, home):
    """The real program: a pet window that another client moves mostly off the screen comes back
    by itself, its body box 40 pixels inside the right edge, and stays on the same row. Until the
    page has started, the start-up clamp answers instead (the body box just on the screen): the
    move is made again then."""
    start()
    pet = wait_until(lambda: desktop.window_named("Pet"), "the pet window", timeout=2 * WAIT)
    away = SCREEN[0] - 100
    clamped_x = SCREEN[0] - 240
    back_x = SCREEN[0] - 240 - 40
    for _ in range(10):
        desktop.run(["xdotool", "windowmove", str(int(pet["id"], 16)), str(away), str(pet["y"])])
        wait_until(lambda: (desktop.window_named("Pet") or {}).get("x") == away, "the move by another client")
        # Checks every 4 s; back once off the screen for more than 5 s, then a 1-s glide.
        now = wait_until(lambda: (lambda w: w if w and w["x"] in (back_x, clamped_x) else None)(
            desktop.window_named("Pet")), "the pet back at x %d" % back_x, timeout=DOG_WAIT)
        if now["x"] == back_x:
            break
    check(now["x"] == back_x, "the pet came back to x %d only by the start-up clamp" % now["x"])
    check(now["y"] == pet["y"], "the pet came back on another row: %r" % (now,))
def test_settings_page(desktop, start, home):
    """The real program: the pet window's gear opens the settings window with its card drawn,
    its close button closes it, and the next open loads the page afresh (the story tab again)."""
    start()
    shot, pet = wait_for_dog(desktop, home)
    outside = Desktop.pixel(shot, pet["x"] - 10, pet["y"] + 100)
    title = "Pibbo的小屋"

    def click(x, y, button=1):
        desktop.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)])

    def pixel(window, x, y):
        # The settings window may still be placed: read it anew.
        if window is not pet:
            window.update(desktop.window_named(title) or {})
        desktop.screenshot(shot)
        return Desktop.pixel(shot, window["x"] + x, window["y"] + y)

    def dark(p):
        return max(p) < 80

    def light(p):
        return min(p) > 220

    # The chat bar's gear: a white 30 px disc at the right end of the 300 px bar, 6 px above the
    # bottom, its emoji in the middle; probed beside the emoji.
    gear = (pet["x"] + 315, pet["y"] + PET_SIZE[1] - 21)

    def open_by_gear():
        if not light(pixel(pet, 304, PET_SIZE[1] - 21)):
            click(pet["x"] + 180, pet["y"] + 130, 3)
            wait_until(lambda: light(pixel(pet, 304, PET_SIZE[1] - 21)), "the chat bar's gear")
        click(*gear)
        return wait_until(lambda: desktop.window_named(title), "the settings window", timeout=2 * WAIT)

    # Inside the story and settings tabs beside their labels, and the close button.
    story_tab, settings_tab, close = (32, 90), (362, 90), (446, 37)
    window = open_by_gear()
    check((window["width"], window["height"]) == SETTINGS_SIZE, "settings window is %dx%d" % (window["width"], window["height"]))
    # The card: its header's light ground and the active story tab in ink, once the page has painted.
    seen = {}

    def card_drawn():
        seen["ground"], seen["tab"] = pixel(window, 300, 40), pixel(window, *story_tab)
        return light(seen["ground"]) and dark(seen["tab"])

    try:
        wait_until(card_drawn, "the card drawn", timeout=DOG_WAIT)
    except Failure:
        raise Failure("no card drawn: header ground %(ground)r, story tab %(tab)r" % seen)
    keep = os.environ.get("OMBREL_E2E_SCREENSHOT")
    if keep:
        shutil.copy(shot, keep)
    corner = pixel(window, 1, 1)
    check(all(abs(a - b) <= 16 for a, b in zip(corner, outside)),
          "the card's rounded corner shows %r, the desktop is %r" % (corner, outside))
    for x, y in ((240, 3), (3, 350), (240, 696)):
        p = pixel(window, x, y)
        check(min(p) > 200 and p != outside, "the card at %d,%d shows %r" % (x, y, p))
    click(window["x"] + settings_tab[0], window["y"] + settings_tab[1])
    wait_until(lambda: dark(pixel(window, *settings_tab)) and not dark(pixel(window, *story_tab)), "the settings tab")
    click(window["x"] + close[0], window["y"] + close[1])
    wait_until(lambda: desktop.window_named(title) is None, "the settings window to close")
    again = open_by_gear()
    wait_until(lambda: dark(pixel(again, *story_tab)) and not dark(pixel(again, *settings_tab)),
               "the story tab of a page loaded afresh", timeout=DOG_WAIT)


def test_page_process_restart(desktop, start, home):
    """The real program: when the process that draws the pet's page dies, the page starts again
    and the dog comes back, rather than an empty window that takes clicks."""
    program = start()
    wait_for_dog(desktop, home)
    web = [pid for pid, comm in descendants(program.process.pid) if comm.startswith("WebKitWebProces")]
    check(web, "no web process under the program")
    for pid in web:
        os.kill(pid, signal.SIGKILL)
    log = os.path.join(home, "program.log")
    wait_until(lambda: "crashed; loading it anew" in open(log).read(), "the program to say it loads the page anew")
    shot, pet = wait_for_pet_pixels(desktop, home, DOG_KINDS, lambda n: n["fur"] > 6000 and n["ink"] > 100,
                                    "dog on the screen again")
    # The window may still show the dead page's last frame: a live page answers a right click
    # with its chat bar, whose gear is a white disc at the bar's right end.
    gear = (pet["x"] + 304, pet["y"] + PET_SIZE[1] - 21)

    def gear_shown():
        desktop.screenshot(shot)
        return min(Desktop.pixel(shot, *gear)) > 220

    check(not gear_shown(), "the chat bar was open before the right click")

    def right_click():
        # The new page may still be starting on a busy machine: a click it missed is made again,
        # but never one that would close a bar it opened late.
        if not gear_shown():
            desktop.run(["xdotool", "mousemove", str(pet["x"] + 180), str(pet["y"] + 130), "click", "3"])

    until_it_lands(right_click, gear_shown, "the chat bar of the page started anew")
    check(program.process.poll() is None, "the program ended")


TESTS = {
    "scaled_desktop": test_scaled_desktop,
    "window_options": test_window_options,
    "invoke_and_events": test_invoke_and_events,
    "refused_operations": test_refused_operations,
    "position_memory": test_position_memory,
    "settings_window": test_settings_window,
    "transparency": test_transparency,
    "hung_page": test_hung_page,
    "veiled_until_painted": test_veiled_until_painted,
    "default_dog": test_default_dog,
    "textured_model": test_textured_model,
    "outside_input": test_outside_input,
    "broken_skin": test_broken_skin,
    "pet_gestures": test_pet_gestures,
    "off_screen_recovery": test_off_screen_recovery,
    "video_pet": test_video_pet,
    "settings_page": test_settings_page,
    "page_process_restart": test_page_process_restart,
}


if __name__ == "__main__":
    sys.exit(run("e2e.py PROGRAM TEST", TESTS))
