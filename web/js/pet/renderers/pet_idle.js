/**
 * Pure rules shared by the pets that play idle gags on their own (the penguin, and the model
 * renderer's dog): the gag picker, the hunger rule and the glyph clock. No state; time comes in
 * as seconds and randomness from a uniform source, so tests can step and seed them.
 */

/** Idle gags and their lengths in seconds. */
export const IdleGagLength = Object.freeze({
  faceplant: 2.3,
  scratch_belly: 1.8,
  pat_head: 1.6,
  fart: 1.5,
});

/** Seconds between two rolls for a gag while the pet rests. */
export const IDLE_CHECK_INTERVAL = 1;

/**
 * One roll for a gag: a first number decides whether and which gag starts, a second one, drawn
 * only then, chooses between the two flipper gags.
 * @param {() => number} random uniform in [0, 1)
 * @returns {string|null} the gag's name, or null for none
 */
export function pickIdleGag(random) {
  const r = random();
  if (r < 0.005) return 'faceplant';
  if (r < 0.023) return random() < 0.55 ? 'scratch_belly' : 'pat_head';
  if (r < 0.032) return 'fart';
  return null;
}

const HUNGRY_EMOTIONS = new Set(['idle', 'sleepy', 'sad']);
export const HUNGRY_ENERGY = 0.25;

/** A pet is hungry while its energy is low and it shows no lively emotion. */
export function isHungry(energy, emotion) {
  return energy < HUNGRY_ENERGY && HUNGRY_EMOTIONS.has(emotion);
}

/** True when a clock stepping from `prev` to `now` passes `mark` (seconds). */
export function passed(prev, now, mark) {
  return prev < mark && now >= mark;
}
