// The model pet's motion stepped by hand: springs, the frame clock and its draw gate, idle acts,
// hunger and the poses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as motion from '../../../../../web/js/pet/renderers/model_motion.js';

const FRAME = 1 / 60;
const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
/** A uniform source that answers the given numbers in turn, then `rest`. */
const draws = (list, rest = 0.5) => {
  let i = 0;
  return () => (i < list.length ? list[i++] : rest);
};
const calm = () => 0.99;

function run(m, seconds, random = calm, dt = FRAME) {
  for (let t = 0; t < seconds - 1e-9; t += dt) motion.step(m, dt, random);
}

test('a poke squashes the body, which springs back with a small overshoot and settles', () => {
  const m = motion.createMotion(calm);
  motion.reflex(m, 'poke', calm);
  assert.equal(m.squash, 0.28);
  const pose = motion.bodyPose(m);
  assert.ok(near(pose.sy, 0.72) && near(pose.sx, 1.168), 'nearly 28 % lower and 17 % wider');
  assert.ok(m.earSwingV === 6 && m.glyphs.at(-1).text === '?');

  let lowest = Infinity;
  let settledAt = null;
  for (let i = 1; i <= 180; i += 1) {
    motion.step(m, FRAME, calm);
    lowest = Math.min(lowest, m.squash);
    if (settledAt === null && Math.abs(m.squash) <= 0.05 && Math.abs(m.squashV) < 0.5) settledAt = i;
  }
  assert.ok(lowest < 0 && lowest > -0.1, `overshoots a little: ${lowest}`);
  assert.ok(settledAt !== null && settledAt < 60, `back within a second: frame ${settledAt}`);
  assert.ok(Math.abs(m.squash) < 0.005 && Math.abs(m.earSwing) < 0.05, 'at rest after 3 s');
});

test('the ear swing spring rings out after a double click', () => {
  const m = motion.createMotion(calm);
  motion.reflex(m, 'double_click', calm);
  assert.equal(m.earSwingV, 10);
  run(m, 0.2);
  assert.ok(m.earSwing > 0.2, 'swings out');
  run(m, 4);
  assert.ok(Math.abs(m.earSwing) < 0.02, 'and rings out');
});

test('a frame step is at most 0.05 s and never negative', () => {
  const cases = [[0, 16, 0.016], [1000, 1033, 0.033], [0, 2000, 0.05], [500, 400, 0], [0, 50, 0.05]];
  for (const [prev, now, want] of cases) assert.ok(near(motion.frameStep(prev, now), want), `${prev}→${now}`);
});

test('drawing happens at most 30 times a second whatever the display rate', async (t) => {
  // Timestamps rounded to 0.1 ms, as browsers hand them out.
  for (const [hz, want] of [[60, 30], [120, 30], [144, 28], [240, 30], [30, 30], [20, 20]]) {
    await t.test(`${hz} Hz`, () => {
      const m = motion.createMotion(calm);
      let drawn = 0;
      let prev = 0;
      for (let i = 1; i <= hz; i += 1) {
        const now = Math.round((i * 10000) / hz) / 10;
        if (motion.drawDue(m, motion.frameStep(prev, now))) drawn += 1;
        prev = now;
      }
      assert.equal(drawn, want);
    });
  }
});

test('after a two-second stall the pet moves on by one short step only', () => {
  const m = motion.createMotion(calm);
  motion.reflex(m, 'poke', calm);
  motion.step(m, motion.frameStep(0, 2000), calm);
  assert.ok(near(m.t, 0.05));
  assert.ok(m.squash > 0 && m.squash < 0.28, 'the spring moved on without blowing up');
});

test('idle acts: one roll per second of calm idling, chosen by the draw', async (t) => {
  const cases = [
    ['r below 0.005 faceplants', [0.004], 'faceplant'],
    ['a low middle draw scratches the belly', [0.01, 0.5], 'scratch_belly'],
    ['a high second draw pats the head', [0.01, 0.6], 'pat_head'],
    ['0.023 to 0.032 farts', [0.03], 'fart'],
    ['anything above plays nothing', [0.032], null],
  ];
  for (const [name, list, act] of cases) {
    await t.test(name, () => {
      const m = motion.createMotion(calm);
      const random = draws(list, 0.99);
      run(m, 0.98, random);
      assert.equal(m.idleAction, null, 'no roll before a second of idling');
      run(m, 0.05, random);
      assert.equal(m.idleAction, act);
    });
  }
});

test('idle acts never roll while the pet is busy, and busy time does not count', () => {
  const m = motion.createMotion(calm);
  const always = () => 0.001;
  motion.setEmotion(m, 'happy', 0.5, always);
  run(m, 3, always);
  assert.equal(m.idleAction, null, 'not while happy');
  motion.setEmotion(m, 'idle', 0.5, always);
  motion.reflex(m, 'poke', always);
  run(m, 0.2, always);
  assert.equal(m.idleAction, null, 'not while squashed');
  assert.ok(m.idleCheck < 0.2);
  motion.setVitals(m, 0.5, 0.2);
  run(m, 3, always);
  assert.equal(m.idleAction, null, 'not while hungry');
});

test('a faceplant plays its events once, squints, and a pat ends it', () => {
  const m = motion.createMotion(calm);
  motion.startIdleAct(m, 'faceplant');
  m.faceDirty = false;
  run(m, 0.4);
  assert.deepEqual(m.glyphs.map((g) => g.text), ['吧唧', '!']);
  assert.equal(m.faceDirty, true);
  assert.equal(motion.faceLook(m).squint, true);
  const flat = motion.bodyPose(m);
  assert.ok(flat.pitch > 0 && flat.y < 0, 'falls flat');
  run(m, 1);
  assert.equal(m.glyphs.filter((g) => g.text === '吧唧').length, 1, 'once');
  assert.ok(near(motion.bodyPose(m).sy, 0.38, 1e-9), 'lies flat');
  m.faceDirty = false;
  motion.reflex(m, 'pat', calm);
  assert.equal(m.idleAction, null);
  assert.equal(m.faceDirty, true, 'the face opens again at the next draw');
  assert.equal(motion.faceLook(m).squint, false);
});

test('a faceplant is over after 2.3 s and the body is upright again', () => {
  const m = motion.createMotion(calm);
  motion.startIdleAct(m, 'faceplant');
  run(m, 2.25);
  const end = motion.bodyPose(m);
  assert.ok(Math.abs(end.pitch) < 0.01 && Math.abs(end.y) < 0.01);
  run(m, 0.1);
  assert.equal(m.idleAction, null);
});

test('hunger: low energy while idle, sleepy or sad, with its pose, face and growls', () => {
  const m = motion.createMotion(calm);
  m.faceDirty = false;
  motion.setVitals(m, 0.5, 0.2);
  assert.equal(m.lastHungry, true);
  assert.equal(m.faceDirty, true, 'the frown is painted');
  assert.equal(motion.faceLook(m).hungry, true);
  const pose = motion.bodyPose(m);
  assert.ok(pose.sy < 0.92 && pose.sx > 1.03, 'shorter and wider');
  const dog = motion.dogPose(m);
  assert.deepEqual(dog.pawL, [-0.2, -0.66, 0.6]);
  assert.deepEqual(dog.pawR, [0.2, -0.66, 0.6]);
  assert.deepEqual(motion.bonePose(m).L_Forearm, [0, 0, 1]);

  const growls = () => m.glyphs.filter((g) => g.text === '咕～').length;
  run(m, 1.9);
  assert.equal(growls(), 0);
  run(m, 0.2);
  assert.equal(growls(), 1, 'first growl after 2 s of hunger');
  assert.ok(m.growlTimer >= 3.8 && m.growlTimer <= 7);

  for (const [emotion, hungry] of [['sleepy', true], ['sad', true], ['happy', false], ['excited', false]]) {
    motion.setEmotion(m, emotion, 0.5, calm);
    assert.equal(motion.hungry(m), hungry, emotion);
  }
  motion.setEmotion(m, 'idle', 0.5, calm);
  motion.setVitals(m, 0.5, 0.25);
  assert.equal(motion.hungry(m), false, 'energy 0.25 is enough');
});

test('the hunger growl counts hungry time only', () => {
  const m = motion.createMotion(calm);
  motion.setVitals(m, 0.5, 0.2);
  run(m, 1.5);
  motion.setVitals(m, 0.5, 0.9);
  run(m, 10);
  motion.setVitals(m, 0.5, 0.2);
  run(m, 0.4);
  assert.equal(m.glyphs.filter((g) => g.text === '咕～').length, 0);
  run(m, 0.2);
  assert.equal(m.glyphs.filter((g) => g.text === '咕～').length, 1);
});

test('emotions: a new one spawns its glyph and repaints, the same one only changes intensity', () => {
  const m = motion.createMotion(calm);
  m.faceDirty = false;
  motion.setEmotion(m, 'idle', 0.9, calm);
  assert.deepEqual([m.glyphs.length, m.faceDirty, m.intensity], [0, false, 0.9]);
  motion.setEmotion(m, 'alert', 0.5, calm);
  motion.setEmotion(m, 'excited', 0.5, calm);
  assert.deepEqual(m.glyphs.map((g) => [g.text, g.color, g.size]), [['!', '#e8814a', 18], ['★', '#ffd54f', 14]]);
  assert.equal(m.faceDirty, true);
});

test('sleepy: a "Z" at once, then every 1.6 s', () => {
  const m = motion.createMotion(calm);
  motion.setEmotion(m, 'sleepy', 0.5, calm);
  motion.step(m, FRAME, calm);
  assert.deepEqual(m.glyphs.map((g) => g.text), ['Z']);
  run(m, 1.5);
  assert.equal(m.glyphs.length, 0, 'the first has faded');
  run(m, 0.15);
  assert.deepEqual(m.glyphs.map((g) => g.text), ['Z'], 'the next one 1.6 s after the first');
});

test('glyphs rise and are gone after 1.4 s', () => {
  const m = motion.createMotion(calm);
  motion.reflex(m, 'pat', calm);
  assert.equal(m.glyphs.length, 3);
  const y0 = m.glyphs[0].y;
  run(m, 0.5);
  assert.ok(m.glyphs[0].y < y0);
  run(m, 0.95);
  assert.equal(m.glyphs.length, 0);
});

test('only "wave" is acted; it lifts the paw and ends after 1.3 s', () => {
  const m = motion.createMotion(calm);
  assert.equal(motion.act(m, 'spin'), false);
  assert.equal(m.waveT, -1);
  assert.equal(motion.act(m, 'wave'), true);
  run(m, 0.5);
  assert.ok(near(motion.waveLift(m.waveT), 1));
  assert.ok(motion.dogPose(m).pawR[1] > -0.2, 'the right paw is up');
  assert.ok(motion.bonePose(m).R_Upperarm[2] < 0, 'the right arm is raised');
  run(m, 0.85);
  assert.equal(m.waveT, -1);
  assert.deepEqual(motion.dogPose(m).pawR, [...motion.PAW_R_HOME]);
});

test('a double click spins once in 0.6 s and a second one restarts the turn', () => {
  const m = motion.createMotion(calm);
  motion.reflex(m, 'double_click', calm);
  run(m, 0.3);
  assert.ok(near(motion.bodyPose(m).yaw, Math.PI, 0.1));
  motion.reflex(m, 'double_click', calm);
  assert.equal(motion.bodyPose(m).yaw, 0);
  run(m, 0.65);
  assert.equal(m.spinT, -1);
});

test('a model without bones tilts as a whole; with bones each named bone moves', () => {
  const m = motion.createMotion(calm);
  motion.setEmotion(m, 'thinking', 0.5, calm);
  assert.ok(near(motion.bonelessTilt(m).z, 0.08));
  const bones = motion.bonePose(m);
  assert.deepEqual(bones.Head, [0, 0.18, 0.14]);
  assert.deepEqual(Object.keys(bones),
    ['Spine01', 'Spine02', 'Head', 'L_Upperarm', 'R_Upperarm', 'L_Forearm', 'R_Forearm']);
  motion.setEmotion(m, 'sad', 0.5, calm);
  assert.ok(near(motion.bonelessTilt(m).x, 0.1));
  assert.deepEqual(motion.bonePose(m).L_Upperarm, [0.08, 0, -1.05]);
});
