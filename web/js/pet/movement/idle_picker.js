/**
 * What the pet does when left alone: the roam timer (`roamTick`, every 15 s) acts once the pet
 * has been untouched for longer than its level's idle limit, with a fixed chance, and the picker
 * (`pickIdleBehaviour`) draws one behaviour by weight among those whose clips exist.
 *
 * The page's thread only.
 */

import { after, canRoam, hasClip, rendererCall } from './motion.js';
import { isUserBusy, stageTaken, walk } from './walking.js';
import { hideAtRightEdge } from './hiding.js';
import { edgePeek } from './edge_peek.js';
import { perchOnWindow } from './perching.js';

export const ROAM_TICK_MS = 15000;
export const ROAM_CHANCE = 0.28;
export const HIDE_CHANCE = 0.25;
export const PERCH_IN_PLACE_MS = 60000;
export const PERCH_END_HOLD_MS = 2500;

/** Idle time before the pet acts on its own, by level: the first row at or below the level. */
export const IdleLimits = Object.freeze([
  { level: 51, ms: 60000 },
  { level: 31, ms: 75000 },
  { level: 16, ms: 90000 },
  { level: 6, ms: 120000 },
  { level: -Infinity, ms: 180000 },
]);

export function roamIdleLimit(level) {
  return IdleLimits.find((row) => level >= row.level).ms;
}

const anyClip = (...names) => (has) => names.some(has);
const always = () => true;
const act = (name, hold) => ({ run: (page) => playIdleAct(page, name, hold) });

/** The picker's table, in order: weight, when present, what runs. */
export const IdleBehaviours = Object.freeze([
  { weight: 34, when: always, name: 'walk', run: (page) => walk(page, null) },
  { weight: 10, when: always, name: 'walk', run: (page) => walk(page, null) },
  { weight: 12, when: anyClip('spin'), name: 'spin', run: (page) => playIdleAct(page, pickSpin(page), 3400) },
  { weight: 9, when: anyClip('hug_leaf'), name: 'hug_leaf', ...act('hug_leaf', 9200) },
  { weight: 11, when: anyClip('alert'), name: 'alert', ...act('alert', 3200) },
  { weight: 8, when: anyClip('wave'), name: 'wave', ...act('wave', 3400) },
  { weight: 8, when: anyClip('scratch'), name: 'scratch', ...act('scratch', 8800) },
  { weight: 9, when: anyClip('cheek'), name: 'cheek', ...act('cheek', 9600) },
  { weight: 8, when: anyClip('yawn'), name: 'yawn', ...act('yawn', 9500) },
  { weight: 18, when: anyClip('peek_left', 'peek_right', 'peek_top'), name: 'edge_peek', run: edgePeek },
  { weight: 10, when: anyClip('perch', 'perch_window'), name: 'perch_window', run: perchOnWindow },
  { weight: 6, when: anyClip('perch'), name: 'perch', run: (page) => perchInPlace(page) },
  { weight: 6, when: anyClip('thinking'), name: 'thinking', ...act('thinking', 4200) },
]);

/**
 * The entry a draw picks: t = random × total; the first entry that brings t to 0 or below.
 * @param {(name: string) => boolean} has @param {number} random uniform in [0, 1)
 */
export function drawBehaviour(has, random) {
  const table = IdleBehaviours.filter((b) => b.when(has));
  let t = random * table.reduce((sum, b) => sum + b.weight, 0);
  for (const entry of table) {
    t -= entry.weight;
    if (t <= 0) return entry;
  }
  return table[table.length - 1];
}

/** "spin2" half the time when it exists, else "spin". */
export function pickSpin(page) {
  return hasClip(page, 'spin2') && page.random() < 0.5 ? 'spin2' : 'spin';
}

/** Plays an idle act and owns the pet for its hold time. */
export function playIdleAct(page, name, hold) {
  const { state } = page;
  if (rendererCall(page, 'act', name) !== true) return;
  state.acting = true;
  page.holdFor(hold);
  // Runs out even after a touch ended the act.
  setTimeout(() => { state.acting = false; }, hold);
}

/** Lies down where it is for 5 to 11 s. */
export function perchInPlace(page) {
  const { state } = page;
  if (rendererCall(page, 'act', 'perch') !== true) return;
  state.acting = true;
  page.holdFor(PERCH_IN_PLACE_MS);
  after(page, 5000 + page.random() * 6000, 'perch in place', () => {
    rendererCall(page, 'act', 'perch_end');
    page.holdFor(PERCH_END_HOLD_MS);
    setTimeout(() => { state.acting = false; }, PERCH_END_HOLD_MS);
  });
}

/** Starts one behaviour unless something else owns the pet. */
export async function pickIdleBehaviour(page) {
  const { state } = page;
  if (state.acting || state.walking || state.hideState !== null || state.deskPerched || isUserBusy(page)
      || stageTaken(page) || !canRoam(page)) return;
  await drawBehaviour((name) => hasClip(page, name), page.random()).run(page);
}

/** One tick of the roam timer. */
export async function roamTick(page) {
  const { state } = page;
  if (page.now() - state.lastTouchAt <= roamIdleLimit(state.petLevel)) return;
  if (!(page.random() < ROAM_CHANCE)) return;
  if (hasClip(page, 'sneak') && hasClip(page, 'peek') && page.random() < HIDE_CHANCE) await hideAtRightEdge(page);
  else await pickIdleBehaviour(page);
}
