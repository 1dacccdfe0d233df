// The pet window relating itself to other windows and the screen edges, in Chromium on the
// virtual desktop under the fake clock, with the roaming renderer faked in place of the jelly:
// the desk perch, the window perch with its polls, the screen-edge peek, the peek after a drag,
// and "bring-pet-back" during a peek.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../../../harness.js';
import { FIRST_ROAM_MS, openRoaming, ops, positions, windowAt } from '../../../roaming_page.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const open = (options) => openRoaming(h, options);

test('a frontmost window under the pet for two checks makes it step aside and lie down', async () => {
  const clips = ['walk', 'perch', 'wave'];
  const editor = { x: 0, y: 400, w: 1000, h: 600, owner: 'editor' };
  const p = await open({ clips, desktop: { window: { x: 100, y: 500 }, frontmost: editor } });
  // The first check at 2.5 s finds the window under the pet; one check alone (and a glide's
  // 650 ms after it) moves nothing.
  await p.advance(3300);
  assert.deepEqual(await positions(p), [], 'one check is not enough');
  await p.advance(2700); // the second check at 5 s, then the 650-ms glide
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
    const [[walked]] = await ops(p, 'stopWalk');
    const [[perched]] = await ops(p, 'act');
    assert.ok(perched - walked >= 640 && perched - walked < 700, `${name}: rose in ${perched - walked} ms`);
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

test('lying down in place lasts 5 s and 6 s times its draw', async () => {
  // Draws: the roam chance, the perch entry (0.95 × 60), the length (0.5: 8 s).
  const p = await open({ clips: ['walk', 'perch'], randoms: [0.1, 0.95, 0.5] });
  await p.advance(FIRST_ROAM_MS + 100);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['perch']);
  await p.advance(8500);
  const [[lay], [rose]] = await ops(p, 'act');
  assert.equal(rose - lay, 8000);
  await p.close();
});

test('with a frontmost window, a draw under 0.55 peeks from its edge, one above from the screen\'s', async () => {
  const editor = { x: 1000, y: 200, w: 800, h: 400, owner: 'editor' };
  // The window's left edge, its height at 30 %; or the screen's, as below.
  for (const [draw, at] of [[0.54, [876, 187]], [0.56, [-124, 191]]]) {
    // Draws: the roam chance, the peek entry, window or screen, the left clip, the height (0.5).
    const p = await open({
      clips: ['walk', 'peek_left', 'peek_right'], randoms: [0.1, 0.9, draw, 0.1, 0.5], desktop: { frontmost: editor },
    });
    await p.advance(FIRST_ROAM_MS + 100);
    assert.deepEqual(await windowAt(p), at, `draw ${draw}`);
    await p.close();
  }
});

test('hide-and-seek typed into the chat bar peeks while the keys still count the user busy', async () => {
  // Draws: the left clip, the height (0.5). Every poll of the input counters sees typing.
  const p = await open({
    clips: ['walk', 'peek_left', 'peek_right'], randoms: [0.1, 0.5], desktop: { activityStep: [3, 0] },
  });
  await p.advance(3000);
  await p.emit('open-chat');
  await p.page.fill('#chatinput', '躲猫猫');
  await p.page.press('#chatinput', 'Enter');
  await p.advance(100);
  assert.deepEqual((await ops(p, 'act')).map((e) => e[2]), ['peek_left']);
  assert.deepEqual(await windowAt(p), [-124, 191]);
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
