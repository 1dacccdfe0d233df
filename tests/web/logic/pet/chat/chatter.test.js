// Memory recall and chatter: their lines, contexts and chances, and the gates that silence them;
// the input-activity busy signal; the roam timer's and the picker's gates.
import assert from 'node:assert/strict';
import { test, journalPage, START, tick, settle } from '../../../journal_page.js';
import {
  chatterChance, chatterLines, chatterTick, clipMemory, recallContext, recallLine, recallTick,
} from '../../../../../web/js/pet/chat/chatter.js';
import { isUserBusy, pollInputActivity } from '../../../../../web/js/pet/movement/walking.js';
import { pickIdleBehaviour, roamTick } from '../../../../../web/js/pet/movement/idle_picker.js';

test('the context of a recall by the local hour', () => {
  const byHour = Array.from({ length: 24 }, (_, h) => recallContext(h));
  assert.deepEqual(byHour, [
    'night', 'night', 'night', 'night', 'idle', 'morning', 'morning', 'morning', 'morning', 'morning',
    'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle', 'night',
  ]);
});

test('recall lines by context, then category; contents cut at 24 units without splitting a pair', () => {
  assert.equal(recallLine('night', 'preference', '猫'), '这么晚还在忙呀…我记着你说过「猫」，别太拼，早点歇会儿哦～');
  assert.equal(recallLine('morning', 'habit', '跑步'), '早呀～新的一天，你提过「跑步」，今天也加油鸭！');
  const idle = [
    ['promise', '突然想起你答应过「x」，还算数吧？'],
    ['preference', '我记着呢，你说你喜欢「x」～'],
    ['emotion', '我一直记得你说「x」，我在这儿陪你呢。'],
    ['project', '想起你在弄「x」，进展还顺吗？'],
    ['habit', '记得你说过：x'],
    ['general', '记得你说过：x'],
    ['toString', '记得你说过：x'],
  ];
  for (const [category, line] of idle) assert.equal(recallLine('idle', category, 'x'), line);
  const thirty = '一'.repeat(30);
  assert.equal(clipMemory(thirty), `${'一'.repeat(24)}…`);
  assert.equal(clipMemory('二'.repeat(24)), '二'.repeat(24));
  assert.equal(clipMemory(`${'a'.repeat(23)}😀b`), `${'a'.repeat(23)}…`, 'the emoji is not cut in half');
  assert.equal(clipMemory(`${'a'.repeat(22)}😀b`), `${'a'.repeat(22)}😀…`);
});

test('chatter chances by level and the candidate lines of a view', () => {
  assert.deepEqual([1, 5, 6, 15, 16, 30, 31, 50, 51].map(chatterChance),
    [0.12, 0.12, 0.24, 0.24, 0.38, 0.38, 0.5, 0.5, 0.65]);
  const old = chatterLines({ name: 'Pibbo', age_days: 0, streak: 1, agent_tasks: 0, last_agent: '', bond: 50 }, 51);
  assert.equal(old.length, 2);
  assert.equal(old[0], '老朋友不用一直说话，我趴这儿陪你就很安心。');
  const full = chatterLines({ name: '', age_days: 12, streak: 3, agent_tasks: 5, last_agent: 'Codex', bond: 120 }, 20);
  const sound = chatterLines({ name: 'Pibbo' }, 1)[0].split('…')[0];
  assert.deepEqual(full, [
    '我们都认识 12 天啦，时间过得好快呀～',
    '连着 3 天见到你，我都习惯有你在身边啦。',
    '陪你干了 5 个活咯，咱俩越来越默契了～',
    `${sound}，Codex 又来干活啦？你俩老搭子了哈。`,
    '跟你处久了，我好像越来越懂你在想啥了呢。',
    '我现在有点黏你了，路过也想跟你打个招呼～',
    `${sound}…就是突然想跟你说会儿话嘛。`,
  ], 'an empty name sounds as "Pibbo"');
  assert.equal(chatterLines({ name: 'a', last_agent: null }, 3).length, 1, 'no last agent, no line 4');
  assert.deepEqual([51, 50, 31, 30, 16, 15, 6, 5].map((level) => chatterLines({}, level).slice(0, -1).join()), [
    '老朋友不用一直说话，我趴这儿陪你就很安心。',
    '挚友的默契就是——你忙你的，我一直都在。', '挚友的默契就是——你忙你的，我一直都在。',
    '我现在有点黏你了，路过也想跟你打个招呼～', '我现在有点黏你了，路过也想跟你打个招呼～',
    '我们越来越熟啦，我可以偶尔来找你玩吗？', '我们越来越熟啦，我可以偶尔来找你玩吗？',
    '',
  ], 'the line of each level band');
});

const VIEW = { name: 'Pibbo', bond: 10, age_days: 0, streak: 1, agent_tasks: 0, last_agent: '' };

function speaker({ level = 6, random = () => 0, answers = {}, view = VIEW } = {}) {
  const page = journalPage({ random, answers: { recall_memory: { category: 'promise', content: '早睡' }, ...answers } });
  page.state.petLevel = level;
  page.state.lastPetView = view;
  return page;
}

test('each gate silences recall and chatter; a desk perch silences only the chatter', async () => {
  const gates = [
    // name, change, recall speaks, chatter speaks
    ['nothing holds', () => {}, true, true],
    ['a chat reply is awaited', (p) => { p.state.chatPending = true; }, false, false],
    ['a drag', (p) => { p.state.dragging = true; }, false, false],
    ['a walk', (p) => { p.state.walking = true; }, false, false],
    ['the chat bar is open', (p) => { p.isChatBarOpen = () => true; }, false, false],
    ['a held face', (p) => { p.state.holdUntil = START + 1; }, false, false],
    ["an agent's turn", (p) => { p.state.agentActiveUntil = START + 1; }, false, false],
    ['a desk perch', (p) => { p.state.deskPerched = true; }, true, false],
    ['level 5', (p) => { p.state.petLevel = 5; }, false, true],
    ['level 1 and bond 29', (p) => { p.state.petLevel = 1; p.state.lastPetView = { ...VIEW, bond: 29 }; }, false, false],
    ['level 1 and bond 30', (p) => { p.state.petLevel = 1; p.state.lastPetView = { ...VIEW, bond: 30 }; }, false, true],
    ['level 4', (p) => { p.state.petLevel = 4; }, false, true],
    ['no pet view yet', (p) => { p.state.lastPetView = null; }, true, false],
  ];
  for (const [name, change, recalls, chatters] of gates) {
    const p = speaker();
    change(p);
    await recallTick(p);
    assert.equal(p.says().length, recalls ? 1 : 0, `recall: ${name}`);
    assert.equal(p.of('invoke').length, recalls ? 1 : 0, `recall asks only when it may speak: ${name}`);
    p.clear();
    p.state.holdUntil = name === 'a held face' ? START + 1 : 0; // the recall's own hold aside
    chatterTick(p);
    assert.equal(p.says().length, chatters ? 1 : 0, `chatter: ${name}`);
  }
});

test('a recall speaks with chance 0.35, in the context of the hour, with its hold', async () => {
  const cases = [[0.35, true], [0.36, false]];
  for (const [r, speaks] of cases) {
    const p = speaker({ random: () => r });
    await recallTick(p);
    assert.equal(p.says().length, speaks ? 1 : 0, `draw ${r}`);
  }
  const p = speaker();
  await recallTick(p);
  // 09:00 UTC; the machine's zone decides the hour, as it does for the user.
  const context = recallContext(new Date(START).getHours());
  assert.deepEqual(p.of('invoke')[0].slice(2), ['recall_memory', { context }]);
  assert.deepEqual(p.says()[0][1], recallLine(context, 'promise', '早睡'));
  assert.deepEqual(p.effects('emotion'), [['emotion', 'happy', 0.7]]);
  assert.equal(p.state.holdUntil, START + 1600);
  for (const answer of [null, new Error('no brain'), 'text']) {
    const q = speaker({ answers: { recall_memory: answer } });
    await recallTick(q);
    assert.deepEqual([q.says(), q.of('log'), q.of('warn'), q.of('error')], [[], [], [], []], String(answer));
  }
});

test('chatter speaks with the chance of its level and picks a candidate evenly', () => {
  const draws = (...values) => {
    const list = [...values];
    return () => list.shift();
  };
  let p = speaker({ level: 51, random: draws(0.65, 0.5) });
  chatterTick(p);
  assert.deepEqual(p.says(), [[0, `${chatterLines(VIEW, 51)[1]}`]], 'the second of two lines');
  assert.equal(p.state.holdUntil, START + 1400);
  p = speaker({ level: 51, random: draws(0.66) });
  chatterTick(p);
  assert.deepEqual(p.says(), []);
});

test('input activity: busy for 4 s after a counter grew enough; bad answers change nothing', async () => {
  const cases = [
    // answers in turn, busy after each
    [[[0, 0], [1, 0], [3, 0]], [false, false, true]],
    [[[5, 6], [5, 7]], [false, true]],
    [[[0, 0], 'x', [0, 1]], [false, false, true]],
    [[[0, 0], [NaN, 9], [1, 0]], [false, false, false]],
    [[[0, 0], [0, 0, 5], [2, 0]], [false, false, true]],
    [[[0, 0], new Error('no input'), [0, 0]], [false, false, false]],
  ];
  for (const [answers, busy] of cases) {
    const list = [...answers];
    const p = journalPage({ answers: { input_activity: () => list.shift() } });
    const poll = { counters: null };
    const seen = [];
    for (let i = 0; i < answers.length; i += 1) {
      await pollInputActivity(p, poll);
      seen.push(isUserBusy(p));
    }
    assert.deepEqual(seen, busy, JSON.stringify(answers));
  }
  const p = journalPage({ answers: { input_activity: () => [9, 9] } });
  p.state.busyAt = Date.now();
  tick(3999);
  assert.equal(isUserBusy(p), true);
  tick(1);
  assert.equal(isUserBusy(p), false);
});

test('the roam timer waits for the idle limit and its chance; the picker for a free stage', async () => {
  const roamer = (extra = {}) => {
    const p = journalPage({
      random: () => 0,
      renderer: { canRoam: () => true, act: (name) => { p.journal.push([0, 'act', name]); return true; } },
    });
    p.state.clipNames = ['wave'];
    p.state.petLevel = 51;
    Object.assign(p.state, extra);
    return p;
  };
  // The first walk entry needs a monitor: a walk that finds none does nothing, so count draws.
  let p = roamer();
  let draws = 0;
  p.random = () => { draws += 1; return 0.5; };
  tick(60000);
  await roamTick(p);
  assert.equal(draws, 0, 'not more than the limit');
  tick(1);
  await roamTick(p);
  assert.equal(draws, 1, 'the chance is drawn, 0.5 is not below 0.28');
  const holds = [
    ['acting', { acting: true }], ['walking', { walking: true }], ['hiding', { hideState: 'hidden' }],
    ['a chat reply', { chatPending: true }], ['desk perched', { deskPerched: true }],
    ["an agent's turn", { agentActiveUntil: Date.now() + 1 }], ['the user is busy', { busyAt: Date.now() }],
  ];
  for (const [name, extra] of holds) {
    p = roamer(extra);
    p.random = () => 0.99; // the wave entry
    await pickIdleBehaviour(p);
    await settle();
    assert.deepEqual(p.effects('act'), [], name);
  }
  p = roamer();
  p.random = () => 0.99;
  await pickIdleBehaviour(p);
  assert.deepEqual(p.effects('act'), [['act', 'wave']]);
  assert.equal(p.state.acting, true);
  assert.equal(p.state.holdUntil, Date.now() + 3400);
  tick(3400);
  assert.equal(p.state.acting, false, 'the act owns the pet for its hold');
});
