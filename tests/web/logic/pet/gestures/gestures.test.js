// Gestures on the pet window under node's fake clock: the recogniser's timing and distance
// boundaries, what each gesture makes the pet do and report, the drag's end, and the face tease.
import assert from 'node:assert/strict';
import { test, tick, settle, journalPage, HELD } from '../../../journal_page.js';
import { PointerGestures } from '../../../../../web/js/pet/gestures/pointer_gestures.js';
import {
  gestureHandlers, reportInteraction, endDrag, onWindowMoved, ANNOYED_LINE,
} from '../../../../../web/js/pet/gestures/gestures.js';
import { faceTease, onWindowPointerMove } from '../../../../../web/js/pet/gestures/pointer_moves.js';

/** A recogniser whose gestures are written down as [ms, name, ...]. */
function recogniser() {
  const seen = [];
  const at = () => Date.now() - Date.UTC(2026, 4, 4, 9, 0, 0);
  const g = new PointerGestures(null, {
    poke: (x, y) => seen.push([at(), 'poke', x, y]),
    pat: () => seen.push([at(), 'pat']),
    dragStart: () => seen.push([at(), 'dragStart']),
    doubleClick: () => seen.push([at(), 'doubleClick']),
  }, { now: () => Date.now(), startDragging: () => seen.push([at(), 'window drag']) });
  return { g, seen, names: () => seen.map((s) => s[1]) };
}

const inside = (selector) => ({ closest: (s) => (s.includes(selector) ? {} : null) });
const body = { closest: () => null };

// Steps: ['down', x, y] | ['move', x, y] | ['up', x, y] | ['wait', ms] | ['cancel'].
function run(g, steps) {
  for (const [what, a, b] of steps) {
    if (what === 'down') g.down(body, a, b);
    if (what === 'move') g.move(a, b);
    if (what === 'up') g.up(a, b);
    if (what === 'wait') tick(a);
    if (what === 'cancel') g.cancel();
  }
}

test('clicks, holds, double clicks and drags at their boundaries', () => {
  const click = (wait = 10) => [['down', 0, 0], ['wait', wait], ['up', 0, 0]];
  const cases = [
    ['a quick click pokes at its release', click(), ['poke']],
    ['a press held 499 ms still pokes', click(499), ['poke']],
    ['a press held 500 ms pats once; its release does nothing', click(500), ['pat']],
    ['releases 299 ms apart: a poke and a double click',
      [...click(), ['wait', 289], ...click()], ['poke', 'doubleClick']],
    ['releases 300 ms apart: two pokes', [...click(), ['wait', 290], ...click()], ['poke', 'poke']],
    ['a third quick click pokes again',
      [...click(), ...click(), ...click()], ['poke', 'doubleClick', 'poke']],
    ['a move of exactly 6 px is no drag', [['down', 0, 0], ['move', 6, 0], ['up', 6, 0]], ['poke']],
    ['a move beyond 6 px drags, and its release does nothing',
      [['down', 0, 0], ['move', 5, 4], ['up', 5, 4]], ['dragStart', 'window drag']],
    ['a patting press that then moves still drags',
      [['down', 0, 0], ['wait', 500], ['move', 0, 7]], ['pat', 'dragStart', 'window drag']],
    ['a drag fires no pat afterwards', [['down', 0, 0], ['move', 9, 0], ['wait', 600]],
      ['dragStart', 'window drag']],
    ['a cancelled press neither pats nor pokes',
      [['down', 0, 0], ['cancel'], ['wait', 600], ['up', 0, 0]], []],
    ['moves without a press do nothing', [['move', 50, 50], ['up', 0, 0]], []],
  ];
  for (const [name, steps, want] of cases) {
    const { g, names } = recogniser();
    run(g, steps);
    tick(1000);
    assert.deepEqual(names(), want, name);
  }
});

test('a poke carries the release position; presses on the controls are no gestures', () => {
  const { g, seen, names } = recogniser();
  g.down(body, 100, 100);
  g.up(42, 17);
  assert.deepEqual(seen[0].slice(1), ['poke', 42, 17]);
  for (const zone of ['#chatbar', '#approve', '#naming']) {
    g.down(inside(zone), 0, 0);
    g.move(50, 0);
    tick(600);
    g.up(0, 0);
  }
  assert.deepEqual(names(), ['poke'], 'nothing from the controls');
});

test('a poke on a foot walks only a pet that can roam and is free', () => {
  const cases = [
    ['a roaming pet, left foot', {}, -1, ['touched', ['walk', -1, true]]],
    ['a roaming pet, right foot', {}, 1, ['touched', ['walk', 1, true]]],
    ['not on a foot', {}, null, ['touched', 'poke']],
    ['already walking', { walking: true }, 1, ['touched', 'poke']],
    ['acting', { acting: true }, 1, ['touched', 'poke']],
    ['peeking', { edgePeeking: true }, 1, ['touched', 'poke']],
    ['perched', { windowPerched: true }, 1, ['touched', 'poke']],
    ['a renderer that cannot roam', { canRoam: false }, 1, ['touched', 'poke']],
  ];
  for (const [name, flags, side, want] of cases) {
    const page = journalPage({
      renderer: { footAt: () => side, canRoam: () => flags.canRoam !== false },
    });
    Object.assign(page.state, { ...flags, canRoam: undefined });
    gestureHandlers(page).poke(10, 10);
    const got = page.effects('touched', 'walk', 'reflex')
      .map((e) => ({ touched: e[0], walk: e, reflex: e[1] })[e[0]]);
    assert.deepEqual(got, want, name);
    assert.deepEqual(page.of('invoke').map((e) => e[3]), [{ kind: 'poke' }], `${name}: reported`);
  }
});

test('each gesture reacts at once and reports its kind without waiting', () => {
  const cases = [
    ['pat', (h) => h.pat(), ['reflex', 'pat'], 1500, 'pat'],
    ['double click without act', (h) => h.doubleClick(), ['reflex', 'double_click'], 3000, 'double_click'],
    ['drag start', (h) => h.dragStart(), ['reflex', 'drag_start'], 60000, 'drag'],
  ];
  for (const [name, gesture, reflex, hold, kind] of cases) {
    const page = journalPage({ answers: { record_interaction: HELD } });
    gesture(gestureHandlers(page));
    assert.deepEqual(page.effects('reflex')[0], reflex, name);
    assert.equal(page.state.holdUntil - Date.now(), hold, `${name}: hold`);
    assert.deepEqual(page.of('invoke').map((e) => e[3]), [{ kind }], `${name}: reported`);
    assert.equal(page.of('touched').length, 1, `${name}: a touch`);
  }
});

test('a double click plays the spin when the renderer acts it', () => {
  const page = journalPage({ renderer: { act: (name) => { page.state.acted = name; return true; } } });
  gestureHandlers(page).doubleClick();
  assert.equal(page.state.acted, 'spin');
  assert.deepEqual(page.effects('reflex'), []);
});

test('the report: agents lose the stage, annoyed pokes and pats react, failures are logged', async () => {
  const cases = [
    ['an annoyed poke', 'poke', { reaction: 'annoyed' },
      [['emotion', 'alert', 1], ['say', ANNOYED_LINE, 2200]], 2500],
    ['a pat', 'pat', { mood: 0.5 }, [['emotion', 'happy', 1]], 1800],
    ['a plain poke', 'poke', { mood: 0.5 }, [], 0],
  ];
  for (const [name, kind, answer, want, hold] of cases) {
    const page = journalPage({ answers: { record_interaction: answer } });
    page.state.agentActiveUntil = Date.now() + 15000;
    await reportInteraction(page, kind);
    assert.equal(page.state.agentActiveUntil, 0, name);
    assert.deepEqual(page.effects('emotion', 'say'), want, name);
    assert.equal(Math.max(0, page.state.holdUntil - Date.now()), hold, `${name}: hold`);
    assert.deepEqual(page.effects('view'), [['view', answer]], `${name}: the view is applied`);
  }
  const failing = journalPage({ answers: { record_interaction: new Error('无法保存') } });
  await reportInteraction(failing, 'pat');
  assert.deepEqual(failing.effects('view', 'emotion'), []);
  assert.match(failing.of('error')[0][2], /^record_interaction failed/);
});

test('with the native stub a drag ends at the first poll, 120 ms after it starts', async () => {
  const page = journalPage({ answers: { mouse_left_down: false } });
  const acts = [];
  page.state.currentRenderer.act = (name) => { acts.push(name); return false; };
  gestureHandlers(page).dragStart();
  assert.equal(page.state.dragging, true);
  tick(119);
  await settle();
  assert.equal(page.state.dragging, true);
  tick(1);
  await settle();
  assert.equal(page.state.dragging, false);
  assert.deepEqual(page.effects('invoke', 'clamp', 'peek after drag').map((e) => e[1] ?? e[0]),
    ['record_interaction', 'mouse_left_down', 'clamp', 'peek after drag']);
  assert.deepEqual(acts, ['drag_start', 'drag_end']);
  assert.equal(page.state.holdUntil - Date.now(), 2300, 'the drag hold is replaced by the landing');
  tick(1000);
  await settle();
  assert.equal(page.of('invoke').filter((e) => e[2] === 'mouse_left_down').length, 1, 'the poll stopped');
});

test('while the button is held the drag goes on; a failed poll hands over to the moves', async () => {
  let down = true;
  let fail = false;
  const page = journalPage({
    answers: { mouse_left_down: () => (fail ? new Error('no pointer') : down) },
  });
  gestureHandlers(page).dragStart();
  tick(600);
  await settle();
  assert.equal(page.state.dragging, true, 'held down');
  fail = true;
  tick(120);
  await settle();
  assert.equal(page.drag.pollFailed, true);
  tick(2000);
  await settle();
  assert.equal(page.state.dragging, true, 'a window that does not move keeps the drag open');
  onWindowMoved(page);
  tick(200);
  onWindowMoved(page);
  tick(249);
  await settle();
  assert.equal(page.state.dragging, true, 'still moving');
  tick(1);
  await settle();
  assert.equal(page.state.dragging, false, '250 ms after the last move');
  assert.equal(page.of('clamp').length, 1);
  down = false;
});

test('a drag end whose clamp fails still lands and clamps once more', async () => {
  const page = journalPage();
  const acts = [];
  page.state.currentRenderer.act = (name) => { acts.push(name); return false; };
  let clamps = 0;
  page.clampToScreen = async () => {
    clamps += 1;
    if (clamps === 1) throw new Error('no monitor');
  };
  page.state.dragging = true;
  await Promise.all([endDrag(page), endDrag(page)]);
  assert.deepEqual(acts, ['drag_end']);
  assert.equal(clamps, 2);
  assert.equal(page.state.holdUntil - Date.now(), 2300);
});

test('a drag end that peeks plays no landing', async () => {
  const page = journalPage();
  const acts = [];
  page.state.currentRenderer.act = (name) => { acts.push(name); return false; };
  page.peekAfterDrag = async () => true;
  page.state.dragging = true;
  page.holdFor(60000);
  await endDrag(page);
  assert.deepEqual(acts, []);
  assert.equal(page.state.holdUntil, 0, 'the drag hold ends');
});

// A cursor waved by `step` pixels, reversing `count` times, `gap` ms apart.
function wave(page, count, { step = 5, gap = 100 } = {}) {
  let x = page.tease.lastX;
  let dir = 1;
  faceTease(page, (x += step * dir));
  for (let i = 0; i < count; i += 1) {
    tick(gap);
    dir = -dir;
    faceTease(page, (x += step * dir));
  }
}

test('the face tease: four quick reversals tease once, then a 10-s cooldown', () => {
  const cases = [
    ['three reversals', 3, {}, 0],
    ['four reversals', 4, {}, 1],
    ['four reversals, too slow', 4, { gap: 500 }, 0],
    ['steps under 3 px never count', 8, { step: 2 }, 0],
    ['eight reversals', 8, {}, 1],
  ];
  for (const [name, count, how, want] of cases) {
    const page = journalPage();
    let teases = 0;
    page.state.currentRenderer.act = (n) => { teases += n === 'face_tease'; return true; };
    wave(page, count, how);
    assert.equal(teases, want, name);
  }
  const page = journalPage();
  let teases = 0;
  page.state.currentRenderer.act = () => { teases += 1; return false; };
  wave(page, 4);
  assert.equal(page.state.holdUntil, 0, 'a refused tease holds nothing');
  assert.equal(page.state.lastTouchAt, Date.now(), 'but counts as a touch');
  tick(9000);
  wave(page, 5);
  assert.equal(teases, 1, 'within the cooldown');
  tick(1000);
  wave(page, 4);
  assert.equal(teases, 2, 'after it');
});

test('no tease while walking or while a chat reply is pending', () => {
  for (const flag of ['walking', 'chatPending']) {
    const page = journalPage();
    let teases = 0;
    page.state.currentRenderer.act = () => { teases += 1; return true; };
    page.state[flag] = true;
    page.state.userDirectedWalk = true;
    wave(page, 6);
    assert.equal(teases, 0, flag);
  }
});

test('pointer moves: a hidden pet peeks out, a wandering pet stops, a pressed button skips the rest', () => {
  const cases = [
    ['hidden', { hideState: 'hidden' }, 0, ['peek out']],
    ['walking on its own', { walking: true }, 0, ['touched']],
    ['walking where the user sent it', { walking: true, userDirectedWalk: true }, 0, []],
    ['a button pressed while walking', { walking: true, hideState: 'hidden' }, 1, ['peek out']],
  ];
  for (const [name, flags, buttons, want] of cases) {
    const page = journalPage();
    Object.assign(page.state, flags);
    onWindowPointerMove(page, { buttons, clientX: 100 });
    assert.deepEqual(page.effects('peek out', 'touched').map((e) => e[0]), want, name);
  }
});
