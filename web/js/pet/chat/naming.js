/**
 * `NamingDialog`: at the first meeting the user names the pet. The button, Enter and Escape all
 * submit (an empty name keeps the pet's current one); the dialog closes on the first submit,
 * whatever set_pet_name answers.
 *
 * The page's thread only.
 */

import { setClickThrough } from '../gestures/click_through.js';
import { From } from './bubble_queue.js';

export const FOCUS_AFTER_MS = 60;
export const DEFAULT_NAME = 'Pibbo';

export class NamingDialog {
  /**
   * @param {import('../renderers/pet_renderer.js').PetPage} page
   * @param {{dialog: HTMLElement, input: HTMLInputElement, ok: HTMLElement}} parts
   */
  constructor(page, { dialog, input, ok }) {
    this.page = page;
    this.dialog = dialog;
    this.input = input;
    this.ok = ok;
    this.onOk = () => { void this.submit(); };
    this.onKey = (e) => {
      if (e.isComposing) return;
      if (e.key === 'Enter' || e.key === 'Escape') void this.submit();
    };
  }

  connect() {
    this.ok.addEventListener('click', this.onOk);
    this.input.addEventListener('keydown', this.onKey);
    return this;
  }

  dispose() {
    this.ok.removeEventListener('click', this.onOk);
    this.input.removeEventListener('keydown', this.onKey);
  }

  open() {
    this.dialog.classList.add('open');
    setClickThrough(this.page, false);
    setTimeout(() => this.input.focus(), FOCUS_AFTER_MS);
  }

  async submit() {
    if (!this.dialog.classList.contains('open')) return;
    const { page } = this;
    this.dialog.classList.remove('open');
    let view;
    try {
      view = await page.invoke('set_pet_name', { name: this.input.value.trim() });
    } catch (e) {
      page.log.error('set_pet_name failed', e);
      return;
    }
    const shown = (typeof view?.name === 'string' && view.name) || DEFAULT_NAME;
    page.state.currentRenderer?.setEmotion('happy', 0.9);
    page.holdFor(1600);
    page.state.bubble.show(`我叫「${shown}」啦！以后要一直在一起哦～`, 4000, From.user);
    page.applyPetView?.(view);
  }
}
