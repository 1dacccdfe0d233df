/**
 * Plays the "pbp-command" instructions on the pet window: speech, emotions, actions,
 * notifications and task progress. A command without `local` true is an agent's: while a chat
 * reply is pending it is dropped (only a log line remains); otherwise it interrupts the pet and
 * holds the stage for 15 s, even when it plays nothing. The pet's own remarks (`local` true)
 * play at any time and take no stage. Also the page's listeners for brain changes and for the
 * tray's bring-back. Outside texts reach the bubble only as text, flattened and cut.
 *
 * The page's thread only.
 */

import { clearHold } from '../page_state.js';
import { clipText } from '../../shared/text_cut.js';
import { playAction, isPetEmotion } from '../body/play_action.js';
import { From } from './bubble_queue.js';

export const AGENT_STAGE_MS = 15000;
export const BUSY_LINE = 'Ignoring PbpCommand because local brain is busy:';

export const SAY_UNITS = 72;
export const NOTIFY_TITLE_UNITS = 32;
export const NOTIFY_BODY_UNITS = 52;
export const TASK_TITLE_UNITS = 30;
export const TASK_DETAIL_UNITS = 40;

export const NotifyIcons = Object.freeze({ success: '✅', warn: '⚠️', error: '❌' });
export const NOTIFY_ICON = '🔔';

/** The fields each type reads, with the JSON kind each must have when present and not null. */
const Fields = Object.freeze({
  say: { text: 'string', emotion: 'string' },
  emote: { emotion: 'string', intensity: 'number' },
  act: { action: 'string' },
  notify: { level: 'string', title: 'string', body: 'string' },
  task_progress: {
    task_id: 'string', title: 'string', status: 'string', progress: 'number', detail: 'string',
  },
});

const given = (v) => v !== undefined && v !== null;
const text = (v) => (typeof v === 'string' ? v : '');
/** A line of the command's sender: an agent's, or the pet's own remark. */
const say = (page, c, line, ms) => page.state.bubble.show(line, ms, c.local === true ? From.pet : From.agent);

const Plays = {
  say(page, c) {
    const t = clipText(text(c.text), SAY_UNITS);
    say(page, c, t, Math.min(8000, 2600 + 90 * t.length));
    if (isPetEmotion(c.emotion)) {
      page.state.currentRenderer?.setEmotion(c.emotion, 0.8);
      page.holdFor(2500);
    }
  },
  emote(page, c) {
    if (!isPetEmotion(c.emotion)) return;
    page.state.currentRenderer?.setEmotion(c.emotion, given(c.intensity) ? c.intensity : 0.7);
    page.holdFor(3000);
  },
  act(page, c) {
    if (!c.action) return;
    playAction(page, c.action);
    page.holdFor(1500);
  },
  notify(page, c) {
    const icon = Object.hasOwn(NotifyIcons, c.level) ? NotifyIcons[c.level] : NOTIFY_ICON;
    const body = clipText(text(c.body), NOTIFY_BODY_UNITS);
    const line = `${icon} ${clipText(text(c.title), NOTIFY_TITLE_UNITS)}${body ? `：${body}` : ''}`;
    say(page, c, line, 6500);
    if (c.level === 'error') page.state.currentRenderer?.setEmotion('alert', 0.9);
    if (c.level === 'success') page.state.currentRenderer?.setEmotion('happy', 0.9);
    page.holdFor(2500);
  },
  task_progress(page, c) {
    const r = page.state.currentRenderer;
    const t = clipText(c.title || c.task_id || '任务', TASK_TITLE_UNITS);
    if (c.status === 'done') {
      say(page, c, `🎉 ${t} 完成！`, 6000);
      r?.setEmotion('excited', 1);
      r?.reflex('double_click');
      page.holdFor(3000);
    } else if (c.status === 'failed') {
      say(page, c, `${t} 失败了…${clipText(text(c.detail), TASK_DETAIL_UNITS)}`, 6000);
      r?.setEmotion('sad', 0.9);
      page.holdFor(3000);
    } else {
      const percent = given(c.progress) ? ` ${Math.round(c.progress * 100)}%` : '';
      say(page, c, `⏳ ${t}${percent}`, 12000);
      r?.setEmotion('thinking', 0.7);
      page.holdFor(4000);
    }
  },
};

/** @returns {boolean} every field the type reads is absent, null or of its kind */
function wellFormed(type, c) {
  return Object.entries(Fields[type]).every(([key, kind]) => !given(c[key]) || typeof c[key] === kind);
}

/**
 * One "pbp-command". A payload that is no object is ignored; a command of another type, or one
 * whose fields are of the wrong kind, plays nothing (an agent's still takes the stage).
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {unknown} command
 */
export function onPbpCommand(page, command) {
  if (!command || typeof command !== 'object' || Array.isArray(command)) return;
  const { state } = page;
  if (command.local !== true) {
    if (state.chatPending) {
      page.log.log(BUSY_LINE, JSON.stringify(command));
      return;
    }
    page.userTouched();
    clearHold(state);
    state.agentActiveUntil = page.now() + AGENT_STAGE_MS;
  }
  const type = command.type;
  if (typeof type !== 'string' || !Object.hasOwn(Plays, type) || !wellFormed(type, command)) return;
  Plays[type](page, command);
}

/** "model-changed": the new model's name. */
export function onModelChanged(page, model) {
  if (typeof model !== 'string') return;
  page.state.bubble.show(`换脑子啦：${model}`, 3000);
  page.state.currentRenderer?.setEmotion('excited', 0.8);
  page.holdFor(2000);
}

/** "think-changed": the new deep-thinking setting. */
export function onThinkChanged(page, on) {
  if (typeof on !== 'boolean') return;
  const r = page.state.currentRenderer;
  if (on) {
    page.state.bubble.show('进入深思模式…我会想久一点，但更聪明', 3500);
    r?.setEmotion('thinking', 0.8);
  } else {
    page.state.bubble.show('回到秒回模式！', 3000);
    r?.setEmotion('excited', 0.8);
  }
  page.holdFor(2200);
}

/** "bring-pet-back": the native side has put the window back on the screen. */
export function onBringPetBack(page) {
  const { state } = page;
  if (state.edgePeeking) page.cancelEdgePeek();
  state.hideState = null;
  state.offScreenSince = 0;
  page.recoverOnScreen();
}
