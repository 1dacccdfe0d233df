/**
 * Keeps the pet's body on a screen. The body is a fixed box of the window (120 to 240 logical
 * pixels across, 45 to 170 down, not following the UI scale). `clampToScreen` moves the window at
 * once so the whole box is on the monitor; `checkOffScreen` (every 4 s) brings the pet back with
 * `recoverOnScreen` once less than half of the box has been on the monitor for more than 5 s.
 * The monitor is the current one, else the primary one. A recovery ends a hide at the right edge.
 *
 * The page's thread only. Nothing here rejects; failing shell calls are tried again next time.
 */

import { canRoam, currentOrPrimaryMonitor, glideTo, rendererCall, scaleOf } from './motion.js';
import { PhysicalPosition } from '../../shared/native.js';
import { stopWalking } from './walking.js';
import { endHide } from './hiding.js';

export const BODY = Object.freeze({ left: 120, right: 240, top: 45, bottom: 170 });
export const OFF_SCREEN_CHECK_MS = 4000;
export const OFF_SCREEN_GRACE_MS = 5000;
export const RECOVERY_INSET = 40;
export const RECOVERY_GLIDE_MS = 1000;
export const RECOVERY_LINE = '哎呀,我跑出去啦…自己溜达回来~';
export const RECOVERY_LINE_MS = 2600;
/** When the page runs the clamp after it starts, ms from load. */
export const START_CLAMPS_MS = Object.freeze([0, 600, 2000]);

/** The body box of a window at (x, y), physical. */
export function bodyBox(x, y, sf) {
  return {
    left: x + BODY.left * sf, right: x + BODY.right * sf, top: y + BODY.top * sf, bottom: y + BODY.bottom * sf,
  };
}

/** The window positions that keep the whole body box on the monitor. */
export function clampBounds(monitor, sf) {
  const { x, y } = monitor.position;
  const { width, height } = monitor.size;
  const minX = x - BODY.left * sf;
  const minY = y - BODY.top * sf;
  return {
    minX, maxX: Math.max(minX, x + width - BODY.right * sf),
    minY, maxY: Math.max(minY, y + height - BODY.bottom * sf),
  };
}

/** The clamped window position, whole pixels. */
export function clampPosition(x, y, b) {
  return {
    x: Math.round(Math.min(Math.max(x, b.minX), b.maxX)),
    y: Math.round(Math.min(Math.max(y, b.minY), b.maxY)),
  };
}

/** How much of the body box of a window at (x, y) lies on the monitor, 0 to 1. */
export function visibleFraction(x, y, monitor, sf) {
  const box = bodyBox(x, y, sf);
  const area = (box.right - box.left) * (box.bottom - box.top);
  if (!(area > 0)) return 1;
  const mx = monitor.position.x;
  const my = monitor.position.y;
  const w = Math.max(0, Math.min(box.right, mx + monitor.size.width) - Math.max(box.left, mx));
  const h = Math.max(0, Math.min(box.bottom, my + monitor.size.height) - Math.max(box.top, my));
  return (w * h) / area;
}

/** Where the recovery brings a window at (x, y): the body box 40 sf inside the edges it crossed. */
export function recoveryTarget(x, y, monitor, sf) {
  const c = RECOVERY_INSET * sf;
  const box = bodyBox(x, y, sf);
  const { x: mx, y: my } = monitor.position;
  const right = mx + monitor.size.width;
  const bottom = my + monitor.size.height;
  let nx = x;
  if (box.left < mx + c) nx = x + (mx + c - box.left);
  else if (box.right > right - c) nx = x - (box.right - (right - c));
  let ny = y;
  if (box.top < my + c) ny = y + (my + c - box.top);
  else if (box.bottom > bottom - c) ny = y - (box.bottom - (bottom - c));
  return { x: Math.round(nx), y: Math.round(ny) };
}

/** Moves the window at once so the whole body box is on its monitor. */
export async function clampToScreen(page) {
  try {
    const monitor = await currentOrPrimaryMonitor(page);
    if (!monitor) return;
    const { x, y } = await page.window.outerPosition();
    const to = clampPosition(x, y, clampBounds(monitor, scaleOf(monitor)));
    if (to.x !== x || to.y !== y) await page.window.setPosition(new PhysicalPosition(to.x, to.y));
  } catch { /* the next clamp tries again */ }
}

/** One off-screen check. */
export async function checkOffScreen(page) {
  const { state } = page;
  if (state.recovering || state.dragging || state.edgePeeking || state.windowPerched || state.chatPending
      || page.isChatBarOpen()) {
    state.offScreenSince = 0;
    return;
  }
  try {
    const monitor = await currentOrPrimaryMonitor(page);
    if (!monitor) return;
    const { x, y } = await page.window.outerPosition();
    if (visibleFraction(x, y, monitor, scaleOf(monitor)) >= 0.5) {
      state.offScreenSince = 0;
      return;
    }
    const now = page.now();
    if (state.offScreenSince === 0) {
      state.offScreenSince = now;
      return;
    }
    if (now - state.offScreenSince > OFF_SCREEN_GRACE_MS) await recoverOnScreen(page);
  } catch { /* the count stays; the next check tries again */ }
}

/** Brings the pet back on its monitor, walking when the way is mostly sideways. */
export async function recoverOnScreen(page) {
  const { state } = page;
  if (state.recovering) return;
  state.recovering = true;
  try {
    stopWalking(page);
    // Brought back, the pet no longer hides: what waited for the hide's end may run again.
    if (state.hideState !== null) endHide(page);
    const monitor = await currentOrPrimaryMonitor(page);
    if (!monitor) return;
    const sf = scaleOf(monitor);
    const { x, y } = await page.window.outerPosition();
    const to = recoveryTarget(x, y, monitor, sf);
    if (to.x === x && to.y === y) return;
    const walked = Math.abs(to.x - x) >= Math.abs(to.y - y) && canRoam(page)
      && rendererCall(page, 'startWalk', to.x >= x ? 1 : -1, () => {}, 'walk') === true;
    await glideTo(page, x, y, to.x, to.y, RECOVERY_GLIDE_MS);
    if (walked) rendererCall(page, 'stopWalk');
    state.bubble?.show(RECOVERY_LINE, RECOVERY_LINE_MS);
  } catch { /* the next check tries again */ } finally {
    state.recovering = false;
    state.offScreenSince = 0;
  }
}
