/**
 * The pet window's own movements, as the gestures, the chat and the agents' commands call them
 * (`installMovement`), and the timers that make the pet move and speak by itself
 * (`startMovementTimers`, `startDeskPerchCheck`, `startScreenClamps`). The behaviours live in
 * their own modules: walking, hiding, perching, edge_peek, screen_clamp, idle_picker, chatter.
 *
 * The page's thread only.
 */

import { every, rendererCall } from './motion.js';
import { INPUT_POLL_MS, pollInputActivity, stopWalking, walk } from './walking.js';
import { hideAtRightEdge, leaveHiding, peekOut } from './hiding.js';
import { checkDeskPerch, DESK_CHECK_MS, leaveDeskPerch } from './perching.js';
import { cancelEdgePeek, edgePeek, peekAfterDrag } from './edge_peek.js';
import {
  checkOffScreen, clampToScreen, OFF_SCREEN_CHECK_MS, recoverOnScreen, START_CLAMPS_MS,
} from './screen_clamp.js';
import { pickSpin, roamTick, ROAM_TICK_MS } from './idle_picker.js';
import { CHATTER_TICK_MS, chatterTick, RECALL_TICK_MS, recallTick } from '../chat/chatter.js';

/**
 * Every user touch: notes the time and ends whatever the pet does on its own.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export function userTouched(page) {
  const { state } = page;
  state.lastTouchAt = page.now();
  if (state.deskPerched) leaveDeskPerch(page);
  if (state.windowPerched) void state.leaveWindowPerch?.();
  if (state.edgePeeking) void state.endEdgePeek?.();
  if (state.acting) {
    state.acting = false;
    rendererCall(page, 'act', 'perch_end');
  }
  if (state.hideState === 'hidden' || state.hideState === 'peeking') {
    void leaveHiding(page, true);
    return;
  }
  if (state.hideState === 'going') state.hideState = null;
  stopWalking(page);
}

/**
 * Puts the movement operations on the page context.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export function installMovement(page) {
  Object.assign(page, {
    userTouched: () => userTouched(page),
    /** @param {-1|1|null} direction null: the pet picks @param {{userDirected?: boolean}} [how] */
    walk: (direction, how) => { void walk(page, direction, how); },
    stopWalking: () => stopWalking(page),
    /** A hidden pet looks out when the pointer comes near. */
    peekOut: () => { void peekOut(page); },
    /** @returns {string} the spin action the double click and the trick play */
    pickSpin: () => pickSpin(page),
    /** @param {{asked?: boolean}} [how] asked: by the user, who may be typing */
    edgePeek: (how) => { void edgePeek(page, how); },
    cancelEdgePeek: () => cancelEdgePeek(page),
    /** @returns {Promise<boolean>} true when a peek started after the drag */
    peekAfterDrag: () => peekAfterDrag(page),
    clampToScreen: () => clampToScreen(page),
    recoverOnScreen: () => { void recoverOnScreen(page); },
    hideAtRightEdge: () => { void hideAtRightEdge(page); },
  });
}

/**
 * The timers that run from page load: the input-activity poll, the roam timer, the off-screen
 * check, memory recall and chatter.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export function startMovementTimers(page) {
  const poll = { counters: null };
  every(page, INPUT_POLL_MS, 'input activity', () => pollInputActivity(page, poll));
  every(page, ROAM_TICK_MS, 'roam', () => roamTick(page));
  every(page, OFF_SCREEN_CHECK_MS, 'off-screen check', () => checkOffScreen(page));
  every(page, RECALL_TICK_MS, 'recall', () => recallTick(page));
  every(page, CHATTER_TICK_MS, 'chatter', () => chatterTick(page));
}

/**
 * The desk-perch check every 2.5 s.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {() => boolean} isNamingOpen
 */
export function startDeskPerchCheck(page, isNamingOpen) {
  every(page, DESK_CHECK_MS, 'desk perch', () => checkDeskPerch(page, isNamingOpen));
}

/** The clamp at start-up: at once, after 600 ms and after 2 s. */
export function startScreenClamps(page) {
  for (const ms of START_CLAMPS_MS) {
    if (ms === 0) void clampToScreen(page);
    else setTimeout(() => { void clampToScreen(page); }, ms);
  }
}
