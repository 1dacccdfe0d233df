// The video pet's watch for a clip that stands still while it plays, stepped by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StallWatch, STALL_S } from '../../../../../web/js/pet/renderers/video_stall.js';

const FRAME = 1 / 60;

/**
 * Feeds frames of 1/60 s through a watch: each stretch lasts `secs` of frame time, its clip time
 * starting at `at` and moving on by `rate` clip seconds per frame second, or `kick` as the
 * watch's answer makes it ('nudge': a pause and play moves the time by 0.01 s, as WebKit's did;
 * 'resume': the clip plays on from there). Answers the watch's non-'none' answers with the frame
 * time they came at, to a tenth of a second.
 */
function run(stretches) {
  const watch = new StallWatch();
  const heard = [];
  let clock = 0;
  let time = 0;
  for (const { secs, at, rate = 0, playing = true, kick = 'nudge', reset = false } of stretches) {
    if (reset) watch.reset();
    if (at !== undefined) time = at;
    let moving = rate;
    for (let t = 0; t < secs - 1e-9; t += FRAME) {
      clock += FRAME;
      time += moving * FRAME;
      const what = watch.step(FRAME, time, playing);
      if (what === 'none') continue;
      heard.push([what, clock]);
      if (what === 'kick' && kick === 'nudge') time += 0.01;
      if (what === 'kick' && kick === 'resume') moving = 1;
    }
  }
  return heard;
}

/** The answers heard against the expected ones, each within a tenth of a second of its time. */
function sameAnswers(heard, expected, name) {
  const shown = (list) => list.map(([what, at]) => `${what} ${at.toFixed(2)}`).join(', ');
  const same = heard.length === expected.length
    && heard.every(([what, at], i) => what === expected[i][0] && Math.abs(at - expected[i][1]) <= 0.1);
  assert.ok(same, `${name}: heard [${shown(heard)}], expected [${shown(expected)}]`);
}

test('a clip standing still while it plays is kicked after a second of frames, and given up when it stands again', () => {
  const rows = [
    ['playing on, looping every 2 s, for a minute', Array.from({ length: 30 }, () => ({ secs: 2, at: 0, rate: 1 })), []],
    ['frozen from the start, a kick only nudges its time', [{ secs: 2.5, at: 0.5 }],
      [['kick', STALL_S], ['give_up', 2 * STALL_S]]],
    ['frozen after playing a while: the still second counts from the freeze', [{ secs: 1.5, at: 0, rate: 1 },
      { secs: 2.2 }], [['kick', 2.5], ['give_up', 3.5]]],
    ['kicked back to life, then frozen again later: kicked again, not given up', [{ secs: 2, at: 1, kick: 'resume' },
      { secs: 2.5, rate: 0 }], [['kick', 1], ['kick', 3], ['give_up', 4]]],
    ['paused, seeking or without data ahead: never kicked, however long', [{ secs: 30, at: 1, playing: false }], []],
    ['a pause between still stretches starts the count again', [{ secs: 0.8, at: 1 }, { secs: 0.5, playing: false },
      { secs: 0.8 }], []],
    ['a new clip after a kick starts afresh', [{ secs: 1.5, at: 1 }, { secs: 1.5, at: 1, reset: true }],
      [['kick', 1], ['kick', 2.5]]],
  ];
  for (const [name, stretches, expected] of rows) sameAnswers(run(stretches), expected, name);
});
