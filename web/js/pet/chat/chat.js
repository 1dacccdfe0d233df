/**
 * One chat message (`sendChat`): a short text that names a trick makes the pet perform it at once
 * (`TrickKeywords`, gated by the trick levels of the catalog; a trick the current pet cannot play
 * gets a face and a line, `TrickStandIns`); anything else goes to the brain
 * through chat_message, whose streamed text ("chat-delta") grows in the bubble. When the brain
 * cannot answer, the pet answers by itself (`localReply`). Only one message is pending at a time.
 * Lengths count UTF-16 units; texts are matched lower-cased.
 */

import { trickLevel, trickName } from '../../shared/shop.js';
import { clearHold } from '../page_state.js';
import { playAction, isPetEmotion } from '../body/play_action.js';
import { canRoam, hasClip } from '../movement/motion.js';
import { PEEK_CLIPS } from '../movement/edge_peek.js';
import { localReply } from './local_reply.js';
import { From } from './bubble_queue.js';

/** Texts up to this many units may name a trick. */
export const TRICK_TEXT_UNITS = 12;
export const THINKING_LINE = '……';
export const SILENCE_LINE = '（它想了想，什么也没说）';

const USER_DIRECTED = Object.freeze({ userDirected: true });
const ON_ITS_OWN = Object.freeze({ userDirected: false });

/**
 * What a trick that the current pet cannot play does instead: a face and a line, held a moment
 * against pet views.
 */
export const TrickStandIns = Object.freeze({
  scratch: { emotion: 'happy', say: '嘿嘿，痒痒挠不着…先冲你乐一个～' },
  cheek: { emotion: 'happy', say: '鼓——鼓不起来！腮帮子先欠着～' },
  yawn: { emotion: 'sleepy', say: '哈啊～（打了个小小的哈欠）' },
  hug_leaf: { emotion: 'happy', say: '啊呜～假装啃到橡果啦！' },
  perch: { emotion: 'sleepy', say: '我就在这儿趴一会儿～' },
  peek: { emotion: 'thinking', say: '这儿没地方躲呀…你一眼就能看见我～' },
  walk: { emotion: 'thinking', say: '这身打扮走不了路，我就在这儿陪着你～' },
});
export const STAND_IN_MS = 3000;
const STAND_IN_HOLD_MS = 2500;

// Each row's action answers whether the current pet plays it.
const play = (name) => (page) => playAction(page, name);
const face = (emotion, intensity) => (page) => {
  page.state.currentRenderer?.setEmotion(emotion, intensity);
  return true;
};
const spin = (page) => playAction(page, page.pickSpin());
// The open chat bar holds every walk and peek back: the bar the trick was typed in closes first.
const roam = (move, can = () => true) => (page) => {
  if (!canRoam(page) || !can(page)) return false;
  page.closeChatBar?.();
  move(page);
  return true;
};
const walk = (direction, how) => roam((page) => page.walk(direction, how));
const peek = roam((page) => page.edgePeek({ asked: true }), (page) => PEEK_CLIPS.some((clip) => hasClip(page, clip)));
const row = (keys, run, talent, standIn) => Object.freeze({ keys: Object.freeze(keys), run, talent, standIn });

/**
 * Tried in order; `talent` names the catalog trick whose level gates the row, `standIn` the entry
 * of TrickStandIns played when the pet cannot play the row's action.
 */
export const TrickKeywords = Object.freeze([
  row(['转圈', '转个圈', '旋转', '转一转', '转身', '转转', '转一圈'], spin, 'spin'),
  row(['挥手', '打招呼', '招呼', '挥爪', '招手'], play('wave'), 'wave'),
  row(
    ['庆祝', '欢呼', '太棒', '好耶', '蹦一', '蹦个', '跳一', '跳个', '开心跳'], play('celebrate'), 'celebrate',
  ),
  row(['挠痒', '挠挠', '挠一', '抓痒'], play('scratch'), 'scratch', 'scratch'),
  row(['鼓腮', '腮帮', '塞满', '塞橡果', '鼓腮帮'], play('cheek'), 'cheek', 'cheek'),
  row(['哈欠', '懒腰', '好困', '打个哈欠'], play('yawn'), 'yawn', 'yawn'),
  row(['橡果', '啃', '吃点'], play('hug_leaf'), null, 'hug_leaf'),
  row(['东张西望', '张望', '警觉', '看看四周'], play('alert'), 'alert'),
  row(['思考', '想一想', '想想', '发呆'], play('thinking'), 'thinking'),
  row(['趴下', '趴着', '趴一', '休息一下'], play('perch'), null, 'perch'),
  row(['睡觉', '睡一', '晚安', '去睡', '睡吧'], face('sleepy', 0.8), null),
  row(['醒醒', '起床', '醒一', '快醒'], face('idle', 0.6), null),
  row(['躲猫猫', '躲起来', '藏起来', '偷看', '躲一'], peek, 'peek', 'peek'),
  row(['往左走', '向左走', '去左边', '左边去'], walk(-1, USER_DIRECTED), 'walk', 'walk'),
  row(['往右走', '向右走', '去右边', '右边去'], walk(1, USER_DIRECTED), 'walk', 'walk'),
  row(['散步', '走一走', '溜达', '走两步', '走走'], walk(null, ON_ITS_OWN), 'walk', 'walk'),
]);

/** The pet cannot play the row: a face and a line instead of nothing. */
function standIn(page, hit) {
  const { emotion, say } = TrickStandIns[hit.standIn];
  page.state.bubble.show(say, STAND_IN_MS, From.user);
  page.state.currentRenderer?.setEmotion(emotion, 0.8);
  page.holdFor(STAND_IN_HOLD_MS);
}

/** @param {string} text @returns the first row one of whose keys occurs in text, or undefined */
export function trickRowFor(text) {
  const lower = text.toLowerCase();
  return TrickKeywords.find((r) => r.keys.some((k) => lower.includes(k)));
}

/**
 * Plays the trick the text names, or says it is not learned yet.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {string} text
 * @returns {boolean} true when a row matched (nothing goes to the brain then)
 */
export function tryTrick(page, text) {
  const hit = trickRowFor(text);
  if (!hit) return false;
  if (hit.talent && page.state.petLevel < trickLevel(hit.talent)) {
    const [name, level] = [trickName(hit.talent), trickLevel(hit.talent)];
    page.state.bubble.show(`「${name}」我还没学会呢，等我长到 Lv.${level} 就会啦～`, 3600, From.user);
    page.state.currentRenderer?.setEmotion('thinking', 0.6);
    return true;
  }
  if (!hit.run(page) && hit.standIn) standIn(page, hit);
  return true;
}

const bubbleMs = (text, perUnit, max) => Math.min(max, 2600 + perUnit * text.length);

function showReply(page, reply) {
  const { state } = page;
  const said = reply && typeof reply.say === 'string' ? reply.say.trim() : '';
  const say = said || SILENCE_LINE;
  state.bubble.show(say, bubbleMs(say, 110, 12000), From.user);
  if (isPetEmotion(reply?.emotion)) {
    state.currentRenderer?.setEmotion(reply.emotion, 0.8);
    page.holdFor(3000);
  }
  const actions = Array.isArray(reply?.actions) ? reply.actions : [];
  for (const action of actions) if (typeof action === 'string') playAction(page, action);
}

function answerLocally(page, text) {
  const r = localReply(text, { random: page.random ?? Math.random, petName: page.state.lastPetView?.name });
  page.state.bubble.show(r.say, bubbleMs(r.say, 110, 6000), From.user);
  if (r.emotion) {
    page.state.currentRenderer?.setEmotion(r.emotion, 0.8);
    page.holdFor(2500);
  }
  if (r.action) playAction(page, r.action);
}

/**
 * Sends one message, or plays the trick it names. Never throws.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {string} text trimmed, not empty
 */
export async function sendChat(page, text) {
  const { state } = page;
  page.userTouched();
  clearHold(state);
  if (text.length <= TRICK_TEXT_UNITS && tryTrick(page, text)) return;
  state.chatPending = true;
  state.currentRenderer?.setEmotion('thinking', 0.6);
  state.bubble.setLive(THINKING_LINE);
  let reply;
  try {
    reply = await page.invoke('chat_message', { text });
  } catch (e) {
    state.chatPending = false;
    page.log.error('chat_message failed', e);
    answerLocally(page, text);
    return;
  }
  state.chatPending = false;
  showReply(page, reply);
}

/**
 * The streamed reply so far, shown while a message is pending; ignored otherwise.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {unknown} text
 */
export function onChatDelta(page, text) {
  if (page.state.chatPending && typeof text === 'string') page.state.bubble.setLive(text);
}
