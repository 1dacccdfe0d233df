// What the video pet's page tests share: the clip they make (a bright colour band whose mask
// holds one rectangle, the body), load_anim's answers, and small waits and checks.
import assert from 'node:assert/strict';
import { makeClips } from './clip_maker.js';

export const WAIT = { timeout: 60_000 };
// At 320 × 1248 a 620-row colour band fills the 140-pixel box's height (72 × 140 CSS px). The
// colour band is bright everywhere; only the mask's rectangle is the pet.
export const BODY = { x0: 0.25, y0: 0.2, x1: 0.75, y1: 1 };
export const ORANGE = [255, 140, 0];
export const clip = (name, seconds, colour, width = 320, band = 620) => ({ name, seconds, width, band, colour, mask: BODY });

/** load_anim's answers (by clip name) for the clips of the specs, made now. */
export function clipAnswers(specs) {
  return Object.fromEntries(Object.entries(makeClips(specs)).map(([n, b]) => [n, { value: b.toString('base64') }]));
}

export const near = (a, b, slack, what) => assert.ok(Math.abs(a - b) <= slack, `${what}: ${a}, expected ${b}`);
