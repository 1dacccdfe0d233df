import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JellyRenderer } from '../../../../../web/js/pet/renderers/jelly_renderer.js';
import { PenguinRenderer } from '../../../../../web/js/pet/renderers/penguin_renderer.js';
import { pickIdleGag, isHungry } from '../../../../../web/js/pet/renderers/pet_idle.js';
import { pixelScale } from '../../../../../web/js/pet/renderers/canvas_pet.js';

// A fixed sequence of uniform numbers, repeating its last one.
const randoms = (...values) => {
  let i = 0;
  return () => values[Math.min(i++, values.length - 1)];
};
const NO_GAG = () => 0.9;

// Steps a pet by `seconds` in frames of 1/60 s.
function run(pet, seconds, each = () => {}) {
  for (let i = 0; i < Math.round(seconds * 60); i += 1) {
    pet.update(1 / 60);
    each(pet);
  }
}

const texts = (pet) => pet.glyphs.map((g) => g.text);

// Calls fn(text) once for every glyph that appears from now on.
function onNewGlyph(fn) {
  const seen = new Set();
  return (pet) => {
    for (const g of pet.glyphs) {
      if (!seen.has(g)) {
        seen.add(g);
        fn(g.text);
      }
    }
  };
}

test('the gag picker splits one roll as the table says', () => {
  const cases = [
    [0, 0, 'faceplant'], [0.0049, 0, 'faceplant'], [0.005, 0.54, 'scratch_belly'],
    [0.02, 0.55, 'pat_head'], [0.023, 0, 'fart'], [0.0319, 0, 'fart'], [0.032, 0, null], [0.9, 0, null],
  ];
  for (const [r, r2, want] of cases) assert.equal(pickIdleGag(randoms(r, r2)), want, `${r} ${r2}`);
  let draws = 0;
  pickIdleGag(() => { draws += 1; return 0.5; });
  assert.equal(draws, 1, 'no second draw without a flipper gag');
});

test('hunger needs low energy and a quiet emotion', () => {
  const cases = [
    [0.2, 'idle', true], [0.2, 'sleepy', true], [0.2, 'sad', true], [0.2, 'happy', false],
    [0.25, 'idle', false], [0.2, 'alert', false],
  ];
  for (const [energy, emotion, want] of cases) assert.equal(isHungry(energy, emotion), want);
});

test('a second alert spawns no second "!"', () => {
  for (const Pet of [JellyRenderer, PenguinRenderer]) {
    const pet = new Pet({ random: NO_GAG });
    pet.setEmotion('alert', 0.4);
    pet.setEmotion('alert', 0.9);
    assert.deepEqual(texts(pet), ['!'], Pet.name);
    assert.equal(pet.intensity, 0.9);
    pet.setEmotion('excited');
    assert.deepEqual(texts(pet), ['!', '★']);
    assert.equal(pet.intensity, 0.5);
  }
});

test('a poke ends the penguin gag at once and the spring settles within a second', () => {
  const pet = new PenguinRenderer({ random: randoms(0.5, 0.001, NO_GAG()) });
  run(pet, 1.05);
  assert.equal(pet.idleAction, 'faceplant');
  pet.reflex('poke');
  assert.equal(pet.idleAction, null);
  assert.equal(pet.squash, 0.3);
  assert.deepEqual(texts(pet), ['?']);
  run(pet, 1);
  assert.ok(Math.abs(pet.squash) <= 0.05, `squash ${pet.squash}`);
});

test('the faceplant drops the penguin face down and says 吧唧 once', () => {
  const pet = new PenguinRenderer({ random: randoms(0.5, 0.001, NO_GAG()) });
  run(pet, 1.0);
  assert.equal(pet.idleAction, 'faceplant');
  const seen = [];
  run(pet, 2.4, (p) => seen.push(p.pose()));
  assert.ok(seen.some((p) => p.faceDown && p.drop === 30 && p.sy === 0.32));
  assert.equal(pet.idleAction, null, 'ends after 2.3 s');
  assert.deepEqual(texts(pet).filter((s) => s === '吧唧').length, 0, 'faded by now');
  const again = new PenguinRenderer({ random: randoms(0.5, 0.001, NO_GAG()) });
  run(again, 1.5);
  assert.deepEqual(texts(again), ['吧唧', '!']);
});

test('waving: the penguin answers true for 1.2 s, the jelly cannot act', () => {
  const pet = new PenguinRenderer({ random: NO_GAG });
  assert.equal(pet.act('jump'), false);
  assert.equal(pet.act('wave'), true);
  run(pet, 1.15);
  assert.ok(pet.waveT > 0);
  run(pet, 0.1);
  assert.equal(pet.waveT, -1);
  assert.equal('act' in new JellyRenderer(), false);
  assert.equal('setVitals' in new JellyRenderer(), false);
});

test('a hungry penguin hugs its belly, growls every 4 to 7 s and starts no gag', () => {
  const pet = new PenguinRenderer({ random: () => 0.001 });
  pet.setVitals(0.5, 0.2);
  pet.setEmotion('happy');
  assert.equal(pet.hungry(), false);
  pet.setEmotion('idle');
  assert.equal(pet.hungry(), true);
  const growls = [];
  let t = 0;
  const spot = onNewGlyph((text) => { if (text === '咕～') growls.push(t); });
  run(pet, 20, (p) => {
    t += 1 / 60;
    spot(p);
  });
  assert.equal(pet.idleAction, null);
  assert.ok(Math.abs(growls[0] - 2) < 0.02, `first growl at ${growls[0]}`);
  for (let i = 1; i < growls.length; i += 1) {
    const gap = growls[i] - growls[i - 1];
    assert.ok(gap >= 4 - 0.02 && gap <= 7 + 0.02, `gap ${gap}`);
  }
  const pose = pet.pose();
  assert.equal(pose.hungryStill, true);
  pet.squash = 0;
  pet.t = 0;
  assert.ok(Math.abs(pet.pose().sy - 0.9) < 1e-9);
});

test('two drag starts 1 s apart hold the posture until 1.4 s after the second', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const pet = new JellyRenderer();
  pet.reflex('drag_start');
  t.mock.timers.tick(1000);
  pet.reflex('drag_start');
  t.mock.timers.tick(1399);
  assert.equal(pet.dragging, true);
  t.mock.timers.tick(1);
  assert.equal(pet.dragging, false);
});

test('sleepy pets send a "Z" every 1.6 s', () => {
  const pet = new JellyRenderer({ random: NO_GAG });
  pet.setEmotion('sleepy');
  let zs = 0;
  run(pet, 4.9, onNewGlyph((text) => { if (text === 'Z') zs += 1; }));
  assert.equal(zs, 4, 'at 0, 1.6, 3.2 and 4.8 s');
});

test('pat sends three hearts, double click one spin', () => {
  const pet = new PenguinRenderer({ random: NO_GAG });
  pet.reflex('pat');
  assert.deepEqual(pet.glyphs.map((g) => [g.text, g.size]), [['♥', 12], ['♥', 15], ['♥', 18]]);
  pet.reflex('double_click');
  assert.equal(pet.spinT, 0);
  run(pet, 0.5);
  assert.ok(pet.spinAngle() > 5);
  run(pet, 0.1);
  assert.equal(pet.spinAngle(), 0);
});

// A 2D context that accepts every call, so drawing runs under node.
function recordingContext() {
  const calls = [];
  const gradient = { addColorStop() {} };
  return new Proxy({ calls }, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === 'createRadialGradient') return () => gradient;
      return (...args) => calls.push([key, ...args]);
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
}

function fakeContainer(devicePixelRatio) {
  const children = [];
  const ctx = recordingContext();
  const document = {
    defaultView: { devicePixelRatio },
    createElement: () => ({
      style: {},
      getContext: () => ctx,
      remove() { children.splice(children.indexOf(this), 1); },
    }),
  };
  return { ownerDocument: document, children, ctx, appendChild: (c) => children.push(c) };
}

test('the frame loop draws every frame, caps the step at 50 ms and stops at destroy', (t) => {
  const frames = [];
  globalThis.requestAnimationFrame = (fn) => frames.push(fn);
  globalThis.cancelAnimationFrame = () => { frames.length = 0; };
  t.after(() => {
    delete globalThis.requestAnimationFrame;
    delete globalThis.cancelAnimationFrame;
  });
  t.mock.method(performance, 'now', () => 1000);
  const box = fakeContainer(3);
  const pet = new PenguinRenderer({ random: NO_GAG });
  pet.mount(box);
  assert.equal(box.children[0].width, 480, 'k = min(2, 3)');
  assert.equal(box.children[0].style.width, '100%');
  frames.shift()(1016);
  assert.ok(Math.abs(pet.t - 0.016) < 1e-9);
  frames.shift()(9016);
  assert.ok(Math.abs(pet.t - 0.066) < 1e-9, 'a long pause advances 50 ms only');
  assert.ok(box.ctx.calls.some(([k]) => k === 'ellipse'));
  pet.destroy();
  assert.equal(box.children.length, 0);
  assert.equal(frames.length, 0, 'no frame pending after destroy');
  assert.equal(pixelScale(undefined), 1);
});

test('every emotion and gag draws on both pets', () => {
  const emotions = ['idle', 'happy', 'sad', 'excited', 'thinking', 'sleepy', 'alert', 'unknown'];
  for (const Pet of [JellyRenderer, PenguinRenderer]) {
    for (const e of emotions) {
      const pet = new Pet({ random: NO_GAG });
      pet.setEmotion(e);
      pet.update(0.3);
      const ctx = recordingContext();
      pet.draw(ctx);
      assert.ok(ctx.calls.length > 10, `${Pet.name} ${e}`);
    }
  }
  for (const gag of ['faceplant', 'scratch_belly', 'pat_head', 'fart']) {
    const pet = new PenguinRenderer({ random: NO_GAG });
    pet.startGag(gag);
    for (const step of [0.2, 0.3, 0.5, 1.0]) {
      pet.update(step > 0.05 ? 0.05 : step);
      pet.idleT = step;
      pet.draw(recordingContext());
    }
  }
});
