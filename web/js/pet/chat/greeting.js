/**
 * The start greeting: once the pet view arrives, the pet smiles and says hello in a way that fits
 * the view; a pet without a name asks for one instead.
 */

import { interjectionFor } from './interjections.js';

export const GREETING_MS = 2600;
export const FIRST_MEETING = '我们第一次见面呀～';
/** The naming dialog opens this long after the first-meeting line. */
export const NAMING_DELAY_MS = 1400;

/**
 * The greeting for a named pet: the first line of the table that applies.
 * @param {{dozing?: boolean, bond?: number, streak?: number, name?: string}} view
 */
export function greetingFor(view) {
  if (view.dozing === true) return '唔…你回来啦…';
  if (view.bond >= 120) return `${interjectionFor(view.name)}，你可算来啦！我等你半天咯～`;
  if (view.streak >= 3) return '又见面啦～老规矩，今天也一起呀！';
  return '嗨～我在这儿！';
}

/**
 * Fetches the pet view and greets. Never throws: a failed `get_state` is logged and skips the
 * greeting and the naming dialog.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export async function startGreeting(page) {
  let view;
  try {
    view = await page.invoke('get_state');
  } catch (e) {
    page.log.error('get_state failed', e);
    return;
  }
  if (!view || typeof view !== 'object') {
    page.log.error('get_state failed', new Error('no pet view'));
    return;
  }
  page.state.currentRenderer?.setEmotion('happy', 0.8);
  page.holdFor(2000);
  page.applyPetView?.(view);
  if (view.named === false) {
    page.state.bubble.show(FIRST_MEETING, GREETING_MS);
    setTimeout(() => page.openNamingDialog?.(), NAMING_DELAY_MS);
    return;
  }
  page.state.bubble.show(greetingFor(view), GREETING_MS);
}
