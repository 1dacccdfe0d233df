/**
 * Building the settings page's elements. Every text goes in as text (textContent), never as
 * markup: labels, names, story lines and errors all come from outside.
 */

/**
 * @param {Document} doc @param {string} tag @param {string} [className]
 * @param {unknown} [text] set as text when given
 * @returns {HTMLElement}
 */
export function el(doc, tag, className = '', text = undefined) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text ?? '');
  return node;
}

/** @param {Document} doc @returns {(id: string) => HTMLElement} look-up by id */
export const byId = (doc) => (id) => doc.getElementById(id);

/** @param {unknown} x @returns {object} x when it is an object, else an empty one */
export const record = (x) => (x && typeof x === 'object' && !Array.isArray(x) ? x : {});

/** @param {unknown} x @returns {number} x when it is a finite number, else the fallback */
export const numberOr = (x, fallback) => (typeof x === 'number' && Number.isFinite(x) ? x : fallback);

/** @param {unknown} x @returns {string} x as text; empty for undefined or null */
export const text = (x) => (typeof x === 'string' ? x : x === undefined || x === null ? '' : String(x));

/** @param {unknown} x @returns {Array} x when it is an array, else an empty one */
export const list = (x) => (Array.isArray(x) ? x : []);

/**
 * A list the native side answers; a failed read or an answer that is no list counts as empty.
 * @param {Function} invoke @param {string} cmd @returns {Promise<Array>}
 */
export async function listOrEmpty(invoke, cmd) {
  try {
    return list(await invoke(cmd));
  } catch {
    return [];
  }
}
