/**
 * Cutting texts for the pet window. Lengths count UTF-16 code units, as the page's strings do
 * (a Chinese character is one unit, most emoji two). A cut never splits a surrogate pair: when
 * the cut would fall inside one, it comes one unit earlier.
 */

const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;

/**
 * The first `units` code units of text, one fewer when the last would be half of a pair.
 * @param {string} text @param {number} units
 */
export function cutUnits(text, units) {
  if (units <= 0) return '';
  if (text.length <= units) return text;
  const end = isHighSurrogate(text.charCodeAt(units - 1)) ? units - 1 : units;
  return text.slice(0, end);
}

// JavaScript's \s covers the Unicode spaces and the ideographic space; U+0085 (next line) too.
const WHITE_RUN = /[\s\u0085]+/g;

/**
 * An outside text made fit for the bubble: every run of white space becomes one space, the ends
 * are trimmed, and a text longer than max units keeps its first max − 1 units followed by "…".
 * @param {string} text @param {number} max
 */
export function clipText(text, max) {
  const flat = String(text).replace(WHITE_RUN, ' ').trim();
  if (flat.length <= max) return flat;
  return `${cutUnits(flat, max - 1)}…`;
}
