// The pet window's movement geometry with worked numbers: the walk's range and targets, the
// hide and exit, the clamp and the recovery, the perches, the peek plans, the picker's draw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { physicalSpeed, scaleOf, usableMonitor } from '../../../../../web/js/pet/movement/motion.js';
import { walkRange, walkTarget } from '../../../../../web/js/pet/movement/walking.js';
import { exitTarget, hidingPlace, peekOutTarget } from '../../../../../web/js/pet/movement/hiding.js';
import {
  clampBounds, clampPosition, recoveryTarget, visibleFraction,
} from '../../../../../web/js/pet/movement/screen_clamp.js';
import {
  deskBodyBox, deskOverlap, deskTarget, perchableWindow, perchSpot,
} from '../../../../../web/js/pet/movement/perching.js';
import {
  characterBox, dragCandidates, dragPeekPlan, edgePosition, hideSlide, tooFarOff,
} from '../../../../../web/js/pet/movement/edge_peek.js';
import { drawBehaviour, roamIdleLimit } from '../../../../../web/js/pet/movement/idle_picker.js';
import { readFrontmost } from '../../../../../web/js/pet/movement/frontmost_window.js';

const monitor = (x, y, width, height, scaleFactor = 1) => ({ position: { x, y }, size: { width, height }, scaleFactor });
const FHD = monitor(0, 0, 1920, 1080);

test('the walk range keeps 24 px from the sides; random targets nearer than 280 px go to the far end', () => {
  assert.deepEqual(walkRange(FHD, 360), { L: 24, R: 1536 });
  assert.equal(walkRange(monitor(0, 0, 408, 600), 360), null, '48 px wider than the window: no room');
  assert.deepEqual(walkRange(monitor(-1000, 0, 409, 600), 360), { L: -976, R: -975 });
  const range = { L: 24, R: 1536 };
  const cases = [
    // x0, direction, random, target
    [100, 1, 0.5, 1536],
    [100, -1, 0.5, 24],
    [1500, -1, 0.9, 24],
    [100, null, 0, 1536], // 24 is within 280 of 100
    [100, null, (379 - 24) / 1512, 1536], // 379: still within
    [100, null, (380 - 24) / 1512, 380],
    [1400, null, 0.99, 24], // 1521 is near; x0 right of the middle: the left end
    [100, null, 0.9, 1385],
  ];
  for (const [x0, dir, r, T] of cases) assert.equal(walkTarget(range, x0, dir, r), T, `${x0} ${dir} ${r}`);
});

test('speeds in reference pixels per second become physical pixels by h / 620 and sf', () => {
  assert.equal(physicalSpeed(356, 140, 1).toFixed(2), '80.39');
  assert.equal(physicalSpeed(190, 140, 1).toFixed(1), '42.9');
  assert.equal(physicalSpeed(356, 140, 2).toFixed(2), '160.77');
});

test('sf is the monitor scale factor, 1 when missing or 0; a monitor without a size is no monitor', () => {
  assert.deepEqual([{ scaleFactor: 1.5 }, { scaleFactor: 0 }, {}, null, { scaleFactor: NaN }].map(scaleOf),
    [1.5, 1, 1, 1, 1]);
  assert.equal(usableMonitor(FHD), FHD);
  for (const bad of [null, { position: { x: 0, y: 0 } }, monitor(0, 0, NaN, 1080), monitor(0, 0, 0, 1080),
    monitor(NaN, 0, 1920, 1080)]) assert.equal(usableMonitor(bad), null);
});

test('the hiding place, the peek-out and the exit', () => {
  const cases = [
    // sf, hiding place, peek-out from it, exit for a window 360 × sf wide
    [1, 1800, 1650, 1536],
    [1.5, 1920 - 180, 1740 - 225, 1920 - 540 - 36],
    [1.25, 1920 - 150, 1770 - 188, 1920 - 450 - 30], // 187.5 rounds up
  ];
  for (const [sf, hide, peek, exit] of cases) {
    assert.equal(hidingPlace(FHD, sf), hide);
    assert.equal(peekOutTarget(hide, sf), peek);
    assert.equal(exitTarget(FHD, 360 * sf, sf), exit);
  }
});

test('the clamp keeps the body box on the monitor, at sf 1 and 1.5', () => {
  assert.deepEqual(clampBounds(FHD, 1), { minX: -120, maxX: 1680, minY: -45, maxY: 910 });
  assert.deepEqual(clampBounds(FHD, 1.5), { minX: -180, maxX: 1560, minY: -67.5, maxY: 825 });
  const cases = [
    // sf, window, clamped
    [1, [1800, 500], [1680, 500]],
    [1, [100, 950], [100, 910]],
    [1, [-500, -500], [-120, -45]],
    [1.5, [-500, -500], [-180, -67]], // −67.5 rounds toward +∞
    [1.5, [0, 0], [0, 0]],
  ];
  for (const [sf, [x, y], want] of cases) {
    const got = clampPosition(x, y, clampBounds(FHD, sf));
    assert.deepEqual([got.x, got.y], want, `${sf} ${x},${y}`);
  }
  const tiny = clampBounds(monitor(10, 20, 100, 100), 1);
  assert.deepEqual(clampPosition(500, 500, tiny), { x: -110, y: -25 }, 'held at the minimum');
});

test('the visible part of the body box and the recovery target', () => {
  assert.equal(visibleFraction(1800, 500, FHD, 1), 0);
  assert.equal(visibleFraction(1740, 500, FHD, 1), 0.5, 'exactly half');
  assert.equal(visibleFraction(100, 100, FHD, 1), 1);
  const left = monitor(-1920, 0, 1920, 1080);
  assert.equal(visibleFraction(-240, 100, left, 1), 1);
  assert.equal(visibleFraction(-180, 100, left, 1), 0.5, 'straddling: only the part on this monitor');
  const cases = [
    // window, target
    [[1800, 500], [1640, 500]], // also a pet hidden at the right edge: 160 px left
    [[-200, 500], [-80, 500]],
    [[100, -100], [100, -5]],
    [[100, 1000], [100, 870]],
    [[1600, 1000], [1600, 870]],
    [[400, 400], [400, 400]],
  ];
  for (const [[x, y], [tx, ty]] of cases) assert.deepEqual(recoveryTarget(x, y, FHD, 1), { x: tx, y: ty }, `${x},${y}`);
  assert.deepEqual(recoveryTarget(2000, 100, FHD, 1.5), { x: 1920 - 60 - 360, y: 100 });
});

test('the window perch: which windows, where the pet sits', () => {
  const cases = [
    // frontmost (logical), sf, perchable?
    [{ x: 0, y: 3, w: 800, h: 400 }, 1, false], // 3 px below the monitor's top
    [{ x: 0, y: 4, w: 800, h: 400 }, 1, true],
    [{ x: 0, y: 1021, w: 800, h: 400 }, 1, false], // within 60 px of the bottom
    [{ x: 0, y: 1020, w: 800, h: 400 }, 1, true],
    [{ x: 0, y: 500, w: 251, h: 400 }, 1, false], // narrower than 70 % of 360
    [{ x: 0, y: 500, w: 252, h: 400 }, 1, true],
  ];
  for (const [front, sf, ok] of cases) assert.equal(perchableWindow(front, FHD, 360, sf) !== null, ok, JSON.stringify(front));
  const win = perchableWindow({ x: 600, y: 500, w: 800, h: 400 }, FHD, 360, 1);
  assert.deepEqual(perchSpot(win, FHD, 360, 1, 0.5, 58, 140), { px: 820, py: 312 });
  assert.deepEqual(perchSpot(win, FHD, 360, 1, 0.22, 58, 140).px, 596);
  // A narrow window near the right edge: 30 px beyond its side, then kept on the monitor.
  const narrow = perchableWindow({ x: 1650, y: 500, w: 260, h: 400 }, FHD, 360, 1);
  assert.equal(perchSpot(narrow, FHD, 360, 1, 0.78, 58, 140).px, 1560);
  assert.equal(perchSpot(perchableWindow({ x: 200, y: 400, w: 300, h: 400 }, FHD, 360, 2), FHD, 360, 2, 0.5, 58, 140).py,
    800 - 385 + 8, 'the feet line 192.35 × 2 rounds to 385');
});

test('the desk perch: inside the inner 76 %, touching the window, and where it steps aside', () => {
  const body = deskBodyBox(100, 500, 360, 250);
  assert.deepEqual(body, { left: 200.8, right: 359.2, top: 562.5, bottom: 730 });
  const cases = [
    // frontmost, inside, touching
    [{ x: 0, y: 400, w: 1000, h: 600 }, true, true],
    [{ x: 300, y: 400, w: 1000, h: 600 }, false, true], // inner left at 420
    [{ x: 359.2, y: 0, w: 500, h: 1000 }, false, false], // edges only meet
    [null, false, false],
  ];
  for (const [front, inside, touching] of cases) {
    assert.deepEqual(deskOverlap(body, front, 1), { inside, touching }, JSON.stringify(front));
  }
  assert.equal(deskTarget(FHD, 100, 360), -94);
  assert.equal(deskTarget(FHD, 1500, 360), 1920 - 266);
  assert.equal(deskTarget(FHD, 780, 360), -94, 'the centre on the middle is not right of it');
});

test('peek plans: the character box, the edge positions, the hide slides and the margin', () => {
  const box = characterBox('peek_left', 360, 1, 58, 140);
  assert.equal(box.N.toFixed(1), '124.2');
  const screen = { L: 0, T: 0, W: 1920, H: 1080 };
  assert.equal(edgePosition('left', box, screen, 1, 0.5).px, -124);
  assert.deepEqual(hideSlide('left', box, 1), { hideDX: -71, hideDY: 0 });
  const right = characterBox('peek_right', 360, 1, 58, 140);
  assert.equal(edgePosition('right', right, screen, 1, 0).px, Math.round(1920 - right.O));
  assert.equal(hideSlide('right', right, 1).hideDX, Math.round(right.O - right.N + 14));
  const top = characterBox('peek_top', 360, 1, 58, 140);
  const win = { L: 500, T: 300, W: 800, H: 600 };
  assert.deepEqual(edgePosition('top', top, win, 1, 0.5), { px: Math.round(900 - top.k), py: Math.round(300 - top.I + 8) });
  assert.deepEqual(hideSlide('top', top, 1), { hideDX: 0, hideDY: -Math.round(top.I - top.A + 14) });
  // The margin: (h + 20) sf beside or above, nothing below the bottom edge.
  assert.equal(tooFarOff(-160, 0, FHD, 1, 140), false);
  assert.equal(tooFarOff(-161, 0, FHD, 1, 140), true);
  assert.equal(tooFarOff(2080, 0, FHD, 1, 140), false);
  assert.equal(tooFarOff(0, -161, FHD, 1, 140), true);
  assert.equal(tooFarOff(0, 1081, FHD, 1, 140), true);
});

test('after a drag the nearest edge wins, and the pet returns inside the monitor', () => {
  const all = () => true;
  // The character 40 px from the right screen edge and 70 px from a window's left edge.
  const edges = { a: 1740, r: 1880, b: 600 };
  const front = { x: 1670, y: 100, w: 400, h: 900, owner: 'x' };
  const list = dragCandidates(edges, FHD, 1, front, all);
  assert.deepEqual(list.map((c) => [c.edge, c.d, c.owner]), [['right', 40, null], ['left', 70, 'x']]);
  assert.deepEqual(dragCandidates(edges, FHD, 1, front, (c) => c !== 'peek_right').map((c) => c.edge), ['left']);
  assert.deepEqual(dragCandidates({ a: 500, r: 640, b: 600 }, FHD, 1, null, all), [], 'far from every edge');
  const tie = dragCandidates({ a: 50, r: 190, b: 600 }, FHD, 1, { x: 100, y: 0, w: 500, h: 500, owner: 1 }, all);
  assert.deepEqual(tie.map((c) => [c.edge, c.owner]), [['left', null], ['left', 1]], 'equal distances keep their order');
  const plan = dragPeekPlan(list[0], 1700, 500, 360, FHD, 1, 58, 140);
  assert.equal(plan.clip, 'peek_right');
  assert.deepEqual([plan.floorX, plan.floorY], [1920 - 360 - 10, 500]);
  assert.equal(dragPeekPlan(tie[0], -300, 500, 360, FHD, 1, 58, 140).floorX, 10);
  const topPlan = dragPeekPlan({ edge: 'top', wL: 0, wT: 700, wWp: 800, owner: 'y' }, 100, 500, 360, FHD, 1, 58, 140);
  const top = characterBox('peek_top', 360, 1, 58, 140);
  assert.deepEqual([topPlan.px, topPlan.py, topPlan.hideDY], [Math.round(280 - top.k), Math.round(700 - top.I + 8),
    -Math.round(top.I - top.A + 14)]);
});

test('the idle limit by level and the picker draw at its boundaries', () => {
  assert.deepEqual([1, 5, 6, 15, 16, 30, 31, 50, 51, 99].map(roamIdleLimit),
    [180000, 180000, 120000, 120000, 90000, 90000, 75000, 75000, 60000, 60000]);
  const every = () => true;
  const cases = [
    // clips present, random, entry
    [every, 0, 'walk'],
    [every, 34 / 149, 'walk'],
    [every, 44 / 149, 'walk'],
    [every, 44.01 / 149, 'spin'],
    [every, 143 / 149, 'perch'],
    [every, 143.01 / 149, 'thinking'],
    [every, 0.999999, 'thinking'],
    [(c) => c === 'walk', 0.999999, 'walk'],
    [(c) => c === 'perch_window', 0.95, 'perch_window'],
    [(c) => c === 'perch_window', 43.9 / 54, 'walk'],
  ];
  for (const [has, r, name] of cases) assert.equal(drawBehaviour(has, r).name, name, `${r}`);
});

test('a frontmost_window answer without finite x, y, w, h counts as null', () => {
  assert.deepEqual(readFrontmost({ x: 1, y: 2, w: 3, h: 4, owner: 7 }), { x: 1, y: 2, w: 3, h: 4, owner: 7 });
  for (const bad of [null, 5, 'w', [], { x: 1, y: 2, w: 3 }, { x: 1, y: 2, w: 3, h: Infinity }, { x: '1', y: 2, w: 3, h: 4 }]) {
    assert.equal(readFrontmost(bad), null, JSON.stringify(bad));
  }
});
