#!/usr/bin/env python3
"""Desktop soak: the real program on Xvfb with a window manager for a while, used by a seeded random
user and a fake coding agent, checked every few seconds for what a person would see. CI runs it only once, for half a minute
(bench.smoke).

The desktop, the program (under dbus-run-session, a per-user folder of its own holding a named pet),
screenshots and waits are the end-to-end tests' (tests/e2e/e2e_harness.py). The user pokes, pats
(a 600-ms hold), drags, right-clicks (the chat bar, where it types a line), and leaves the pet alone
for minutes; the agent, an approved MCP client on loopback, reports task progress, finished tasks
with their tokens, notifies and usage, in bursts 20 ms apart as the endpoint's instructions order
them. An xterm is the other program's window: it lies beneath a clear corner of the pet window
while a click there is checked, and its terminal reports the clicks that reach it.

The invariants, each printed as "NAME: N checks, F failures[, U undecided]":
  drawn_inside_monitor      the pet window is mapped, its body box (the screen clamp's, 120-240 x
                            45-170 px of the window) at least half on the monitor, and the pet drawn
                            there; off the monitor longer than the recovery allows fails
  click_on_pet_reaches_it   a click on a drawn point of the pet, after the pointer rests there as a
                            person's would, is a poke in petstate.json (last_interaction grows)
  click_on_clear_passes     a click on a clear corner of the pet window reaches the xterm beneath
  never_stranded            no state outlasts its limit: a walking clip with the window standing
                            still, the peek clip, a motion (the video pet's clips are told apart
                            by their colours)
  roams_or_rests            left alone (no user, no agent) the video pet starts roaming within its
                            idle limit and 20 roam ticks (6 min: a shorter quiet stretch without a
                            roam is undecided); the dog, which cannot roam, rests
  agent_line_on_screen      every line an agent's call puts in the bubble, and the program's own
                            remarks on it, is on the screen at some moment: bubbles seen in
                            screenshots are matched with the same text said alone at the end;
                            a line unseen while the bubble went unwatched (the pet dragged, the
                            machine slow) for 1.5 s, its least showing, before a later line
                            showed, is undecided (--self-test checks the matcher on bubbles of
                            earlier runs, and these verdicts)
  memory_flat, fds_flat     the process tree's resident memory, and its open files, in the last
                            quarter of the run (after a warm-up) against the first: medians within
                            15 % and 8 fds (not its PSS, which falls while other programs, another
                            soak or a test run, map the same libraries, and rises when they end)
A check that cannot decide (the pet moved meanwhile, a screenshot failed, no reference) counts as
undecided, not as a failure. The screenshots of failures, the program's and the window manager's
logs and a list of the failures are kept in the output folder, which is printed. Exits 0 when no
invariant failed, 1 when one did, 2 when the soak could not run (a tool missing, no pet drawn).

Usage: bench/desktop_soak.py [--minutes 30] [--pet dog|video] [--wm openbox|mutter|kwin|xfwm4|fluxbox]
                             [--seed 1] [--out DIR] [--program build/ombrel]
       bench/desktop_soak.py --self-test
A short run for a smoke test: bench/desktop_soak.py --minutes 0.5
"""

import argparse
import itertools
import json
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import e2e_harness as harness  # noqa: E402

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCREEN = harness.SCREEN
APP = "com.corvane.desktop"

# Window managers: the command, and whether xcompmgr composites beside it.
# The video pet's clips, told apart on the screen by their colours (the clip maker's flat bands).
CLIP_COLOURS = {"idle": (230, 40, 200), "walk": (40, 200, 60), "sneak": (40, 90, 230), "peek": (240, 200, 20)}


def shown_colour(rgb):
    """A clip's colour as the pet's shader shows it: green beyond the larger of red and blue is
    70 % cut, as the matte's spill is."""
    r, g, b = rgb
    return (r, round(g - 0.7 * max(0, g - max(r, b))), b)


SHOWN_COLOURS = {name: shown_colour(colour) for name, colour in CLIP_COLOURS.items()}
CLIP_SPEC = {"seconds": 2, "width": 320, "band": 620, "mask": {"x0": 0.25, "y0": 0.2, "x1": 0.75, "y1": 1}}
COLOUR_SLACK = 40
MIX_SLACK = 16  # the mixes of two clips' colours lie 10 % apart, and some near the desktop's
START_PIXELS = 600  # drawn pixels, every second row and column, of a pet on the screen
# A level whose idle limit is the shortest (60 s), so a pet left alone roams within minutes.
VIDEO_LEVEL = 51
IDLE_LIMIT_S = {"video": 60.0, "dog": 180.0}
ROAM_TICK_S = 15.0

BODY_BOX = (120, 45, 240, 170)  # left, top, right, bottom in the window, logical pixels
PET_AREA = (60, 58, 300, 200)  # where the pet is drawn in the window: under the bubble, over the bar
XTERM_BACKGROUND = (0x6a, 0x4a, 0x2a)
# Clear corners of the pet window, away from the body box, the bubble and the chat bar.
CLEAR_POINTS = ((30, 30), (330, 30))

# Times, in seconds. The limits are the program's own (walk start 6 s, peek-out 2.8 s, recovery
# after 5 s off the monitor by checks 4 s apart, a 1-s glide), doubled or more for a loaded machine.
SAMPLE_S = 3.0
BLANK_S = 1.5
MEMORY_SAMPLE_S = 5.0
ACTIVE_CHECK_S = 20.0
OFF_MONITOR_LIMIT_S = 30.0
WALK_CLIP_STILL_LIMIT_S = 20.0
PEEK_LIMIT_S = 20.0
MOTION_LIMIT_S = 90.0
ROAM_LIMIT_TICKS = 20  # 0.72 ** 20: one quiet stretch in 700 stays still by chance
HOVER_S = 1.0
RETRY_HOVER_S = 4.0
CLICK_WAIT_S = 10.0
LINE_WINDOW_S = 45.0
READ_S = 1.5  # the least time the program shows each line for (the bubble queue's)
WATCHERS = 2
REFERENCE_BUDGET_S = 240.0  # for saying every text alone at the end; the rest stays undecided
CHAT_QUIET_S = 10.0
AGENT_STAGE_S = 16.0  # an agent's command holds the pet's own life off for 15 s  # an agent's command while a chat reply is pending is dropped by design
WARM_UP_FRACTION = 0.1
MEMORY_GROWTH = 0.15
FD_GROWTH = 8
MAX_SHOTS = 12  # failure screenshots kept per invariant

TOKEN_WARN = 1500
USAGE_TOKENS = 800
TASKS = (("构建", 1200), ("测试", 3400))
NOTIFIES = (("success", "构建完成", "测试全过", "✅"), ("warn", "注意", "磁盘快满了", "⚠️"))
CHAT_LINES = ("你好呀", "转圈", "散步", "今天怎么样", "橡果", "趴下")
NOTIFY_ICONS = {"success": "✅", "warn": "⚠️", "error": "❌"}


def format_token_count(n):
    """The program's own short form of a token count (1.2k, 3.4M)."""
    if n < 1000:
        return str(n)
    if n < 1000000:
        return "%.1fk" % (n / 1000.0)
    return "%.1fM" % (n / 1000000.0)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- Screen frames ---

class Frame:
    """Raw RGB pixels of a rectangle of the screen, taken at one moment."""

    def __init__(self, data, x, y, width, height, at):
        self.data, self.x, self.y, self.width, self.height, self.at = data, x, y, width, height, at
        self.mask = None

    def pixel(self, x, y):
        """The (r, g, b) at screen point (x, y), or None outside the frame."""
        if not (self.x <= x < self.x + self.width and self.y <= y < self.y + self.height):
            return None
        i = 3 * ((y - self.y) * self.width + (x - self.x))
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def paper(self):
        """A byte a pixel, row by row: 1 where all three channels reach PAPER, else 0."""
        if self.mask is None:
            r, g, b = (int.from_bytes(self.data[i::3].translate(PAPER_BYTES), "little") for i in range(3))
            self.mask = (r & g & b).to_bytes(self.width * self.height, "little")
        return self.mask

    def save(self, path):
        subprocess.run([harness.CONVERT, "-size", "%dx%d" % (self.width, self.height), "-depth", "8", "rgb:-", path],
                       input=self.data, check=True, timeout=harness.WAIT)


def grab(desktop, rect=None):
    """A frame of the whole screen, or of rect (x, y, width, height) clipped to it; None on failure."""
    x, y, w, h = rect or (0, 0) + SCREEN
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + w, SCREEN[0]), min(y + h, SCREEN[1])
    if x1 - x0 < 1 or y1 - y0 < 1:
        return None
    args = ["import", "-window", "root"]
    if rect:
        args += ["-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "+repage"]
    at = time.monotonic()
    try:
        out = subprocess.run(args + ["-depth", "8", "rgb:-"], env=desktop.env, capture_output=True,
                             timeout=harness.WAIT).stdout
    except subprocess.TimeoutExpired:
        return None
    if len(out) != 3 * (x1 - x0) * (y1 - y0):
        return None
    return Frame(out, x0, y0, x1 - x0, y1 - y0, at)


def near(p, colour, slack=COLOUR_SLACK):
    return all(abs(a - b) <= slack for a, b in zip(p, colour))


def pet_kind(pet):
    """The test of a drawn pixel, and of the clip a pixel shows (None for the dog)."""
    if pet == "dog":
        fur, ink = harness.DOG_KINDS["fur"], harness.DOG_KINDS["ink"]
        return (lambda p: fur(p) or ink(p)), None

    def clip(p):
        for name, colour in SHOWN_COLOURS.items():
            if near(p, colour):
                return name
        return None

    # A clip's start cross-fades from the last frame of the clip before, which goes through idle:
    # on a loaded machine the mix of the two can show for seconds. Mixes of two other clips are
    # left out, as some come near the grey of the desktop.
    idle = SHOWN_COLOURS["idle"]
    mixes = [tuple(round(a + (b - a) * k / 10) for a, b in zip(idle, other))
             for name, other in SHOWN_COLOURS.items() if name != "idle" for k in range(1, 10)]
    seen = {}

    def drawn(p):
        if p not in seen:
            seen[p] = clip(p) is not None or any(near(p, mix, MIX_SLACK) for mix in mixes)
        return seen[p]
    return drawn, clip


def body_fraction(window):
    """How much of the body box lies on the monitor, 0 to 1."""
    left, top = window["x"] + BODY_BOX[0], window["y"] + BODY_BOX[1]
    right, bottom = window["x"] + BODY_BOX[2], window["y"] + BODY_BOX[3]
    w = max(0, min(right, SCREEN[0]) - max(left, 0))
    h = max(0, min(bottom, SCREEN[1]) - max(top, 0))
    return w * h / float((right - left) * (bottom - top))


def read_slack(motion, stable):
    """How many pixels across a frame taken while the window moved is read widened: a walk moves
    it a few pixels meanwhile. None when it moved more (a drag, a jump) or could not be followed:
    that frame cannot be judged."""
    if stable:
        return 0
    if len(motion) < 2 or abs(motion[0]) > 40 or abs(motion[1]) > 4:
        return None
    return abs(motion[0])


def pet_pixels(frame, window, drawn, clip, step=2, slack=0):
    """Counts the drawn pixels of the pet area (every step-th row and column), widened by slack
    pixels across for a window that moved while the frame was taken, by clip for the video pet;
    answers (count, {clip: count}, their mean point)."""
    count, clips, sx, sy = 0, {}, 0, 0
    for y in range(window["y"] + PET_AREA[1], window["y"] + PET_AREA[3], step):
        for x in range(window["x"] + PET_AREA[0] - slack, window["x"] + PET_AREA[2] + slack, step):
            p = frame.pixel(x, y)
            if p is None or not drawn(p):
                continue
            count += 1
            sx += x
            sy += y
            if clip:
                name = clip(p)
                clips[name] = clips.get(name, 0) + 1
    centre = (sx // count, sy // count) if count else None
    return count, clips, centre


def drawn_at(frame, x, y, drawn):
    p = frame.pixel(x, y)
    return p is not None and drawn(p)


def drawn_point(frame, window, drawn):
    """A point well inside the drawn pet (its neighbours 6 px around drawn too), nearest the
    middle of what is drawn; None when the pet is not drawn."""
    count, _, centre = pet_pixels(frame, window, drawn, None)
    if not count:
        return None
    best = None
    for y in range(window["y"] + PET_AREA[1], window["y"] + PET_AREA[3], 3):
        for x in range(window["x"] + PET_AREA[0], window["x"] + PET_AREA[2], 3):
            if not all(drawn_at(frame, x + dx, y + dy, drawn) for dx, dy in ((0, 0), (-6, 0), (6, 0), (0, -6), (0, 6))):
                continue
            d = (x - centre[0]) ** 2 + (y - centre[1]) ** 2
            if best is None or d < best[0]:
                best = (d, (x, y))
    return best[1] if best else None


# --- The bubble's prints ---

BUBBLE_REGION = (60, 0, 240, 58)  # x, y, width, height in the window: the bubble's first two lines
BUBBLE_TOP = 6  # the bubble's top in the window
WATCH_MARGIN = (80, 24)  # across, down: how far the window may move while the watcher reads it
PAPER = 236  # the bubble's 96 % white over anything
INK = 190
PAPER_BYTES = bytes(int(v >= PAPER) for v in range(256))
INSET = (6, 3)  # the box's edge kept out of the comparison, across and down
STRIP = 12  # about a glyph's width: one differing glyph is enough to tell two texts apart
SAME_TEXT = 0.92  # the least likeness, in every strip, of two prints of one text


class BubblePrint:
    """What the bubble shows: its box's size and the shade of its inside (darkness, blurred over
    3 x 3 pixels, so the same text drawn half a pixel off or mid-fade still looks alike), worked
    out from the crop when first compared. cut names the side (left or right) the screen's edge
    cut off, or None."""

    def __init__(self, width, height, cut, crop):
        self.width, self.height, self.cut, self.crop = width, height, cut, crop
        self._shade = None

    @property
    def shade(self):
        if self._shade is None:
            data, w, h = self.crop
            self._shade = blurred([[255 - min(data[3 * (y * w + x):3 * (y * w + x) + 3])
                                    for x in range(INSET[0], w - INSET[0])] for y in range(INSET[1], h - INSET[1])])
        return self._shade

    def same_text(self, ref):
        """Whether this shows what the uncut print ref shows: alike in each strip of a glyph's
        width (a correlation, blind to how dark the ink is), the best of one-pixel shifts."""
        if abs(self.height - ref.height) > 2:
            return False
        if self.cut is None:
            if abs(self.width - ref.width) > 2:
                return False
            offset, columns = 0, range(0, len(self.shade[0]) if self.shade else 0)
        else:
            if self.width < 0.7 * ref.width:
                return False
            # The cut side's last columns may be the screen's edge rather than the box's.
            keep = range(0, len(self.shade[0]) - INSET[0]) if self.cut == "right" else \
                range(INSET[0], len(self.shade[0]))
            offset, columns = (0 if self.cut == "right" else ref.width - self.width), keep
        for dx in (0, -1, 1):
            for dy in (0, -1, 1):
                if likeness(self.shade, ref.shade, columns, offset + dx, dy) >= SAME_TEXT:
                    return True
        return False


def likeness(mine, theirs, columns, dx, dy):
    """The least correlation, over strips of STRIP columns, of mine against theirs moved by
    (dx, dy); strips blank in both are left out, ink in one only counts 0."""
    least, any_strip = 1.0, False
    rows = [y for y in range(len(mine)) if 0 <= y + dy < len(theirs)]
    columns = [x for x in columns if 0 <= x + dx < (len(theirs[0]) if theirs else 0)]
    for k in range(0, len(columns), STRIP):
        a, b = [], []
        for y in rows:
            ra, rb = mine[y], theirs[y + dy]
            for x in columns[k:k + STRIP]:
                a.append(ra[x])
                b.append(rb[x + dx])
        if not a:
            continue
        n = float(len(a))
        ma, mb = sum(a) / n, sum(b) / n
        va = sum((v - ma) ** 2 for v in a)
        vb = sum((v - mb) ** 2 for v in b)
        blank_a, blank_b = va < 64 * n, vb < 64 * n  # a spread under 8 levels: paper alone
        if blank_a and blank_b:
            continue
        any_strip = True
        r = 0.0 if blank_a or blank_b else sum((p - ma) * (q - mb) for p, q in zip(a, b)) / (va * vb) ** 0.5
        least = min(least, r)
    return least if any_strip else 0.0


def longest_run(values):
    """The longest run of consecutive integers in a sorted list: (first, last) or None."""
    best, start, prev = None, None, None
    for v in values:
        if prev is None or v != prev + 1:
            start = v
        prev = v
        if best is None or v - start > best[1] - best[0]:
            best = (start, v)
    return best


def bubble_area(window, margin=(0, 0)):
    """Where the window's bubble lies on the screen, widened by margin (across, down) on each
    side for a window that may move while it is read: (x0, y0, x1, y1)."""
    x0, y0 = window["x"] + BUBBLE_REGION[0] - margin[0], window["y"] + BUBBLE_REGION[1] - margin[1]
    return x0, y0, x0 + BUBBLE_REGION[2] + 2 * margin[0], y0 + BUBBLE_REGION[3] + 2 * margin[1]


def grab_area(desktop, area):
    x0, y0, x1, y1 = area
    return grab(desktop, (x0, y0, x1 - x0, y1 - y0))


def bubble_print(frame, area):
    """The bubble in the frame of the area (bubble_area), or None when none is readable: one
    that runs past the area's edges, or past the screen's top, is not."""
    x0, y0, x1, y1 = area
    cx0, cy0 = max(x0, frame.x), max(y0, frame.y)
    cx1, cy1 = min(x1, frame.x + frame.width), min(y1, frame.y + frame.height)
    if cx1 - cx0 < 40:
        return None  # hardly on the screen
    # A byte a pixel, 1 for paper, row by row of the area on the screen (bytes ops: the watcher
    # must keep up on a loaded machine).
    mask = frame.paper()
    span = cx1 - cx0
    at = lambda y: (y - frame.y) * frame.width + cx0 - frame.x  # noqa: E731
    paper = {y: mask[at(y):at(y) + span] for y in range(cy0, cy1)}
    rows = longest_run([y for y, row in paper.items() if row.count(1) >= 16])
    if not rows or rows[1] - rows[0] < 18:
        return None
    # Any paper in a column: its padding rows have some even where the text is dense. The
    # rows' bytes summed as numbers count each column's paper (at most 255 rows deep).
    columns = sum(int.from_bytes(paper[y], "little") for y in range(rows[0], rows[1] + 1)).to_bytes(span, "little")
    cols = longest_run([cx0 + i for i, n in enumerate(columns) if n >= 4])
    if not cols or cols[1] - cols[0] < 30:
        return None
    # The rows again, counting only the box's columns: another window's light frame beside the
    # bubble (a title bar) must not stretch the box upwards or downwards.
    rows = longest_run([y for y, row in paper.items() if row[cols[0] - cx0:cols[1] - cx0 + 1].count(1) >= 16])
    if not rows or rows[1] - rows[0] < 18:
        return None
    # As deep as the bubble's first two lines, wherever the area's bottom lies.
    left, right, top, bottom = cols[0], cols[1], rows[0], min(rows[1], rows[0] + BUBBLE_REGION[3] - BUBBLE_TOP - 1)
    if top == cy0 or (left == cx0 and cx0 == x0) or (right == cx1 - 1 and cx1 == x1):
        return None  # cut by the screen's top, or by the area's edge: the window moved farther
    cut = "left" if left == cx0 else "right" if right == cx1 - 1 else None
    width, height = right - left + 1, bottom - top + 1
    rows = [3 * ((y - frame.y) * frame.width + left - frame.x) for y in range(top, bottom + 1)]
    crop = b"".join(frame.data[i:i + 3 * width] for i in rows)
    inside = [crop[3 * (y * width + INSET[0]):3 * ((y + 1) * width - INSET[0])]
              for y in range(INSET[1], height - INSET[1])]
    if not inside or min(min(r) for r in inside if r) >= INK:
        return None  # no ink
    return BubblePrint(width, height, cut, (crop, width, height))


def blurred(rows):
    """rows (lists of numbers) averaged over each pixel's 3 x 3 neighbours inside."""
    h, w = len(rows), len(rows[0])
    across = []
    for r in rows:
        sums = [0] + list(itertools.accumulate(r))
        across.append([(sums[min(w, x + 2)] - sums[max(0, x - 1)]) / float(min(w, x + 2) - max(0, x - 1))
                       for x in range(w)])
    out = []
    for y in range(h):
        near_rows = across[max(0, y - 1):y + 2]
        n = float(len(near_rows))
        out.append([sum(col) / n for col in zip(*near_rows)])
    return out


def save_crop(crop, path):
    data, w, h = crop
    Frame(data, 0, 0, w, h, 0).save(path)


def read_png(path):
    size = subprocess.run([harness.CONVERT, path, "-format", "%w %h", "info:"], capture_output=True, text=True,
                          check=True, timeout=harness.WAIT).stdout.split()
    data = subprocess.run([harness.CONVERT, path, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                          timeout=harness.WAIT).stdout
    return Frame(data, 0, 0, int(size[0]), int(size[1]), 0)


def lay(shot, width, height, x, y):
    """A frame width x height of shot's corner colour with shot laid at (x, y)."""
    data = bytearray(bytes(shot.pixel(0, 0)) * (width * height))
    for row in range(shot.height):
        i = 3 * ((row + y) * width + x)
        data[i:i + 3 * shot.width] = shot.data[3 * row * shot.width:3 * (row + 1) * shot.width]
    return Frame(bytes(data), 0, 0, width, height, 0)


def self_test(folder=os.path.join(REPO, "bench", "soak_bubbles")):
    """The bubble reader and matcher on bubbles seen in earlier soaks (TEXT-N.png: a bubble's
    crop, or the whole bubble region of the window): each text's prints are alike, any two
    texts' are not, and a crop laid where a dragged window's bubble would be is read in the
    watcher's wider area only. Answers the failures."""
    window = {"x": WATCH_MARGIN[0] - BUBBLE_REGION[0], "y": WATCH_MARGIN[1] - BUBBLE_REGION[1]}
    exact, wide = bubble_area(window), bubble_area(window, WATCH_MARGIN)
    prints, failures = [], []
    for name in sorted(os.listdir(folder)):
        shot = read_png(os.path.join(folder, name))
        if (shot.width, shot.height) == BUBBLE_REGION[2:]:
            p = bubble_print(shot, (0, 0, shot.width, shot.height))
        else:
            # A crop: laid on its own background, where the region would show it; and moved on
            # past the region's right edge, as the window would be halfway through a drag.
            p = bubble_print(lay(shot, wide[2], wide[3], exact[0] + 30, exact[1] + 4), exact)
            moved = lay(shot, wide[2], wide[3], exact[2] - shot.width + 40, exact[1] + 10)
            q = bubble_print(moved, wide)
            if bubble_print(moved, exact) is not None or q is None or p is None or not q.same_text(p):
                failures.append("%s: moved past the region, misread" % name)
        if p is None:
            failures.append("%s: no bubble read" % name)
        else:
            prints.append((name, name.rsplit("-", 1)[0], p))
    for i, (a, text_a, pa) in enumerate(prints):
        for b, text_b, pb in prints[i + 1:]:
            if pa.same_text(pb) != (text_a == text_b):
                failures.append("%s and %s: %s" % (a, b, "told apart" if text_a == text_b else "taken for one text"))
    return failures + judge_self_test({name: p for name, _, p in prints}) + clip_self_test()


def clip_self_test():
    """The clips told apart by colours that screenshots of earlier soaks showed them in, and the
    xterm and the root beneath taken for no clip."""
    seen = {(27, 90, 55): "walk", (48, 87, 70): "walk", (230, 40, 200): "idle",
            XTERM_BACKGROUND: None, (128, 128, 128): None}
    _, clip = pet_kind("video")
    return ["%r taken for %s, not %s" % (p, clip(p), want) for p, want in seen.items() if clip(p) != want]


def judge_self_test(prints):
    """The verdicts on a burst of three lines whose middle one never shows, the one before it
    seen until 1.2 s and the one after from 2.6 s: failed when the bubble was looked at every
    0.3 s, undecided when no look fell between 0.9 and 2.6 s."""
    cases = (("looked at every 0.3 s", lambda t: True, "1 failures"),
             ("unwatched for 1.7 s", lambda t: not 10.9 < t < 12.6, "0 failures, 1 undecided"))
    failures = []
    for name, kept, verdict in cases:
        soak = Soak.__new__(Soak)
        soak.out = tempfile.mkdtemp(prefix="ombrel-soak-self-test-")
        soak.tally, soak.lock, soak.dragged_looks = Tally(soak.out), threading.Lock(), 0
        soak.lines = [Line("done", 10.0, "task done"), Line("remark", 10.01, "remark"), Line("notify", 10.02, "notify")]
        soak.prints = [[10.2, 11.2, prints["build-done-1.png"]], [12.6, 14.0, prints["tokens-1.2k-1.png"]]]
        soak.looks = [t for t in (10 + 0.3 * k for k in range(20)) if kept(t)]
        references = {"done": prints["build-done-2.png"], "remark": prints["tokens-3.4k-1.png"],
                      "notify": prints["tokens-1.2k-2.png"]}
        soak.reference = references.get
        try:
            soak.judge_lines()
        finally:
            shutil.rmtree(soak.out, ignore_errors=True)
        said = [line for line in soak.tally.lines() if line.startswith("agent_line_on_screen: 3 checks, ")]
        if not said or not said[0].endswith(verdict):
            failures.append("a line never shown, %s: %s, not %s" % (name, said, verdict))
    return failures


# --- The fake agent ---

class Agent:
    """An MCP client on loopback, named by the address: JSON-RPC over POST, the session kept."""

    def __init__(self, port, client):
        self.url = "http://127.0.0.1:%d/mcp?client=%s" % (port, client)
        self.session = None
        self.next_id = 1

    def post(self, message):
        headers = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
        if self.session:
            headers["Mcp-Session-Id"] = self.session
        request = urllib.request.Request(self.url, data=json.dumps(message).encode(), headers=headers, method="POST")
        with urllib.request.urlopen(request, timeout=120) as answer:
            self.session = answer.headers.get("Mcp-Session-Id") or self.session
            text = answer.read().decode()
        if not text.strip():
            return None
        if text.lstrip().startswith("{"):
            return json.loads(text)
        data = [line[5:].strip() for line in text.splitlines() if line.startswith("data:")]
        return json.loads(data[-1]) if data else None

    def rpc(self, method, params):
        self.next_id += 1
        answer = self.post({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        if not answer or "result" not in answer:
            raise RuntimeError("%s answered %r" % (method, answer))
        return answer["result"]

    def connect(self):
        self.rpc("initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                "clientInfo": {"name": "soak", "version": "1"}})
        self.post({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def call(self, tool, arguments):
        result = self.rpc("tools/call", {"name": tool, "arguments": arguments})
        text = "".join(c.get("text", "") for c in result.get("content", []))
        if result.get("isError"):
            raise RuntimeError("%s: %s" % (tool, text))
        return text


class Line:
    """A line the pet was asked to show, and when."""

    def __init__(self, text, sent_at, source):
        self.text, self.sent_at, self.source = text, sent_at, source


# --- The tally ---

class Tally:
    """Checks, failures and undecided checks by invariant; the failures' details and screenshots."""

    NAMES = ("drawn_inside_monitor", "click_on_pet_reaches_it", "click_on_clear_passes", "never_stranded",
             "roams_or_rests", "agent_line_on_screen", "memory_flat", "fds_flat")

    def __init__(self, out):
        self.out = out
        self.lock = threading.Lock()
        self.counts = {n: [0, 0, 0] for n in self.NAMES}
        self.notes = {n: [] for n in self.NAMES}
        self.log = open(os.path.join(out, "failures.txt"), "w")
        self.started = time.monotonic()

    def passed(self, name):
        with self.lock:
            self.counts[name][0] += 1

    def undecided(self, name, why):
        with self.lock:
            self.counts[name][0] += 1
            self.counts[name][2] += 1
            self.notes[name].append("undecided: " + why)

    def failed(self, name, detail, frames=()):
        """frames: (label, Frame) pairs to keep as screenshots."""
        with self.lock:
            self.counts[name][0] += 1
            self.counts[name][1] += 1
            number = self.counts[name][1]
            shots = []
            if number <= MAX_SHOTS:
                for label, frame in frames:
                    if frame is None:
                        continue
                    path = os.path.join(self.out, "%s-%02d-%s.png" % (name, number, label))
                    try:
                        frame.save(path)
                        shots.append(os.path.basename(path))
                    except (subprocess.SubprocessError, OSError):
                        pass
            self.log.write("%7.1f s  %s: %s%s\n" % (time.monotonic() - self.started, name, detail,
                                                    ("  [%s]" % ", ".join(shots)) if shots else ""))
            self.log.flush()

    def failures(self):
        return sum(c[1] for c in self.counts.values())

    def lines(self):
        out = []
        for name in self.NAMES:
            checks, failures, undecided = self.counts[name]
            line = "%s: %d checks, %d failures" % (name, checks, failures)
            if undecided:
                line += ", %d undecided" % undecided
            out.append(line)
        return out


# --- The soak ---

class Soak:
    def __init__(self, args, out):
        self.args = args
        self.out = out
        self.rng = random.Random(args.seed)
        self.agent_rng = random.Random(args.seed * 7919 + 1)
        self.tally = Tally(out)
        self.processes = harness.Processes()
        self.home = tempfile.mkdtemp(prefix="ombrel-soak-")
        self.app_dir = os.path.join(self.home, "data", APP)
        self.drawn, self.clip = pet_kind(args.pet)
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.dragging = False
        self.quiet = False  # no user and no agent: a stretch of the pet left alone
        self.chat_at = -1e9
        self.agent_at = -1e9  # the agent's last call
        # Short runs squeeze the agent's and the user's pauses.
        self.pace = min(1.0, max(0.1, args.minutes / 5.0))
        self.lines = []
        # [first seen, last seen, BubblePrint] of the bubbles seen while lines were awaited, a
        # print seen again in a row only lengthening its entry
        self.prints = []
        self.looks = []  # when the watcher read the bubble region
        self.watch_summary = None
        self.dragged_looks = 0
        self.memory = []  # (time, pss KiB, rss KiB, fds)
        self.stretches = []
        self.stretch = None
        self.reference_count = None
        self.tracks = {"walk_still": None, "peek": None, "moving": None, "off": None}
        self.last_sample = None
        self.actions = {}
        self.agent_errors = []
        self.blank_frames = 0  # the pet undrawn in one frame and drawn again BLANK_S later
        self.second_clicks = 0  # checks passed by their second click only

    # -- Set-up --

    def write_files(self):
        os.makedirs(self.app_dir, mode=0o700)
        now = int(time.time())
        pet = {"mood": 0.8, "energy": 0.8, "last_interaction": now, "updated": now, "name": "Pibbo", "named": True}
        if self.args.pet == "video":
            pet["level"] = VIDEO_LEVEL
        self.write("petstate.json", pet)
        self.port = free_port()
        self.write("mcp.json", {"enabled": True, "port": self.port, "token": ""})
        self.write("agents.json", {"soak": {"approved": True, "denied": False, "first_seen": 1}})
        self.write("ui.json", {"scale": 1.0, "opacity": 1.0, "always_on_top": True, "token_warn": TOKEN_WARN})
        if self.args.pet == "video":
            anim = os.path.join(self.app_dir, "anim")
            os.mkdir(anim, 0o700)
            node = shutil.which("node")
            harness.check(node, "node is missing (scripts/setup.sh installs it)")
            for name, colour in CLIP_COLOURS.items():
                spec = dict(CLIP_SPEC, colour=list(colour))
                subprocess.run([node, harness.WRITE_CLIP, os.path.join(anim, name + ".mp4"), json.dumps(spec)],
                               check=True, timeout=4 * harness.WAIT)

    def write(self, name, value):
        with open(os.path.join(self.app_dir, name), "w") as f:
            json.dump(value, f)

    def pet_state(self):
        try:
            with open(os.path.join(self.app_dir, "petstate.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def start(self):
        # The desktops the end-to-end tests start, each as its users have it.
        binary = harness.DESKTOPS[self.args.wm]["programs"][0][0]
        for tool in harness.Desktop.TOOLS + (binary, "xterm"):
            harness.check(shutil.which(tool), "%s is missing (scripts/setup.sh installs the test tools)" % tool)
        self.write_files()
        self.desktop = harness.ManagedDesktop(self.processes, self.home, desktop=self.args.wm)
        self.program = harness.Program(self.processes, self.desktop, os.path.abspath(self.args.program), self.home)
        # Software WebGL and video decoding on a loaded machine: the first frames take a while.
        self.window, self.reference_count = harness.wait_until(self.pet_drawn, "the %s pet on the screen" % self.args.pet,
                                                               timeout=2 * harness.DOG_WAIT, interval=1.0)
        self.start_xterm()
        self.agent = Agent(self.port, "soak")
        harness.wait_until(self.agent_ready, "the MCP endpoint at 127.0.0.1:%d" % self.port, timeout=harness.DOG_WAIT,
                           interval=1.0)

    def pet_drawn(self):
        """(window, drawn pixels counted) once the pet is drawn in its window, else None."""
        window, frame, stable = self.still_frame()
        if not window or not frame or not stable:
            return None
        count = pet_pixels(frame, window, self.drawn, None)[0]
        return (window, count) if count >= START_PIXELS else None

    def agent_ready(self):
        try:
            self.agent.connect()
            self.agent.call("pet_state", {})
        except RuntimeError as e:
            harness.check("批准" not in str(e), "the agent is not approved: %s" % e)
            return False
        except (OSError, ValueError):
            return False
        return True

    def start_xterm(self):
        self.clicks_file = os.path.join(self.home, "xterm-clicks.txt")
        open(self.clicks_file, "w").close()
        colour = "#%02x%02x%02x" % XTERM_BACKGROUND
        self.processes.start(["xterm", "-T", "Beneath", "-bg", colour, "-fg", "white", "-geometry", "14x5+0+600",
                              "-e", sys.executable, os.path.abspath(__file__), "--report-clicks", self.clicks_file],
                             env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xterm = harness.wait_until(lambda: self.quietly(self.desktop.window_named, "Beneath"), "the xterm",
                                   timeout=4 * harness.WAIT, interval=0.5)
        self.xterm_id = xterm["id"]
        self.park_xterm()

    # -- Reading the desktop --

    @staticmethod
    def quietly(call, *args):
        """call(*args), or None when a tool it runs times out or fails: a loaded machine is slow."""
        try:
            return call(*args)
        except subprocess.SubprocessError:
            return None

    def pet_window(self):
        return self.quietly(self.desktop.window_named, "Pet")

    def still_frame(self, motion=None):
        """The pet window, a whole-screen frame and the window again: (window, frame, stable), or
        Nones when the desktop could not be read. motion, a list, gets how far the window moved."""
        before = self.pet_window()
        frame = grab(self.desktop)
        after = self.pet_window()
        if not before or not after or frame is None:
            return after or before, frame, False
        if motion is not None:
            motion[:] = [after["x"] - before["x"], after["y"] - before["y"]]
        return after, frame, (before["x"], before["y"]) == (after["x"], after["y"])

    @staticmethod
    def chat_input_point(window):
        """A point of the chat bar's input, right of its placeholder text, where the bar lies
        whether it is centred or pushed to an edge."""
        return window["x"] + 270, window["y"] + harness.PET_SIZE[1] - 20

    def chat_bar_open(self, frame, window):
        p = frame.pixel(*self.chat_input_point(window))
        return p is not None and min(p) > 235

    def active_window(self):
        return self.quietly(self.desktop.active_window)

    def xdotool(self, *args):
        self.quietly(self.desktop.run, ["xdotool"] + [str(a) for a in args])

    # -- The sampler: drawn, inside, stranded; memory --

    def sampler(self):
        next_memory = 0.0
        while not self.stop.wait(SAMPLE_S):
            try:
                self.sample()
                if time.monotonic() >= next_memory:
                    next_memory = time.monotonic() + MEMORY_SAMPLE_S
                    self.sample_memory()
            except Exception as e:  # noqa: BLE001 - a sampler that died would check nothing
                self.tally.undecided("drawn_inside_monitor", "sample failed: %r" % e)

    def sample(self):
        motion = []
        window, frame, stable = self.still_frame(motion)
        now = time.monotonic()
        previous, self.last_sample = self.last_sample, (now, window)
        if frame is None:
            self.tally.undecided("drawn_inside_monitor", "no screenshot")
            return
        if window is None:
            # Read once more: the window list may have been read while a window was being mapped.
            time.sleep(1.0)
            if self.pet_window() is None:
                self.tally.failed("drawn_inside_monitor", "the pet window is not mapped", [("screen", frame)])
            else:
                self.tally.undecided("drawn_inside_monitor", "the pet window was not found once")
            return
        slack = read_slack(motion, stable)
        if self.dragging or slack is None:
            self.tally.undecided("drawn_inside_monitor", "the pet moved while it was read")
            self.track(now, previous, window, None, moving=True)
            return
        fraction = body_fraction(window)
        count, clips, _ = pet_pixels(frame, window, self.drawn, self.clip, slack=slack)
        clip = max(clips, key=clips.get) if clips and max(clips.values()) > 40 else None
        bar = self.chat_bar_open(frame, window)
        off = fraction < 0.5
        if not off:
            needed = max(60, 0.25 * self.reference_count * fraction)
            if count < needed:
                # A clip or a reaction may change over a blank frame: undrawn for good only when
                # a second look a moment later finds it so too.
                time.sleep(BLANK_S)
                moved = []
                again, later, steady = self.still_frame(moved)
                slack = read_slack(moved, steady)
                if later is None or again is None or slack is None:
                    self.tally.undecided("drawn_inside_monitor", "the pet moved while it was read again")
                    self.track(now, previous, window, None, moving=True)
                    return
                if pet_pixels(later, again, self.drawn, None, slack=slack)[0] >= needed:
                    self.blank_frames += 1
                    count = needed
            if count >= needed:
                self.tally.passed("drawn_inside_monitor")
            else:
                web = [pid for pid, comm in harness.descendants(self.program.process.pid)
                       if comm.startswith("WebKitWebProces")]
                self.tally.failed("drawn_inside_monitor", "the pet is not drawn: %d pixels of %d at %r, nor %.1f s "
                                  "later%s" % (count, self.reference_count, (window["x"], window["y"]), BLANK_S,
                                               "" if web else " (no web process runs under the program)"),
                                  [("screen", frame), ("later", later)])
        moving = previous is not None and previous[1] is not None and \
            abs(previous[1]["x"] - window["x"]) + abs(previous[1]["y"] - window["y"]) > 2
        if previous is not None and now - previous[0] > 3 * SAMPLE_S:
            self.reset_tracks()  # too long since the last sample to tell how long a state lasted
        self.track(now, previous, window, clip, moving, off=off and not bar, frame=frame)
        if self.stretch is not None:
            self.stretch_sample(window, clip, off)

    def reset_tracks(self):
        for k in self.tracks:
            self.tracks[k] = None

    def track(self, now, previous, window, clip, moving, off=False, frame=None):
        """Times each state the pet is seen in and fails one that outlasts its limit (once per stretch)."""
        states = {
            "walk_still": clip in ("walk", "sneak") and not moving,
            "peek": clip == "peek",
            "moving": moving and self.args.pet == "video" and not self.dragging,
            "off": off and not self.dragging,
        }
        limits = {"walk_still": WALK_CLIP_STILL_LIMIT_S, "peek": PEEK_LIMIT_S, "moving": MOTION_LIMIT_S,
                  "off": OFF_MONITOR_LIMIT_S}
        words = {"walk_still": "a walking clip with the window standing still", "peek": "the peek clip",
                 "moving": "the window moving", "off": "the body box off the monitor"}
        for name, now_in in states.items():
            tracked = self.tracks[name]
            if not now_in:
                self.tracks[name] = None
                continue
            if tracked is None:
                self.tracks[name] = [now, False]
                continue
            if not tracked[1] and now - tracked[0] > limits[name]:
                tracked[1] = True
                invariant = "drawn_inside_monitor" if name == "off" else "never_stranded"
                self.tally.failed(invariant, "%s for %.0f s (limit %.0f s) at %r" %
                                  (words[name], now - tracked[0], limits[name], (window["x"], window["y"])),
                                  [("screen", frame)])
        if frame is not None:
            self.tally.passed("never_stranded")

    def sample_memory(self):
        root = self.program.process.pid
        pss = rss = fds = 0
        for pid, _ in harness.descendants(root) + [(root, "")]:
            try:
                with open("/proc/%d/smaps_rollup" % pid) as f:
                    pss += next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
                with open("/proc/%d/status" % pid) as f:
                    rss += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
                fds += len(os.listdir("/proc/%d/fd" % pid))
            except (OSError, StopIteration, ValueError):
                pass  # the process ended meanwhile
        self.memory.append((time.monotonic(), pss, rss, fds))

    # -- Quiet stretches: roaming or resting --

    def begin_stretch(self):
        window = self.pet_window()
        self.stretch = {"start": time.monotonic(), "window": window, "roamed": False, "moved_on_screen": False}

    def stretch_sample(self, window, clip, off):
        s = self.stretch
        first = s["window"]
        if first is None:
            s["window"] = window
            return
        moved = abs(first["x"] - window["x"]) + abs(first["y"] - window["y"]) >= 20
        if clip not in (None, "idle") or moved:
            s["roamed"] = True
        if moved and not off and body_fraction(first) >= 0.5:
            s["moved_on_screen"] = True

    def end_stretch(self):
        s, self.stretch = self.stretch, None
        length = time.monotonic() - s["start"]
        self.stretches.append(length)
        if self.args.pet == "dog":
            if s["moved_on_screen"]:
                self.tally.failed("roams_or_rests", "the dog, which cannot roam, moved by itself in a quiet stretch")
            else:
                self.tally.passed("roams_or_rests")
            return
        limit = IDLE_LIMIT_S["video"] + ROAM_LIMIT_TICKS * ROAM_TICK_S
        if s["roamed"]:
            self.tally.passed("roams_or_rests")
        elif length >= limit:
            frame = grab(self.desktop)
            self.tally.failed("roams_or_rests", "left alone %.0f s (idle limit %.0f s and %d roam ticks), the pet never "
                              "moved" % (length, IDLE_LIMIT_S["video"], ROAM_LIMIT_TICKS), [("screen", frame)])
        else:
            self.tally.undecided("roams_or_rests", "a quiet stretch of %.0f s without a roam, shorter than %.0f s"
                                 % (length, limit))

    # -- The bubble watcher --

    def awaited(self):
        now = time.monotonic()
        with self.lock:
            return any(now - line.sent_at < LINE_WINDOW_S for line in self.lines)

    def watcher(self):
        while not self.stop.is_set():
            if not self.awaited():
                self.stop.wait(0.2)
                continue
            self.watch_once()

    def watch_once(self):
        dragged = self.dragging
        window = self.pet_window()
        if window is None:
            return
        # Wider than the bubble: a window dragged meanwhile still has its bubble in the frame.
        area = bubble_area(window, WATCH_MARGIN)
        frame = grab_area(self.desktop, area)
        if frame is None:
            return
        found = bubble_print(frame, bubble_area(window)) or bubble_print(frame, area)
        with self.lock:
            # A look while the user drags the pet may miss a bubble carried past the margin: it
            # does not count as watching.
            if dragged or self.dragging:
                self.dragged_looks += 1
            else:
                self.looks.append(frame.at)
        if found:
            with self.lock:
                last = self.prints[-1] if self.prints else None
                if last and frame.at - last[1] < 2.0 and found.cut == last[2].cut and \
                        (found.crop == last[2].crop or found.same_text(last[2])):
                    last[1] = max(last[1], frame.at)
                else:
                    self.prints.append([frame.at, frame.at, found])

    # -- The agent --

    def call(self, tool, arguments, lines=()):
        """Calls a tool; the lines it should show are expected only when the call was served."""
        sent = self.agent_at = time.monotonic()
        try:
            self.agent.call(tool, arguments)
        except (OSError, RuntimeError, ValueError) as e:
            self.agent_errors.append("%s: %s" % (tool, e))
            return False
        with self.lock:
            for text, source in lines:
                self.lines.append(Line(text, sent, source))
        return True

    def agent_may_speak(self):
        return not self.quiet and time.monotonic() - self.chat_at > CHAT_QUIET_S

    def agent_wait(self, seconds):
        """Waits seconds, and on while the agent must keep still; False once the run ends."""
        deadline = time.monotonic() + seconds * self.pace
        while not self.stop.is_set():
            if time.monotonic() >= deadline and self.agent_may_speak():
                return True
            self.stop.wait(0.2)
        return False

    def agent_loop(self):
        rng = self.agent_rng
        task = 0
        today = 0
        warned = False
        if not self.agent_wait(rng.uniform(3, 8)):
            return
        while not self.stop.is_set():
            title, tokens = TASKS[task % len(TASKS)]
            level, head, body, icon = NOTIFIES[task % len(NOTIFIES)]
            task_id = "t%d" % task
            task += 1
            self.call("pet_task_progress", {"task_id": task_id, "title": title, "status": "started"},
                      [("⏳ %s" % title, "task started")])
            if not self.agent_wait(rng.uniform(4, 12)):
                return
            self.call("pet_task_progress", {"task_id": task_id, "title": title, "status": "progress", "progress": 0.5},
                      [("⏳ %s 50%%" % title, "task progress")])
            if not self.agent_wait(rng.uniform(4, 12)):
                return
            # The burst, in the order the endpoint's instructions give, 20 ms apart.
            lines = [("🎉 %s 完成！" % title, "task done"), ("这活花了 %s token～" % format_token_count(tokens),
                                                            "the program's remark on a task's tokens")]
            today += tokens
            if not warned and today >= TOKEN_WARN:
                warned = True
                lines.append(("今天已经用掉 %s token 咯，注意悠着点儿～" % format_token_count(today), "token warning"))
            self.call("pet_task_progress", {"task_id": task_id, "title": title, "status": "done", "tokens": tokens}, lines)
            time.sleep(0.02)
            self.call("pet_notify", {"title": head, "body": body, "level": level},
                      [("%s %s：%s" % (icon, head, body), "notify")])
            time.sleep(0.02)
            self.call("pet_memory_store", {"content": "soak task %s finished" % task_id})
            time.sleep(0.02)
            today += USAGE_TOKENS
            usage_lines = []
            if not warned and today >= TOKEN_WARN:
                warned = True
                usage_lines.append(("今天已经用掉 %s token 咯，注意悠着点儿～" % format_token_count(today), "token warning"))
            self.call("pet_usage", {"tokens": USAGE_TOKENS}, usage_lines)
            if not self.agent_wait(rng.uniform(20, 60)):
                return

    # -- The user --

    def fresh_point(self):
        """A drawn point of the pet standing still: (point, window, frame), or None."""
        deadline = time.monotonic() + 20.0
        while time.monotonic() < deadline and not self.stop.is_set():
            window, frame, stable = self.still_frame()
            if window and frame and stable:
                point = drawn_point(frame, window, self.drawn)
                if point:
                    return point, window, frame
            time.sleep(1.0)
        return None

    def moved(self, window):
        now = self.pet_window()
        return now is None or abs(now["x"] - window["x"]) + abs(now["y"] - window["y"]) > 4

    def rest_on_pet(self):
        """Moves the pointer to a drawn point of the pet and rests there: (point, window), or None."""
        found = self.fresh_point()
        if not found:
            return None
        (x, y), window, _ = found
        self.xdotool("mousemove", x, y)
        time.sleep(HOVER_S)
        return (x, y), window

    def poke(self):
        if self.rest_on_pet():
            self.xdotool("click", 1)

    def pat(self):
        if self.rest_on_pet():
            self.xdotool("mousedown", 1)
            time.sleep(0.6)
            self.xdotool("mouseup", 1)

    def drag(self):
        found = self.rest_on_pet()
        if not found:
            return
        (x, y), window = found
        tx = self.rng.randint(0, SCREEN[0] - harness.PET_SIZE[0]) + (x - window["x"])
        ty = self.rng.randint(0, SCREEN[1] - harness.PET_SIZE[1]) + (y - window["y"])
        self.dragging = True
        try:
            self.xdotool("mousedown", 1)
            for step in range(1, 21):
                self.xdotool("mousemove", x + (tx - x) * step // 20, y + (ty - y) * step // 20)
                time.sleep(0.03)
            time.sleep(0.3)
            self.xdotool("mouseup", 1)
            time.sleep(1.5)  # the drag's end clamps the window
        finally:
            self.dragging = False

    def right_click(self):
        found = self.rest_on_pet()
        if not found:
            return
        window = found[1]
        self.xdotool("click", 3)
        time.sleep(1.0)
        if self.rng.random() < 0.7:
            frame = grab(self.desktop)
            if frame and self.chat_bar_open(frame, window):
                self.chat_at = time.monotonic()
                self.xdotool("type", "--delay", 60, "--", self.rng.choice(CHAT_LINES))
                self.xdotool("key", "Return")
                self.chat_at = time.monotonic()
                self.actions["chat lines typed"] = self.actions.get("chat lines typed", 0) + 1
                time.sleep(3.0)
        self.close_chat_bar()

    def close_chat_bar(self):
        """Escape in the bar's input, then a right click on the pet if the bar stayed open. The
        input is clicked first, as a user would: after a reload of the page, or when the window
        manager kept the focus elsewhere, an Escape alone goes to another window."""
        for attempt in range(3):
            window = self.pet_window()
            frame = grab(self.desktop)
            if not window or not frame or not self.chat_bar_open(frame, window):
                return True
            if attempt == 0:
                self.xdotool("mousemove", *self.chat_input_point(window))
                self.xdotool("click", 1)
                time.sleep(0.3)
                self.xdotool("key", "Escape")
            elif self.rest_on_pet():
                self.xdotool("click", 3)
            time.sleep(1.0)
        return False

    # -- The click checks --

    def check_click_on_pet(self):
        name = "click_on_pet_reaches_it"
        found = self.fresh_point()
        if not found:
            self.tally.undecided(name, "no drawn point of the pet standing still")
            return
        (x, y), window, before = found
        state = self.pet_state()
        if state is None:
            self.tally.undecided(name, "petstate.json unreadable")
            return
        last = state.get("last_interaction", 0)
        deadline = time.monotonic() + 2.0
        while int(time.time()) <= last:  # a poke now must show as a later second
            if time.monotonic() > deadline:
                self.tally.undecided(name, "petstate.json's last interaction %r lies ahead of the clock" % last)
                return
            time.sleep(0.1)

        def poked():
            now = self.pet_state()
            return now is not None and now.get("last_interaction", 0) > last

        def still_drawn():
            # A reflex or a celebration turns and stretches the body inside a window standing still.
            frame = grab(self.desktop)
            return frame is not None and drawn_at(frame, x, y, self.drawn)

        self.click_check(name, (x, y), window, poked, before, "a click on the drawn pet was no poke", still_drawn)

    def click_check(self, name, point, window, reached, before, failure, in_place=None):
        """Counts the outcome of click_and_see under name."""
        outcome = self.click_and_see(point, window, reached, in_place)
        if outcome == "reached":
            self.tally.passed(name)
        elif outcome == "moved":
            self.tally.undecided(name, "the pet moved around the click")
        else:
            self.tally.failed(name, "%s: at %r, the window at %r: %s" % (failure, point, (window["x"], window["y"]),
                                                                       outcome),
                              [("before", before), ("after", grab(self.desktop))])

    def click_and_see(self, point, window, reached, in_place=None):
        """Clicks at point once the pointer has rested there; clicks once more after a longer rest
        when the first reached nothing and left the focus where it was (on a loaded machine the
        page may not yet have seen the pointer, which decides whether its window takes clicks).
        Answers "reached", "moved" (the pet moved meanwhile, or in_place, when given, says the
        point no longer shows what it did) or what happened instead."""
        for attempt, rest in enumerate((HOVER_S, RETRY_HOVER_S)):
            active = self.active_window()
            self.xdotool("mousemove", *point)
            time.sleep(rest)
            if self.moved(window) or (in_place and not in_place()):
                return "moved"
            self.xdotool("click", 1)
            try:
                harness.wait_until(reached, "the click", timeout=CLICK_WAIT_S, interval=0.2)
                if attempt:
                    self.second_clicks += 1
                return "reached"
            except harness.Failure:
                pass
            if self.moved(window):
                return "moved"
            now_active = self.active_window()
            if now_active != active:
                return "it made window %s active (was %s) and reached nothing in %.0f s" % (
                    hex(now_active or 0), hex(active or 0), CLICK_WAIT_S)
        return "two clicks, after rests of %.1f s and %.1f s, reached nothing in %.0f s each" % (
            HOVER_S, RETRY_HOVER_S, CLICK_WAIT_S)

    def park_xterm(self):
        """The xterm away from the pet, where the pet does not stand on it."""
        window = self.pet_window() or self.window
        left = window["x"] + 180 > SCREEN[0] // 2
        self.xdotool("windowmove", self.xterm_id, 0 if left else SCREEN[0] - 120, 0)

    def pet_above_xterm(self, window):
        """Whether the window manager stacks the pet above the xterm (bottom-most first)."""
        out = self.quietly(self.desktop.run, ["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]) or ""
        order = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]
        pet, xterm = int(window["id"]), int(self.xterm_id)
        return pet in order and xterm in order and order.index(pet) > order.index(xterm)

    def check_click_on_clear(self):
        name = "click_on_clear_passes"
        window, frame, stable = self.still_frame()
        if not window or not frame or not stable:
            self.tally.undecided(name, "the pet moving or not read")
            return
        if self.chat_bar_open(frame, window) and not self.close_chat_bar():
            self.tally.undecided(name, "the chat bar stays open (the window is solid then)")
            return
        points = [(window["x"] + px, window["y"] + py) for px, py in CLEAR_POINTS]
        points = [p for p in points if 10 <= p[0] < SCREEN[0] - 10 and 10 <= p[1] < SCREEN[1] - 10]
        if not points:
            self.tally.undecided(name, "no clear corner of the pet window on the screen")
            return
        x, y = points[0]
        # The xterm's text area under the point, clear of the body box.
        self.xdotool("windowmove", self.xterm_id, x - 40, y - 30)
        try:
            area = harness.wait_until(lambda: (lambda g: g if g and g["x"] < x - 8 < x + 8 < g["x"] + g["width"] and
                                               g["y"] < y - 8 < y + 8 < g["y"] + g["height"] else None)(
                self.quietly(self.desktop.geometry, self.xterm_id)), "the xterm under the corner", timeout=5.0,
                interval=0.3)
        except harness.Failure:
            g = self.quietly(self.desktop.geometry, self.xterm_id)
            if g:  # a frame moved where the client was asked to be: shift by the difference once
                self.xdotool("windowmove", self.xterm_id, 2 * (x - 40) - g["x"], 2 * (y - 30) - g["y"])
            time.sleep(1.0)
            area = self.quietly(self.desktop.geometry, self.xterm_id)
            if not area or not (area["x"] < x < area["x"] + area["width"] and area["y"] < y < area["y"] + area["height"]):
                self.tally.undecided(name, "the xterm could not be put under the corner: %r" % (area,))
                self.park_xterm()
                return
        self.xdotool("windowactivate", self.xterm_id)
        time.sleep(0.5)
        if not self.pet_above_xterm(window):
            self.tally.undecided(name, "the window manager stacks the xterm over the pet")
            self.park_xterm()
            return
        before = grab(self.desktop)
        pixel = before.pixel(x, y) if before else None
        if pixel is None or not near(pixel, XTERM_BACKGROUND, 24) or self.moved(window):
            self.tally.undecided(name, "the corner shows %r, not the xterm beneath" % (pixel,))
            self.park_xterm()
            return
        with open(self.clicks_file) as f:
            seen = len(f.readlines())

        def reached():
            with open(self.clicks_file) as f:
                return len(f.readlines()) > seen

        self.click_check(name, (x, y), window, reached, before,
                         "a click on a clear corner of the pet window did not reach the xterm beneath")
        self.park_xterm()

    # -- The run --

    def user_loop(self, seconds):
        """The seeded user until seconds have passed: gestures, chat, idle and quiet stretches, and
        the click checks between them."""
        started = time.monotonic()
        end = started + seconds
        # Quiet stretches (nobody at all), one in the middle of each quarter hour.
        count = max(1, int(seconds // 900))
        length = min(7 * 60.0, 0.3 * seconds)
        quiet_at = [started + (i + 0.5) * seconds / count - length / 2 for i in range(count)]
        next_check = started  # the clicks first: every run checks them
        actions = (("poke", 25, self.poke), ("pat", 15, self.pat), ("drag", 12, self.drag),
                   ("right_click", 18, self.right_click), ("idle", 8, None))
        while time.monotonic() < end and not self.stop.is_set():
            now = time.monotonic()
            if quiet_at and now >= quiet_at[0]:
                quiet_at.pop(0)
                self.quiet_stretch(min(length, end - now))
                next_check = time.monotonic()
                continue
            if now >= next_check:
                # Back at the pet: the click on it first, as a person coming back would.
                self.check_click_on_pet()
                self.check_click_on_clear()
                next_check = time.monotonic() + ACTIVE_CHECK_S
                continue
            name, _, action = self.rng.choices(actions, weights=[a[1] for a in actions])[0]
            self.actions[name] = self.actions.get(name, 0) + 1
            if action:
                action()
                pause = self.rng.uniform(2, 12) * self.pace
            else:
                pause = self.rng.uniform(30, 150) * self.pace
            self.stop.wait(max(0.0, min(pause, end - time.monotonic())))

    def quiet_stretch(self, seconds):
        self.quiet = True
        # The agent's stage lasts 15 s after its last command: the stretch counts from then.
        while time.monotonic() - self.agent_at < AGENT_STAGE_S and not self.stop.is_set():
            self.stop.wait(1.0)
        self.xdotool("mousemove", 5, 5)
        self.begin_stretch()
        self.stop.wait(seconds)
        self.end_stretch()
        self.quiet = False

    def judge_lines(self):
        """Says each text alone, takes its print as the reference and looks for it among the
        prints seen while each line was awaited."""
        name = "agent_line_on_screen"
        texts = sorted({line.text for line in self.lines})
        references = {}
        deadline = time.monotonic() + REFERENCE_BUDGET_S
        for text in texts:
            references[text] = self.reference(text) if time.monotonic() < deadline else None
        folder = os.path.join(self.out, "bubbles")
        # How closely the bubble was watched: a line shows for READ_S at least.
        self.looks.sort()
        self.prints.sort(key=lambda e: e[0])
        gaps = [b - a for a, b in zip(self.looks, self.looks[1:])]
        longest = max([max([b - a for a, b in zip(ts, ts[1:])], default=LINE_WINDOW_S) for ts in
                       ([t for t in self.looks if line.sent_at <= t <= line.sent_at + LINE_WINDOW_S]
                        for line in self.lines)], default=0.0)
        if gaps:
            self.watch_summary = ("bubble watcher: %d looks, %.2f s apart (median), the longest gap while a line "
                                  "was awaited %.1f s; %d more while the pet was dragged"
                                  % (len(self.looks), statistics.median(gaps), longest, self.dragged_looks))
        for number, line in enumerate(self.lines):
            ref = references[line.text]
            if ref is None:
                self.tally.undecided(name, "no reference print of %r" % line.text)
                continue
            seen = [e for e in self.prints if e[1] >= line.sent_at and e[0] <= line.sent_at + LINE_WINDOW_S]
            if any(p.same_text(ref) for _, _, p in seen):
                self.tally.passed(name)
                continue
            blind = self.unwatched(number, seen, references)
            if blind >= READ_S:
                self.tally.undecided(name, "%r unseen, but the bubble went unwatched for %.1f s while it was due"
                                     % (line.text, blind))
                continue
            self.tally.failed(name, "%s %r was never on the screen in %.0f s (%d bubbles seen)" %
                              (line.source, line.text, LINE_WINDOW_S, len(seen)))
            os.makedirs(folder, exist_ok=True)
            # Named by the second the line was sent and its place among the lines sent: the
            # bubbles seen, each text once, and when (s after the line was sent).
            stem = os.path.join(folder, "%05.0f-%d" % (line.sent_at - self.tally.started, number))
            distinct = []
            with open(stem + "-seen.txt", "w") as f:
                f.write("%r sent; seen from .. to (s after), WxH, crop\n" % line.text)
                for first, last, p in seen:
                    i = next((i for i, d in enumerate(distinct) if d.cut is None and p.same_text(d)), None)
                    if i is None:
                        i = len(distinct)
                        distinct.append(p)
                        if i < MAX_SHOTS:
                            save_crop(p.crop, "%s-seen-%d.png" % (stem, i))
                    f.write("%.1f .. %.1f  %dx%d  %d\n" % (first - line.sent_at, last - line.sent_at, p.width,
                                                            p.height, i))
            save_crop(ref.crop, stem + "-reference.png")

    def unwatched(self, number, seen, references):
        """The longest stretch without a look at the bubble while the line numbered could show:
        from its sending until a line sent after it (another text) is seen, for the agent's and
        the pet's lines show in the order asked."""
        line = self.lines[number]
        later = [references.get(l.text) for l in self.lines[number + 1:]
                 if l.text != line.text and l.sent_at <= line.sent_at + LINE_WINDOW_S]
        later = [r for r in later if r is not None]
        until = min([first for first, _, p in seen if first >= line.sent_at and any(p.same_text(r) for r in later)],
                    default=line.sent_at + LINE_WINDOW_S)
        times = [line.sent_at] + [t for t in self.looks if line.sent_at < t < until] + [until]
        return max(b - a for a, b in zip(times, times[1:]))

    def reference(self, text):
        """The print of text said alone with the pet on the screen, seen in two frames; None
        when three tries find none."""
        for _ in range(3):
            window = self.pet_window()
            if window and not (0 <= window["x"] <= SCREEN[0] - harness.PET_SIZE[0] and 0 <= window["y"]):
                self.xdotool("windowmove", window["id"], (SCREEN[0] - harness.PET_SIZE[0]) // 2, SCREEN[1] // 3)
                time.sleep(2.0)
            # Until the bubble is empty, or shows one thing still.
            old = []
            deadline = time.monotonic() + 15.0
            while time.monotonic() < deadline:
                p = self.print_now()
                if p is None:
                    break
                old.append(p)
                time.sleep(0.3)
            try:
                self.agent.call("pet_say", {"text": text})
            except (OSError, RuntimeError, ValueError):
                time.sleep(2.0)
                continue
            # What the bubble shows until it empties: the text said is what it shows longest.
            groups = []
            deadline = time.monotonic() + 12.0
            while time.monotonic() < deadline:
                time.sleep(0.2)
                p = self.print_now()
                if p is None:
                    if groups:
                        break
                    continue
                if p.cut is not None or any(p.same_text(o) for o in old if o.cut is None):
                    continue
                for g in groups:
                    if p.same_text(g[0]):
                        g.append(p)
                        break
                else:
                    groups.append([p])
            groups.sort(key=len, reverse=True)
            if groups and len(groups[0]) >= 2 and (len(groups) == 1 or len(groups[0]) >= 2 * len(groups[1])):
                return groups[0][len(groups[0]) // 2]  # the first may be mid-fade
        return None

    def print_now(self):
        window = self.pet_window()
        if window is None:
            return None
        area = bubble_area(window)
        frame = grab_area(self.desktop, area)
        return bubble_print(frame, area) if frame else None

    def judge_memory(self):
        """The last quarter's medians against the first quarter's, after the warm-up."""
        if not self.memory:
            for name in ("memory_flat", "fds_flat"):
                self.tally.undecided(name, "no samples")
            return ""
        t0, t1 = self.memory[0][0], self.memory[-1][0]
        start = t0 + max(60.0, WARM_UP_FRACTION * (t1 - t0))
        quarter = (t1 - start) / 4
        first = [m for m in self.memory if start <= m[0] <= start + quarter]
        last = [m for m in self.memory if m[0] >= t1 - quarter]
        if quarter <= 0 or len(first) < 3 or len(last) < 3:
            for name in ("memory_flat", "fds_flat"):
                self.tally.undecided(name, "too short a run after the warm-up for two quarters")
            return "memory: too short a run to compare quarters"
        med = lambda rows, i: statistics.median(r[i] for r in rows)  # noqa: E731
        pss0, pss1, rss0, rss1 = med(first, 1), med(last, 1), med(first, 2), med(last, 2)
        fd0, fd1 = med(first, 3), med(last, 3)
        if rss1 <= rss0 * (1 + MEMORY_GROWTH):
            self.tally.passed("memory_flat")
        else:
            self.tally.failed("memory_flat", "RSS grew from %.0f to %.0f MiB" % (rss0 / 1024, rss1 / 1024))
        if fd1 <= fd0 + FD_GROWTH:
            self.tally.passed("fds_flat")
        else:
            self.tally.failed("fds_flat", "open files grew from %d to %d" % (fd0, fd1))
        return ("process tree, first and last quarter after %.0f s: RSS %.0f -> %.0f MiB, PSS %.0f -> %.0f MiB, "
                "open files %d -> %d" % (start - t0, rss0 / 1024, rss1 / 1024, pss0 / 1024, pss1 / 1024, fd0, fd1))

    def run(self):
        seconds = self.args.minutes * 60.0
        started = time.monotonic()
        self.start()
        # Two watchers, each waiting on its own screenshots, look twice as often on a loaded machine.
        threads = [threading.Thread(target=self.sampler, daemon=True),
                   threading.Thread(target=self.agent_loop, daemon=True)]
        threads += [threading.Thread(target=self.watcher, daemon=True) for _ in range(WATCHERS)]
        for t in threads:
            t.start()
        soak_start = time.monotonic()
        try:
            self.user_loop(seconds)
        finally:
            self.quiet = True
        soaked = time.monotonic() - soak_start
        # The last lines' windows, then the references said alone.
        while self.awaited():
            time.sleep(1.0)
        self.stop.set()
        for t in threads:
            t.join(timeout=4 * harness.WAIT)
        self.judge_lines()
        memory = self.judge_memory()
        return soak_start - started, soaked, memory

    def finish(self):
        self.processes.end_all()
        for log in ("program.log", "wm.log"):
            path = os.path.join(self.home, log)
            if os.path.exists(path):
                shutil.copy(path, os.path.join(self.out, log))
        shutil.rmtree(self.home, ignore_errors=True)


def report_clicks(path):
    """Inside the xterm: turns on its mouse reports and writes "press BUTTON COLUMN ROW" to path
    for each press that reaches the terminal."""
    import tty
    fd = sys.stdin.fileno()
    tty.setraw(fd)
    os.write(sys.stdout.fileno(), b"\x1b[?1000h")
    pending = b""
    with open(path, "a") as out:
        while True:
            chunk = os.read(fd, 256)
            if not chunk:
                return
            pending += chunk
            while True:
                at = pending.find(b"\x1b[M")
                if at < 0 or len(pending) < at + 6:
                    pending = pending[at:] if at >= 0 else pending[-2:]
                    break
                button, column, row = (v - 32 for v in pending[at + 3:at + 6])
                pending = pending[at + 6:]
                if button & 3 != 3 and not button & 64:  # not a release, not a wheel
                    out.write("press %d %d %d\n" % ((button & 3) + 1, column, row))
                    out.flush()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--report-clicks":
        report_clicks(sys.argv[2])
        return 0
    if sys.argv[1:] == ["--self-test"]:
        failures = self_test()
        print("\n".join(failures) or "desktop_soak self-test: the bubble matcher, the line verdicts and the clip colours hold")
        return 1 if failures else 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--pet", choices=("dog", "video"), default="dog")
    parser.add_argument("--wm", choices=sorted(harness.DESKTOPS), default="openbox")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", help="folder for the failures' screenshots and the logs (default: a new one)")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "ombrel"))
    args = parser.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="ombrel-soak-%s-%s-" % (args.wm, args.pet))
    os.makedirs(out, exist_ok=True)
    soak = Soak(args, out)
    # Ended from outside, it still ends the X server, the program and the rest it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        set_up, soaked, memory = soak.run()
    except (harness.Failure, harness.Skipped, subprocess.SubprocessError) as failure:
        print("desktop_soak: could not run: %s (logs in %s)" % (failure, out), file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("desktop_soak: interrupted (logs in %s)" % out, file=sys.stderr)
        return 128 + signal.SIGINT
    finally:
        soak.finish()
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    print("desktop soak: %s pet on %s, seed %d, %.1f min soaked after %.0f s of start-up (load average %s)"
          % (args.pet, args.wm, args.seed, soaked / 60, set_up, load))
    print("user: %s; agent: %d lines awaited, %d calls failed; quiet stretches: %s" % (
        ", ".join("%s %d" % kv for kv in sorted(soak.actions.items())) or "nothing", len(soak.lines),
        len(soak.agent_errors),
        ", ".join("%.0f s" % s for s in soak.stretches) or "none"))
    if memory:
        print(memory)
    if soak.second_clicks:
        print("click checks passed only by their second click, after a %.1f-s rest: %d" % (RETRY_HOVER_S,
                                                                                          soak.second_clicks))
    if soak.blank_frames:
        print("the pet undrawn in a screenshot and drawn again %.1f s later: %d times" % (BLANK_S, soak.blank_frames))
    if soak.watch_summary:
        print(soak.watch_summary)
    for line in soak.tally.lines():
        print(line)
    if soak.agent_errors:
        with open(os.path.join(out, "agent-errors.txt"), "w") as f:
            f.write("\n".join(soak.agent_errors) + "\n")
    undecided = [n for name in Tally.NAMES for n in soak.tally.notes[name]]
    if undecided:
        with open(os.path.join(out, "undecided.txt"), "w") as f:
            f.write("\n".join(undecided) + "\n")
    print("output: %s" % out)
    return 1 if soak.tally.failures() else 0


if __name__ == "__main__":
    sys.exit(main())
