/**
 * The hide at the right screen edge: the pet sneaks off until only the window's left 120
 * logical pixels are on the screen (`hideAtRightEdge`), looks out when the pointer comes
 * (`peekOut`) and comes back (`leaveHiding`). `hideState` runs none → "going" → "hidden" →
 * "peeking" → "exiting" → none; `walking` stays set from "going" to the end of the exit.
 *
 * The page's thread only.
 */

import {
  canRoam, currentMonitor, rendererCall, scaleOf, scaleOrOne, slideTo,
} from './motion.js';
import { isUserBusy, nextMotionSeq, stageTaken, stopWalking } from './walking.js';

export const HIDE_START_TIMEOUT_MS = 8000;
export const SNEAK_SPEED = 161;
export const PEEK_OUT_SPEED = 280;
export const FAST_EXIT_SPEED = 320;
export const PEEK_OUT_MS = 2800;

/** Where the window hides: only its left 120 sf stay on the monitor. */
export const hidingPlace = (monitor, sf) => monitor.position.x + monitor.size.width - Math.round(120 * sf);
/** Where the peek-out slides: 150 sf more of the window in view. */
export const peekOutTarget = (x0, sf) => x0 - Math.round(150 * sf);
/** Where the exit ends: the whole window on the monitor, 24 sf from its right edge. */
export const exitTarget = (monitor, w, sf) => monitor.position.x + monitor.size.width - w - Math.round(24 * sf);

/** Sneaks off to hide at the right edge of the window's monitor. Never rejects. */
export async function hideAtRightEdge(page) {
  const { state } = page;
  if (state.walking || state.hideState !== null || state.deskPerched || isUserBusy(page)
      || stageTaken(page) || !canRoam(page)) return;
  try {
    const monitor = await currentMonitor(page);
    if (!monitor) return;
    const { x: x0 } = await page.window.outerPosition();
    const sf = scaleOf(monitor);
    const X = hidingPlace(monitor, sf);
    if (X - x0 < 200 * sf) return;
    let seq = 0;
    let moved = false;
    const move = () => {
      if (moved || state.hideState !== 'going' || state.motionSeq !== seq) return;
      moved = true;
      slideTo(page, X, SNEAK_SPEED).then((how) => {
        if (state.hideState !== 'going' || state.motionSeq !== seq) return;
        // A slide stopped on the way (a sleepy pet, a recovery) ends the hide there.
        if (how === 'arrived') state.hideState = 'hidden';
        else endHide(page);
      }, (e) => {
        page.log.warn('hide failed', e);
        if (state.hideState === 'going' && state.motionSeq === seq) endHide(page);
      });
    };
    if (rendererCall(page, 'startWalk', 1, move, 'sneak') !== true) return;
    seq = nextMotionSeq(state);
    state.walking = true;
    state.hideState = 'going';
    setTimeout(() => {
      if (state.motionSeq === seq && state.hideState === 'going' && !moved) {
        state.hideState = null;
        stopWalking(page);
      }
    }, HIDE_START_TIMEOUT_MS);
  } catch (e) {
    page.log.warn('hide failed', e);
    state.hideState = null;
    stopWalking(page);
  }
}

/** A hidden pet looks out; 2.8 s after it has, it comes out. Never rejects. */
export async function peekOut(page) {
  const { state } = page;
  if (state.hideState !== 'hidden') return;
  state.hideState = 'peeking';
  try {
    const sf = await scaleOrOne(page);
    const { x: x0 } = await page.window.outerPosition();
    rendererCall(page, 'playHide', 'peek');
    await slideTo(page, peekOutTarget(x0, sf), PEEK_OUT_SPEED);
  } catch (e) {
    page.log.warn('peek out failed', e);
  }
  // Arrived or stopped on the way, a pet still peeking comes out by itself; an exit or a
  // recovery that took over has ended the peek already.
  if (state.hideState !== 'peeking') return;
  clearTimeout(state.peekOutTimer);
  state.peekOutTimer = setTimeout(() => { void leaveHiding(page, false); }, PEEK_OUT_MS);
}

/**
 * Ends the hide wherever it stands, as a recovery or a stopped slide does: no state, no peek-out
 * timer, no walk. The window stays where it is.
 */
export function endHide(page) {
  const { state } = page;
  state.hideState = null;
  clearTimeout(state.peekOutTimer);
  state.peekOutTimer = 0;
  stopWalking(page);
}

/**
 * Comes out of the hiding place, at 320 when `fast` (a touch) else 161. However it ends,
 * `hideState` is none and `walking` false afterwards. Never rejects.
 */
export async function leaveHiding(page, fast) {
  const { state } = page;
  if (state.hideState !== 'peeking' && state.hideState !== 'hidden') return;
  state.hideState = 'exiting';
  clearTimeout(state.peekOutTimer);
  state.peekOutTimer = 0;
  try {
    const monitor = await currentMonitor(page);
    if (!monitor) return;
    const sf = scaleOf(monitor);
    const { width: w } = await page.window.outerSize();
    rendererCall(page, 'playHide', 'sneak', null, true);
    const how = await slideTo(page, exitTarget(monitor, w, sf), fast ? FAST_EXIT_SPEED : SNEAK_SPEED);
    if (how === 'arrived') rendererCall(page, 'stopWalk');
  } catch (e) {
    page.log.warn('leaving the hiding place failed', e);
  } finally {
    state.hideState = null;
    state.walking = false;
  }
}
