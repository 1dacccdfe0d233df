/**
 * How the pet window moves: the units every movement shares and the two motions of the window,
 * `slideTo` (a 33-ms step on the one shared motion timer, cancelled by the next motion) and
 * `glideTo` (animation frames, smoothstep, not cancelled by other motions).
 *
 * Positions and sizes are physical pixels of the virtual desktop. "n sf" is n logical pixels on
 * the window's monitor; a reference pixel is one of the clips' 620-pixel frame, shown at
 * h / 620 page pixels (h the height of #pet). Motion steps use the monotonic clock
 * (`page.monotonic`); holds and gates use the wall clock (`page.now`).
 *
 * The page's thread only. Position updates of a running motion are not awaited.
 */

import { PhysicalPosition } from '../../shared/native.js';

export const REFERENCE_PX = 620;
export const STEP_MS = 33;
/** The #pet box as laid out at scale 1: its top and its height in page pixels. */
export const PET_TOP = 58;
export const PET_HEIGHT = 140;

const finite = (...values) => values.every((v) => Number.isFinite(v));

/** The monitor's scale factor; 1 when it is missing, 0 or not a number. */
export function scaleOf(monitor) {
  const s = Number(monitor?.scaleFactor);
  return Number.isFinite(s) && s > 0 ? s : 1;
}

/** The monitor when it has a finite position and a size; otherwise null (nothing to move on). */
export function usableMonitor(monitor) {
  if (!monitor) return null;
  const { position: p, size: s } = monitor;
  if (!p || !s || !finite(p.x, p.y, s.width, s.height) || !(s.width > 0 && s.height > 0)) return null;
  return monitor;
}

/** The monitor the window is on, or null. Rejects when the shell fails. */
export async function currentMonitor(page) {
  return usableMonitor(await page.currentMonitor());
}

/** The current monitor, else the primary one, or null. Rejects when the shell fails. */
export async function currentOrPrimaryMonitor(page) {
  return usableMonitor(await page.currentMonitor()) ?? usableMonitor(await page.primaryMonitor());
}

/**
 * Where the window is: its current monitor, sf, outer position and size; null when there is no
 * monitor or a shell call fails.
 */
export async function windowPlace(page) {
  try {
    const monitor = await currentMonitor(page);
    if (!monitor) return null;
    const pos = await page.window.outerPosition();
    const size = await page.window.outerSize();
    return { monitor, sf: scaleOf(monitor), pos, size };
  } catch {
    return null;
  }
}

/** sf of the current monitor; 1 when it cannot be had. */
export async function scaleOrOne(page) {
  try {
    return scaleOf(await page.currentMonitor());
  } catch {
    return 1;
  }
}

/** h: the height of #pet in page pixels, as laid out. */
export function petBoxHeight(page) {
  const h = page.container?.offsetHeight;
  return h > 0 ? h : PET_HEIGHT;
}

/** The top of #pet in page pixels. */
export function petBoxTop(page) {
  const top = page.container?.offsetTop;
  return top > 0 ? top : PET_TOP;
}

/** Physical pixels per second of a speed in reference pixels per second. */
export const physicalSpeed = (reference, h, sf) => reference * (h / REFERENCE_PX) * sf;

/** Sends a position without waiting; a refused update leaves the window where it is. */
export function place(page, x, y) {
  page.window.setPosition(new PhysicalPosition(x, y)).catch(() => {});
}

/** Ends the running 33-ms motion (walk or slide) where it is; its owner learns it was cancelled. */
export function cancelMotion(state) {
  const m = state.motionTimer;
  if (!m) return;
  state.motionTimer = 0;
  clearInterval(m.id);
  m.cancelled?.();
}

/**
 * Installs `step` as the one 33-ms motion, cancelling the previous one. `step(dt)` gets the
 * seconds since its previous call (monotonic) and answers true when the motion is done.
 * @returns {{id: any, cancelled?: () => void}} the motion, for `finishMotion`
 */
export function startMotion(page, step, cancelled) {
  const { state } = page;
  cancelMotion(state);
  let last = page.monotonic();
  const motion = { id: 0, cancelled };
  motion.id = setInterval(() => {
    const t = page.monotonic();
    const dt = Math.max(0, t - last) / 1000;
    last = t;
    try {
      if (step(dt)) finishMotion(state, motion);
    } catch (e) {
      finishMotion(state, motion);
      page.log.warn('motion step failed', e);
    }
  }, STEP_MS);
  state.motionTimer = motion;
  return motion;
}

/** Stops a motion that ended by itself (not a cancellation). */
export function finishMotion(state, motion) {
  clearInterval(motion.id);
  if (state.motionTimer === motion) state.motionTimer = 0;
}

/**
 * Slides the window along its row to `target` at `speed` reference pixels per second.
 * @returns {Promise<'arrived'|'cancelled'>} rejects when the shell fails before the motion starts
 */
export async function slideTo(page, target, speed) {
  const sf = await scaleOrOne(page);
  const h = petBoxHeight(page);
  const { x: x0, y: y0 } = await page.window.outerPosition();
  const dir = target > x0 ? 1 : -1;
  const v = physicalSpeed(speed, h, sf);
  let x = x0;
  return new Promise((resolve) => {
    startMotion(page, (dt) => {
      x += dir * v * dt;
      const arrived = dir > 0 ? x >= target : x <= target;
      if (arrived) x = target;
      place(page, Math.round(x), y0);
      if (arrived) resolve('arrived');
      return arrived;
    }, () => resolve('cancelled'));
  });
}

/**
 * Moves the window from (x0, y0) to (x1, y1) over `ms` on animation frames, easing in and out.
 * With `stillCurrent`, a frame that finds it false completes the glide where it is.
 * @returns {Promise<void>}
 */
export function glideTo(page, x0, y0, x1, y1, ms, stillCurrent) {
  const start = page.monotonic();
  return new Promise((resolve) => {
    const frame = () => {
      if (stillCurrent && !stillCurrent()) {
        resolve();
        return;
      }
      const u = ms > 0 ? Math.min(1, (page.monotonic() - start) / ms) : 1;
      const e = u * u * (3 - 2 * u);
      place(page, Math.round(x0 + (x1 - x0) * e), Math.round(y0 + (y1 - y0) * e));
      if (u >= 1) resolve();
      else page.frame(frame);
    };
    page.frame(frame);
  });
}

/** The renderer's answer to an optional operation; a missing one answers undefined. */
export function rendererCall(page, name, ...args) {
  const r = page.state.currentRenderer;
  return typeof r?.[name] === 'function' ? r[name](...args) : undefined;
}

export const canRoam = (page) => rendererCall(page, 'canRoam') === true;
export const hasClip = (page, name) => page.state.clipNames.includes(name);

const guarded = (page, what, body) => () => {
  Promise.resolve().then(body).catch((e) => page.log.warn(`${what} failed`, e));
};

/**
 * Runs `body` every `ms`; whatever it throws or rejects is logged and never escapes the timer.
 * @returns {any} the interval's id
 */
export function every(page, ms, what, body) {
  return setInterval(guarded(page, what, body), ms);
}

/** After `ms`, the same guarantee. */
export function after(page, ms, what, body) {
  return setTimeout(guarded(page, what, body), ms);
}

