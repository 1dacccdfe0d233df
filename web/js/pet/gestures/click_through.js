/**
 * Click-through of the pet window: clicks on its transparent parts fall through to the desktop,
 * while the pet itself and the page's dialogs stay clickable. Every 90 ms the page asks where
 * the cursor is (cursor_point, logical desktop pixels) and wants the window solid when the
 * cursor is over the pet (the renderer's hit test) or a dialog, or when it cannot tell. It sends
 * set_ignore_cursor_events only when the wanted value changes. The scale of the window's monitor
 * is kept from a refresh every 5 s instead of being asked on every run. The same poll brings a
 * pet hidden at the screen's edge out when the pointer comes near its window.
 *
 * The page's thread only. Runs are not serialised: when answers are slow, the last to finish
 * decides.
 */

export const CLICK_THROUGH_POLL_MS = 90;
export const MONITOR_SCALE_REFRESH_MS = 5000;
/** While one of these is open the window stays solid, and the cursor over it is over a dialog. */
export const DIALOGS = '#chatbar, #approve, #naming';

/**
 * Asks for click-through on or off; nothing when the page last asked for the same. The new value
 * is kept even when the command fails.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {boolean} ignore
 */
export function setClickThrough(page, ignore) {
  const { state } = page;
  if (state.clickThrough === ignore) return;
  state.clickThrough = ignore;
  page.invoke('set_ignore_cursor_events', { ignore }).catch((e) => {
    page.log.error('Failed to set ignore cursor events:', e);
  });
}

/** Logical pixels around the window within which the pointer brings a hidden pet out. */
export const HIDDEN_PET_NEAR_PX = 24;

const nearWindow = (doc, x, y) => {
  const view = doc.defaultView;
  const m = HIDDEN_PET_NEAR_PX;
  return x >= -m && y >= -m && x <= view.innerWidth + m && y <= view.innerHeight + m;
};

const dialogOpen = (doc) => [...doc.querySelectorAll(DIALOGS)].some((el) => el.classList.contains('open'));

/**
 * Whether the cursor at (x, y) of the viewport is over something clickable.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 */
function overSolid(page, doc, x, y) {
  const view = doc.defaultView;
  if (!(x >= 0 && y >= 0 && x <= view.innerWidth && y <= view.innerHeight)) return false;
  const el = doc.elementFromPoint(x, y);
  if (!el) return false;
  if (el.closest(DIALOGS)) return true;
  if (!el.closest('#pet')) return false;
  const r = page.state.currentRenderer;
  return typeof r?.hitTest === 'function' ? r.hitTest(x, y) === true : true;
}

/**
 * One run of the poller. Never throws: any failure makes the window solid.
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {Document} doc
 */
export async function pollClickThrough(page, doc) {
  const { state } = page;
  try {
    if (state.dragging || dialogOpen(doc)) {
      setClickThrough(page, false);
      return;
    }
    const p = await page.invoke('cursor_point');
    if (!Array.isArray(p) || !(p[0] >= 0) || !Number.isFinite(p[1])) {
      setClickThrough(page, false);
      return;
    }
    state.lastCursor = p;
    const pos = await page.window.outerPosition();
    const scale = state.monitorScale || 1;
    const x = p[0] - pos.x / scale;
    const y = p[1] - pos.y / scale;
    // The strip of a hidden pet's window left on the screen is clear, so it lets the pointer
    // through and never hears it move: the poll sees it come.
    if (state.hideState === 'hidden' && nearWindow(doc, x, y)) page.peekOut?.();
    setClickThrough(page, !overSolid(page, doc, x, y));
  } catch {
    setClickThrough(page, false);
  }
}

/**
 * Reads the scale of the window's monitor; an answer without one leaves it as it was.
 * @param {import('../renderers/pet_renderer.js').PetPage} page
 * @param {() => Promise<{scaleFactor?: number}|null>} currentMonitor
 */
export async function refreshMonitorScale(page, currentMonitor) {
  try {
    const scale = Number((await currentMonitor())?.scaleFactor);
    if (scale > 0) page.state.monitorScale = scale;
  } catch { /* keeps the last scale */ }
}
