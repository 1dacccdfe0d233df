/**
 * `ApprovalPrompt`: the bar over the pet that asks the user about coding agents that want to
 * connect ("agent-request", answered with resolve_agent) and agent programs offered as the brain
 * ("brain-provider-found", answered with resolve_brain_provider). Agents are asked before brain
 * offers, each queue in arrival order, each agent or offer once.
 *
 * A click answers the question on display, never whatever heads the queue by then, and both
 * buttons stay disabled from the click until the command has answered and the next question is
 * drawn; the second click of a double click counts for nothing. So no click answers a question
 * the user never saw.
 *
 * The page's thread only.
 */

import { From } from './bubble_queue.js';

/** Agents waiting to be asked; past this the oldest is dropped, as the registry drops its record
 * (kMaxWaitingAgents in src/bridge/agents_state.h). */
export const MAX_WAITING_AGENTS = 32;

export class ApprovalPrompt {
  /**
   * @param {import('../renderers/pet_renderer.js').PetPage} page
   * @param {{bar: HTMLElement, text: HTMLElement, allow: HTMLButtonElement,
   *   deny: HTMLButtonElement}} parts
   */
  constructor(page, { bar, text, allow, deny }) {
    this.page = page;
    this.bar = bar;
    this.text = text;
    this.allow = allow;
    this.deny = deny;
    /** @type {string[]} */
    this.agentQueue = [];
    /** @type {{id: string, name: string}[]} */
    this.providerQueue = [];
    /** @type {{agent: string}|{provider: {id: string, name: string}}|null} */
    this.shown = null;
    this.answering = false;
    // The second click of a double click is no answer: by then the next question may be drawn.
    this.onAllow = (e) => { if (!(e?.detail > 1)) void this.answer(true); };
    this.onDeny = (e) => { if (!(e?.detail > 1)) void this.answer(false); };
  }

  connect() {
    this.allow.addEventListener('click', this.onAllow);
    this.deny.addEventListener('click', this.onDeny);
    return this;
  }

  dispose() {
    this.allow.removeEventListener('click', this.onAllow);
    this.deny.removeEventListener('click', this.onDeny);
  }

  /** "agent-request": an agent's display name. Every request re-alerts the pet. */
  onAgentRequest(name) {
    if (typeof name !== 'string' || name === '') return;
    if (!this.agentQueue.includes(name)) this.agentQueue.push(name);
    if (this.agentQueue.length > MAX_WAITING_AGENTS) this.agentQueue.splice(0, this.agentQueue.length - MAX_WAITING_AGENTS);
    this.refresh();
  }

  /** "brain-provider-found": {id, name}. */
  onProviderFound(offer) {
    if (typeof offer?.id !== 'string' || typeof offer?.name !== 'string') return;
    if (!this.providerQueue.some((p) => p.id === offer.id)) {
      this.providerQueue.push({ id: offer.id, name: offer.name });
    }
    this.refresh();
  }

  /** Draws the first question, or closes the prompt when there is none. */
  refresh() {
    if (this.agentQueue.length > 0) {
      this.shown = { agent: this.agentQueue[0] };
      this.text.textContent = `「${this.agentQueue[0]}」想接入，允许吗？`;
    } else if (this.providerQueue.length > 0) {
      this.shown = { provider: this.providerQueue[0] };
      this.text.textContent = `发现「${this.providerQueue[0].name}」，设为大脑？`;
    } else {
      this.shown = null;
      this.bar.classList.remove('open');
      return;
    }
    this.setEnabled(!this.answering);
    this.bar.classList.add('open');
    this.page.state.currentRenderer?.setEmotion('alert', 0.9);
    this.page.holdFor(2500);
  }

  setEnabled(on) {
    this.allow.disabled = !on;
    this.deny.disabled = !on;
  }

  /**
   * Answers the question on display. Never throws.
   * @param {boolean} approved
   */
  async answer(approved) {
    const item = this.shown;
    if (!item || this.answering) return;
    this.answering = true;
    this.setEnabled(false);
    try {
      if ('agent' in item) {
        this.agentQueue = this.agentQueue.filter((n) => n !== item.agent);
        await this.resolveAgent(item.agent, approved);
      } else {
        this.providerQueue = this.providerQueue.filter((p) => p !== item.provider);
        await this.resolveProvider(item.provider, approved);
      }
    } finally {
      this.answering = false;
      this.refresh();
    }
  }

  async resolveAgent(name, approved) {
    const { page } = this;
    try {
      await page.invoke('resolve_agent', { name, approved });
    } catch (e) {
      page.log.error('resolve_agent failed', e);
      return;
    }
    const line = approved ? `欢迎「${name}」！干活我帮你盯着～` : `已拒绝「${name}」`;
    page.state.bubble.show(line, 3200, From.user);
    page.state.currentRenderer?.setEmotion(approved ? 'excited' : 'idle', 0.8);
    page.holdFor(2200);
  }

  async resolveProvider({ id, name }, approved) {
    const { page } = this;
    let ok;
    try {
      const args = { agentId: id, agentName: name, approved };
      ok = (await page.invoke('resolve_brain_provider', args)) === true;
    } catch (e) {
      page.log.error('resolve_brain_provider failed', e);
      page.state.bubble.show('大脑绑定没有完成，我先用离线模式陪你～', 4200, From.user);
      return;
    }
    let line = '好呀，我先用离线小脑陪你～';
    if (approved && ok) line = `${name} 已成为我的大脑，重新打开它就能接收工作汇报～`;
    if (approved && !ok) line = `${name} 已成为聊天大脑；MCP 接入稍后可在托盘重试`;
    page.state.bubble.show(line, 5200, From.user);
    page.state.currentRenderer?.setEmotion(approved ? 'excited' : 'happy', 0.8);
    page.holdFor(2600);
  }
}
