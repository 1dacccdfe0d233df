/**
 * The pet window's reactions to the pointer moving over it (`onWindowPointerMove`): a hidden
 * pet peeks out, a pet walking on its own stops, a sad pet is comforted (`hoverPat`), and a
 * cursor waved left and right in front of the pet teases it (`faceTease`): four reversals of
 * direction within 1.5 s, each after a step of at least 3 pixels, play "face_tease" at most once
 * every 10 s.
 *
 * The page's thread only. The reversals are timed on the monotonic clock (`page.monotonic`), the
 * cooldown on the wall clock (`page.now`).
 */

import { hoverPat } from '../body/pet_view.js';

export const TEASE_MIN_STEP_PX = 3;
export const TEASE_WINDOW_MS = 1500;
export const TEASE_REVERSALS = 4;
export const TEASE_COOLDOWN_MS = 10000;
export const TEASE_HOLD_MS = 9800;

export function createFaceTease() {
  return { lastX: 0, lastDir: 0, reversals: [], cooldownUntil: 0 };
}

/**
 * One pointer move at viewport x.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {number} x
 */
export function faceTease(page, x) {
  const t = page.tease;
  const { state } = page;
  const delta = x - t.lastX;
  t.lastX = x;
  if (Math.abs(delta) < TEASE_MIN_STEP_PX) return;
  const dir = delta > 0 ? 1 : -1;
  if (t.lastDir !== 0 && dir !== t.lastDir) {
    const mono = page.monotonic();
    t.reversals.push(mono);
    t.reversals = t.reversals.filter((at) => mono - at < TEASE_WINDOW_MS);
    const now = page.now();
    if (t.reversals.length >= TEASE_REVERSALS && now > t.cooldownUntil && !state.walking
        && !state.chatPending) {
      t.reversals = [];
      t.cooldownUntil = now + TEASE_COOLDOWN_MS;
      state.lastTouchAt = now;
      if (state.currentRenderer?.act?.('face_tease') === true) page.holdFor(TEASE_HOLD_MS);
    }
  }
  t.lastDir = dir;
}

/**
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 * @param {{buttons: number, clientX: number}} e a pointer move anywhere on the window
 */
export function onWindowPointerMove(page, e) {
  const { state } = page;
  if (state.hideState === 'hidden') page.peekOut();
  if (e.buttons !== 0) return;
  if (state.walking && !state.userDirectedWalk) page.userTouched();
  faceTease(page, e.clientX);
  void hoverPat(page);
}
