/**
 * Pure rules shared by the pets that play idle gags on their own (the penguin, and the model
 * renderer's dog): the gag picker, the hunger rule and the glyph clock. No state; time comes in
 * as seconds and randomness as uniform numbers in [0, 1), so tests can step them.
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
 * One roll for a gag.
 * @param {number} r decides whether and which gag starts
 * @param {number} r2 chooses between the two flipper gags
 * @returns {string|null} the gag's name, or null for none
 */
export function pickIdleGag(r, r2) {
  if (r < 0.005) return 'faceplant';
  if (r < 0.023) return r2 < 0.55 ? 'scratch_belly' : 'pat_head';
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
