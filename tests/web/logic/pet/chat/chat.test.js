// Chat on the pet window under node's fake clock: the trick table and its level gate, the
// action fall-backs, the brain's reply and its stream, and the local replies when it fails.
import assert from 'node:assert/strict';
import { test, journalPage, HELD, settle } from '../../../journal_page.js';
import {
  sendChat, tryTrick, onChatDelta, TrickKeywords, TrickStandIns, STAND_IN_MS, SILENCE_LINE, THINKING_LINE,
} from '../../../../../web/js/pet/chat/chat.js';
import {
  localReply, ChatFallback, DefaultReplies, HARD_QUESTION, NO_NAME,
} from '../../../../../web/js/pet/chat/local_reply.js';
import { playAction, ActionFallbacks } from '../../../../../web/js/pet/body/play_action.js';
import { TrickCatalog } from '../../../../../web/js/shared/shop.js';

/** What a page without `act` does for each action. */
test('actions fall back for renderers that lack them', () => {
  const cases = [
    ['spin', [['reflex', 'double_click']]],
    ['spin2', [['reflex', 'double_click']]],
    ['celebrate', [['reflex', 'double_click']]],
    ['jump', [['reflex', 'double_click']]],
    ['wave', [['reflex', 'pat']]],
    ['look_around', [['emotion', 'alert', 0.8]]],
    ['alert', [['emotion', 'alert', 0.8]]],
    ['thinking', [['emotion', 'thinking', 0.6]]],
    ['sleep', [['emotion', 'sleepy', 0.8]]],
    ['wake', [['emotion', 'idle', 0.5]]],
    ['scratch', []],
    ['toString', []],
  ];
  for (const [name, want] of cases) {
    const page = journalPage();
    assert.equal(playAction(page, name), want.length > 0, name);
    assert.deepEqual(page.effects('reflex', 'emotion'), want, name);
    const acting = journalPage({ renderer: { act: () => true } });
    assert.equal(playAction(acting, name), true, name);
    assert.deepEqual(acting.effects('reflex', 'emotion'), [], `${name}: acted`);
  }
  assert.equal(Object.keys(ActionFallbacks).length, 10);
});

const notYet = (trick, level) => [
  ['say', `「${trick}」我还没学会呢，等我长到 Lv.${level} 就会啦～`, 3600], ['emotion', 'thinking', 0.6],
];

const standIn = (name) => [['say', TrickStandIns[name].say, STAND_IN_MS], ['emotion', TrickStandIns[name].emotion, 0.8]];

test('tricks: the first row that matches, gated by the catalog level', () => {
  const cases = [
    // text, pet level, effects
    ['转圈', 1, [['reflex', 'double_click']]],
    ['我想吃橡果', 1, standIn('hug_leaf')],
    ['塞橡果', 6, standIn('cheek')],
    ['塞橡果', 5, notYet('鼓腮', 6)],
    ['打个哈欠', 3, notYet('打哈欠', 10)],
    ['东张西望', 3, [['emotion', 'alert', 0.8]]],
    ['想一想', 5, [['emotion', 'thinking', 0.6]]],
    ['想一想', 4, notYet('发呆思考', 5)],
    ['晚安', 1, [['emotion', 'sleepy', 0.8]]],
    ['快醒醒', 1, [['emotion', 'idle', 0.6]]],
    ['躲猫猫', 8, [['edge peek']]],
    ['躲猫猫', 7, notYet('躲猫猫', 8)],
    ['往左走', 1, [['walk', -1, true]]],
    ['去右边', 1, [['walk', 1, true]]],
    ['散步', 1, [['walk', null, false]]],
    ['你好呀', 1, null],
  ];
  for (const [text, level, want] of cases) {
    const page = journalPage({ renderer: { canRoam: () => true } });
    page.state.clipNames = ['walk', 'peek_left'];
    page.state.petLevel = level;
    const played = [];
    page.state.currentRenderer.act = (name) => { played.push(name); return false; };
    assert.equal(tryTrick(page, text), want !== null, text);
    if (want) assert.deepEqual(page.effects('say', 'emotion', 'reflex', 'walk', 'edge peek'), want, text);
  }
  const played = [];
  const page = journalPage({ renderer: { act: (name) => { played.push(name); return true; } } });
  page.state.petLevel = 99;
  for (const text of ['转一圈', '挥手', '好耶', '挠挠', '鼓腮', '哈欠', '啃', '张望', '发呆', '趴下']) {
    tryTrick(page, text);
  }
  assert.deepEqual(played,
    ['spin', 'wave', 'celebrate', 'scratch', 'cheek', 'yawn', 'hug_leaf', 'alert', 'thinking', 'perch']);
  const talents = new Set(TrickCatalog.map((t) => t.id));
  assert.ok(TrickKeywords.every((r) => r.talent === null || talents.has(r.talent)),
    'every talent is a trick');
});

test('every trick shows something on a pet that plays none of them: its fall-back, else a face and a line', async () => {
  const still = journalPage();
  still.state.petLevel = 99;
  for (const r of TrickKeywords) {
    still.clear();
    const [key] = r.keys;
    assert.equal(tryTrick(still, key), true, key);
    const shown = still.effects('reflex', 'emotion', 'say', 'walk', 'edge peek');
    assert.ok(shown.some(([kind]) => kind === 'reflex' || kind === 'emotion'), `${key}: ${JSON.stringify(shown)}`);
    assert.equal(shown.some(([kind]) => kind === 'walk' || kind === 'edge peek'), false, `${key}: a pet that cannot roam`);
    if (r.standIn) {
      const { emotion, say } = TrickStandIns[r.standIn];
      assert.deepEqual(shown, [['say', say, STAND_IN_MS], ['emotion', emotion, 0.8]], key);
      assert.ok(still.state.holdUntil > Date.now(), `${key}: the face is held`);
    }
  }
  // A pet that plays the trick shows no stand-in.
  const acting = journalPage({ renderer: { act: () => true, canRoam: () => true } });
  acting.state.petLevel = 99;
  acting.state.clipNames = ['walk', 'peek_top'];
  for (const r of TrickKeywords) tryTrick(acting, r.keys[0]);
  assert.deepEqual(acting.effects('say'), []);
  // A pet that roams but has no clip to peek with.
  const roamer = journalPage({ renderer: { canRoam: () => true } });
  roamer.state.petLevel = 99;
  roamer.state.clipNames = ['walk'];
  tryTrick(roamer, '躲猫猫');
  assert.deepEqual(roamer.effects('say', 'edge peek'), [['say', TrickStandIns.peek.say, STAND_IN_MS]]);
});

test('a trick within 12 units plays at once; the same words in 13 units go to the brain', async () => {
  const short = journalPage({ answers: { chat_message: { say: 'hi' } } });
  await sendChat(short, '给我转圈吧好不好呀好不好');
  assert.equal('给我转圈吧好不好呀好不好'.length, 12);
  assert.deepEqual(short.of('invoke'), []);
  const long = journalPage({ answers: { chat_message: { say: 'hi' } } });
  await sendChat(long, '给我转圈吧好不好呀好不好呀');
  assert.deepEqual(long.of('invoke').map((e) => e[3]), [{ text: '给我转圈吧好不好呀好不好呀' }]);
});

test('a reply streams into the bubble, then shows with its emotion and actions', async () => {
  const page = journalPage({ answers: { chat_message: HELD } });
  page.holdFor(5000);
  const sending = sendChat(page, '讲个故事');
  assert.equal(page.state.chatPending, true);
  assert.equal(page.state.holdUntil, 0, 'the hold is cleared');
  onChatDelta(page, '从前');
  onChatDelta(page, '从前有座山');
  onChatDelta(page, 42);
  await page.release('chat_message', {
    say: '  从前有座山，山里有座庙。 ', emotion: 'happy', actions: ['wave', 'jump', 7], memory: null,
  });
  await sending;
  assert.equal(page.state.chatPending, false);
  const say = '从前有座山，山里有座庙。';
  assert.deepEqual(page.effects('live', 'say', 'emotion', 'reflex'), [
    ['emotion', 'thinking', 0.6],
    ['live', THINKING_LINE], ['live', '从前'], ['live', '从前有座山'],
    ['say', say, 2600 + 110 * say.length],
    ['emotion', 'happy', 0.8],
    ['reflex', 'pat'], ['reflex', 'double_click'],
  ]);
  assert.equal(page.state.holdUntil - Date.now(), 3000);
  onChatDelta(page, '迟到的');
  assert.equal(page.of('live').length, 3, 'no stream once the reply is in');
});

test('replies without a text, with an odd emotion or long ones', async () => {
  const cases = [
    ['no say', { say: null, emotion: null, actions: null }, SILENCE_LINE],
    ['an empty say', { say: '   ' }, SILENCE_LINE],
    ['say of the wrong kind', { say: ['x'] }, SILENCE_LINE],
    ['no object', null, SILENCE_LINE],
    ['an unknown emotion', { say: '好', emotion: 'angry' }, '好'],
    ['30 units stay 5,900 ms', { say: 'a'.repeat(30) }, 'a'.repeat(30)],
    ['86 units stay 12 s', { say: 'a'.repeat(86) }, 'a'.repeat(86)],
  ];
  for (const [name, reply, text] of cases) {
    const page = journalPage({ answers: { chat_message: reply } });
    await sendChat(page, '今天怎么样呢朋友们大家好呀好呀');
    const [[, shown, ms]] = page.effects('say');
    assert.equal(shown, text, name);
    assert.equal(ms, Math.min(12000, 2600 + 110 * text.length), name);
    assert.deepEqual(page.effects('emotion').slice(1), [], `${name}: no emotion`);
  }
});

test('a failing chat answers from the local tables', async () => {
  const page = journalPage({ answers: { chat_message: new Error('找不到大脑') }, random: () => 0 });
  await sendChat(page, '无聊死了，陪我玩一会儿嘛好不好');
  assert.equal(page.state.chatPending, false);
  const say = '好呀好呀！我给你转个圈~';
  assert.deepEqual(page.effects('say', 'emotion', 'reflex').slice(1), [
    ['say', say, Math.min(6000, 2600 + 110 * say.length)],
    ['emotion', 'excited', 0.8],
    ['reflex', 'double_click'],
  ]);
  assert.equal(page.state.holdUntil - Date.now(), 2500);
  assert.match(page.of('error')[0][2], /^chat_message failed/);
  const long = journalPage({ answers: { chat_message: new Error('x') } });
  await sendChat(long, '我'.repeat(31));
  assert.equal(long.effects('say')[0][2], 6000, 'local replies stay at most 6 s');
});

test('local replies: the first group in order, the name, questions and defaults', () => {
  const zero = () => 0;
  const cases = [
    ['HELLO', { say: '嗨嗨~我在呢！', emotion: 'happy', action: null }],
    ['今天为什么下雨', { say: '不管什么天，有你在就暖暖的~', emotion: null, action: null }],
    ['为什么天是蓝的', { say: HARD_QUESTION, emotion: 'thinking', action: null }],
    ['what?', { say: HARD_QUESTION, emotion: 'thinking', action: null }],
    ['x'.repeat(21), { say: HARD_QUESTION, emotion: 'thinking', action: null }],
    ['x'.repeat(20), { say: DefaultReplies[0], emotion: 'happy', action: null }],
    ['想吃零食', { say: '我最爱啃橡果啦，你饿不饿~', emotion: null, action: 'hug_leaf' }],
    ['你叫什么', { say: `我叫${NO_NAME}呀，是你的桌面小伙伴！`, emotion: 'happy', action: null }],
  ];
  for (const [text, want] of cases) assert.deepEqual(localReply(text, { random: zero }), want, text);
  assert.deepEqual(localReply('你的名字', { random: () => 0.9, petName: '  团子 ' }),
    { say: '团子就是我啦～', emotion: 'happy', action: null });
  assert.equal(localReply('名字', { random: zero, petName: '  ' }).say, `我叫${NO_NAME}呀，是你的桌面小伙伴！`);
  const rolls = [0.99, 0.4];
  assert.deepEqual(localReply('嗯', { random: () => rolls.shift() }),
    { say: DefaultReplies[7], emotion: null, action: null }, 'the emotion roll at 0.4 is none');
  assert.equal(ChatFallback.length, 14);
  // One key of each other group, in order: its first reply, its emotion and its action.
  const groups = [
    ['摸摸', '嘿嘿…你也超好的呀~', 'happy', null],
    ['在做什么', '蹲在这儿等你玩呀~', null, null],
    ['玩吗', '好呀好呀！我给你转个圈~', 'excited', 'celebrate'],
    ['熬夜', '有点困了…要不要一起眯一会儿~', 'sleepy', null],
    ['麻烦你', '不客气啦~', 'happy', null],
    ['BYE', '拜拜~记得回来找我玩！', null, null],
    ['会啥', '我会走、会跳、会转圈、会躲猫猫，还会陪你发呆~', 'happy', null],
    ['烦', '呜…我会努力变可爱的…', 'sad', null],
    ['笑', '嘿嘿，看你开心我也开心！', 'happy', null],
    ['上班', '加油鸭！我在旁边给你打气~', 'excited', null],
  ];
  for (const [text, say, emotion, action] of groups) {
    assert.deepEqual(localReply(text, { random: zero }), { say, emotion, action }, text);
  }
});

test('a pending chat sends no second message', async () => {
  const page = journalPage({ answers: { chat_message: HELD } });
  void sendChat(page, '第一句话说得长一点好了吧');
  await settle();
  assert.equal(page.state.chatPending, true);
  await page.release('chat_message', new Error('断了'));
  assert.equal(page.state.chatPending, false);
});
