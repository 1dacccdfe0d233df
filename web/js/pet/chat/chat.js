/**
 * One chat message (`sendChat`): a short text that names a trick makes the pet perform it at once
 * (`TrickKeywords`, gated by the trick levels of the catalog); anything else goes to the brain
 * through chat_message, whose streamed text ("chat-delta") grows in the bubble. When the brain
 * cannot answer, the pet answers by itself (`localReply`). Only one message is pending at a time.
 * Lengths count UTF-16 units; texts are matched lower-cased.
 */

import { trickLevel, trickName } from '../../shared/shop.js';
import { clearHold } from '../page_state.js';
import { playAction, isPetEmotion } from '../body/play_action.js';
import { localReply } from './local_reply.js';
import { From } from './bubble_queue.js';

/** Texts up to this many units may name a trick. */
export const TRICK_TEXT_UNITS = 12;
export const THINKING_LINE = '……';
export const SILENCE_LINE = '（它想了想，什么也没说）';

const USER_DIRECTED = Object.freeze({ userDirected: true });
const ON_ITS_OWN = Object.freeze({ userDirected: false });

const play = (name) => (page) => playAction(page, name);
const face = (emotion, intensity) => (page) => page.state.currentRenderer?.setEmotion(emotion, intensity);
const spin = (page) => playAction(page, page.pickSpin());
const walk = (direction, how) => (page) => page.walk(direction, how);
const row = (keys, run, talent) => Object.freeze({ keys: Object.freeze(keys), run, talent });

/** Tried in order; `talent` names the catalog trick whose level gates the row. */
export const TrickKeywords = Object.freeze([
  row(['转圈', '转个圈', '旋转', '转一转', '转身', '转转', '转一圈'], spin, 'spin'),
  row(['挥手', '打招呼', '招呼', '挥爪', '招手'], play('wave'), 'wave'),
  row(
    ['庆祝', '欢呼', '太棒', '好耶', '蹦一', '蹦个', '跳一', '跳个', '开心跳'], play('celebrate'), 'celebrate',
  ),
  row(['挠痒', '挠挠', '挠一', '抓痒'], play('scratch'), 'scratch'),
  row(['鼓腮', '腮帮', '塞满', '塞橡果', '鼓腮帮'], play('cheek'), 'cheek'),
  row(['哈欠', '懒腰', '好困', '打个哈欠'], play('yawn'), 'yawn'),
  row(['橡果', '啃', '吃点'], play('hug_leaf'), null),
  row(['东张西望', '张望', '警觉', '看看四周'], play('alert'), 'alert'),
  row(['思考', '想一想', '想想', '发呆'], play('thinking'), 'thinking'),
  row(['趴下', '趴着', '趴一', '休息一下'], play('perch'), null),
  row(['睡觉', '睡一', '晚安', '去睡', '睡吧'], face('sleepy', 0.8), null),
  row(['醒醒', '起床', '醒一', '快醒'], face('idle', 0.6), null),
  row(['躲猫猫', '躲起来', '藏起来', '偷看', '躲一'], (page) => page.edgePeek(), 'peek'),
  row(['往左走', '向左走', '去左边', '左边去'], walk(-1, USER_DIRECTED), 'walk'),
  row(['往右走', '向右走', '去右边', '右边去'], walk(1, USER_DIRECTED), 'walk'),
  row(['散步', '走一走', '溜达', '走两步', '走走'], walk(null, ON_ITS_OWN), 'walk'),
]);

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
  hit.run(page);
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
