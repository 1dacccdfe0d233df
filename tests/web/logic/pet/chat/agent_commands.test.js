// Agent and local commands on the pet window under node's fake clock: cutting outside texts,
// each command type, the agent's stage and the drop while a chat reply is pending, bad payloads,
// the approval prompt and the brain-change remarks.
import assert from 'node:assert/strict';
import { test, journalPage, HELD, settle } from '../../../journal_page.js';
import { clipText, cutUnits } from '../../../../../web/js/shared/text_cut.js';
import {
  onPbpCommand, onModelChanged, onThinkChanged, onBringPetBack, BUSY_LINE,
} from '../../../../../web/js/pet/chat/agent_commands.js';
import { ApprovalPrompt, MAX_WAITING_AGENTS } from '../../../../../web/js/pet/chat/approval.js';

test('clipText flattens white space and cuts to max units without splitting a pair', () => {
  const cases = [
    ['  a\tb\n\nc\u3000d\u00a0e\u2003f\u0085g  ', 72, 'a b c d e f g'],
    ['abcde', 5, 'abcde'],
    ['abcdef', 5, 'abcd…'],
    ['一二三四五六', 5, '一二三四…'],
    // The cut at 4 units would split the emoji (units 4 and 5): it comes one earlier.
    ['abc😀def', 5, 'abc…'],
    ['ab😀cdef', 5, 'ab😀…'],
    ['', 10, ''],
    [' \n\t ', 10, ''],
  ];
  for (const [text, max, want] of cases) assert.equal(clipText(text, max), want, JSON.stringify(text));
  assert.equal(clipText('字'.repeat(200), 72).length, 72);
  assert.equal(cutUnits('😀😀', 3), '😀');
  assert.equal(cutUnits('😀', 0), '');
});

const agent = (c) => ({ ...c });
const local = (c) => ({ ...c, local: true });

test('each type plays as it should', () => {
  const sayLong = '好'.repeat(200);
  const cases = [
    ['a long say', { type: 'say', text: sayLong },
      [['say', `${'好'.repeat(71)}…`, 8000]], 0],
    ['a say of 20 units with an emotion', { type: 'say', text: 'a'.repeat(20), emotion: 'happy' },
      [['say', 'a'.repeat(20), 4400], ['emotion', 'happy', 0.8]], 2500],
    ['a say on several lines', { type: 'say', text: '第一行\n\n第二行' },
      [['say', '第一行 第二行', 2600 + 90 * 7]], 0],
    ['a say with an unknown emotion', { type: 'say', text: 'x', emotion: 'furious' },
      [['say', 'x', 2690]], 0],
    ['emote', { type: 'emote', emotion: 'sad', intensity: 0.3 }, [['emotion', 'sad', 0.3]], 3000],
    ['emote without intensity', { type: 'emote', emotion: 'sad', intensity: null },
      [['emotion', 'sad', 0.7]], 3000],
    ['emote outside the emotions', { type: 'emote', emotion: 'angry' }, [], 0],
    ['act', { type: 'act', action: 'wave' }, [['reflex', 'pat']], 1500],
    ['act without an action', { type: 'act', action: '' }, [], 0],
    ['notify warn', { type: 'notify', level: 'warn', title: '构建', body: '有 3 个警告' },
      [['say', '⚠️ 构建：有 3 个警告', 6500]], 2500],
    ['notify with an empty body', { type: 'notify', level: 'info', title: '构建', body: '  ' },
      [['say', '🔔 构建', 6500]], 2500],
    ['notify error', { type: 'notify', level: 'error', title: '挂了', body: null },
      [['say', '❌ 挂了', 6500], ['emotion', 'alert', 0.9]], 2500],
    ['notify success', { type: 'notify', level: 'success', title: '好了' },
      [['say', '✅ 好了', 6500], ['emotion', 'happy', 0.9]], 2500],
    ['progress 0.125', { type: 'task_progress', title: '编译', status: 'progress', progress: 0.125 },
      [['say', '⏳ 编译 13%', 12000], ['emotion', 'thinking', 0.7]], 4000],
    ['progress null', { type: 'task_progress', task_id: 't-1', status: 'started', progress: null },
      [['say', '⏳ t-1', 12000], ['emotion', 'thinking', 0.7]], 4000],
    ['no title, no task id', { type: 'task_progress', status: 'started' },
      [['say', '⏳ 任务', 12000], ['emotion', 'thinking', 0.7]], 4000],
    ['done', { type: 'task_progress', title: '编译', status: 'done' },
      [['say', '🎉 编译 完成！', 6000], ['emotion', 'excited', 1], ['reflex', 'double_click']], 3000],
    ['failed', { type: 'task_progress', title: '编译', status: 'failed', detail: '缺少\n依赖' },
      [['say', '编译 失败了…缺少 依赖', 6000], ['emotion', 'sad', 0.9]], 3000],
    ['another type', { type: 'dance' }, [], 0],
    ['a text of the wrong kind', { type: 'say', text: 42 }, [], 0],
    ['a progress of the wrong kind', { type: 'task_progress', status: 'progress', progress: '50%' }, [], 0],
    ['an emotion of the wrong kind', { type: 'emote', emotion: ['happy'] }, [], 0],
  ];
  for (const [name, command, want, hold] of cases) {
    for (const make of [agent, local]) {
      const page = journalPage();
      onPbpCommand(page, make(command));
      assert.deepEqual(page.effects('say', 'emotion', 'reflex'), want, name);
      assert.equal(Math.max(0, page.state.holdUntil - Date.now()), hold, `${name}: hold`);
    }
  }
});

test("an agent's command takes the stage, even when it plays nothing; a local one does not", () => {
  for (const command of [{ type: 'say', text: 'hi' }, { type: 'dance' }, { type: 'emote', emotion: 'x' }]) {
    const page = journalPage();
    page.holdFor(60000);
    onPbpCommand(page, agent(command));
    assert.equal(page.state.agentActiveUntil, Date.now() + 15000, command.type);
    assert.equal(page.of('touched').length, 1, `${command.type}: the pet stops what it does`);
    assert.ok(page.state.holdUntil < Date.now() + 60000, `${command.type}: the hold was cleared`);
  }
  const page = journalPage();
  onPbpCommand(page, local({ type: 'say', text: 'hi' }));
  assert.equal(page.state.agentActiveUntil, 0);
  assert.deepEqual(page.of('touched'), []);
});

test("while a chat reply is pending an agent's command is dropped and a local one plays", () => {
  const page = journalPage();
  page.state.chatPending = true;
  onPbpCommand(page, { type: 'say', text: '来自 agent' });
  assert.deepEqual(page.effects('say'), []);
  assert.equal(page.state.agentActiveUntil, 0);
  assert.deepEqual(page.effects('log'), [['log', `${BUSY_LINE} {"type":"say","text":"来自 agent"}`]]);
  onPbpCommand(page, { type: 'say', text: '我自己的话', local: true });
  assert.deepEqual(page.effects('say'), [['say', '我自己的话', 2600 + 90 * 5]]);
});

test('payloads that are no object are ignored', () => {
  for (const payload of [null, 'say', 7, ['say'], true]) {
    const page = journalPage();
    onPbpCommand(page, payload);
    assert.deepEqual(page.journal, [], JSON.stringify(payload));
    assert.equal(page.state.agentActiveUntil, 0);
  }
});

test('brain changes and the bring-back', () => {
  const page = journalPage();
  onModelChanged(page, 'qwen3:8b');
  onModelChanged(page, { name: 'x' });
  onThinkChanged(page, true);
  onThinkChanged(page, false);
  onThinkChanged(page, 'yes');
  assert.deepEqual(page.effects('say', 'emotion'), [
    ['say', '换脑子啦：qwen3:8b', 3000], ['emotion', 'excited', 0.8],
    ['say', '进入深思模式…我会想久一点，但更聪明', 3500], ['emotion', 'thinking', 0.8],
    ['say', '回到秒回模式！', 3000], ['emotion', 'excited', 0.8],
  ]);
  Object.assign(page.state, { edgePeeking: true, hideState: 'hidden', offScreenSince: 5 });
  onBringPetBack(page);
  assert.deepEqual(page.effects('cancel edge peek', 'recover'), [['cancel edge peek'], ['recover']]);
  assert.equal(page.state.hideState, null);
  assert.equal(page.state.offScreenSince, 0);
});

/** A prompt on stand-in elements; `click` fires the listeners as a button would. */
function prompt(answers) {
  const page = journalPage({ answers });
  const element = () => {
    const listeners = [];
    const classes = new Set();
    return {
      disabled: false,
      textContent: '',
      classList: {
        add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c),
      },
      addEventListener: (_type, fn) => listeners.push(fn),
      click(detail = 1) { if (!this.disabled) for (const fn of listeners) fn({ detail }); },
    };
  };
  const parts = { bar: element(), text: element(), allow: element(), deny: element() };
  const p = new ApprovalPrompt(page, parts).connect();
  const open = () => parts.bar.classList.contains('open');
  return { page, p, parts, open };
}

test('a double click on allow with two agents waiting answers only the first', async () => {
  const { page, p, parts, open } = prompt({ resolve_agent: HELD });
  p.onAgentRequest('Codex');
  p.onAgentRequest('Claude Code');
  p.onAgentRequest('Codex');
  assert.equal(parts.text.textContent, '「Codex」想接入，允许吗？');
  parts.allow.click(1);
  parts.allow.click(2);
  assert.equal(parts.allow.disabled && parts.deny.disabled, true);
  // A request between the click and the answer does not turn the buttons back on.
  p.onAgentRequest('Hermes');
  parts.deny.click();
  assert.deepEqual(page.of('invoke').map((e) => e[3]), [{ name: 'Codex', approved: true }]);
  await page.release('resolve_agent', null);
  assert.deepEqual(page.effects('say'), [['say', '欢迎「Codex」！干活我帮你盯着～', 3200]]);
  assert.equal(parts.text.textContent, '「Claude Code」想接入，允许吗？');
  assert.equal(parts.allow.disabled, false);
  parts.allow.click(2);
  assert.equal(page.of('invoke').length, 1, 'a late second click of a double click answers nothing');
  parts.deny.click();
  await page.release('resolve_agent', null);
  parts.deny.click();
  await page.release('resolve_agent', new Error('Command resolve_agent not found'));
  assert.deepEqual(page.of('invoke').map((e) => e[3]), [
    { name: 'Codex', approved: true }, { name: 'Claude Code', approved: false },
    { name: 'Hermes', approved: false },
  ]);
  assert.deepEqual(page.effects('say').at(-1), ['say', '已拒绝「Claude Code」', 3200]);
  assert.match(page.of('error')[0][2], /^resolve_agent failed/);
  assert.equal(open(), false, 'nothing left to ask');
});

test('agents are asked before brain offers; each offer once; its answers', async () => {
  const cases = [
    [true, true, 'Codex 已成为我的大脑，重新打开它就能接收工作汇报～'],
    [true, false, 'Codex 已成为聊天大脑；MCP 接入稍后可在托盘重试'],
    [false, false, '好呀，我先用离线小脑陪你～'],
    [true, new Error('找不到用户目录'), '大脑绑定没有完成，我先用离线模式陪你～'],
  ];
  for (const [approved, answer, line] of cases) {
    const { page, p, parts, open } = prompt({ resolve_agent: null, resolve_brain_provider: answer });
    p.onProviderFound({ id: 'codex', name: 'Codex' });
    p.onProviderFound({ id: 'codex', name: 'Codex again' });
    p.onProviderFound({ id: 7 });
    p.onAgentRequest('Hermes');
    assert.equal(parts.text.textContent, '「Hermes」想接入，允许吗？');
    parts.allow.click();
    await settle();
    assert.equal(parts.text.textContent, '发现「Codex」，设为大脑？');
    (approved ? parts.allow : parts.deny).click();
    await settle();
    assert.deepEqual(page.of('invoke').at(-1)[3], { agentId: 'codex', agentName: 'Codex', approved });
    assert.equal(page.effects('say').at(-1)[1], line, `${approved} ${answer}`);
    assert.equal(open(), false);
  }
});

test('every request re-alerts the pet; a click on an empty prompt does nothing', () => {
  const { page, p, parts } = prompt({});
  p.onAgentRequest('Codex');
  p.onAgentRequest('Codex');
  p.onAgentRequest('');
  p.onAgentRequest(null);
  assert.deepEqual(page.effects('emotion'), [['emotion', 'alert', 0.9], ['emotion', 'alert', 0.9]]);
  assert.deepEqual(p.agentQueue, ['Codex']);
  const empty = prompt({});
  empty.parts.allow.click();
  assert.deepEqual(empty.page.of('invoke'), []);
  assert.equal(parts.text.textContent, '「Codex」想接入，允许吗？');
});

test('the prompt keeps the newest waiting agents, as the registry does', () => {
  const { p, parts } = prompt({});
  for (let i = 0; i < MAX_WAITING_AGENTS + 5; i += 1) p.onAgentRequest(`probe-${i}`);
  assert.equal(p.agentQueue.length, MAX_WAITING_AGENTS);
  assert.equal(p.agentQueue[0], 'probe-5');
  assert.equal(p.agentQueue.at(-1), `probe-${MAX_WAITING_AGENTS + 4}`);
  assert.equal(parts.text.textContent, '「probe-5」想接入，允许吗？');
});
