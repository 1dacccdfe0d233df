// The pet window moving by itself, in Chromium on the virtual desktop under the fake clock, with
// a roaming renderer faked in place of the jelly (tests/web/fake_roamer.js): walks started by
// the roam timer or a poke, the hide at the right edge and the way out, the off-screen count and
// the recovery, and a shell that fails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../../../harness.js';
import {
  FIRST_ROAM_MS, openRoaming, ops, pageTime, positions, VIEW, WALK_PX_PER_S, windowAt,
} from '../../../roaming_page.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const open = (options) => openRoaming(h, options);
// Reference pixels per second on the 140-pixel pet box, in viewport pixels.
const pxPerS = (speed) => speed * (140 / 620);

/** Waits for the move call, then checks the window keeps `speed` along its row for 8 s. */
async function walksAt(p, speed) {
  await p.advance(720);
  const [[readyAt]] = await ops(p, 'ready');
  await p.advance(8000);
  const moved = (await windowAt(p))[0] - 100;
  const expected = ((await pageTime(p)) - readyAt) / 1000 * speed;
  assert.ok(Math.abs(moved - expected) < 4, `moved ${moved}, expected about ${expected}`);
}

/** Pixels the window moves left over the next second. */
async function leftwardPerSecond(p) {
  const [x0] = await windowAt(p);
  await p.advance(1000);
  return x0 - (await windowAt(p))[0];
}

test('the roam timer starts a walk that moves the window at the walking speed to its target', async () => {
  // Draws: the roam chance, the first walk entry, the target (24 + 0.9 × 1512 → 1385).
  const p = await open({ randoms: [0.1, 0, 0.9] });
  await p.advance(FIRST_ROAM_MS - 1000);
  assert.deepEqual(await positions(p), [], 'nothing moves before the idle limit');
  await p.advance(1000);
  const [[, , dir, kind]] = await ops(p, 'startWalk');
  assert.deepEqual([dir, kind], [1, 'walk']);
  assert.deepEqual(await positions(p), [], 'the window waits for the move call');
  await walksAt(p, WALK_PX_PER_S);
  await p.advance(9000);
  assert.deepEqual(await windowAt(p), [1385, 700]);
  const all = await positions(p);
  assert.ok(all.every(([x, y], i) => y === 700 && (i === 0 || x >= all[i - 1][0])), 'along its row, one way');
  assert.equal((await ops(p, 'stopWalk')).length, 1, 'stopped on arrival');
  await p.close();
});

test('a pet in a very good mood hops, at the hopping speed', async () => {
  const mood = { value: { ...VIEW, mood: 0.8 } };
  const p = await open({ clips: ['walk', 'hop'], randoms: [0.1, 0, 0.9], extra: { get_state: mood, record_interaction: mood } });
  await p.advance(FIRST_ROAM_MS);
  assert.deepEqual((await ops(p, 'startWalk')).map((e) => e.slice(2)), [[1, 'hop']]);
  await walksAt(p, pxPerS(190));
  await p.close();
});

test("an earlier walk's start time-out does not stop a newer walk", async () => {
  // Pokes on a foot walk right; the first walk never gets its move call.
  const p = await open({ roamer: { foot: 1, readyMs: ['never', 720] } });
  await p.advance(3000);
  await p.page.mouse.click(180, 170);
  await p.advance(3000);
  await p.page.mouse.click(180, 170); // a touch stops the first walk
  await p.advance(1000);
  await p.page.mouse.click(180, 170); // the second walk
  await p.advance(1000);
  assert.equal((await ops(p, 'startWalk')).length, 2);
  const stopsBefore = (await ops(p, 'stopWalk')).length;
  const x0 = (await windowAt(p))[0];
  await p.advance(2000); // past the first walk's 6 s
  assert.equal((await ops(p, 'stopWalk')).length, stopsBefore, 'no stop from the old time-out');
  assert.ok((await windowAt(p))[0] > x0 + 100, 'the second walk goes on');
  await p.close();
});

test('the hide sneaks to the right edge, a pointer over it brings it out, and the state ends', async () => {
  // Draws: the roam chance, then the hide's chance.
  const clips = ['walk', 'sneak', 'peek'];
  const p = await open({ clips, randoms: [0.1, 0.1] });
  await p.advance(FIRST_ROAM_MS + 720);
  assert.deepEqual((await ops(p, 'startWalk')).map((e) => e.slice(2)), [[1, 'sneak']]);
  // 1,700 pixels at 161 reference pixels per second (36.35 px/s): under 47 s.
  await p.advance(48000);
  assert.deepEqual(await windowAt(p), [1800, 700], 'only the left 120 px stay on the screen');
  // One pointer move: it peeks out and, as a touch during the hide, comes out fast.
  await p.page.mouse.move(180, 130);
  await p.advance(200);
  assert.deepEqual((await ops(p, 'playHide')).map((e) => e[2]), ['peek', 'sneak']);
  const fast = await leftwardPerSecond(p);
  assert.ok(Math.abs(fast - pxPerS(320)) < 4, `the fast exit moved ${fast} px in a second`);
  await p.advance(8000);
  assert.deepEqual(await windowAt(p), [1920 - 360 - 24, 700], 'back on the screen, 24 px from the edge');
  await p.close();
});

test('a hidden pet that only peeks out comes out by itself 2.8 s later, at the sneaking speed', async () => {
  const p = await open({ clips: ['walk', 'sneak', 'peek'], randoms: [0.1, 0.1] });
  await p.advance(FIRST_ROAM_MS + 720 + 48000);
  assert.deepEqual(await windowAt(p), [1800, 700]);
  // A move with a button held (a drag from elsewhere) is no touch: it only starts the peek-out.
  await p.page.evaluate(() => window.dispatchEvent(new PointerEvent('pointermove', { buttons: 1, clientX: 60, clientY: 130 })));
  // 150 px at 280 reference pixels per second: arrived after 2.38 s; out 2.8 s after that.
  await p.advance(5000);
  assert.deepEqual(await windowAt(p), [1650, 700], 'peeking');
  await p.advance(400);
  assert.ok((await windowAt(p))[0] < 1650, 'on its way out 5.4 s after the move');
  const slow = await leftwardPerSecond(p);
  assert.ok(Math.abs(slow - pxPerS(161)) < 4, `the exit moved ${slow} px in a second`);
  await p.advance(4000);
  assert.deepEqual(await windowAt(p), [1920 - 360 - 24, 700]);
  assert.deepEqual((await ops(p, 'playHide')).map((e) => e[2]), ['peek', 'sneak']);
  await p.close();
});

test('a walk typed into the chat bar closes the bar and goes the way it was told', async () => {
  const p = await open();
  await p.advance(3000);
  for (const [text, dir] of [['往左走', -1], ['去右边', 1]]) {
    await p.emit('open-chat');
    await p.page.fill('#chatinput', text);
    await p.page.press('#chatinput', 'Enter');
    assert.equal(await p.page.evaluate(() => document.getElementById('chatbar').classList.contains('open')), false, text);
    await p.advance(500);
    assert.deepEqual((await ops(p, 'startWalk')).map((e) => e[2]).at(-1), dir, text);
    await p.advance(8000);
  }
  await p.close();
});

test('a hidden pet comes out when the pointer comes near its clear strip, which hears no pointer moves', async () => {
  const p = await open({ clips: ['walk', 'sneak', 'peek'], randoms: [0.1, 0.1] });
  await p.advance(FIRST_ROAM_MS + 720 + 48000);
  assert.deepEqual(await windowAt(p), [1800, 700]);
  // Only the poll of cursor_point sees the pointer: no pointer event reaches the page.
  await p.desk({ cursor: [1500, 760] });
  await p.advance(1000);
  assert.deepEqual(await ops(p, 'playHide'), [], 'a pointer 276 px away leaves it hidden');
  await p.desk({ cursor: [1790, 760] });
  await p.advance(300);
  assert.deepEqual((await ops(p, 'playHide')).map((e) => e[2]), ['peek'], 'within 24 px of the window');
  // The peek-out (2.38 s), 2.8 s of looking, then out at the sneaking speed (114 px, 3.1 s).
  await p.advance(9000);
  assert.deepEqual(await windowAt(p), [1920 - 360 - 24, 700]);
  await p.close();
});

test('a hide that something else stops ends, and the pet roams again', async () => {
  // Draws: the roam chance and the hide's; then every tick passes its chance and picks a walk.
  const randoms = [0.1, 0.1, ...Array(40).fill(0.26)];
  const sleepy = { ...VIEW, emotion: 'sleepy' };
  const cases = [
    // what stops the hide, ms of page time to it after the hide starts, the direction of the
    // next roam (a tick comes within 15 s)
    ['the off-screen recovery brings the hidden pet back', 720 + 48000, async (p) => {
      await p.advance(10500);
      assert.deepEqual(await windowAt(p), [1640, 700], 'recovered');
    }, -1],
    ['a sleepy pet view stops the sneak on its way', 720 + 10000, async (p) => {
      await p.emit('pet-state', sleepy);
      await p.advance(1000);
      const [x] = await windowAt(p);
      await p.advance(1000);
      assert.deepEqual(await windowAt(p), [x, 700], 'stopped on the way');
      await p.emit('pet-state', { ...sleepy, emotion: 'idle' });
    }, 1],
  ];
  for (const [name, ms, stop, direction] of cases) {
    const p = await open({ clips: ['walk', 'sneak', 'peek'], randoms });
    await p.advance(FIRST_ROAM_MS + ms);
    await stop(p);
    const [x0] = await windowAt(p);
    await p.advance(16000);
    const moved = ((await windowAt(p))[0] - x0) * direction;
    assert.ok(moved > 200, `${name}: the next roam walked ${moved} px`);
    await p.close();
  }
});

test('a hide whose move call never comes ends after 8 s without moving', async () => {
  const p = await open({ clips: ['walk', 'sneak', 'peek'], randoms: [0.1, 0.1], roamer: { readyMs: 'never' } });
  await p.advance(FIRST_ROAM_MS);
  assert.equal((await ops(p, 'startWalk')).length, 1);
  await p.advance(7900);
  assert.equal((await ops(p, 'stopWalk')).length, 0);
  await p.advance(200);
  assert.equal((await ops(p, 'stopWalk')).length, 1, 'stopped by its own time-out');
  assert.deepEqual(await positions(p), []);
  await p.close();
});

test('a window moved off the screen is counted for 5 s, then glides back walking and says so', async () => {
  const p = await open();
  await p.advance(3000); // after the start-up clamps
  await p.desk({ window: { x: 1800, y: 500 } });
  await p.advance(1000); // the check at 4 s starts counting
  await p.advance(4000); // 8 s: 4 s counted, not yet more than 5
  assert.deepEqual(await positions(p), []);
  await p.advance(4000); // 12 s: back
  await p.advance(1100);
  assert.deepEqual(await windowAt(p), [1640, 500], "the body box's right edge 40 px inside");
  assert.deepEqual((await ops(p, 'startWalk')).map((e) => e.slice(2)), [[-1, 'walk']]);
  assert.equal((await ops(p, 'stopWalk')).length, 1);
  assert.equal((await p.bubble()).text, '哎呀,我跑出去啦…自己溜达回来~');
  await p.close();
});

test('the off-screen count starts afresh while the chat bar is open', async () => {
  const p = await open();
  await p.advance(3000);
  await p.desk({ window: { x: 1800, y: 500 } });
  await p.advance(5000); // counting since 4 s
  await p.emit('open-chat');
  await p.advance(8000);
  assert.deepEqual(await positions(p), [], 'held back while the bar is open');
  await p.page.press('#chatinput', 'Escape');
  await p.advance(8000);
  assert.deepEqual(await positions(p), [], 'counting again from the first check after');
  await p.advance(5000);
  assert.deepEqual(await windowAt(p), [1640, 500]);
  await p.close();
});

test('a walk on its own stops before the busy user\'s pointer; a long one stops after 30 s', async () => {
  // The pointer at (700, 800) logical, ahead of the pet's body on its row.
  let p = await open({ randoms: [0.1, 0, 0.9] });
  await p.advance(FIRST_ROAM_MS + 720);
  await p.desk({ cursor: [700, 800], activityStep: [0, 1] });
  await p.advance(6000);
  const [x] = await windowAt(p);
  assert.ok(x > 365 && x <= 372, `stopped at ${x}: the body within 150 px of the pointer`);
  assert.equal((await ops(p, 'stopWalk')).length, 1);
  await p.close();

  // 2,490 pixels to go on a 3,000-pixel monitor: more than 30 s at the walking speed.
  p = await open({ randoms: [0.1, 0, 0.99], desktop: { monitors: [{ x: 0, y: 0, width: 3000, height: 1080, scale: 1 }] } });
  await p.advance(FIRST_ROAM_MS + 720 + 29500);
  assert.equal((await ops(p, 'stopWalk')).length, 0);
  await p.advance(1000);
  assert.equal((await ops(p, 'stopWalk')).length, 1);
  const [stopped] = await windowAt(p);
  assert.ok(Math.abs(stopped - (100 + 30 * WALK_PX_PER_S)) < 5, `stopped at ${stopped}, short of 2590`);
  await p.close();

  // A walk the user asked for (a poke on a foot) walks past the same pointer.
  p = await open({ roamer: { foot: 1 } });
  await p.advance(3000);
  await p.desk({ cursor: [700, 800], activityStep: [0, 1] });
  await p.advance(2000);
  await p.page.mouse.click(180, 170);
  await p.advance(720 + 8000);
  assert.ok((await windowAt(p))[0] > 600, 'past the pointer');
  assert.equal((await ops(p, 'stopWalk')).length, 0);
  await p.close();
});

test('a shell that fails and answers nonsense moves nothing and raises no error', async () => {
  const clips = ['walk', 'hop', 'sneak', 'peek', 'peek_left', 'peek_right', 'peek_top', 'perch', 'perch_window',
    'spin', 'wave'];
  const cases = [
    ['the position fails', { 'plugin:window|outer_position': { error: '窗口不见了' } }],
    ['no monitor has a size', {
      'plugin:window|current_monitor': { value: { name: 'x', position: { x: 0, y: 0 }, size: {}, scale_factor: 1 } },
      'plugin:window|primary_monitor': { value: null },
    }],
    ['every answer is nonsense', {
      frontmost_window: { value: { x: 'a', y: 1, w: 2, h: 3 } }, input_activity: { value: [1] },
      cursor_point: { value: 'here' }, 'plugin:window|outer_size': { error: 'no size' },
    }],
  ];
  for (const [name, extra] of cases) {
    const p = await open({ clips, extra, seed: 7, desktop: { window: { x: 1800, y: 500 } } });
    await p.advance(FIRST_ROAM_MS + 15_000); // two roam ticks, the checks and the polls
    if (name === 'every answer is nonsense') {
      assert.deepEqual(await windowAt(p), [1680, 500], 'the start-up clamp needs no size');
    } else {
      assert.deepEqual(await positions(p), [], name);
    }
    assert.deepEqual(p.errors(), [], name);
    await p.close();
  }
});
