/**
 * The display settings on the pet window: scale the whole page and its window as one, set the
 * pet's opacity and the window's always-on-top state. The page stores nothing of them.
 */

import { LogicalSize } from '../../shared/native.js';

export const PAGE_WIDTH = 360;
export const PAGE_HEIGHT = 250;
export const SCALE_MIN = 0.6;
export const SCALE_MAX = 1.8;
export const OPACITY_MIN = 0.3;
export const OPACITY_MAX = 1;
/** The clamp runs this long after the resize, once the window has its new size. */
export const CLAMP_AFTER_MS = 60;

// A missing, zero or non-numeric value counts as 1.
function clampOr1(value, lo, hi) {
  const v = Number(value);
  if (!Number.isFinite(v) || v === 0) return 1;
  return Math.min(hi, Math.max(lo, v));
}

/**
 * What a `UiConfig` payload means for the page, limits applied.
 * @param {{scale?: number, opacity?: number, always_on_top?: boolean}} config
 */
export function displaySettings(config) {
  const c = config && typeof config === 'object' ? config : {};
  const scale = clampOr1(c.scale, SCALE_MIN, SCALE_MAX);
  return {
    scale,
    opacity: clampOr1(c.opacity, OPACITY_MIN, OPACITY_MAX),
    alwaysOnTop: c.always_on_top === true,
    width: PAGE_WIDTH * scale,
    height: PAGE_HEIGHT * scale,
  };
}

/**
 * Applies one `UiConfig` (start-up and every "ui-config" event). Window failures are ignored.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
export async function applyUiConfig(page, config) {
  const s = displaySettings(config);
  const root = page.root.style;
  if (s.scale === 1) {
    root.transform = '';
    root.transformOrigin = '';
    root.width = '';
    root.height = '';
  } else {
    root.width = `${PAGE_WIDTH}px`;
    root.height = `${PAGE_HEIGHT}px`;
    root.transformOrigin = '0 0';
    root.transform = `scale(${s.scale})`;
  }
  try {
    await page.window.setSize(new LogicalSize(s.width, s.height));
  } catch { /* the window keeps its size */ }
  page.container.style.opacity = String(s.opacity);
  try {
    await page.window.setAlwaysOnTop(s.alwaysOnTop);
  } catch { /* the window keeps its stacking */ }
  if (page.clampToScreen) setTimeout(() => page.clampToScreen(), CLAMP_AFTER_MS);
}
