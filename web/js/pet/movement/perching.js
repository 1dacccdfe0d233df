/**
 * The pet's perches. The window perch (`perchOnWindow`): it walks under the frontmost window of
 * another application, rises onto its top edge, sits there until that window moves or changes or
 * 16 s have passed, then drops back. The desk perch (`checkDeskPerch`, every 2.5 s): when the
 * frontmost window lies under the pet for two checks in a row, the pet steps aside to the nearer
 * side, a quarter of its window off the screen, and lies down.
 *
 * Every late step of a window perch that was left stops by itself: it goes on only while
 * `windowPerchSeq` is still the number it started with. The page's thread only.
 */

import {
  after, canRoam, currentMonitor, glideTo, hasClip, petBoxHeight, petBoxTop, physicalSpeed, place,
  REFERENCE_PX, rendererCall, scaleOf, STEP_MS, windowPlace,
} from './motion.js';
import { frontmostOrNull, frontmostWindow, sameOwner } from './frontmost_window.js';
import {
  isUserBusy, locomotionSpeed, stageTaken, stopWalking, walk, walkKind, WALK_START_TIMEOUT_MS,
} from './walking.js';

export const PERCH_HOLD_MS = 60000;
export const RISE_MS = 640;
export const DROP_MS = 480;
export const PERCH_POLL_MS = 900;
export const PERCH_MAX_MS = 16000;
export const PERCH_WALK_MAX_MS = 12000;
export const PERCH_MOVED_PX = 8;
export const DESK_CHECK_MS = 2500;
export const DESK_GLIDE_MS = 650;
export const DESK_WAVE_EVERY_MS = 210000;
export const DESK_WAVE_MS = 1800;
/** The feet in the clips' reference frame. */
export const FEET_REFERENCE_Y = 595;

/** The page y of the pet's feet. */
export const feetLineY = (top, h) => top + (FEET_REFERENCE_Y / REFERENCE_PX) * h;

/**
 * The frontmost window in physical pixels, or null when the pet cannot perch on it (narrower
 * than 70 % of the pet window, its top above the monitor's top + 4 sf or within 60 sf of the
 * monitor's bottom).
 */
export function perchableWindow(front, monitor, w, sf) {
  const c = Math.round(front.x * sf);
  const u = Math.round(front.y * sf);
  const d = Math.round(front.w * sf);
  const my = monitor.position.y;
  if (d < 0.7 * w || u < my + Math.round(4 * sf) || u > my + monitor.size.height - Math.round(60 * sf)) return null;
  return { c, u, d };
}

/**
 * Where the pet window sits on a window {c, u, d}: centred over a point at m (0.22 to 0.78) of
 * its width, at most 30 sf beyond either side, on the monitor; feet 4 sf below the top edge.
 */
export function perchSpot({ c, u, d }, monitor, w, sf, m, top, h) {
  let px = Math.round(c + m * d - w / 2);
  px = Math.max(c - Math.round(30 * sf), Math.min(px, c + d - w + Math.round(30 * sf)));
  const mx = monitor.position.x;
  px = Math.max(mx, Math.min(px, mx + monitor.size.width - w));
  const py = u - Math.round(feetLineY(top, h) * sf) + Math.round(4 * sf);
  return { px, py };
}

/**
 * Walks the window along its row to exactly `target`, on a timer of its own. Answers true on
 * arrival or after 12 s of motion, false when the renderer refuses, the move never comes within
 * 6 s, `stillCurrent` turns false or a shell call fails.
 */
export async function walkWindowTo(page, target, kind, stillCurrent) {
  let monitor;
  let pos;
  try {
    monitor = await currentMonitor(page);
    if (!monitor) return false;
    pos = await page.window.outerPosition();
  } catch {
    return false;
  }
  const sf = scaleOf(monitor);
  const dir = target > pos.x ? 1 : -1;
  return new Promise((resolve) => {
    let done = false;
    let timer = 0;
    let moved = false;
    const finish = (result) => {
      if (done) return;
      done = true;
      clearInterval(timer);
      rendererCall(page, 'stopWalk');
      resolve(result);
    };
    const move = () => {
      if (moved || done) return;
      moved = true;
      const v = physicalSpeed(locomotionSpeed(kind), petBoxHeight(page), sf);
      const started = page.monotonic();
      let last = started;
      let x = pos.x;
      timer = setInterval(() => {
        if (!stillCurrent()) {
          finish(false);
          return;
        }
        const t = page.monotonic();
        x += dir * v * (Math.max(0, t - last) / 1000);
        last = t;
        const arrived = dir > 0 ? x >= target : x <= target;
        if (arrived) x = target;
        place(page, Math.round(x), pos.y);
        if (arrived || t - started > PERCH_WALK_MAX_MS) finish(true);
      }, STEP_MS);
    };
    if (rendererCall(page, 'startWalk', dir, move, kind) !== true) {
      done = true;
      resolve(false);
      return;
    }
    setTimeout(() => { if (!moved) finish(false); }, WALK_START_TIMEOUT_MS);
  });
}

/** Moves the window up or down at x over `ms`, easing; gives up when `stillCurrent` fails. */
export const riseTo = (page, x, y0, y1, ms, stillCurrent) => glideTo(page, x, y0, x, y1, ms, stillCurrent);

/** Perches on the frontmost window, or walks when there is none to perch on. Never rejects. */
export async function perchOnWindow(page) {
  const { state } = page;
  if (state.acting || state.walking || state.hideState !== null || state.deskPerched || isUserBusy(page)
      || stageTaken(page) || !canRoam(page) || !(hasClip(page, 'perch') || hasClip(page, 'perch_window'))) return;
  const clip = hasClip(page, 'perch_window') ? 'perch_window' : 'perch';
  let first;
  try {
    first = await frontmostWindow(page);
  } catch {
    return;
  }
  if (!first) {
    await walk(page, null);
    return;
  }
  const where = await windowPlace(page);
  if (!where) return;
  const { monitor, sf, size, pos: floor } = where;
  const spot = perchableWindow(first, monitor, size.width, sf);
  if (!spot) {
    await walk(page, null);
    return;
  }
  const { px, py } = perchSpot(spot, monitor, size.width, sf, 0.22 + page.random() * 0.56,
    petBoxTop(page), petBoxHeight(page));
  const Y0 = floor.y;
  state.windowPerchSeq += 1;
  const seq = state.windowPerchSeq;
  const current = () => state.windowPerchSeq === seq;
  let poll = 0;
  const leave = async () => {
    if (!state.windowPerched) return;
    state.windowPerched = false;
    state.leaveWindowPerch = null;
    clearInterval(poll);
    rendererCall(page, 'act', 'perch_end');
    try {
      const { x, y } = await page.window.outerPosition();
      await riseTo(page, x, y, Y0, DROP_MS);
    } catch { /* stays where it is */ } finally {
      state.acting = false;
    }
  };
  state.acting = true;
  state.windowPerched = true;
  page.holdFor(PERCH_HOLD_MS);
  state.leaveWindowPerch = () => {
    state.windowPerchSeq += 1;
    return leave();
  };
  const reached = await walkWindowTo(page, px, walkKind(page), current);
  if (!reached || !current()) {
    if (current()) await leave();
    return;
  }
  await riseTo(page, px, Y0, py, RISE_MS, current);
  if (!current()) return;
  rendererCall(page, 'act', clip);
  const perchedAt = page.now();
  poll = setInterval(() => {
    if (!current()) {
      clearInterval(poll);
      return;
    }
    void frontmostOrNull(page).then((now) => {
      if (!current()) return;
      const gone = !now || !sameOwner(now.owner, first.owner)
        || Math.abs(Math.round(now.x * sf) - spot.c) > PERCH_MOVED_PX
        || Math.abs(Math.round(now.y * sf) - spot.u) > PERCH_MOVED_PX
        || page.now() - perchedAt > PERCH_MAX_MS;
      if (gone) void state.leaveWindowPerch?.();
    });
  }, PERCH_POLL_MS);
}

/** The desk-perch body box of the pet window: 28 to 72 % across, 25 to 92 % down. */
export function deskBodyBox(X, Y, w, hw) {
  return { left: X + 0.28 * w, right: X + 0.72 * w, top: Y + 0.25 * hw, bottom: Y + 0.92 * hw };
}

const overlaps = (a, b) => a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;

/** Whether the body box overlaps the frontmost window (touching) and its inner 76 % (inside). */
export function deskOverlap(body, front, sf) {
  if (!front) return { inside: false, touching: false };
  const rect = { left: front.x * sf, top: front.y * sf, right: (front.x + front.w) * sf, bottom: (front.y + front.h) * sf };
  const dx = 0.12 * (rect.right - rect.left);
  const dy = 0.12 * (rect.bottom - rect.top);
  const inner = { left: rect.left + dx, right: rect.right - dx, top: rect.top + dy, bottom: rect.bottom - dy };
  return { inside: overlaps(body, inner), touching: overlaps(body, rect) };
}

/** Where the pet steps aside: the nearer monitor side, 74 % of its window on the screen. */
export function deskTarget(monitor, X, w) {
  const mx = monitor.position.x;
  const right = X + w / 2 > mx + monitor.size.width / 2;
  return right ? mx + monitor.size.width - Math.round(0.74 * w) : mx - Math.round(0.26 * w);
}

/** Leaves the desk perch where it is. */
export function leaveDeskPerch(page) {
  const { state } = page;
  if (!state.deskPerched) return;
  state.deskPerched = false;
  state.deskHits = 0;
  rendererCall(page, 'act', 'perch_end');
  state.currentRenderer?.setEmotion('happy', 0.6);
}

function deskWave(page) {
  const { state } = page;
  if (!state.deskPerched) return;
  state.acting = true;
  if (rendererCall(page, 'act', 'wave') !== true) rendererCall(page, 'reflex', 'pat');
  after(page, DESK_WAVE_MS, 'desk wave', () => {
    if (state.deskPerched) rendererCall(page, 'act', 'perch');
    state.acting = false;
  });
}

async function deskPerchAt(page, target, X, Y) {
  const { state } = page;
  state.deskPerched = true;
  state.deskHits = 0;
  state.lastDeskWaveAt = page.now();
  stopWalking(page);
  state.acting = true;
  try {
    await glideTo(page, X, Y, Math.round(target), Y, DESK_GLIDE_MS);
    rendererCall(page, 'act', 'perch');
  } finally {
    state.acting = false;
  }
}

/** One desk check. A failing shell call skips it without a word. */
export async function checkDeskPerch(page, isNamingOpen) {
  const { state } = page;
  if (state.dragging || state.edgePeeking || state.hideState !== null || state.windowPerched
      || page.isChatBarOpen() || isNamingOpen() || !canRoam(page)) return;
  const front = await frontmostOrNull(page);
  const where = await windowPlace(page);
  if (!where) return;
  const { monitor, sf } = where;
  const { x: X, y: Y } = where.pos;
  const { width: w, height: hw } = where.size;
  const { inside, touching } = deskOverlap(deskBodyBox(X, Y, w, hw), front, sf);
  if (state.deskPerched) {
    if (!touching) leaveDeskPerch(page);
    else if (page.now() - state.lastDeskWaveAt > DESK_WAVE_EVERY_MS && !isUserBusy(page)) {
      state.lastDeskWaveAt = page.now();
      deskWave(page);
    }
  } else if (inside) {
    state.deskHits += 1;
    if (state.deskHits >= 2) await deskPerchAt(page, deskTarget(monitor, X, w), X, Y);
  } else {
    state.deskHits = 0;
  }
}
