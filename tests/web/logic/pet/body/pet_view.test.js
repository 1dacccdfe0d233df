// The pet window taking in pet views, under node's fake clock (setTimeout and Date move only when
// a test ticks them): the reaction schedule, one-shot fields, the hold and its re-try, the agent's
// stage, and the sad routine with the hover pat.
import assert from 'node:assert/strict';
import { clearHold } from '../../../../../web/js/pet/page_state.js';
import { test, tick, journalPage, restartClock } from '../../../journal_page.js';
import {
  applyPetView, hoverPat, AGENT_SKIP_LINE, SadLines, ComfortHints, ReliefLines,
} from '../../../../../web/js/pet/body/pet_view.js';

const viewPage = (options) => journalPage(options);

const view = (extra = {}) => ({
  level: 5, mood: 0.7, energy: 0.8, emotion: 'idle', equipped: '', age_days: 3, ...extra,
});

test('a level-up with a trick, the stage and the memory unlock, on its schedule', () => {
  const page = viewPage();
  applyPetView(page, view({ level: 5 }));
  tick(20000);
  assert.deepEqual(page.says(), [], 'the first view only records the level');
  assert.equal(page.state.petLevel, 5);

  page.clear();
  tick(1000);
  applyPetView(page, view({ level: 6 }));
  tick(20000);
  assert.deepEqual(page.says(), [
    [21000, '升到 Lv.6 啦！谢谢你陪我～'],
    [26200, '我学会新才艺啦：鼓腮！'],
    [30800, '🎉 进入「熟络」阶段，还解锁了记忆回忆——我会记住你说的话啦！'],
  ]);
  assert.deepEqual(page.of('reflex').map((j) => j[0]), [21000, 30800]);
  assert.deepEqual(page.of('emotion').map((j) => j.slice(0, 4)), [
    [21000, 'emotion', 'excited', 1],
    [24030, 'emotion', 'idle', 0.7],
    [26200, 'emotion', 'happy', 0.95],
    [30800, 'emotion', 'excited', 1],
  ], 'the natural emotion waits for the 3-s hold');
  assert.equal(page.state.petLevel, 6);
});

test('a jump of levels names every trick passed and only the first stage', () => {
  const page = viewPage();
  applyPetView(page, view({ level: 4 }));
  applyPetView(page, view({ level: 17 }));
  tick(10000);
  const lines = page.says().map((s) => s[1]);
  assert.deepEqual(lines, [
    '升到 Lv.17 啦！谢谢你陪我～',
    '我学会新才艺啦：发呆思考、鼓腮、躲猫猫、打哈欠！',
    '🎉 进入「熟络」阶段，还解锁了记忆回忆——我会记住你说的话啦！',
  ]);
});

test('a lower level is taken over without comment, and the next rise counts from it', () => {
  const page = viewPage();
  applyPetView(page, view({ level: 12 }));
  applyPetView(page, view({ level: 9 }));
  applyPetView(page, view({ level: 10 }));
  tick(10000);
  assert.deepEqual(page.says().map((s) => s[1]), ['升到 Lv.10 啦！谢谢你陪我～', '我学会新才艺啦：打哈欠！']);
});

test('the one-shot reactions of one view, in order; the same view again repeats nothing', () => {
  const page = viewPage();
  applyPetView(page, view({ level: 5 }));
  const v = view({
    level: 5, checkin: 3, age_days: 30,
    new_achievements: ['初次见面', '摸头达人'],
    daily_quest: { title: '摸摸头 3 次', done: true, reward: '+10 🌰' },
    daily_quest_completed: true,
  });
  applyPetView(page, v);
  assert.equal(v.checkin, null);
  assert.deepEqual(v.new_achievements, []);
  assert.equal(v.daily_quest_completed, false);
  applyPetView(page, v);
  applyPetView(page, view({ level: 5, age_days: 30 }));
  tick(20000);
  assert.deepEqual(page.says(), [
    [300, '今天也见到你啦！我们已连续 3 天在一起～'],
    [700, '☀️ 今日陪伴完成！+10 🌰'],
    [800, '🏆 达成成就「初次见面」！'],
    [1200, '🎂 今天是我们相遇第 30 天！谢谢你一直陪着我～'],
    [5400, '🏆 达成成就「摸头达人」！'],
  ]);
});

test('check-in lines, anniversaries and the quest hint', () => {
  const cases = [
    ['a first day', { checkin: 1 }, [[300, '今天也见到你啦～']]],
    ['checkin 0 is nothing', { checkin: 0 }, []],
    ['day 7', { age_days: 7 }, [[1200, '🎂 今天是我们相遇第 7 天！谢谢你一直陪着我～']]],
    ['day 31 is no anniversary', { age_days: 31 }, []],
    ['an open quest hints once', { daily_quest: { title: '聊聊天', done: false } },
      [[3400, '今天想和你做件小事：聊聊天～']]],
    ['a done quest does not hint', { daily_quest: { title: '聊聊天', done: true } }, []],
  ];
  for (const [name, extra, says] of cases) {
    restartClock();
    const page = viewPage();
    const v = view(extra);
    applyPetView(page, v);
    applyPetView(page, v);
    tick(10000);
    assert.deepEqual(page.says(), says, name);
  }
});

test('the quest hint stays quiet while a chat is pending or the chat bar is open', () => {
  for (const busy of ['chat', 'bar']) {
    const page = viewPage();
    applyPetView(page, view({ daily_quest: { title: '聊聊天', done: false } }));
    if (busy === 'chat') page.state.chatPending = true;
    else page.isChatBarOpen = () => true;
    tick(4000);
    page.state.chatPending = false;
    applyPetView(page, view({ daily_quest: { title: '聊聊天', done: false } }));
    tick(4000);
    assert.deepEqual(page.says(), [], busy);
    restartClock();
  }
});

test('a view arriving 1 s into a 3-s hold is applied again 2.03 s later', () => {
  const page = viewPage();
  page.holdFor(3000);
  tick(1000);
  applyPetView(page, view({ emotion: 'happy', mood: 0.9 }));
  tick(2029);
  assert.deepEqual(page.of('emotion'), []);
  assert.deepEqual(page.of('vitals').map((j) => j[0]), [1000], 'vitals at once');
  tick(1);
  assert.deepEqual(page.of('emotion'), [[3030, 'emotion', 'happy', 0.9]]);
});

test('a held view waits out a hold that grows while it waits', () => {
  const page = viewPage();
  page.holdFor(1000);
  applyPetView(page, view({ emotion: 'sleepy' }));
  tick(500);
  page.holdFor(2000);
  tick(1000);
  assert.deepEqual(page.of('emotion'), [], 're-tried at 1030 and held again');
  tick(1500);
  assert.deepEqual(page.of('emotion').map((j) => [j[0], j[2]]), [[2530, 'sleepy']]);
});

test('a newer view replaces the held one, and clearing the hold cancels the re-try', () => {
  const page = viewPage();
  page.holdFor(3000);
  applyPetView(page, view({ emotion: 'sad' }));
  applyPetView(page, view({ emotion: 'happy' }));
  tick(5000);
  assert.deepEqual(page.of('emotion').map((j) => j[2]), ['happy']);

  page.holdFor(3000);
  applyPetView(page, view({ emotion: 'sleepy' }));
  clearHold(page.state);
  tick(5000);
  assert.deepEqual(page.of('emotion').map((j) => j[2]), ['happy']);
});

test('an agent on stage keeps its expression; a pending chat stops before the emotion', () => {
  const page = viewPage();
  page.state.agentActiveUntil = Date.now() + 15000;
  tick(10000);
  applyPetView(page, view({ emotion: 'happy' }));
  assert.deepEqual(page.of('emotion'), []);
  assert.deepEqual(page.of('log').map((j) => j[2]), [AGENT_SKIP_LINE]);

  page.state.chatPending = true;
  page.holdFor(1000);
  applyPetView(page, view({ emotion: 'sad', mood: 0.3, energy: 0.5, equipped: 'bow' }));
  tick(5000);
  assert.deepEqual(page.of('emotion'), [], 'no re-try either');
  assert.deepEqual(page.of('vitals').at(-1).slice(2), [0.3, 0.5]);
  assert.deepEqual(page.of('outfit').at(-1).slice(2), ['bow']);
  assert.equal(page.state.petMood, 0.3);
});

test('a walking pet that turns sleepy or sad stops walking first', () => {
  const page = viewPage();
  page.state.walking = true;
  applyPetView(page, view({ emotion: 'happy' }));
  applyPetView(page, view({ emotion: 'sad' }));
  const order = page.journal.filter((j) => j[1] === 'stop walking' || j[1] === 'emotion').map((j) => j[1]);
  assert.deepEqual(order, ['emotion', 'stop walking', 'emotion']);
});

test('a sad pet says so, asks for comfort every 9 to 15 s, and thanks when it feels better', () => {
  let r = 0;
  const page = viewPage({ random: () => r });
  applyPetView(page, view({ emotion: 'sad' }));
  assert.deepEqual(page.says(), [[0, SadLines[0]]]);
  tick(8999);
  assert.equal(page.says().length, 1);
  tick(1);
  assert.deepEqual(page.says().at(-1), [9000, ComfortHints[0]], 'a draw below 0.35 comforts');
  r = 0.99;
  tick(9000);
  assert.deepEqual(page.says().at(-1), [18000, SadLines[7]], 'a higher draw: a sad line');
  tick(14939);
  assert.equal(page.says().length, 3);
  tick(1);
  assert.deepEqual(page.says().at(-1), [32940, SadLines[7]], '9 + 0.99 × 6 s later');
  applyPetView(page, view({ emotion: 'sad' }));
  assert.equal(page.says().length, 4, 'still sad: no new line');
  applyPetView(page, view({ emotion: 'idle' }));
  assert.deepEqual(page.says().at(-1)[1], ReliefLines[3]);
  tick(60000);
  assert.equal(page.says().length, 5, 'the comfort timer stopped');
});

test('hovering over a sad pet pats it at most every 650 ms and hints at most every 4.5 s', async () => {
  const page = viewPage({ answers: { record_interaction: view({ emotion: 'sad', mood: 0.35 }) } });
  await hoverPat(page);
  assert.deepEqual(page.of('invoke'), [], 'not while the pet is not sad');
  applyPetView(page, view({ emotion: 'sad' }));
  page.state.agentActiveUntil = Date.now() + 15000;
  page.clear();
  for (let ms = 0; ms <= 5000; ms += 100) {
    await hoverPat(page);
    tick(100);
  }
  const pats = page.of('invoke').map((j) => j[0]);
  assert.deepEqual(pats, [0, 700, 1400, 2100, 2800, 3500, 4200, 4900]);
  assert.deepEqual(page.of('invoke')[0].slice(2), ['record_interaction', { kind: 'pat' }]);
  assert.deepEqual(page.says().filter((s) => ComfortHints.includes(s[1])).map((s) => s[0]), [0, 4900]);
  assert.equal(page.state.agentActiveUntil, 0);
  assert.equal(page.state.petMood, 0.35, 'the answer is applied');
});

test('a hover pat that fails is ignored, and a pending chat stops hover pats', async () => {
  const page = viewPage({ answers: { record_interaction: new Error('无法保存') } });
  applyPetView(page, view({ emotion: 'sad' }));
  await hoverPat(page);
  assert.equal(page.of('invoke').length, 1);
  tick(700);
  page.state.chatPending = true;
  await hoverPat(page);
  assert.equal(page.of('invoke').length, 1);
});
