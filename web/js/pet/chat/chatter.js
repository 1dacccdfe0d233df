/**
 * The pet speaking on its own while nothing else goes on: memory recall (`recallTick`, every
 * 240 s from level 6) brings up a long-term memory worded for the time of day, and chatter
 * (`chatterTick`, every 180 s) says a line drawn from the last pet view, more often the higher
 * the pet's level. Both show in the bubble with a happy face.
 *
 * The page's thread only. Gates are tested when a tick fires; an answer that arrives later is
 * shown all the same.
 */

import { interjectionFor } from './interjections.js';
import { cutUnits } from '../../shared/text_cut.js';
import { MEMORY_UNLOCK_LEVEL } from '../../shared/shop.js';

export const RECALL_TICK_MS = 240000;
export const CHATTER_TICK_MS = 180000;
export const RECALL_CHANCE = 0.35;
export const RECALL_CLIP_UNITS = 24;
export const RECALL_SHOW_MS = 4800;
export const RECALL_HOLD_MS = 1600;
export const CHATTER_SHOW_MS = 4200;
export const CHATTER_HOLD_MS = 1400;

/** The recall's context at a local hour (0 to 23). */
export function recallContext(hour) {
  if (hour >= 23 || hour <= 3) return 'night';
  if (hour >= 5 && hour <= 9) return 'morning';
  return 'idle';
}

/** A memory's content as the bubble shows it: at most 24 code units, then "…". */
export function clipMemory(content) {
  const text = String(content ?? '');
  return text.length > RECALL_CLIP_UNITS ? `${cutUnits(text, RECALL_CLIP_UNITS)}…` : text;
}

const IdleRecallLines = Object.freeze({
  promise: (c) => `突然想起你答应过「${c}」，还算数吧？`,
  preference: (c) => `我记着呢，你说你喜欢「${c}」～`,
  emotion: (c) => `我一直记得你说「${c}」，我在这儿陪你呢。`,
  project: (c) => `想起你在弄「${c}」，进展还顺吗？`,
});

/** The line of a recalled memory, by context first, then by its category. */
export function recallLine(context, category, content) {
  if (context === 'night') return `这么晚还在忙呀…我记着你说过「${content}」，别太拼，早点歇会儿哦～`;
  if (context === 'morning') return `早呀～新的一天，你提过「${content}」，今天也加油鸭！`;
  const line = Object.hasOwn(IdleRecallLines, category) ? IdleRecallLines[category] : null;
  return line ? line(content) : `记得你说过：${content}`;
}

/** The chance of chatter at a tick, by level: the first row at or below the level. */
export const ChatterChances = Object.freeze([
  { level: 51, chance: 0.65 },
  { level: 31, chance: 0.5 },
  { level: 16, chance: 0.38 },
  { level: 6, chance: 0.24 },
  { level: -Infinity, chance: 0.12 },
]);

export const chatterChance = (level) => ChatterChances.find((row) => level >= row.level).chance;

const whole = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

/** The chatter lines a pet view offers, in order; the last always joins. */
export function chatterLines(view, level) {
  const sound = interjectionFor(view?.name);
  const lines = [];
  const age = whole(view?.age_days);
  const streak = whole(view?.streak);
  const tasks = whole(view?.agent_tasks);
  if (age >= 1) lines.push(`我们都认识 ${age} 天啦，时间过得好快呀～`);
  if (streak >= 3) lines.push(`连着 ${streak} 天见到你，我都习惯有你在身边啦。`);
  if (tasks >= 5) lines.push(`陪你干了 ${tasks} 个活咯，咱俩越来越默契了～`);
  if (typeof view?.last_agent === 'string' && view.last_agent !== '') {
    lines.push(`${sound}，${view.last_agent} 又来干活啦？你俩老搭子了哈。`);
  }
  if (whole(view?.bond) >= 120) lines.push('跟你处久了，我好像越来越懂你在想啥了呢。');
  if (level >= 51) lines.push('老朋友不用一直说话，我趴这儿陪你就很安心。');
  else if (level >= 31) lines.push('挚友的默契就是——你忙你的，我一直都在。');
  else if (level >= 16) lines.push('我现在有点黏你了，路过也想跟你打个招呼～');
  else if (level >= 6) lines.push('我们越来越熟啦，我可以偶尔来找你玩吗？');
  lines.push(`${sound}…就是突然想跟你说会儿话嘛。`);
  return lines;
}

// What silences both: a chat, a drag, a walk, the open bar, a held face, an agent's turn.
function quiet(page) {
  const { state } = page;
  const now = page.now();
  return !state.chatPending && !state.dragging && !state.walking && !page.isChatBarOpen()
    && now >= state.holdUntil && now >= state.agentActiveUntil;
}

function speak(page, text, showMs, holdMs) {
  page.state.bubble.show(text, showMs);
  page.state.currentRenderer?.setEmotion('happy', 0.7);
  page.holdFor(holdMs);
}

/** One tick of the recall timer. Never rejects. */
export async function recallTick(page) {
  const { state } = page;
  if (state.petLevel < MEMORY_UNLOCK_LEVEL || !quiet(page)) return;
  if (page.random() > RECALL_CHANCE) return;
  const context = recallContext(new Date(page.now()).getHours());
  let memory;
  try {
    memory = await page.invoke('recall_memory', { context });
  } catch {
    return;
  }
  if (!memory || typeof memory !== 'object') return;
  speak(page, recallLine(context, memory.category, clipMemory(memory.content)), RECALL_SHOW_MS, RECALL_HOLD_MS);
}

/** One tick of the chatter timer. */
export function chatterTick(page) {
  const { state } = page;
  const view = state.lastPetView;
  if (!view || (state.petLevel < 4 && whole(view.bond) < 30) || state.deskPerched || !quiet(page)) return;
  if (page.random() > chatterChance(state.petLevel)) return;
  const lines = chatterLines(view, state.petLevel);
  const i = Math.min(lines.length - 1, Math.floor(page.random() * lines.length));
  speak(page, lines[i], CHATTER_SHOW_MS, CHATTER_HOLD_MS);
}
