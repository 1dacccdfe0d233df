/**
 * What the pet does with each gesture (`gestureHandlers`), at once through the renderer, and the
 * report of the gesture to the pet core (`reportInteraction`), which is not awaited: the reflex
 * is on screen before record_interaction answers. Also the end of a drag: once the system moves
 * the window the page no longer sees the button's release, so it polls mouse_left_down every
 * 120 ms; after a failed poll, a drag ends 250 ms after the window's last move instead.
 *
 * The page's thread only; timers are setTimeout/setInterval.
 */

import { clearHold } from '../page_state.js';
import { From } from '../chat/bubble_queue.js';

export const ANNOYED_LINE = '呜…别一直戳啦！';
export const DRAG_POLL_MS = 120;
export const DRAG_STILL_MS = 250;
export const DRAG_HOLD_MS = 60000;

const USER_DIRECTED = Object.freeze({ userDirected: true });

/** The drag's end detection; one per page. */
export function createDragState() {
  return { poll: 0, stillTimer: 0, pollFailed: false };
}

/**
 * Reports one gesture and applies the answered view. Never throws.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {string} kind
 */
export async function reportInteraction(page, kind) {
  const { state } = page;
  state.agentActiveUntil = 0;
  let view;
  try {
    view = await page.invoke('record_interaction', { kind });
  } catch (e) {
    page.log.error('record_interaction failed', e);
    return;
  }
  if (view?.reaction === 'annoyed') {
    page.holdFor(2500);
    state.currentRenderer?.setEmotion('alert', 1);
    state.bubble.show(ANNOYED_LINE, 2200, From.user);
  } else if (kind === 'pat') {
    page.holdFor(1800);
    state.currentRenderer?.setEmotion('happy', 1);
  }
  page.applyPetView?.(view);
}

/**
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 * @returns {import('./pointer_gestures.js').GestureHandlers}
 */
export function gestureHandlers(page) {
  const { state } = page;
  const r = () => state.currentRenderer;
  const report = (kind) => { void reportInteraction(page, kind); };
  return {
    poke(x, y) {
      const side = r()?.footAt?.(x, y) ?? 0;
      const footWalk = side !== 0 && !state.acting && !state.edgePeeking && !state.windowPerched
        && !state.walking && r()?.canRoam?.() === true;
      page.userTouched();
      if (footWalk) {
        page.walk(side, USER_DIRECTED);
      } else {
        r()?.reflex('poke');
        page.holdFor(800);
      }
      report('poke');
    },
    pat() {
      page.userTouched();
      r()?.reflex('pat');
      page.holdFor(1500);
      report('pat');
    },
    dragStart() {
      if (state.edgePeeking) page.cancelEdgePeek();
      page.userTouched();
      state.dragging = true;
      pollDragEnd(page);
      r()?.reflex('drag_start');
      r()?.act?.('drag_start');
      page.holdFor(DRAG_HOLD_MS);
      report('drag');
    },
    doubleClick() {
      page.userTouched();
      const renderer = r();
      if (renderer?.act?.(page.pickSpin()) !== true) renderer?.reflex('double_click');
      page.holdFor(3000);
      report('double_click');
    },
  };
}

const stopPoll = (drag) => {
  clearInterval(drag.poll);
  drag.poll = 0;
};

/**
 * Starts asking mouse_left_down every 120 ms; any answer but true ends the drag, a failure
 * stops the polling for good. Ticks do not wait for earlier answers.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export function pollDragEnd(page) {
  const { drag, state } = page;
  stopPoll(drag);
  drag.poll = setInterval(() => {
    if (!state.dragging) {
      stopPoll(drag);
      return;
    }
    page.invoke('mouse_left_down').then(
      (down) => { if (down !== true) void endDrag(page); },
      () => {
        drag.pollFailed = true;
        stopPoll(drag);
      },
    );
  }, DRAG_POLL_MS);
}

/**
 * Every move of the window: after a failed poll, a drag ends once the window has kept still.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export function onWindowMoved(page) {
  const { drag, state } = page;
  if (!state.dragging || !drag.pollFailed) return;
  clearTimeout(drag.stillTimer);
  drag.stillTimer = setTimeout(() => { void endDrag(page); }, DRAG_STILL_MS);
}

/**
 * Ends the drag once: the hold of its start ends, the pet is kept on screen and may peek;
 * otherwise it plays "drag_end". Safe to call again; only the first call finds a drag.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export async function endDrag(page) {
  const { drag, state } = page;
  if (!state.dragging) return;
  state.dragging = false;
  stopPoll(drag);
  clearTimeout(drag.stillTimer);
  drag.stillTimer = 0;
  clearHold(state);
  const landed = () => {
    state.currentRenderer?.act?.('drag_end');
    page.holdFor(2300);
  };
  try {
    await page.clampToScreen();
    if (!(await page.peekAfterDrag())) landed();
  } catch (e) {
    page.log.warn('after the drag', e);
    landed();
    try {
      await page.clampToScreen();
    } catch { /* the next clamp tries again */ }
  }
}
