#!/usr/bin/env python3
"""The pet's picture compared by pixels between two builds, on Xvfb with xcompmgr (the end-to-end
tests' desktop, a fresh per-user folder each run): the naming card of a fresh pet, then SHOTS
screenshots of the idle toon dog. The dog breathes and blinks, so each shot is matched with the
nearest shot (fewest differing pixels) of the other run; two runs of the first program give the
spread of that match, against which the second program's match is read. Pixels count as
differing when a channel differs by more than FUZZ (percent, 2). CI runs it only once, with
short settings (bench.smoke).

Usage: bench/pose_pixels.py OLD_PROGRAM NEW_PROGRAM
  SHOTS=N   shots of the dog per run (12)
  KEEP=DIR  keep the crops there
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import e2e_harness as e2e  # noqa: E402


def crop(shot, window, out):
    subprocess.run([e2e.CONVERT, shot, "-crop", "%dx%d+%d+%d" % (window["width"], window["height"],
                    window["x"], window["y"]), "+repage", out], check=True, timeout=e2e.WAIT)


def one_run(program, folder, shots):
    """The crops of one run: the naming card's path and the dog's paths."""
    processes = e2e.Processes()
    home = tempfile.mkdtemp(prefix="ombrel-pose-")
    try:
        desktop = e2e.Desktop(processes, home)
        e2e.Program(processes, desktop, program, home)
        pet = e2e.wait_until(lambda: desktop.window_named("Pet"), "the pet window", timeout=2 * e2e.WAIT)
        shot = os.path.join(home, "shot.png")

        seen = {"window": pet}

        def card_shown():
            # The page may still place its window: read it anew.
            seen["window"] = desktop.window_named("Pet") or seen["window"]
            desktop.screenshot(shot)
            w = seen["window"]
            return min(e2e.Desktop.pixel(shot, w["x"] + 40, w["y"] + 20)) > 240

        e2e.wait_until(card_shown, "the naming card", timeout=e2e.DOG_WAIT)
        time.sleep(1.0)  # the card's fade-in
        pet = desktop.window_named("Pet") or seen["window"]
        desktop.screenshot(shot)
        card = os.path.join(folder, "card.png")
        crop(shot, pet, card)
        e2e.name_fresh_pet(desktop, home, pet)
        shot, pet = e2e.wait_for_pet_pixels(desktop, home, e2e.DOG_KINDS,
                                            lambda n: n["fur"] > 6000 and n["ink"] > 100, "dog")
        time.sleep(2.0)  # the card's fade-out and the dog's settling
        dogs = []
        for i in range(shots):
            desktop.screenshot(shot)
            dogs.append(os.path.join(folder, "dog-%02d.png" % i))
            crop(shot, pet, dogs[-1])
            time.sleep(0.37)
        return card, dogs
    finally:
        processes.end_all()
        shutil.rmtree(home, ignore_errors=True)


def differing(a, b, fuzz):
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "%g%%" % fuzz, a, b, "null:"],
                         capture_output=True, text=True, timeout=e2e.WAIT)
    return int(float(out.stderr.split()[0]))


def nearest(ours, theirs, fuzz):
    """For each of our shots, the differing pixels to the nearest of theirs."""
    return [min(differing(a, b, fuzz) for b in theirs) for a in ours]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    old, new = (os.path.abspath(p) for p in sys.argv[1:])
    shots = int(os.environ.get("SHOTS", "12"))
    fuzz = float(os.environ.get("FUZZ", "2"))
    keep = os.environ.get("KEEP") or tempfile.mkdtemp(prefix="ombrel-pose-crops-")
    runs = {}
    for name, program in (("old-1", old), ("new", new), ("old-2", old)):
        folder = os.path.join(keep, name)
        os.makedirs(folder, exist_ok=True)
        runs[name] = one_run(program, folder, shots)
    load = open("/proc/loadavg").read().split()[:3]
    print("pixels differing by more than %g%% in a channel, of %d (load average %s):"
          % (fuzz, 360 * 250, " ".join(load)))
    for label, a, b in (("old against old (the spread)", "old-2", "old-1"),
                        ("new against old", "new", "old-1"), ("new against old, 2nd run", "new", "old-2")):
        card = differing(runs[a][0], runs[b][0], fuzz)
        dog = nearest(runs[a][1], runs[b][1], fuzz)
        print("  %s: naming card %d; dog, each shot to the nearest: median %d, most %d"
              % (label, card, statistics.median(dog), max(dog)))
    print("crops in %s" % keep)


if __name__ == "__main__":
    sys.exit(main())
