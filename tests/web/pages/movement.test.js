// The pet window moving by itself, in Chromium on the virtual desktop under the fake clock, with
// a roaming renderer faked in place of the jelly (tests/web/fake_roamer.js): walks started by
// the roam timer, the hide at the right edge and the way out, the off-screen count and the
// recovery, the desk perch and the window perch with its polls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHarness } from '../harness.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROUTES = { '/js/jelly_renderer.js': path.join(here, '..', 'fake_roamer.js') };

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Level 51: the pet acts on its own after 60 s untouched, so the roam tick at 75 s is the first.
const VIEW = { named: true, name: 'Pibbo', dozing: false, bond: 10, streak: 1, level: 51, mood: 0.6 };
const FIRST_ROAM_MS = 75000;
const WALK_PX_PER_S = 356 * (140 / 620);

async function open({ clips = ['walk'], desktop = {}, randoms = [], seed = 1, roamer = {}, extra = {} } = {}) {
  return h.open('/index.html', {
    list_anims: { value: clips },
    load_model: { value: null },
    load_skin: { value: { builtin: 'jelly' } },
    get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
    get_state: { value: VIEW },
    record_interaction: { value: VIEW },
    mouse_left_down: { value: false },
    desktop,
    randoms,
    seed,
    roamer: { clips, ...roamer },
    ...extra,
  }, { routes: ROUTES });
}

const roamerLog = (p) => p.page.evaluate(() => window.__roamer ?? []);
const ops = async (p, name) => (await roamerLog(p)).filter((e) => e[1] === name);
const positions = async (p) => (await p.desk()).positions;
const windowAt = async (p) => {
  const { x, y } = (await p.desk()).window;
  return [x, y];
};
const pageTime = (p) => p.page.evaluate(() => Date.now());

test('the roam timer starts a walk that moves the window at the walking speed to its target', async () => {
  // Draws: the roam chance, the first walk entry, the target (24 + 0.9 × 1512 → 1385).
  const p = await open({ randoms: [0.1, 0, 0.9] });
  await p.advance(FIRST_ROAM_MS - 1000);
  assert.deepEqual(await positions(p), [], 'nothing moves before the idle limit');
  await p.advance(1000);
  const [[, , dir, kind]] = await ops(p, 'startWalk');
  assert.deepEqual([dir, kind], [1, 'walk']);
  assert.deepEqual(await positions(p), [], 'the window waits for the move call');
  await p.advance(720);
  const [[readyAt]] = await ops(p, 'ready');
  await p.advance(8000);
  const moved = (await windowAt(p))[0] - 100;
  const expected = ((await pageTime(p)) - readyAt) / 1000 * WALK_PX_PER_S;
  assert.ok(Math.abs(moved - expected) < 4, `moved ${moved}, expected about ${expected}`);
  await p.advance(9000);
  assert.deepEqual(await windowAt(p), [1385, 700]);
  const all = await positions(p);
  assert.ok(all.every(([x, y], i) => y === 700 && (i === 0 || x >= all[i - 1][0])), 'along its row, one way');
  assert.equal((await ops(p, 'stopWalk')).length, 1, 'stopped on arrival');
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
  await p.advance(8000);
  assert.deepEqual(await windowAt(p), [1920 - 360 - 24, 700], 'back on the screen, 24 px from the edge');
  await p.close();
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

test('a frontmost window under the pet for two checks makes it step aside and lie down', async () => {
  const clips = ['walk', 'perch', 'wave'];
  const editor = { x: 0, y: 400, w: 1000, h: 600, owner: 'editor' };
  const p = await open({ clips, desktop: { window: { x: 100, y: 500 }, frontmost: editor } });
  await p.advance(2400);
  assert.deepEqual(await positions(p), []);
  await p.advance(3600); // the second check at 5 s, then the 650-ms glide
  // In the left half: 26 % of the window off the monitor's left edge.
  assert.deepEqual(await windowAt(p), [-94, 500]);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['perch']);
  await p.page.mouse.click(180, 170); // a touch leaves the perch where it is
  await p.advance(100);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]).slice(0, 2), ['perch', 'perch_end']);
  assert.ok((await ops(p, 'setEmotion')).some((e) => e[2] === 'happy' && e[3] === 0.6));
  assert.deepEqual(await windowAt(p), [-94, 500]);
  await p.close();
});

test('the window perch walks under the frontmost window, rises onto it and drops when it ends', async () => {
  // Draws: the roam chance, the perch entry (0.95 × 54), the spot (m = 0.5).
  const editor = { x: 600, y: 500, w: 800, h: 400, owner: 'editor' };
  const cases = [
    // what ends the perch, the change at 5 s, ms from then until the drop is over, whether the
    // perch is known to last until 1.2 s before
    ['the window moves by 10 px', { frontmost: { ...editor, x: 610 } }, 900 + 600, false],
    ['another application comes to the front', { frontmost: { ...editor, owner: 'mail' } }, 900 + 600, false],
    ['16 s pass (the poll at 16.2 s)', {}, 11200 + 600, true],
  ];
  for (const [name, change, untilDropped, lasts] of cases) {
    const p = await open({
      clips: ['walk', 'perch_window'], randoms: [0.1, 0.95, 0.5], desktop: { frontmost: editor },
    });
    await p.advance(FIRST_ROAM_MS + 720);
    assert.deepEqual((await ops(p, 'startWalk')).map((e) => e.slice(2)), [[1, 'walk']]);
    // 720 px at the walking speed: under 9 s; then the 640-ms rise.
    await p.advance(9000 + 800);
    // Centred over the window's middle; the feet 4 px below its top edge (500 − 192 + 4).
    assert.deepEqual(await windowAt(p), [820, 312]);
    assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['perch_window']);
    await p.advance(5000);
    assert.deepEqual(await windowAt(p), [820, 312], 'sits while the window stays');
    await p.desk(change);
    await p.advance(untilDropped - 1200);
    if (lasts) assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['perch_window'], `${name}: not yet`);
    await p.advance(1200);
    assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['perch_window', 'perch_end'], name);
    assert.deepEqual(await windowAt(p), [820, 700], `${name}: dropped back to the floor`);
    await p.close();
  }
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
});

test('a screen-edge peek jumps to the edge, ends after 14.4 s with its slide and jumps back', async () => {
  // Draws: the roam chance, the peek entry (0.9 × 62), the left clip, the height (0.5).
  const p = await open({ clips: ['walk', 'peek_left', 'peek_right'], randoms: [0.1, 0.9, 0.1, 0.5] });
  await p.advance(FIRST_ROAM_MS + 100);
  // The character's left side on the screen's edge, its centre at 30 % of the height.
  assert.deepEqual(await windowAt(p), [-124, 191]);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['peek_left']);
  await p.advance(14000);
  assert.deepEqual(await windowAt(p), [-124, 191], 'still peeking at 14.1 s');
  await p.advance(900);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['peek_left', 'peek_end']);
  assert.ok((await positions(p)).some(([x, y]) => x === -124 - 71 && y === 191), 'slid behind the edge');
  assert.deepEqual(await windowAt(p), [100, 700], 'back where it stood');
  await p.close();
});

test('dropped near the right screen edge, the pet peeks from it and comes back inside', async () => {
  const p = await open({ clips: ['walk', 'peek_right'], desktop: { window: { x: 1700, y: 500 } } });
  await p.advance(3000);
  assert.deepEqual(await windowAt(p), [1680, 500], 'the start-up clamp');
  await p.page.mouse.move(180, 130);
  await p.page.mouse.down();
  await p.page.mouse.move(200, 130);
  await p.page.mouse.up();
  await p.advance(200); // the drag's end: the clamp, then the peek
  assert.deepEqual(await windowAt(p), [1687, 500], "the character's right side on the edge");
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['drag_start', 'peek_right']);
  await p.advance(15000);
  assert.ok((await positions(p)).some(([x]) => x === 1687 + 72), 'slid behind the edge');
  assert.deepEqual(await windowAt(p), [1920 - 360 - 10, 500], 'back 10 px inside the monitor');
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
    await p.advance(200_000);
    if (name === 'every answer is nonsense') {
      assert.deepEqual(await windowAt(p), [1680, 500], 'the start-up clamp needs no size');
    } else {
      assert.deepEqual(await positions(p), [], name);
    }
    assert.deepEqual(p.errors(), [], name);
    await p.close();
  }
});

test('"bring-pet-back" during a peek cancels it where it is and brings the body 40 px inside', async () => {
  const p = await open({ clips: ['walk', 'peek_left', 'peek_right'], randoms: [0.1, 0.9, 0.1, 0.5] });
  await p.advance(FIRST_ROAM_MS + 100);
  assert.deepEqual(await windowAt(p), [-124, 191]);
  await p.emit('bring-pet-back');
  await p.advance(1100);
  // The body box's left edge (−124 + 120) comes to 40: no slide behind the edge, no jump back.
  assert.deepEqual(await windowAt(p), [-80, 191]);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['peek_left']);
  await p.advance(16000);
  assert.deepEqual(await windowAt(p), [-80, 191], 'the cancelled peek does nothing later');
  await p.close();
});
