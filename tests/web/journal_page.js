// A pet window for tests of the page's logic under node's fake clock (setTimeout, setInterval
// and Date move only when a test ticks them): every effect lands in one journal, each entry
// stamped with the milliseconds since START. The native side answers from a table: a value, an
// Error to fail with, a function of the arguments, or HELD (answered by page.release).
import { test as nodeTest, mock } from 'node:test';
import { createPageState, holdFor } from '../../web/js/pet/page_state.js';
import { createPetViewState } from '../../web/js/pet/body/pet_view.js';
import { createDragState } from '../../web/js/pet/gestures/gestures.js';
import { createFaceTease } from '../../web/js/pet/gestures/pointer_moves.js';

export const START = Date.UTC(2026, 4, 4, 9, 0, 0);
export const HELD = Symbol('held');

const startClock = () => mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: START });

/** Puts the fake clock back at START with no timers pending. */
export function restartClock() {
  mock.timers.reset();
  startClock();
}

/** A test that runs with the fake clock at START. */
export function test(name, fn) {
  nodeTest(name, async () => {
    startClock();
    try {
      await fn();
    } finally {
      mock.timers.reset();
    }
  });
}

// One millisecond at a time: node's fake Date jumps to the end of a longer tick before the
// timers on the way run, and the page's reactions read the time.
export const tick = (ms) => {
  for (let i = 0; i < ms; i += 1) mock.timers.tick(1);
};

/** Lets the page's pending promise callbacks run. */
export const settle = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

/**
 * @param {{answers?: object, random?: () => number, renderer?: object}} options renderer: extra
 *   or replaced operations of the current renderer (act, footAt, canRoam, hitTest)
 */
export function journalPage({ answers = {}, random = () => 0, renderer = {} } = {}) {
  const journal = [];
  const held = [];
  const at = () => Date.now() - START;
  const note = (...entry) => journal.push([at(), ...entry]);
  const state = createPageState(Date.now());
  state.bubble = {
    show: (text, ms) => note('say', text, ms),
    setLive: (text) => note('live', text),
  };
  state.currentRenderer = {
    setEmotion: (e, i) => note('emotion', e, i),
    reflex: (k) => note('reflex', k),
    setVitals: (mood, energy) => note('vitals', mood, energy),
    ...renderer,
  };
  const page = {
    state,
    viewState: createPetViewState(),
    drag: createDragState(),
    tease: createFaceTease(),
    random,
    now: () => Date.now(),
    monotonic: () => Date.now() - START,
    holdFor: (ms) => holdFor(state, ms, Date.now()),
    invoke: async (cmd, args) => {
      note('invoke', cmd, args);
      const a = Object.hasOwn(answers, cmd) ? answers[cmd] : undefined;
      if (a === HELD) return new Promise((resolve, reject) => held.push({ cmd, resolve, reject }));
      const value = typeof a === 'function' ? a(args) : a;
      if (value instanceof Error) throw value;
      return value === undefined ? null : structuredClone(value);
    },
    log: {
      log: (...a) => note('log', a.map(String).join(' ')),
      warn: (...a) => note('warn', a.map(String).join(' ')),
      error: (...a) => note('error', a.map(String).join(' ')),
    },
    showOutfit: (id) => note('outfit', id),
    isChatBarOpen: () => false,
    applyPetView: (view) => note('view', view),
    // The movements, doing the least, as the page's own do until the pet moves by itself.
    userTouched: () => { state.lastTouchAt = Date.now(); note('touched'); },
    walk: (dir, how) => note('walk', dir, how.userDirected),
    stopWalking: () => note('stop walking'),
    peekOut: () => note('peek out'),
    pickSpin: () => 'spin',
    edgePeek: () => note('edge peek'),
    cancelEdgePeek: () => note('cancel edge peek'),
    peekAfterDrag: async () => { note('peek after drag'); return false; },
    clampToScreen: async () => { note('clamp'); },
    recoverOnScreen: () => note('recover'),
    window: { outerPosition: async () => ({ x: 0, y: 0 }) },
    journal,
  };
  /** Answers the oldest held call of cmd: a value, or an Error to fail with. */
  page.release = async (cmd, answer) => {
    const i = held.findIndex((h) => h.cmd === cmd);
    if (i < 0) throw new Error(`nothing held for ${cmd}`);
    const [h] = held.splice(i, 1);
    if (answer instanceof Error) h.reject(answer);
    else h.resolve(answer);
    await settle();
  };
  page.says = () => journal.filter((j) => j[1] === 'say').map((j) => [j[0], j[2]]);
  page.of = (kind) => journal.filter((j) => j[1] === kind);
  /** The journal without the time stamps, optionally of some kinds only. */
  page.effects = (...kinds) => journal.filter((j) => kinds.length === 0 || kinds.includes(j[1]))
    .map((j) => j.slice(1));
  page.clear = () => journal.splice(0);
  return page;
}
