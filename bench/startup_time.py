#!/usr/bin/env python3
"""Start-up of the pet on the desktop, timed on Xvfb with xcompmgr (the end-to-end tests' desktop,
a fresh per-user folder each run): from start until the pet window is viewable and until its
page's first frame is on the screen, and from a click on the chat bar's gear until the settings
window is viewable and until its card is drawn. "Veiled" counts the polls that found a window
viewable but not yet painted with the window fully see-through (_NET_WM_WINDOW_OPACITY 0), where
clicks pass through it. Each program given runs once per round, the programs interleaved; the
report gives the median of the rounds. Times come from polling screenshots, so they are good to
about the time one screenshot takes. CI runs it only once, with short settings (bench.smoke).

Usage: bench/startup_time.py [PROGRAM...]        (default: build/ombrel)
  ROUNDS=N  rounds (3)
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import e2e_harness as harness  # noqa: E402

TITLE = "Pibbo的小屋"


def poll(probe):
    """Polls often, so that a time read after it is good to about a screenshot's time."""
    return harness.wait_until(probe, "the start-up step", timeout=harness.DOG_WAIT, interval=0.02)


def opacity_zero(desktop, window):
    out = desktop.run(["xprop", "-id", window["id"], "_NET_WM_WINDOW_OPACITY"])
    return out.strip().endswith("= 0")


def until_painted(desktop, window, is_painted, counts):
    """Polls is_painted(window); each poll that finds the window unpainted counts, and counts
    as veiled when the window is see-through then."""
    def probe():
        if is_painted(window()):
            return True
        counts["polls"] += 1
        counts["veiled"] += opacity_zero(desktop, window())
        return False

    poll(probe)


def one_run(program):
    processes = harness.Processes()
    home = tempfile.mkdtemp(prefix="ombrel-startup-")
    try:
        desktop = harness.Desktop(processes, home)
        shot = os.path.join(home, "bench.png")
        desktop.screenshot(shot)
        ground = harness.Desktop.pixel(shot, 5, 5)
        veiled = {"polls": 0, "veiled": 0}
        start = time.monotonic()
        harness.Program(processes, desktop, program, home)
        pet = poll(lambda: desktop.window_named("Pet"))
        viewable = time.monotonic() - start

        def pet_painted(window):
            desktop.screenshot(shot)
            return any(p != ground for p in harness.window_pixels(shot, window))

        until_painted(desktop, lambda: pet, pet_painted, veiled)
        first_frame = time.monotonic() - start
        shot, pet = harness.wait_for_dog(desktop, home)
        bar_gear = (pet["x"] + 304, pet["y"] + harness.PET_SIZE[1] - 21)
        desktop.run(["xdotool", "mousemove", str(pet["x"] + 180), str(pet["y"] + 130), "click", "3"])

        def gear_shown():
            desktop.screenshot(shot)
            return min(harness.Desktop.pixel(shot, *bar_gear)) > 220

        poll(gear_shown)
        desktop.run(["xdotool", "mousemove", str(pet["x"] + 315), str(pet["y"] + harness.PET_SIZE[1] - 21)])
        clicked = time.monotonic()
        desktop.run(["xdotool", "click", "1"])
        window = poll(lambda: desktop.window_named(TITLE))
        settings_viewable = time.monotonic() - clicked

        settings = {"window": window}

        def settings_window():
            settings["window"] = desktop.window_named(TITLE) or settings["window"]
            return settings["window"]

        def card_painted(window):
            desktop.screenshot(shot)
            return min(harness.Desktop.pixel(shot, window["x"] + 300, window["y"] + 40)) > 220

        until_painted(desktop, settings_window, card_painted, veiled)
        card = time.monotonic() - clicked
        return viewable, first_frame, settings_viewable, card, veiled
    finally:
        processes.end_all()
        shutil.rmtree(home, ignore_errors=True)


def main():
    programs = [os.path.abspath(p) for p in sys.argv[1:]] or [
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "ombrel")]
    rounds = int(os.environ.get("ROUNDS", "3"))
    results = {p: [] for p in programs}
    for _ in range(rounds):
        for program in programs:
            results[program].append(one_run(program))
    load = open("/proc/loadavg").read().split()[:3]
    print("start-up on Xvfb with xcompmgr, median of %d interleaved rounds (load average %s):"
          % (rounds, " ".join(load)))
    for program, runs in results.items():
        med = [statistics.median(r[i] for r in runs) for i in range(4)]
        polls = sum(r[4]["polls"] for r in runs)
        veiled = sum(r[4]["veiled"] for r in runs)
        print("  %s: pet window viewable %.2f s, first frame %.2f s; gear click to settings window "
              "viewable %.2f s, card drawn %.2f s; viewable before painted in %d polls, veiled in %d"
              % (program, med[0], med[1], med[2], med[3], polls, veiled))


if __name__ == "__main__":
    sys.exit(main())
