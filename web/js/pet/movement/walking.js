/**
 * The walk along the screen (`walk`, `stopWalking`) and the input-activity busy signal
 * (`pollInputActivity`, `isUserBusy`). Only a renderer that can roam walks; the window moves from
 * the renderer's move call on, at the clip's speed, on the shared 33-ms motion timer.
 *
 * The page's thread only.
 */

import {
  cancelMotion, canRoam, currentMonitor, hasClip, petBoxHeight, physicalSpeed, place, rendererCall,
  scaleOf, startMotion,
} from './motion.js';

/** Physical pixels kept between the window and the monitor's sides, not scaled. */
export const WALK_MARGIN = 24;
/** A random target nearer than this (physical pixels) is replaced by the far end. */
export const WALK_MIN_DISTANCE = 280;
export const WALK_SPEED = 356;
export const HOP_SPEED = 190;
export const WALK_START_TIMEOUT_MS = 6000;
export const WALK_MAX_MS = 30000;
export const HOP_MOOD = 0.75;
export const BUSY_MS = 4000;
export const INPUT_POLL_MS = 1000;

/**
 * The walk's range on the monitor for a window w wide: {L, R}, or null when it has no room.
 * @param {{position: {x: number}, size: {width: number}}} monitor
 */
export function walkRange(monitor, w) {
  const L = monitor.position.x + WALK_MARGIN;
  const R = monitor.position.x + monitor.size.width - w - WALK_MARGIN;
  return R > L ? { L, R } : null;
}

/**
 * Where a walk goes: the range's end for a direction, else a random point at least 280 pixels
 * away (the far end when the draw falls nearer).
 * @param {{L: number, R: number}} range @param {number} x0 @param {-1|1|null} direction
 * @param {number} random uniform in [0, 1)
 */
export function walkTarget({ L, R }, x0, direction, random) {
  if (direction === 1) return R;
  if (direction === -1) return L;
  const T = Math.round(L + random * (R - L));
  if (Math.abs(T - x0) >= WALK_MIN_DISTANCE) return T;
  return x0 < (L + R) / 2 ? R : L;
}

/** "hop" when the pet is in a very good mood and can hop, else "walk". */
export function walkKind(page) {
  return page.state.petMood >= HOP_MOOD && hasClip(page, 'hop') ? 'hop' : 'walk';
}

export const locomotionSpeed = (kind) => (kind === 'hop' ? HOP_SPEED : WALK_SPEED);

/** True for 4 s after input activity was seen. */
export function isUserBusy(page) {
  return page.now() - page.state.busyAt < BUSY_MS;
}

const isCounterPair = (a) => Array.isArray(a) && a.length === 2 && a.every((v) => Number.isFinite(v));

/**
 * One poll of input_activity: a grown counter (keyboard by 2, pointer by 1) marks the user busy.
 * The first answer is only remembered; an answer that is no pair of numbers changes nothing.
 * @param {{counters?: number[]|null}} poll kept between polls
 */
export async function pollInputActivity(page, poll) {
  let answer;
  try {
    answer = await page.invoke('input_activity');
  } catch {
    return;
  }
  if (!isCounterPair(answer)) return;
  const before = poll.counters;
  if (before && (answer[0] - before[0] >= 2 || answer[1] - before[1] >= 1)) page.state.busyAt = page.now();
  poll.counters = answer;
}

/** Stops a walk or slide where it is. */
export function stopWalking(page) {
  const { state } = page;
  cancelMotion(state);
  if (state.walking) {
    state.walking = false;
    rendererCall(page, 'stopWalk');
  }
  state.userDirectedWalk = false;
}

/** Whatever else holds the stage: a chat reply awaited, an agent's turn, the open chat bar. */
export function stageTaken(page) {
  const { state } = page;
  return state.chatPending || page.now() < state.agentActiveUntil || page.isChatBarOpen();
}

/** Starts a new walk or hide; answers its generation. */
export const nextMotionSeq = (state) => {
  state.motionSeq += 1;
  return state.motionSeq;
};

/**
 * Walks to a screen end (direction −1 or 1) or a random target (null). Never rejects.
 * @param {-1|1|null|undefined} direction @param {{userDirected?: boolean}} [how]
 */
export async function walk(page, direction, how = {}) {
  const { state } = page;
  if (state.walking || stageTaken(page) || !canRoam(page)) return;
  const userDirected = how?.userDirected === true;
  try {
    const monitor = await currentMonitor(page);
    if (!monitor) return;
    const size = await page.window.outerSize();
    const { x: x0, y: y0 } = await page.window.outerPosition();
    const range = walkRange(monitor, size.width);
    if (!range) return;
    const dir = direction === 1 || direction === -1 ? direction : null;
    const T = walkTarget(range, x0, dir, dir === null ? page.random() : 0);
    const d = dir ?? (T > x0 ? 1 : -1);
    const kind = walkKind(page);
    const sf = scaleOf(monitor);
    let seq = 0;
    let moved = false;
    const move = () => {
      if (moved || !state.walking || state.motionSeq !== seq) return;
      moved = true;
      const v = physicalSpeed(locomotionSpeed(kind), petBoxHeight(page), sf);
      const started = page.monotonic();
      let x = x0;
      startMotion(page, (dt) => {
        x += d * v * dt;
        const cursor = state.lastCursor;
        if (!state.userDirectedWalk && isUserBusy(page) && cursor) {
          const cx = x + size.width / 2;
          const cy = y0 + 0.55 * size.height;
          if (Math.abs(cx - cursor[0] * sf) < 150 * sf && Math.abs(cy - cursor[1] * sf) < 220 * sf) {
            stopWalking(page);
            return true;
          }
        }
        const arrived = d > 0 ? x >= T : x <= T;
        if (arrived) x = T;
        place(page, Math.round(x), y0);
        if (arrived || page.monotonic() - started > WALK_MAX_MS) {
          stopWalking(page);
          return true;
        }
        return false;
      });
    };
    if (rendererCall(page, 'startWalk', d, move, kind) !== true) return;
    seq = nextMotionSeq(state);
    state.walking = true;
    state.userDirectedWalk = userDirected;
    // Only this walk's own time-out: a later walk has a newer generation.
    setTimeout(() => {
      if (state.motionSeq === seq && state.walking && !moved) stopWalking(page);
    }, WALK_START_TIMEOUT_MS);
  } catch (e) {
    page.log.warn('patrol failed', e);
    stopWalking(page);
  }
}
