/**
 * The settings tab: brain choice with the local brain's progress, connecting agents, deep-think,
 * the pet window's appearance, start at log-in, the pet's visibility and return, the token
 * warning, the update check and the agents' approvals.
 *
 * Every list is read anew from the native side at each render; renders started close together
 * each empty and refill their list, and the last to finish wins.
 */

import { el, listOrEmpty, numberOr, record } from './dom.js';
import { ellipsize, errorTail, percentText, tokenWarnValue } from './format.js';
import { cutUnits } from '../shared/text_cut.js';

const LOCAL_BRAIN = 'brain-local';
const BRAIN_ERROR_UNITS = 28;
const CONNECT_UNITS = 22;
const UPDATE_ERROR_UNITS = 42;
export const DEFAULT_TOKEN_WARN = 500_000;

/** The page's copy of the display settings, before get_ui_config answers. */
export function defaultUiConfig() {
  return { scale: 1, opacity: 1, always_on_top: true, token_warn: DEFAULT_TOKEN_WARN };
}

/**
 * An answer of get_ui_config as the page's copy: each field of the right type taken, the
 * default kept for the others.
 */
export function readUiConfig(answer) {
  const a = record(answer);
  const d = defaultUiConfig();
  return {
    scale: numberOr(a.scale, d.scale),
    opacity: numberOr(a.opacity, d.opacity),
    always_on_top: a.always_on_top === undefined ? d.always_on_top : Boolean(a.always_on_top),
    token_warn: numberOr(a.token_warn, d.token_warn),
  };
}

export class SettingsTab {
  /**
   * @param {{doc: Document, $: (id: string) => HTMLElement, invoke: Function,
   *          toast: (text: string) => void}} page
   */
  constructor(page) {
    this.page = page;
    this.uiConfig = defaultUiConfig();
  }

  connect() {
    const { $, invoke, toast } = this.page;
    const quiet = (cmd, args) => invoke(cmd, args).catch(() => {});
    const on = (id, type, fn) => $(id).addEventListener(type, fn);
    on('scale', 'input', () => this.applyAppearance());
    on('opacity', 'input', () => this.applyAppearance());
    on('aot', 'change', () => this.applyAppearance());
    on('refresh-brains', 'click', () => {
      toast('刷新中…');
      this.renderBrains();
    });
    on('connect-agents', 'click', () => this.connectAgents());
    on('think', 'change', () => quiet('set_think', { on: $('think').checked }));
    on('autostart', 'change', () => quiet('set_autostart', { on: $('autostart').checked }));
    on('toggle-pet', 'click', () => quiet('toggle_pet'));
    on('bring-pet-back', 'click', () => invoke('bring_pet_back')
      .then(() => toast('Pibbo已经回到主屏右下角'), () => toast('暂时没找到Pibbo')));
    on('token-warn', 'change', () => {
      const value = tokenWarnValue($('token-warn').value);
      this.uiConfig.token_warn = value;
      quiet('set_token_warn', { value });
    });
    on('check-update', 'click', () => this.checkUpdate());
  }

  /** Start-up steps 1–3: the display settings, deep-think and start at log-in, in order. */
  async loadSwitches() {
    const { $, invoke } = this.page;
    try {
      this.uiConfig = readUiConfig(await invoke('get_ui_config'));
    } catch { /* the defaults stay */ }
    const c = this.uiConfig;
    $('scale').value = String(c.scale);
    $('opacity').value = String(c.opacity);
    $('aot').checked = c.always_on_top;
    $('token-warn').value = String(c.token_warn);
    this.showPercents();
    try {
      $('think').checked = Boolean(await invoke('get_think'));
    } catch { /* the markup's state stays */ }
    try {
      $('autostart').checked = Boolean(await invoke('get_autostart'));
    } catch { /* the markup's state stays */ }
  }

  showPercents() {
    const { $ } = this.page;
    $('scale-v').textContent = percentText(this.uiConfig.scale);
    $('opacity-v').textContent = percentText(this.uiConfig.opacity);
  }

  // Sent on every input event while a slider moves, unthrottled; the native side clamps.
  applyAppearance() {
    const { $, invoke } = this.page;
    const c = this.uiConfig;
    c.scale = Number($('scale').value);
    c.opacity = Number($('opacity').value);
    c.always_on_top = $('aot').checked;
    this.showPercents();
    invoke('set_ui_config', { scale: c.scale, opacity: c.opacity, alwaysOnTop: c.always_on_top })
      .catch(() => {});
  }

  async renderBrains() {
    const { doc, $, invoke } = this.page;
    const options = await listOrEmpty(invoke, 'list_brain_options');
    const rows = options.filter((o) => o && typeof o === 'object');
    const box = $('brains');
    box.replaceChildren();
    if (rows.length === 0) {
      box.append(el(doc, 'div', 'empty-line', '暂无可用大脑'));
      return;
    }
    for (const option of rows) {
      const id = String(option.id ?? '');
      const row = el(doc, 'div', option.checked === true ? 'opt on' : 'opt');
      row.dataset.id = id;
      row.append(el(doc, 'span', 'dot'), el(doc, 'span', 'label', option.label));
      row.addEventListener('click', () => this.chooseBrain(row, id));
      box.append(row);
    }
  }

  async chooseBrain(row, id) {
    const { invoke, toast } = this.page;
    if (row.classList.contains('busy')) return;
    if (id === LOCAL_BRAIN) {
      row.classList.add('busy');
      row.querySelector('.label').textContent = '准备本地大脑…';
    }
    try {
      await invoke('choose_brain', { id });
    } catch (e) {
      toast(`安装失败：${cutUnits(String(e?.message ?? e), BRAIN_ERROR_UNITS)}`);
      this.renderBrains();
      return;
    }
    toast(id === LOCAL_BRAIN ? '本地大脑已自动连接' : '已切换大脑');
    await this.renderBrains();
  }

  /** @param {{phase?: string, percent?: number}} progress a "local-brain-progress" payload */
  showLocalProgress(progress) {
    const row = [...this.page.$('brains').querySelectorAll('.opt')]
      .find((r) => r.dataset.id === LOCAL_BRAIN);
    if (!row) return;
    const p = record(progress);
    row.classList.add('busy');
    row.querySelector('.label').textContent = `${String(p.phase ?? '')} ${percentText(p.percent)}`;
  }

  async connectAgents() {
    const { invoke, toast } = this.page;
    let answer;
    try {
      answer = await invoke('connect_agents_cmd');
    } catch {
      toast('接入失败');
      return;
    }
    toast(ellipsize(answer, CONNECT_UNITS));
    await this.renderAgents();
  }

  async checkUpdate() {
    const { invoke, toast } = this.page;
    toast('检查中…');
    try {
      toast(String(await invoke('check_update_now') ?? ''));
    } catch (e) {
      const tail = errorTail(e?.message ?? e, UPDATE_ERROR_UNITS);
      toast(tail ? `更新失败：${tail}` : '更新失败，请稍后再试');
    }
  }

  async renderAgents() {
    const { doc, $, invoke } = this.page;
    const rows = await listOrEmpty(invoke, 'list_agents');
    // A row is [name, approved, denied]; anything else is left out.
    const agents = rows.filter((r) => Array.isArray(r) && r.length === 3 && typeof r[0] === 'string');
    const box = $('agents');
    box.replaceChildren();
    if (agents.length === 0) {
      box.append(el(doc, 'div', 'empty', '还没有 agent 来敲过门'));
      return;
    }
    for (const [name, approved, denied] of agents) {
      const row = el(doc, 'div', 'agent-row');
      const mark = approved === true ? '✅' : denied === true ? '⛔' : '⏳';
      const pill = el(doc, 'button', 'st mini', approved === true ? '撤销' : '允许');
      pill.type = 'button';
      pill.addEventListener('click', () => invoke('set_agent_approval', { name, approved: approved !== true })
        .then(() => this.renderAgents(), () => { /* silent: the list stays */ }));
      row.append(el(doc, 'span', 'mark', mark), el(doc, 'span', 'name', name), pill);
      box.append(row);
    }
  }
}
