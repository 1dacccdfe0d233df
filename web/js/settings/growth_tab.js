/**
 * The growth tab: the pet's name with renaming, the daily quest, vitals and companion figures,
 * the roadmap of tricks and stages, talents and achievements, the agents' token record and what
 * the pet remembers. It only reads, formats and forwards the user's actions.
 */

import { el, list, numberOr, record, text } from './dom.js';
import { ageText, formatTokenCount, plainStage } from './format.js';
import { MEMORY_UNLOCK_LEVEL, StageTable, TrickCatalog, trickLevel } from '../shared/shop.js';

/** The chat quest closes the window this long after its toast. */
export const QUEST_CHAT_CLOSE_MS = 700;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/**
 * The roadmap's rows for a level: every level that unlocks something, ascending, with its labels.
 * @param {number} level @param {number} memoryUnlockLevel
 * @returns {{rows: {lv: number, labels: string[], state: 'done'|'next'|'locked'}[], next: object|null}}
 */
export function roadmap(level, memoryUnlockLevel) {
  const byLevel = new Map();
  const add = (lv, label) => {
    if (!byLevel.has(lv)) byLevel.set(lv, []);
    byLevel.get(lv).push(label);
  };
  for (const t of TrickCatalog) add(t.lv, `🎓 ${t.name}`);
  for (const s of StageTable) add(s.lv, `⭐ ${s.name}阶段`);
  add(memoryUnlockLevel, '🧠 记忆回忆');
  const levels = [...byLevel.keys()].sort((a, b) => a - b);
  const nextLv = levels.find((lv) => lv > level);
  const rows = levels.map((lv) => ({
    lv,
    labels: byLevel.get(lv),
    state: level >= lv ? 'done' : lv === nextLv ? 'next' : 'locked',
  }));
  return { rows, next: rows.find((r) => r.state === 'next') ?? null };
}

/** @returns {string} the line above the roadmap */
export function nextStopText(level, next) {
  if (!next) return '🎊 全部解锁啦，你把我养满啦～';
  return `下一站：Lv${next.lv}（${next.labels.join('、')}），还差 ${next.lv - level} 级`;
}

/** @returns {string} what the pet remembers, from a get_memory_info answer */
export function memoryText(info) {
  const count = numberOr(info.count, 0);
  if (info.unlocked === true) {
    return count > 0 ? `Pibbo记住了 ${count} 件事，偶尔会主动跟你回忆起来～`
      : '记忆已解锁～等你多跟我聊聊、或让 agent 记点事，我就会记住啦。';
  }
  // The stage words are fixed text, whatever the level.
  return `已经记住了 ${count} 件事；长到 Lv.${text(info.unlock_level)}（黏人阶段）我就会主动跟你回忆咯。`;
}

export class GrowthTab {
  /**
   * @param {{doc: Document, $: (id: string) => HTMLElement, invoke: Function,
   *          toast: (text: string) => void, closeWindow: () => void, story: object}} page
   */
  constructor(page) {
    this.page = page;
    this.dailyQuest = null;
    this.currentLevel = 1;
    this.memoryUnlockLevel = MEMORY_UNLOCK_LEVEL;
  }

  connect() {
    const { $ } = this.page;
    $('daily-action').addEventListener('click', () => this.questAction());
    $('g-rename').addEventListener('click', () => {
      const box = $('g-rename-box');
      if (box.classList.toggle('open')) {
        $('g-name-input').value = $('g-name').textContent;
        $('g-name-input').focus();
      }
    });
    $('g-name-ok').addEventListener('click', () => this.submitRename());
    $('g-name-input').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') this.submitRename();
    });
  }

  renderGrowth(answer) {
    const { $ } = this.page;
    const v = record(answer);
    const name = text(v.name) || 'Pibbo';
    $('g-name').textContent = name;
    $('home-name').textContent = name;
    $('home-stage').textContent = plainStage(v.stage);
    $('g-stage').textContent = text(v.stage) || '🥜 萌新';
    const level = numberOr(v.level, 1);
    $('g-lv').textContent = `Lv ${level}`;
    const streak = numberOr(v.streak, 0);
    $('home-streak').textContent = `连续陪伴 ${streak} 天`;
    $('g-streak').textContent = `${streak} 天`;
    const quest = v.daily_quest && typeof v.daily_quest === 'object' ? v.daily_quest : null;
    $('home-copy').textContent = quest?.done === true ? '今天已经好好见过面了，剩下时间就一起放松吧。'
      : `今天的小约定是“${text(quest?.title) || '和我说句话'}”。`;
    $('g-age').textContent = ageText(v.age_days);
    $('g-bond').textContent = `❤ ${Math.round(numberOr(v.bond, 0))}`;
    const bar = (id, fraction) => { $(id).style.width = `${Math.round(clamp(fraction, 0, 1) * 100)}%`; };
    bar('g-mood', numberOr(v.mood, 0));
    bar('g-energy', numberOr(v.energy, 0));
    const exp = numberOr(v.exp, 0);
    const expNext = numberOr(v.exp_next, 0);
    bar('g-exp', expNext > 0 ? exp / expNext : 0);
    $('g-exp-t').textContent = `${exp}/${expNext}`;
    $('g-agent').textContent = `${numberOr(v.agent_tasks, 0)} 次`;
    $('g-acorns').textContent = String(numberOr(v.acorns, 0));
    this.renderDailyQuest(quest);
    this.currentLevel = level;
    this.renderTalents(level);
    this.renderRoadmap(level);
  }

  renderDailyQuest(quest) {
    if (!quest) return;
    const { $ } = this.page;
    this.dailyQuest = quest;
    const done = quest.done === true;
    const title = text(quest.title);
    $('daily-title').textContent = done ? `完成啦 · ${title}` : title;
    $('daily-desc').textContent = done ? '今天已经好好陪过彼此，剩下时间随心就好～' : text(quest.description);
    $('daily-reward').textContent = text(quest.reward);
    $('daily-state').textContent = done ? '✓ 今日完成' : `${text(quest.progress)}/${text(quest.target)}`;
    $('daily-card').classList.toggle('done', done);
    const button = $('daily-action');
    button.disabled = done || quest.kind === 'agent';
    button.textContent = done ? '已领取'
      : quest.kind === 'pat' ? '摸摸它' : quest.kind === 'chat' ? '去说句话' : '等 Agent 完工';
  }

  async questAction() {
    const quest = this.dailyQuest;
    if (!quest || quest.done === true) return;
    if (quest.kind === 'pat') {
      await this.page.story.pat('今天的陪伴完成啦', '再试一次吧');
    } else if (quest.kind === 'chat') {
      this.page.toast('右键Pibbo，随便说一句～');
      setTimeout(() => this.page.closeWindow(), QUEST_CHAT_CLOSE_MS);
    }
  }

  renderRoadmap(level) {
    const { doc, $ } = this.page;
    const { rows, next } = roadmap(level, this.memoryUnlockLevel);
    const box = $('g-roadmap');
    box.replaceChildren();
    const status = { done: '✓ 已解锁', next: '下一站', locked: '🔒' };
    for (const r of rows) {
      const row = el(doc, 'div', `road ${r.state}`);
      row.append(el(doc, 'span', 'lv', `Lv${r.lv}`), el(doc, 'span', 'labels', r.labels.join(' · ')),
        el(doc, 'span', 'status', status[r.state]));
      box.append(row);
    }
    $('g-next').textContent = nextStopText(level, next);
  }

  renderTalents(level) {
    const { doc, $ } = this.page;
    const box = $('g-talents');
    box.replaceChildren();
    for (const t of TrickCatalog) {
      const lv = trickLevel(t.id);
      box.append(level >= lv ? el(doc, 'span', 'chip', t.name) : el(doc, 'span', 'chip locked', `${t.name}·Lv${lv}`));
    }
  }

  renderGrowthDetail(answer) {
    const { doc, $ } = this.page;
    const d = record(answer);
    const tokens = (estimated, n) => `${numberOr(estimated, 0) > 0 ? '≈' : ''}${formatTokenCount(numberOr(n, 0))}`;
    $('g-tok-today').textContent = tokens(d.estimated_tokens_today, d.tokens_today);
    $('g-tok-total').textContent = tokens(d.estimated_tokens_total, d.tokens_total);
    const achi = $('g-achi');
    achi.replaceChildren();
    for (const a of list(d.achievements).map(record)) {
      achi.append(a.earned === true ? el(doc, 'span', 'chip earned', a.label)
        : el(doc, 'span', 'chip locked', `🔒 ${text(a.label)}`));
    }
    const agents = $('g-agents');
    agents.replaceChildren();
    const rows = list(d.agents).map(record);
    if (rows.length === 0) {
      agents.append(el(doc, 'div', 'empty-line', '还没有 agent 陪你干过活'));
      return;
    }
    for (const a of rows) {
      const row = el(doc, 'div', 'agent-row');
      row.append(el(doc, 'span', 'name', `🤖 ${text(a.name)}`),
        el(doc, 'span', 'figures', `${numberOr(a.tasks, 0)} 次 · ${tokens(a.estimated_tokens, a.tokens)} tok`));
      agents.append(row);
    }
  }

  async loadMemoryInfo() {
    let info;
    try {
      info = record(await this.page.invoke('get_memory_info'));
    } catch {
      return;
    }
    const unlock = numberOr(info.unlock_level, 0);
    if (unlock !== 0) this.memoryUnlockLevel = unlock;
    this.renderRoadmap(this.currentLevel);
    this.page.$('g-memory').textContent = memoryText(info);
  }

  /** Start-up's last step: the pet view, its growth detail and the memory line, in order. */
  async loadGrowth() {
    const { invoke } = this.page;
    try {
      this.renderGrowth(await invoke('get_state'));
    } catch { /* what was shown stays */ }
    try {
      this.renderGrowthDetail(await invoke('get_growth_detail'));
    } catch { /* what was shown stays */ }
    await this.loadMemoryInfo();
  }

  async submitRename() {
    const { $, invoke, toast } = this.page;
    let view;
    try {
      view = await invoke('set_pet_name', { name: $('g-name-input').value.trim() });
    } catch {
      toast('改名失败');
      return;
    }
    this.renderGrowth(view);
    await this.page.story.loadIdentity();
    $('g-rename-box').classList.remove('open');
    toast('改好名字啦');
  }
}
