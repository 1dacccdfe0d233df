/**
 * Peeking from behind an edge: the pet jumps so that its character stands on the left, right or
 * top edge of the frontmost window, or the left or right screen edge, and peeks for up to 14 s,
 * then slips behind the edge and the window jumps back (`edgePeek`, `runEdgePeek`). After a
 * drag that drops it near an edge it peeks from the nearest one (`peekAfterDrag`).
 *
 * Every late step of a peek that was ended stops by itself: it goes on only while
 * `edgePeekSeq` is still its number. The page's thread only.
 */

import {
  canRoam, currentMonitor, glideTo, hasClip, petBoxHeight, petBoxTop, rendererCall, scaleOf, windowPlace,
} from './motion.js';
import { PhysicalPosition } from '../../shared/native.js';
import { frontmostOrNull, sameOwner } from './frontmost_window.js';
import { isUserBusy, stageTaken, walk } from './walking.js';

/** Where the character is in each peek clip, as fractions of the 620-pixel frame. */
export const PeekBoxes = Object.freeze({
  peek_left: { edge: 'left', cx0: 63 / 620, cx1: 317 / 620, cy0: 128 / 620, cy1: 532 / 620 },
  peek_right: { edge: 'right', cx0: 288 / 620, cx1: 546 / 620, cy0: 110 / 620, cy1: 529 / 620 },
  peek_top: { edge: 'top', cx0: 185 / 620, cx1: 437 / 620, cy0: 161 / 620, cy1: 467 / 620 },
});
export const PEEK_CLIPS = Object.freeze(['peek_left', 'peek_right', 'peek_top']);
export const PEEK_HOLD_MS = 60000;
export const PEEK_POLL_MS = 900;
export const PEEK_MAX_MS = 14000;
export const PEEK_HIDE_MS = 320;
export const PEEK_MOVED_PX = 8;
export const FROM_WINDOW_CHANCE = 0.55;
export const DRAG_PEEK_REACH = 100;
export const DRAG_RETURN_INSET = 10;

/**
 * The character box of a peek clip in page pixels from the window's top-left corner.
 * @param {number} w the window's outer width, physical @param {number} top the top of #pet
 * @param {number} h the height of #pet
 */
export function characterBox(clip, w, sf, top, h) {
  const b = PeekBoxes[clip];
  const fx = (w / sf - h) / 2;
  const N = fx + b.cx0 * h;
  const O = fx + b.cx1 * h;
  const A = top + b.cy0 * h;
  const I = top + b.cy1 * h;
  return { N, O, A, I, k: (N + O) / 2, z: (A + I) / 2 };
}

/** The slide that hides the character behind its edge: {hideDX, hideDY}. */
export function hideSlide(edge, box, sf) {
  if (edge === 'top') return { hideDX: 0, hideDY: -Math.round((box.I - box.A) * sf + 14 * sf) };
  const dx = Math.round((box.O - box.N) * sf + 14 * sf);
  return { hideDX: edge === 'left' ? -dx : dx, hideDY: 0 };
}

/**
 * Where the window stands to peek from an edge of the rectangle (L, T, W, H), physical; `r1`
 * places the character along the edge (uniform in [0, 1)).
 */
export function edgePosition(edge, box, rect, sf, r1) {
  const { L, T, W, H } = rect;
  if (edge === 'left') return { px: Math.round(L - box.N * sf), py: Math.round(T + H * (0.15 + r1 * 0.3) - box.z * sf) };
  if (edge === 'right') return { px: Math.round(L + W - box.O * sf), py: Math.round(T + H * (0.15 + r1 * 0.3) - box.z * sf) };
  return { px: Math.round(L + W * (0.3 + r1 * 0.4) - box.k * sf), py: Math.round(T - box.I * sf + 8 * sf) };
}

/** Whether a planned position lies too far off the monitor to peek from. */
export function tooFarOff(px, py, monitor, sf, h) {
  const g = (h + 20) * sf;
  const { x, y } = monitor.position;
  return px < x - g || px > x + monitor.size.width + g || py < y - g || py > y + monitor.size.height;
}

/**
 * The edges near a dropped character (physical edges a, r, b), in the order they are tried.
 * @param {{x: number, y: number, w: number, h: number, owner: any}|null} front
 */
export function dragCandidates({ a, r, b }, monitor, sf, front, has) {
  const u = DRAG_PEEK_REACH * sf;
  const ML = monitor.position.x;
  const MT = monitor.position.y;
  const MW = monitor.size.width;
  const MR = ML + MW;
  const list = [];
  const screen = { wL: ML, wT: MT, wWp: MW, owner: null };
  if (has('peek_left') && a - ML < u) list.push({ edge: 'left', d: Math.abs(a - ML), ...screen });
  if (has('peek_right') && MR - r < u) list.push({ edge: 'right', d: Math.abs(MR - r), ...screen });
  if (front) {
    const L = front.x * sf;
    const T = front.y * sf;
    const R = (front.x + front.w) * sf;
    const win = { wL: L, wT: T, wWp: front.w * sf, owner: front.owner };
    if (has('peek_left') && Math.abs(a - L) < u) list.push({ edge: 'left', d: Math.abs(a - L), ...win });
    if (has('peek_right') && Math.abs(r - R) < u) list.push({ edge: 'right', d: Math.abs(r - R), ...win });
    if (has('peek_top') && Math.abs(b - T) < u) list.push({ edge: 'top', d: Math.abs(b - T), ...win });
  }
  // A stable sort: equal distances keep the order above.
  return list.sort((p, q) => p.d - q.d);
}

/** The peek from the nearest edge after a drag, as a plan for `runEdgePeek`. */
export function dragPeekPlan(candidate, X, Y, w, monitor, sf, top, h) {
  const clip = `peek_${candidate.edge}`;
  const box = characterBox(clip, w, sf, top, h);
  const ML = monitor.position.x;
  const MR = ML + monitor.size.width;
  const floorX = Math.min(Math.max(X, ML + DRAG_RETURN_INSET), MR - w - DRAG_RETURN_INSET);
  let px;
  let py = Y;
  if (candidate.edge === 'left') px = Math.round(candidate.wL - box.N * sf);
  else if (candidate.edge === 'right') px = Math.round(candidate.wL + candidate.wWp - box.O * sf);
  else {
    px = Math.round(X + w / 2 - box.k * sf);
    py = Math.round(candidate.wT - box.I * sf + 8 * sf);
  }
  return {
    clip, px, py, ...hideSlide(candidate.edge, box, sf), floorX, floorY: Y, owner: candidate.owner,
    winL: candidate.wL, winT: candidate.wT, winWp: candidate.wWp, sf,
  };
}

const usableClips = (page) => PEEK_CLIPS.filter((c) => hasClip(page, c));

/**
 * Plans a peek from an edge and runs it, or walks when there is no edge to peek from. A failing
 * shell call ends it without a word. A peek the user `asked` for is not held back by the user's
 * own typing.
 */
export async function edgePeek(page, { asked = false } = {}) {
  const { state } = page;
  if (state.acting || state.walking || state.hideState !== null || state.deskPerched
      || (!asked && isUserBusy(page)) || stageTaken(page) || !canRoam(page)) return;
  const usable = usableClips(page);
  if (usable.length === 0) return;
  const front = await frontmostOrNull(page);
  const where = await windowPlace(page);
  if (!where) return;
  const { monitor, sf } = where;
  const { width: w } = where.size;
  const { x: X0, y: Y0 } = where.pos;
  const fromWindow = front !== null && page.random() < FROM_WINDOW_CHANCE;
  const rect = fromWindow
    ? { L: front.x * sf, T: front.y * sf, W: front.w * sf, H: front.h * sf }
    : { L: monitor.position.x, T: monitor.position.y, W: monitor.size.width, H: monitor.size.height };
  const candidates = fromWindow ? usable : usable.filter((c) => c !== 'peek_top');
  if (candidates.length === 0) {
    await walk(page, null);
    return;
  }
  const clip = candidates[Math.min(candidates.length - 1, Math.floor(page.random() * candidates.length))];
  const h = petBoxHeight(page);
  const box = characterBox(clip, w, sf, petBoxTop(page), h);
  const { edge } = PeekBoxes[clip];
  const { px, py } = edgePosition(edge, box, rect, sf, page.random());
  if (tooFarOff(px, py, monitor, sf, h)) {
    await walk(page, null);
    return;
  }
  await runEdgePeek(page, {
    clip, px, py, ...hideSlide(edge, box, sf), floorX: X0, floorY: Y0,
    owner: fromWindow ? front.owner : null, winL: rect.L, winT: rect.T, winWp: rect.W, sf,
  });
}

/** Ends the running edge peek at once, leaving the window where it is. */
export function cancelEdgePeek(page) {
  const { state } = page;
  state.edgePeekSeq += 1;
  if (state.edgePeeking) state.cancelEdgePeek?.();
}

/** Runs a planned peek: the window jumps, the clip plays, a poll ends it. */
export async function runEdgePeek(page, plan) {
  const { state } = page;
  state.edgePeekSeq += 1;
  const seq = state.edgePeekSeq;
  const current = () => state.edgePeekSeq === seq;
  let poll = 0;
  state.acting = true;
  state.edgePeeking = true;
  page.holdFor(PEEK_HOLD_MS);
  const stop = () => {
    state.edgePeeking = false;
    state.endEdgePeek = null;
    state.cancelEdgePeek = null;
    clearInterval(poll);
  };
  const endWithSlide = async () => {
    if (!state.edgePeeking) return;
    stop();
    try {
      const { x, y } = await page.window.outerPosition();
      await glideTo(page, x, y, x + plan.hideDX, y + plan.hideDY, PEEK_HIDE_MS);
      rendererCall(page, 'act', 'peek_end');
      await page.window.setPosition(new PhysicalPosition(plan.floorX, plan.floorY));
    } catch { /* stays where it is */ } finally {
      state.acting = false;
    }
  };
  state.endEdgePeek = () => {
    state.edgePeekSeq += 1;
    return endWithSlide();
  };
  state.cancelEdgePeek = () => {
    stop();
    state.acting = false;
  };
  try {
    await page.window.setPosition(new PhysicalPosition(plan.px, plan.py));
    if (current()) rendererCall(page, 'act', plan.clip);
  } catch (e) {
    page.log.warn('edge peek failed', e);
  }
  if (!current()) return;
  const started = page.now();
  poll = setInterval(() => {
    if (!current()) {
      clearInterval(poll);
      return;
    }
    const late = () => page.now() - started > PEEK_MAX_MS;
    if (plan.owner === null) {
      if (late()) void state.endEdgePeek?.();
      return;
    }
    void frontmostOrNull(page).then((f) => {
      if (!current()) return;
      const gone = !f || !sameOwner(f.owner, plan.owner)
        || Math.abs(f.x * plan.sf - plan.winL) > PEEK_MOVED_PX
        || Math.abs(f.y * plan.sf - plan.winT) > PEEK_MOVED_PX
        || Math.abs(f.w * plan.sf - plan.winWp) > PEEK_MOVED_PX || late();
      if (gone) void state.endEdgePeek?.();
    });
  }, PEEK_POLL_MS);
}

/**
 * After a drag: peeks from the nearest screen or window edge within 100 sf of the character.
 * @returns {Promise<boolean>} true when a peek started; rejects when the shell fails
 */
export async function peekAfterDrag(page) {
  const has = (c) => hasClip(page, c);
  if (!PEEK_CLIPS.some(has)) return false;
  const box = rendererCall(page, 'charBoundsVp') ?? rendererCall(page, 'charRectVp');
  if (!box || ![box.left, box.right, box.bottom].every(Number.isFinite)) return false;
  const monitor = await currentMonitor(page);
  if (!monitor) return false;
  const sf = scaleOf(monitor);
  const { x: X, y: Y } = await page.window.outerPosition();
  const { width: w } = await page.window.outerSize();
  const edges = { a: X + box.left * sf, r: X + box.right * sf, b: Y + box.bottom * sf };
  const front = await frontmostOrNull(page);
  const [first] = dragCandidates(edges, monitor, sf, front, has);
  if (!first) return false;
  await runEdgePeek(page, dragPeekPlan(first, X, Y, w, monitor, sf, petBoxTop(page), petBoxHeight(page)));
  return true;
}
