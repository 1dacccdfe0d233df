import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  invoke, listen, currentWindow, currentMonitor, primaryMonitor, CommandError, LogicalSize,
  PhysicalPosition,
} from '../../../../web/js/shared/native.js';

// The message handler as the native side registers it: answers from a function of the message.
let posted;
function nativeAnswers(answer) {
  posted = [];
  globalThis.webkit = {
    messageHandlers: {
      ombrel: {
        postMessage(message) {
          posted.push(structuredClone(message));
          return answer(message);
        },
      },
    },
  };
}
beforeEach(() => nativeAnswers(async () => ({ ok: true, value: null })));

test('a command posts {cmd, args} and answers the reply value', async () => {
  nativeAnswers(async (m) => ({ ok: true, value: { echo: m.args } }));
  assert.deepEqual(await invoke('set_pet_name', { name: '团子' }), { echo: { name: '团子' } });
  assert.equal(await invoke('get_state').then(() => posted.at(-1).args).then(JSON.stringify), '{}');
  assert.deepEqual(posted.map((m) => m.cmd), ['set_pet_name', 'get_state']);
});

test('errors reach the page as CommandError with the native text unchanged', async (t) => {
  const cases = [
    ['an error reply', async () => ({ ok: false, error: '橡果不够啦' }), '橡果不够啦'],
    ['a rejected post', async () => { throw new Error('handler gone'); }, 'handler gone'],
    ['a reply of the wrong shape', async () => 42, 'malformed reply'],
    ['no reply at all', async () => undefined, 'malformed reply'],
  ];
  for (const [name, answer, text] of cases) {
    await t.test(name, async () => {
      nativeAnswers(answer);
      await assert.rejects(invoke('feed_pet', { cost: 5 }), (e) => {
        assert.ok(e instanceof CommandError);
        assert.equal(e.message, text);
        assert.equal(e.command, 'feed_pet');
        return true;
      });
    });
  }
  delete globalThis.webkit;
  await assert.rejects(invoke('get_state'), /native doorway unavailable/);
});

test('a null or missing value answers null', async () => {
  nativeAnswers(async () => ({ ok: true }));
  assert.equal(await invoke('load_model'), null);
});

test('events reach their listeners in order until they unlisten', () => {
  const got = [];
  const offA = listen('pet-state', (p) => got.push(['a', p]));
  listen('pet-state', (p) => { got.push(['b', p]); throw new Error('listener bug'); });
  listen('pet-state', (p) => got.push(['c', p]));
  const quiet = console.error;
  console.error = () => {};
  try {
    globalThis.__ombrel_event('pet-state', { level: 2 });
    offA();
    globalThis.__ombrel_event('pet-state', { level: 3 });
    globalThis.__ombrel_event('ui-config', {});
  } finally {
    console.error = quiet;
  }
  assert.deepEqual(got, [
    ['a', { level: 2 }], ['b', { level: 2 }], ['c', { level: 2 }], ['b', { level: 3 }], ['c', { level: 3 }],
  ]);
  assert.throws(() => { globalThis.__ombrel_event = () => {}; }, TypeError);
});

test('window operations post their shell command with typed values', async () => {
  nativeAnswers(async (m) => {
    const values = {
      'plugin:window|outer_position': { x: -1920, y: 40 },
      'plugin:window|outer_size': { width: 720, height: 500 },
      'plugin:window|current_monitor': {
        name: 'DP-1', position: { x: 0, y: 0 }, size: { width: 3840, height: 2160 }, scale_factor: 2,
      },
    };
    return { ok: true, value: values[m.cmd] ?? null };
  });
  const w = currentWindow();
  await w.setSize(new LogicalSize(648, 450));
  await w.setPosition(new PhysicalPosition(10, -20));
  await w.setAlwaysOnTop(true);
  await w.startDragging();
  assert.deepEqual({ ...(await w.outerPosition()) }, { x: -1920, y: 40 });
  assert.deepEqual({ ...(await w.outerSize()) }, { width: 720, height: 500 });
  const m = await currentMonitor();
  assert.deepEqual({ ...m, position: { ...m.position }, size: { ...m.size } }, {
    name: 'DP-1', position: { x: 0, y: 0 }, size: { width: 3840, height: 2160 }, scaleFactor: 2,
  });
  assert.equal(await primaryMonitor(), null);
  await w.close();
  assert.deepEqual(posted.map((m) => [m.cmd, m.args]), [
    ['plugin:window|set_size', { value: { type: 'Logical', width: 648, height: 450 } }],
    ['plugin:window|set_position', { value: { type: 'Physical', x: 10, y: -20 } }],
    ['plugin:window|set_always_on_top', { value: true }],
    ['plugin:window|start_dragging', {}],
    ['plugin:window|outer_position', {}],
    ['plugin:window|outer_size', {}],
    ['plugin:window|current_monitor', {}],
    ['plugin:window|primary_monitor', {}],
    ['plugin:window|close', {}],
  ]);
});

test('move events reach the window as physical positions', () => {
  const moves = [];
  const off = currentWindow().onMoved((p) => moves.push(p));
  globalThis.__ombrel_event('window:moved', { x: 100, y: 200 });
  off();
  globalThis.__ombrel_event('window:moved', { x: 1, y: 2 });
  assert.deepEqual(moves.map((p) => ({ ...p })), [{ x: 100, y: 200 }]);
  assert.ok(moves[0] instanceof PhysicalPosition);
});
