/**
 * The settings page's toast: one line of feedback shown for 1.6 s. Earlier removals are not
 * cancelled, so a toast shown within 1.6 s of another goes when the earlier one's time is up.
 */

export const TOAST_MS = 1600;

/** @param {HTMLElement} node the toast element @returns {(text: string) => void} */
export function toaster(node) {
  return (text) => {
    node.textContent = String(text ?? '');
    node.classList.add('show');
    setTimeout(() => node.classList.remove('show'), TOAST_MS);
  };
}
