/**
 * `PointerGestures`: turns presses on an element into gestures. A press held still for 500 ms
 * pats (while the button is still down); a quick click pokes at its release; a second quick
 * release less than 300 ms after a poking one is a double click; a press that moves more than
 * 6 CSS pixels from where it began drags. The button is not looked at, so a right click pokes
 * too. Presses that begin in the chat bar, the approval prompt or the naming dialog are no
 * gestures.
 *
 * The page's thread only. Time is wall-clock milliseconds from `now`; the hold is a timer.
 */

export const DRAG_THRESHOLD_PX = 6;
export const HOLD_MS = 500;
export const DOUBLE_CLICK_MS = 300;
/** Presses inside these are the controls' own, never gestures. */
export const NO_GESTURE_ZONES = '#chatbar, #approve, #naming';

/**
 * @typedef {object} GestureHandlers
 * @property {(x: number, y: number) => void} poke   viewport position of the release
 * @property {() => void} pat
 * @property {() => void} dragStart
 * @property {() => void} doubleClick
 */

export class PointerGestures {
  /**
   * @param {HTMLElement} element the page passes its body
   * @param {GestureHandlers} handlers
   * @param {{now: () => number, startDragging: () => void}} how the clock, and the shell's
   *   window drag, started when a press turns into a drag
   */
  constructor(element, handlers, { now, startDragging }) {
    this.element = element;
    this.handlers = handlers;
    this.now = now;
    this.startDragging = startDragging;
    this.pressed = false;
    this.dragStarted = false;
    this.patted = false;
    this.startX = 0;
    this.startY = 0;
    this.holdTimer = 0;
    this.lastPokeAt = 0;
    this.listeners = {
      pointerdown: (e) => this.down(e.target, e.screenX, e.screenY),
      pointermove: (e) => this.move(e.screenX, e.screenY),
      pointerup: (e) => this.up(e.clientX, e.clientY),
      pointercancel: () => this.cancel(),
    };
  }

  connect() {
    for (const [type, fn] of Object.entries(this.listeners)) this.element.addEventListener(type, fn);
    return this;
  }

  dispose() {
    for (const [type, fn] of Object.entries(this.listeners)) this.element.removeEventListener(type, fn);
    this.cancel();
  }

  /** @param {EventTarget|null} target @param {number} screenX @param {number} screenY */
  down(target, screenX, screenY) {
    if (typeof target?.closest === 'function' && target.closest(NO_GESTURE_ZONES)) return;
    clearTimeout(this.holdTimer);
    this.pressed = true;
    this.dragStarted = false;
    this.patted = false;
    this.startX = screenX;
    this.startY = screenY;
    this.holdTimer = setTimeout(() => {
      this.holdTimer = 0;
      if (!this.pressed || this.dragStarted) return;
      this.patted = true;
      this.handlers.pat();
    }, HOLD_MS);
  }

  /** @param {number} screenX @param {number} screenY */
  move(screenX, screenY) {
    if (!this.pressed || this.dragStarted) return;
    if (Math.hypot(screenX - this.startX, screenY - this.startY) <= DRAG_THRESHOLD_PX) return;
    this.dragStarted = true;
    this.clearHold();
    this.handlers.dragStart();
    this.pressed = false;
    this.startDragging();
  }

  /** @param {number} clientX @param {number} clientY */
  up(clientX, clientY) {
    this.clearHold();
    const click = this.pressed && !this.dragStarted && !this.patted;
    this.pressed = false;
    if (!click) return;
    const now = this.now();
    if (now - this.lastPokeAt < DOUBLE_CLICK_MS) {
      this.lastPokeAt = 0;
      this.handlers.doubleClick();
    } else {
      this.lastPokeAt = now;
      this.handlers.poke(clientX, clientY);
    }
  }

  cancel() {
    this.pressed = false;
    this.clearHold();
  }

  clearHold() {
    clearTimeout(this.holdTimer);
    this.holdTimer = 0;
  }
}
