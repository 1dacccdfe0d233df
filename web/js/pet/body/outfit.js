/**
 * The equipped outfit's emoji over the pet (#outfit): shown as a block for an outfit of the
 * catalogue, emptied and hidden for none or an id the catalogue does not know.
 */

import { outfitEmoji } from '../../shared/shop.js';

/** @param {HTMLElement} element the #outfit element @param {string} equipped outfit id or "" */
export function showOutfit(element, equipped) {
  const emoji = outfitEmoji(String(equipped ?? ''));
  element.textContent = emoji;
  element.style.display = emoji ? 'block' : 'none';
}
