// The settings window's page under the harness: how the settings page tests open it and read it.

const SIZE = { width: 480, height: 700 };

/** Opens settings.html at the window's size. */
export const openSettings = (h, table = {}, options = {}) => h.open('/settings.html', table, { viewport: SIZE, ...options });
export const text = (p, sel) => p.page.evaluate((s) => document.querySelector(s).textContent, sel);
/** The calls of one command, in order. */
export const callsOf = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd);

/** Clicks and lets the page's answers in. */
export async function click(p, sel) {
  await p.page.click(sel);
  await p.advance(0);
}
