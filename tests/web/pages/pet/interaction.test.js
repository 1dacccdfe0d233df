// The pet window in Chromium against the fake native side, under the fake clock: gestures
// reaching record_interaction, the drag's end, click-through from a scripted cursor, the chat
// bar with a streamed and a failing reply, agents' commands and the approval prompt.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../../harness.js';
import { READ_MS } from '../../../../web/js/pet/chat/bubble_queue.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const VIEW = { named: true, name: 'Pibbo', dozing: false, bond: 10, streak: 1, level: 2, mood: 0.6 };
const answers = (extra = {}) => ({
  list_anims: { value: [] },
  load_model: { value: null },
  load_skin: { value: { builtin: 'jelly' } },
  get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
  get_state: { value: VIEW },
  record_interaction: { value: VIEW },
  cursor_point: { value: [-1, -1] },
  mouse_left_down: { value: false },
  ...extra,
});

// The pet's box (#pet) spans 0..360 × 58..198 of the page.
const PET = { x: 180, y: 130 };

async function open(extra) {
  const p = await h.open('/index.html', answers(extra));
  await p.advance(3000); // the greeting passes
  return p;
}

const argsOf = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const kinds = async (p) => (await argsOf(p, 'record_interaction')).map((a) => a.kind);
const has = (p, selector, cls) => p.page.evaluate(([s, c]) => document.querySelector(s).classList.contains(c),
  [selector, cls]);

test('clicks, holds, double clicks and drags reach record_interaction as their kinds', async () => {
  const p = await open();
  const m = p.page.mouse;
  await m.click(PET.x, PET.y);
  await p.advance(400);
  await m.move(PET.x, PET.y);
  await m.down();
  await p.advance(500);
  await m.up();
  await p.advance(400);
  await m.click(PET.x, PET.y);
  await p.advance(100);
  await m.click(PET.x, PET.y);
  await p.advance(400);
  await m.move(PET.x, PET.y);
  await m.down();
  await m.move(PET.x + 10, PET.y + 3);
  await m.up();
  await p.advance(500);
  assert.deepEqual(await kinds(p), ['poke', 'pat', 'poke', 'double_click', 'drag']);
  assert.equal((await argsOf(p, 'plugin:window|start_dragging')).length, 1);
  assert.deepEqual(p.errors(), []);
  await p.close();
});

test('a right click pokes and opens the chat bar; a right click in it closes it', async () => {
  const p = await open();
  await p.page.mouse.click(PET.x, PET.y, { button: 'right' });
  assert.deepEqual(await kinds(p), ['poke']);
  assert.equal(await has(p, '#chatbar', 'open'), true);
  assert.equal(await p.page.evaluate(() => document.activeElement?.id), 'chatinput');
  await p.page.click('#chatinput', { button: 'right' });
  assert.equal(await has(p, '#chatbar', 'open'), false);
  assert.deepEqual(await kinds(p), ['poke'], 'a press in the chat bar is no gesture');
  await p.emit('open-chat');
  assert.equal(await has(p, '#chatbar', 'open'), true);
  await p.page.press('#chatinput', 'Escape');
  assert.equal(await has(p, '#chatbar', 'open'), false);
  await p.close();
});

test('near the right edge of its monitor the chat bar moves to the left of the window', async () => {
  const monitor = { name: 'm', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scale_factor: 2 };
  const p = await open({
    'plugin:window|current_monitor': { value: monitor },
    'plugin:window|outer_position': { value: { x: 1920 - 720 - 80, y: 300 } },
    'plugin:window|outer_size': { value: { width: 720, height: 500 } },
  });
  await p.emit('open-chat');
  assert.equal(await has(p, '#chatbar', 'edge-right'), true, '80 px from the edge is less than 44 × 2');
  await p.close();
});

async function dragOnce(p) {
  await p.page.mouse.move(PET.x, PET.y);
  await p.page.mouse.down();
  await p.page.mouse.move(PET.x + 20, PET.y);
  await p.page.mouse.up();
}
const cursorCalls = async (p) => (await argsOf(p, 'cursor_point')).length;

test('with the native stub a drag ends at the first poll', async () => {
  const p = await open();
  await dragOnce(p);
  const before = await cursorCalls(p);
  await p.advance(90);
  assert.equal(await cursorCalls(p), before, 'no cursor reads while dragging');
  await p.advance(30);
  assert.equal((await argsOf(p, 'mouse_left_down')).length, 1);
  await p.advance(90);
  assert.equal(await cursorCalls(p), before + 1, 'the drag ended at 120 ms');
  await p.advance(1000);
  assert.equal((await argsOf(p, 'mouse_left_down')).length, 1, 'the poll stopped');
  await p.close();
});

test('after a failed poll a drag ends 250 ms after the window last moved', async () => {
  const p = await open({ mouse_left_down: { error: 'no pointer' } });
  await dragOnce(p);
  await p.advance(120);
  const before = await cursorCalls(p);
  await p.advance(2000);
  assert.equal(await cursorCalls(p), before, 'a still window keeps the drag');
  await p.emit('window:moved', { x: 10, y: 10 });
  await p.advance(200);
  await p.emit('window:moved', { x: 20, y: 10 });
  await p.advance(240);
  assert.equal(await cursorCalls(p), before, 'still moving');
  await p.advance(100);
  assert.ok(await cursorCalls(p) > before, 'ended');
  assert.equal((await argsOf(p, 'mouse_left_down')).length, 1, 'never polled again');
  await p.close();
});

test('a scripted cursor sends set_ignore_cursor_events once per change; the stub never', async () => {
  // The window at (100, 100) logical: the pet box is solid, the space over it lets clicks through.
  const on = { value: [PET.x + 100, PET.y + 100] };
  const off = { value: [PET.x + 100, 110] };
  const unknown = { value: [-1, -1] };
  const at100 = { 'plugin:window|outer_position': { value: { x: 100, y: 100 } } };
  const monitor = (scale) => ({
    'plugin:window|current_monitor': {
      value: {
        name: 'm', position: { x: 0, y: 0 }, size: { width: 3840, height: 2160 }, scale_factor: scale,
      },
    },
  });
  const cases = [
    ['on and off the pet', at100, [on, on, off, off, off, on, on, unknown, unknown], [true, false]],
    ['a failing read makes it solid', at100, [off, off, { error: 'no cursor' }], [true, false]],
    ['no position known makes it solid', at100, [off, unknown], [true, false]],
    ['at scale 2 the physical window position is halved',
      { 'plugin:window|outer_position': { value: { x: 200, y: 200 } }, ...monitor(2) }, [on, on, off], [true]],
  ];
  for (const [name, table, cursor, want] of cases) {
    const p = await open({ ...table, cursor_point: cursor });
    await p.advance(90 * 12);
    assert.deepEqual((await argsOf(p, 'set_ignore_cursor_events')).map((a) => a.ignore), want, name);
    await p.close();
  }

  const stub = await open();
  await stub.advance(90 * 20);
  assert.ok(await cursorCalls(stub) >= 20);
  assert.deepEqual(await argsOf(stub, 'set_ignore_cursor_events'), []);
  await stub.close();
});

test('an open dialog keeps the window solid wherever the cursor is', async () => {
  const p = await h.open('/index.html', answers({
    'plugin:window|outer_position': { value: { x: 100, y: 100 } },
    cursor_point: { value: [PET.x + 100, 110] },
  }));
  await p.emit('open-chat');
  const before = await cursorCalls(p);
  await p.advance(90 * 5);
  assert.equal(await cursorCalls(p), before, 'the cursor is not even asked');
  assert.deepEqual(await argsOf(p, 'set_ignore_cursor_events'), []);
  await p.page.press('#chatinput', 'Escape');
  await p.advance(90 * 2);
  assert.deepEqual((await argsOf(p, 'set_ignore_cursor_events')).map((a) => a.ignore), [true]);
  await p.close();
});

async function typeChat(p, text) {
  await p.emit('open-chat');
  await p.page.fill('#chatinput', text);
  await p.page.press('#chatinput', 'Enter');
}

test('a streamed reply grows in the bubble; agents wait while it is pending', async () => {
  const p = await open({ chat_message: { hold: true } });
  await typeChat(p, '给我讲一个很长很长的故事吧拜托');
  assert.equal(await p.page.inputValue('#chatinput'), '');
  assert.deepEqual(await argsOf(p, 'chat_message'), [{ text: '给我讲一个很长很长的故事吧拜托' }]);
  assert.equal((await p.bubble()).text, '……');
  await p.emit('chat-delta', '从前');
  assert.equal((await p.bubble()).text, '从前');
  await p.emit('pbp-command', { type: 'say', text: 'agent 插话' });
  assert.equal((await p.bubble()).text, '从前', "an agent's say is dropped");
  assert.ok(p.log.some((l) => l.text.startsWith('Ignoring PbpCommand because local brain is busy:')));
  await p.emit('pbp-command', { type: 'say', text: '我自己的话', local: true });
  assert.equal((await p.bubble()).text, '从前', 'the stream so far stays readable');
  await p.advance(READ_MS);
  assert.equal((await p.bubble()).text, '我自己的话', 'a local say plays');
  await p.emit('chat-delta', '从前有座山');
  await p.advance(READ_MS);
  assert.equal((await p.bubble()).text, '从前有座山', 'the stream comes back after the say was read');
  await p.page.fill('#chatinput', '再来一句');
  await p.page.press('#chatinput', 'Enter');
  assert.equal(await p.page.inputValue('#chatinput'), '再来一句', 'Enter waits while a reply is pending');
  await p.release('chat_message', { value: { say: '从前有座山，山里有座庙。', emotion: 'happy', actions: null } });
  assert.deepEqual(await p.bubble(), { text: '从前有座山，山里有座庙。', visible: true });
  await p.emit('pbp-command', { type: 'say', text: 'agent 现在可以说了' });
  await p.advance(READ_MS);
  assert.equal((await p.bubble()).text, 'agent 现在可以说了');
  await p.close();
});

test('an agent\'s commands 20 ms apart, and the pet\'s own remarks among them, are each on screen to be read', async () => {
  const p = await open();
  const commands = [
    [{ type: 'task_progress', task_id: 'build', title: '跑测试', status: 'done' }, '🎉 跑测试 完成！'],
    [{ type: 'notify', title: '构建完成', body: '所有测试通过', level: 'success' }, '✅ 构建完成：所有测试通过'],
    [{ type: 'say', text: '今日任务完成：记住一件事！', local: true }, '今日任务完成：记住一件事！'],
    [{ type: 'say', text: '今天已经用了 60 万 token 啦', emotion: 'sleepy', local: true }, '今天已经用了 60 万 token 啦'],
  ];
  // What the bubble shows, looked at every 250 ms of the page's clock: text → ms visible.
  const seen = new Map();
  const look = async () => {
    const b = await p.bubble();
    if (b.visible) seen.set(b.text, (seen.get(b.text) ?? 0) + 250);
  };
  for (const [command] of commands) {
    await p.emit('pbp-command', command);
    await p.advance(20);
  }
  for (let ms = 0; ms < 15000; ms += 250) {
    await look();
    await p.advance(250);
  }
  for (const [, line] of commands) assert.ok((seen.get(line) ?? 0) >= READ_MS - 250, `${line}: ${JSON.stringify([...seen])}`);
  assert.deepEqual([...seen.keys()], commands.map(([, line]) => line), 'in the order they came');
  assert.equal((await p.bubble()).visible, false);
  await p.close();
});

test('a failing chat answers from the local tables', async () => {
  const p = await open({ chat_message: { error: 'Command chat_message not found' } });
  await typeChat(p, '谢谢你呀今天辛苦啦');
  assert.ok(['不客气啦~', '能帮到你我最开心啦！'].includes((await p.bubble()).text));
  await typeChat(p, '为什么天是蓝的');
  assert.match((await p.bubble()).text, /^这个问题超出离线小脑的能力啦/);
  assert.ok(p.errors().some((e) => /chat_message failed/.test(e.text)));
  await p.close();
});

test('a double click on allow with two agents waiting answers only the first', async () => {
  const p = await open({ resolve_agent: { value: null } });
  await p.emit('agent-request', 'Codex');
  await p.emit('agent-request', 'Claude Code');
  assert.equal(await p.page.textContent('#approve-text'), '「Codex」想接入，允许吗？');
  await p.page.dblclick('#btn-allow');
  await p.advance(10);
  assert.deepEqual(await argsOf(p, 'resolve_agent'), [{ name: 'Codex', approved: true }]);
  assert.equal(await p.page.textContent('#approve-text'), '「Claude Code」想接入，允许吗？');
  assert.deepEqual(await kinds(p), [], 'presses in the prompt are no gestures');
  await p.page.click('#btn-deny');
  assert.deepEqual((await argsOf(p, 'resolve_agent')).at(-1), { name: 'Claude Code', approved: false });
  assert.equal(await has(p, '#approve', 'open'), false);
  await p.close();
});

test('markup from outside shows literally', async () => {
  const p = await open();
  const markup = '<img src=x onerror="window.__owned=1"><b>粗</b>';
  await p.emit('pbp-command', { type: 'say', text: markup });
  await p.emit('agent-request', markup);
  const look = await p.page.evaluate(() => ({
    bubble: document.getElementById('bubble').textContent,
    bubbleNodes: document.getElementById('bubble').children.length,
    prompt: document.getElementById('approve-text').textContent,
    promptNodes: document.getElementById('approve-text').children.length,
    owned: window.__owned ?? null,
  }));
  assert.deepEqual(look, {
    bubble: markup, bubbleNodes: 0, prompt: `「${markup}」想接入，允许吗？`, promptNodes: 0, owned: null,
  });
  await p.close();
});

test('the naming dialog: Escape submits the empty name, once, and the pet says the answered name', async () => {
  const p = await h.open('/index.html', answers({
    get_state: { value: { ...VIEW, named: false } },
    set_pet_name: { value: { ...VIEW, name: '豆豆', named: true } },
  }));
  await p.advance(1400);
  assert.equal(await has(p, '#naming', 'open'), true);
  await p.advance(60);
  assert.equal(await p.page.evaluate(() => document.activeElement?.id), 'nm-input');
  await p.page.keyboard.press('Escape');
  await p.page.keyboard.press('Enter');
  assert.deepEqual(await argsOf(p, 'set_pet_name'), [{ name: '' }]);
  assert.equal(await has(p, '#naming', 'open'), false);
  // After the greeting has been read.
  await p.advance(READ_MS);
  assert.equal((await p.bubble()).text, '我叫「豆豆」啦！以后要一直在一起哦～');
  await p.close();
});
