/**
 * The settings page's formatters: pure functions from the native side's values to the texts the
 * page shows. Every input may be malformed (missing, of the wrong type); each answers a text and
 * never throws. Lengths count UTF-16 code units, and no cut splits a surrogate pair.
 */

import { cutUnits } from '../shared/text_cut.js';

const num = (x) => {
  const v = Number(x);
  return Number.isFinite(v) ? v : 0;
};

/** @param {number} x a fraction @returns {string} x × 100 rounded (a half up) and "%" */
export function percentText(x) {
  return `${Math.round(num(x) * 100)}%`;
}

/** @param {number} days @returns {string} how long the pet and the user have been together */
export function ageText(days) {
  const d = Math.floor(num(days));
  if (d <= 0) return '今天认识你～';
  if (d < 30) return `和你在一起第 ${d} 天`;
  if (d < 365) return `和你在一起 ${Math.floor(d / 30)} 个月零 ${d % 30} 天`;
  return `和你在一起 ${Math.floor(d / 365)} 年多啦`;
}

const STAGE_START = /[\u4e00-\u9fa5A-Za-z0-9]/;

/** @param {string} label e.g. "🥜 萌新" @returns {string} the label without its leading emoji */
export function plainStage(label) {
  const text = typeof label === 'string' && label !== '' ? label : '萌新';
  const at = text.search(STAGE_START);
  return at < 0 ? '' : text.slice(at);
}

// n / unit with one decimal, the nearest tenth and a tie going up, in integer arithmetic
// (unit is 1,000 or 1,000,000, so the tenth and its half are whole).
function tenths(n, unit) {
  const t = Math.floor((n + unit / 20) / (unit / 10));
  return `${Math.floor(t / 10)}.${t % 10}`;
}

/** @param {number} n a token count @returns {string} "3.4M", "1.2k" or the count itself */
export function formatTokenCount(n) {
  const v = Math.max(0, Math.floor(num(n)));
  if (v >= 1_000_000) return `${tenths(v, 1_000_000)}M`;
  if (v >= 1_000) return `${tenths(v, 1_000)}k`;
  return String(v);
}

const two = (n) => String(n).padStart(2, '0');

/** @param {number} ts Unix seconds @returns {string} the local date "2025.03.07"; "" for no time */
export function storyDate(ts) {
  const date = new Date(Number(ts) * 1000);
  if (!Number.isFinite(date.getTime())) return '';
  return `${String(date.getFullYear()).padStart(4, '0')}.${two(date.getMonth() + 1)}.${two(date.getDate())}`;
}

/**
 * A native error text made short for a toast: everything up to and including its first ASCII
 * colon and the white space after it goes (a text without a colon stays whole), then the first
 * `max` units are kept.
 * @param {unknown} text @param {number} max
 */
export function errorTail(text, max) {
  const s = String(text ?? '');
  const colon = s.indexOf(':');
  const tail = colon < 0 ? s : s.slice(colon + 1).replace(/^\s+/, '');
  return cutUnits(tail, max);
}

/** @param {unknown} text @param {number} max @returns {string} the text, cut to max units and "…" */
export function ellipsize(text, max) {
  const s = String(text ?? '');
  return s.length > max ? `${cutUnits(s, max)}…` : s;
}

/**
 * What the token field's text means as a threshold: 0 for no number or a negative one, the
 * whole part otherwise, and the largest exact integer for one beyond it (the command takes
 * integers only, so an infinite or huge value would be refused while the field shows it).
 * @param {string} text
 */
export function tokenWarnValue(text) {
  const v = Number(text);
  if (Number.isNaN(v)) return 0;
  if (v > Number.MAX_SAFE_INTEGER) return Number.MAX_SAFE_INTEGER;
  return Math.max(0, Math.floor(v));
}
