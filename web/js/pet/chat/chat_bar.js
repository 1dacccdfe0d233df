/**
 * `ChatBar`: the chat input over the pet. A right click anywhere in the window (instead of the
 * web view's own menu) toggles it, as does the native menu's "open-chat" (which only focuses an
 * open bar). Near a monitor's right or left edge the bar moves to the window's other side so it
 * stays on the screen. Escape closes it; Enter sends the trimmed text unless a reply is pending;
 * the gear opens the settings window. Keys typed in the input stay in it.
 *
 * The page's thread only.
 */

import { sendChat } from './chat.js';

/** How close (logical pixels, times the monitor's scale) to a monitor edge moves the bar. */
export const EDGE_MARGIN = 44;

export class ChatBar {
  /**
   * @param {import('../renderers/pet_renderer.js').PetPage} page
   * @param {{bar: HTMLElement, input: HTMLInputElement, gear: HTMLElement, doc: Document,
   *   currentMonitor: () => Promise<any>, primaryMonitor: () => Promise<any>}} parts
   */
  constructor(page, { bar, input, gear, doc, currentMonitor, primaryMonitor }) {
    this.page = page;
    this.bar = bar;
    this.input = input;
    this.gear = gear;
    this.doc = doc;
    this.currentMonitor = currentMonitor;
    this.primaryMonitor = primaryMonitor;
    this.onContextMenu = (e) => {
      e.preventDefault();
      void this.toggle();
    };
    this.onGear = (e) => {
      e.stopPropagation();
      page.userTouched();
      page.invoke('open_settings_window').catch(() => { /* nothing to show */ });
    };
    this.onKey = (e) => this.key(e);
  }

  connect() {
    this.doc.addEventListener('contextmenu', this.onContextMenu);
    this.gear.addEventListener('click', this.onGear);
    this.input.addEventListener('keydown', this.onKey);
    return this;
  }

  dispose() {
    this.doc.removeEventListener('contextmenu', this.onContextMenu);
    this.gear.removeEventListener('click', this.onGear);
    this.input.removeEventListener('keydown', this.onKey);
  }

  isOpen() {
    return this.bar.classList.contains('open');
  }

  /** Opens or closes the bar; an opened bar is placed, then its input takes the focus. */
  async toggle() {
    this.page.userTouched();
    if (this.bar.classList.toggle('open')) {
      try {
        await this.place();
      } catch { /* opens centred */ }
      this.input.focus();
    } else {
      this.bar.classList.remove('edge-left', 'edge-right');
    }
  }

  /** Closes the bar as Escape does. */
  close() {
    this.bar.classList.remove('open');
  }

  /** The native menu's open-chat. */
  openChat() {
    if (this.isOpen()) this.input.focus();
    else void this.toggle();
  }

  async place() {
    this.bar.classList.remove('edge-left', 'edge-right');
    const monitor = (await this.currentMonitor()) ?? (await this.primaryMonitor());
    if (!monitor) return;
    const sf = Number(monitor.scaleFactor) || 1;
    const pos = await this.page.window.outerPosition();
    const size = await this.page.window.outerSize();
    // The bar may have been closed while the window was asked.
    if (!this.isOpen()) return;
    const margin = EDGE_MARGIN * sf;
    if (monitor.position.x + monitor.size.width - (pos.x + size.width) < margin) {
      this.bar.classList.add('edge-right');
    } else if (pos.x - monitor.position.x < margin) {
      this.bar.classList.add('edge-left');
    }
  }

  /** @param {KeyboardEvent} e */
  key(e) {
    e.stopPropagation();
    // Enter that picks an input method's candidate is not a send.
    if (e.isComposing) return;
    if (e.key === 'Escape') {
      this.close();
    } else if (e.key === 'Enter') {
      const text = this.input.value.trim();
      if (!text || this.page.state.chatPending) return;
      this.input.value = '';
      void sendChat(this.page, text);
    }
  }
}
