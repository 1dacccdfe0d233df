/**
 * How the pet window takes in a pet view (`applyPetView`): it celebrates what the view says is
 * new (a level, tricks, a stage, memory, achievements, anniversaries, the day's first visit, the
 * daily quest), shows the outfit, keeps mood and level, and lets the pet show its natural emotion
 * unless a hold, a pending chat reply or an agent's instruction has the stage. A view that meets a
 * hold is applied again by one timer once the hold is over; its one-shot fields are consumed on
 * the view object itself, so that second application repeats nothing. Also the sad-pet routine:
 * sad lines, comfort hints, the hover pat and the relief line.
 *
 * Runs on the page's thread; reactions are timers (setTimeout), "now" is `page.now()`.
 */

import { MEMORY_UNLOCK_LEVEL, StageTable, TrickCatalog } from '../../shared/shop.js';

export const ANNIVERSARY_DAYS = Object.freeze([7, 30, 100, 365]);
/** A held view is applied again this long after the hold ends. */
export const RETRY_AFTER_HOLD_MS = 30;
export const HOVER_PAT_GAP_MS = 650;
export const HOVER_HINT_GAP_MS = 4500;
export const AGENT_SKIP_LINE = 'Skipping natural state overwrite since external agent is active.';

export const SadLines = Object.freeze([
  '呜…我有点难过', '抱抱我好不好…', '陪陪我嘛…', '是不是把我忘了呀…',
  '我好想要人理…', '呜呜…摸摸我头吧', '今天都没人陪我玩…', '心情低低的…',
]);
export const ComfortHints = Object.freeze([
  '摸摸我 / 陪我玩会儿，我就不哭啦~', '多摸摸我头，我会开心起来的', '用鼠标轻轻蹭蹭我，我就不难过啦',
]);
export const ReliefLines = Object.freeze([
  '嘿嘿，好多啦~谢谢你', '有你陪着真好~', '不哭啦不哭啦！', '心情回来啦，谢谢你陪我~',
]);

/** What this routine keeps for the page's life. */
export function createPetViewState() {
  return {
    levelSeen: 0,
    celebratedDays: new Set(),
    questHintShown: false,
    trackedEmotion: 'idle',
    comfortTimer: 0,
    lastHoverPatAt: 0,
    lastHoverHintAt: 0,
  };
}

/**
 * The pet window's ways out that this routine uses, beyond those of `PetPage`
 * (pet_renderer.js): `viewState` (createPetViewState), and optionally `random`,
 * `showOutfit(equipped)`, `stopWalking()` and `isChatBarOpen()`.
 * @typedef {import('../renderers/pet_renderer.js').PetPage & {
 *   viewState: ReturnType<typeof createPetViewState>, random?: () => number,
 *   showOutfit?: (equipped: string) => void, stopWalking?: () => void,
 *   isChatBarOpen?: () => boolean}} ViewPage
 */

const random = (page) => (page.random ?? Math.random)();
const pick = (page, list) => list[Math.floor(random(page) * list.length)];
const renderer = (page) => page.state.currentRenderer;

/** Says a line, shows an expression and plays a reflex, each when given. */
function react(page, { text, ms, emotion, intensity, reflex, hold }) {
  if (text) page.state.bubble?.show(text, ms);
  if (emotion) renderer(page)?.setEmotion(emotion, intensity);
  if (reflex) renderer(page)?.reflex(reflex);
  if (hold) page.holdFor(hold);
}

const later = (ms, fn) => setTimeout(fn, ms);

function levelUp(page, level) {
  const vs = page.viewState;
  const seen = vs.levelSeen;
  if (seen > 0 && level > seen) {
    react(page, {
      text: `升到 Lv.${level} 啦！谢谢你陪我～`, ms: 5000,
      emotion: 'excited', intensity: 1, reflex: 'double_click', hold: 3000,
    });
    const tricks = TrickCatalog.filter((t) => seen < t.lv && t.lv <= level).map((t) => t.name);
    if (tricks.length > 0) {
      later(5200, () => react(page, {
        text: `我学会新才艺啦：${tricks.join('、')}！`, ms: 4600, emotion: 'happy', intensity: 0.95,
      }));
    }
    const news = [];
    const stage = StageTable.find((s) => seen < s.lv && s.lv <= level);
    if (stage) news.push(`进入「${stage.name}」阶段`);
    if (seen < MEMORY_UNLOCK_LEVEL && MEMORY_UNLOCK_LEVEL <= level) {
      news.push('解锁了记忆回忆——我会记住你说的话啦');
    }
    if (news.length > 0) {
      later(9800, () => react(page, {
        text: `🎉 ${news.join('，还')}！`, ms: 5200,
        emotion: 'excited', intensity: 1, reflex: 'double_click',
      }));
    }
  }
  vs.levelSeen = level;
  page.state.petLevel = level;
}

function checkIn(page, view) {
  if (!(typeof view.checkin === 'number' && view.checkin > 0)) return;
  const n = view.checkin;
  view.checkin = null;
  later(300, () => react(page, {
    text: n >= 2 ? `今天也见到你啦！我们已连续 ${n} 天在一起～` : '今天也见到你啦～',
    ms: 4200, emotion: 'happy', intensity: 0.85, hold: 1800,
  }));
}

function achievements(page, view) {
  if (!Array.isArray(view.new_achievements) || view.new_achievements.length === 0) return;
  const labels = view.new_achievements.map(String);
  view.new_achievements = [];
  labels.forEach((label, k) => later(800 + 4600 * k, () => react(page, {
    text: `🏆 达成成就「${label}」！`, ms: 4200, emotion: 'excited', intensity: 0.95, hold: 1500,
  })));
}

function anniversary(page, view) {
  const vs = page.viewState;
  const day = ANNIVERSARY_DAYS.find((d) => d === view.age_days && !vs.celebratedDays.has(d));
  if (day === undefined) return;
  vs.celebratedDays.add(day);
  later(1200, () => react(page, {
    text: `🎂 今天是我们相遇第 ${day} 天！谢谢你一直陪着我～`, ms: 5200,
    emotion: 'excited', intensity: 1, reflex: 'double_click', hold: 2600,
  }));
}

function dailyQuest(page, view) {
  const quest = view.daily_quest;
  if (!quest || typeof quest !== 'object') return;
  if (view.daily_quest_completed === true) {
    view.daily_quest_completed = false;
    later(700, () => react(page, {
      text: `☀️ 今日陪伴完成！${quest.reward ?? ''}`, ms: 5200,
      emotion: 'excited', intensity: 0.95, reflex: 'double_click', hold: 2400,
    }));
    return;
  }
  const vs = page.viewState;
  if (quest.done || vs.questHintShown) return;
  vs.questHintShown = true;
  later(3400, () => {
    if (page.state.chatPending || page.isChatBarOpen?.()) return;
    page.state.bubble?.show(`今天想和你做件小事：${quest.title ?? ''}～`, 4800);
  });
}

/** The sad routine follows the natural emotion E once it has been shown. */
function trackEmotion(page, emotion) {
  const vs = page.viewState;
  if (emotion === vs.trackedEmotion) return;
  const previous = vs.trackedEmotion;
  vs.trackedEmotion = emotion;
  clearTimeout(vs.comfortTimer);
  vs.comfortTimer = 0;
  if (emotion === 'sad') {
    page.state.bubble?.show(pick(page, SadLines), 3000);
    scheduleComfort(page);
  } else if (previous === 'sad') {
    page.state.bubble?.show(pick(page, ReliefLines), 2600);
  }
}

function scheduleComfort(page) {
  const vs = page.viewState;
  vs.comfortTimer = later(9000 + random(page) * 6000, () => {
    vs.comfortTimer = 0;
    if (vs.trackedEmotion !== 'sad') return;
    const list = random(page) < 0.35 ? ComfortHints : SadLines;
    page.state.bubble?.show(pick(page, list), 3000);
    scheduleComfort(page);
  });
}

/**
 * Takes in one pet view. Never throws for a well-formed page; a payload that is not an object
 * is ignored.
 * @param {ViewPage} page @param {object} view
 */
export function applyPetView(page, view) {
  if (!view || typeof view !== 'object') return;
  const { state } = page;
  state.lastPetView = view;
  if (Number.isFinite(view.level)) levelUp(page, view.level);
  checkIn(page, view);
  achievements(page, view);
  anniversary(page, view);
  dailyQuest(page, view);
  page.showOutfit?.(typeof view.equipped === 'string' ? view.equipped : '');
  if (Number.isFinite(view.mood)) state.petMood = view.mood;
  renderer(page)?.setVitals?.(view.mood, view.energy);
  if (state.chatPending) return;

  clearTimeout(state.stateRetryTimer);
  state.stateRetryTimer = 0;
  const now = page.now();
  if (now < state.holdUntil) {
    state.stateRetryTimer = later(state.holdUntil - now + RETRY_AFTER_HOLD_MS, () => {
      state.stateRetryTimer = 0;
      applyPetView(page, view);
    });
    return;
  }
  if (now < state.agentActiveUntil) {
    page.log.log(AGENT_SKIP_LINE);
    return;
  }
  const emotion = String(view.emotion ?? 'idle');
  if (state.walking && (emotion === 'sleepy' || emotion === 'sad')) page.stopWalking?.();
  renderer(page)?.setEmotion(emotion, view.mood);
  trackEmotion(page, emotion);
}

/**
 * A pointer move with no button pressed: over a sad pet, at most one pat every 650 ms (a real
 * pat of the pet) and one comfort hint every 4.5 s. A failed pat is ignored.
 * @param {ViewPage} page
 */
export async function hoverPat(page) {
  const vs = page.viewState;
  if (vs.trackedEmotion !== 'sad' || page.state.chatPending) return;
  const now = page.now();
  if (now - vs.lastHoverPatAt < HOVER_PAT_GAP_MS) return;
  vs.lastHoverPatAt = now;
  if (now - vs.lastHoverHintAt > HOVER_HINT_GAP_MS) {
    vs.lastHoverHintAt = now;
    page.state.bubble?.show(pick(page, ComfortHints), 2500);
  }
  page.state.agentActiveUntil = 0;
  try {
    applyPetView(page, await page.invoke('record_interaction', { kind: 'pat' }));
  } catch {
    // The next accepted move tries again.
  }
}
