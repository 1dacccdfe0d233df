/** The little sounds the pet makes, picked from its name so the same name always sounds alike. */

export const Interjections = Object.freeze(['嘿嘿', '诶嘿', '呼噜噜', '咕叽咕叽', '喵呜', '唔姆']);

/** @param {string|null|undefined} name the pet's name; "Pibbo" when empty */
export function interjectionFor(name) {
  const n = name ? String(name) : 'Pibbo';
  let sum = 0;
  // Per character (code point), its first UTF-16 unit: the high surrogate beyond the basic plane.
  for (const ch of n) sum += ch.charCodeAt(0);
  return Interjections[sum % Interjections.length];
}
