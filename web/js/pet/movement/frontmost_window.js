/**
 * The frontmost window of another application, as the perches and peeks read it: null, or
 * {x, y, w, h, owner} in logical pixels. An answer without finite x, y, w and h counts as null.
 */

/** @returns {{x: number, y: number, w: number, h: number, owner: any}|null} */
export function readFrontmost(answer) {
  if (!answer || typeof answer !== 'object') return null;
  const { x, y, w, h } = answer;
  if (![x, y, w, h].every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  return { x, y, w, h, owner: answer.owner ?? null };
}

/** Asks frontmost_window; rejects when the command fails. */
export async function frontmostWindow(page) {
  return readFrontmost(await page.invoke('frontmost_window'));
}

/** Asks frontmost_window; a failure counts as null. */
export async function frontmostOrNull(page) {
  try {
    return await frontmostWindow(page);
  } catch {
    return null;
  }
}

/** Owners are only compared; an owner given as an object compares by its JSON. */
export function sameOwner(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}
