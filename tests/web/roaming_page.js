// The pet window with a roaming renderer faked in place of the jelly (fake_roamer.js), on the
// virtual desktop under the fake clock: how the movement page tests open it and read it.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROUTES = { '/js/pet/renderers/jelly_renderer.js': path.join(here, 'fake_roamer.js') };

// Level 51: the pet acts on its own after 60 s untouched, so the roam tick at 75 s is the first.
export const VIEW = { named: true, name: 'Pibbo', dozing: false, bond: 10, streak: 1, level: 51, mood: 0.6 };
export const FIRST_ROAM_MS = 75000;
export const WALK_PX_PER_S = 356 * (140 / 620);

/** Opens the pet window; `clips` are both the clip list and what the fake renderer plays. */
export async function openRoaming(h, { clips = ['walk'], desktop = {}, randoms = [], seed = 1, roamer = {}, extra = {} } = {}) {
  return h.open('/index.html', {
    list_anims: { value: clips },
    load_model: { value: null },
    load_skin: { value: { builtin: 'jelly' } },
    get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
    get_state: { value: VIEW },
    record_interaction: { value: VIEW },
    mouse_left_down: { value: false },
    desktop,
    randoms,
    seed,
    roamer: { clips, ...roamer },
    ...extra,
  }, { routes: ROUTES });
}

const roamerLog = (p) => p.page.evaluate(() => window.__roamer ?? []);
/** The fake renderer's calls of one operation: [ms, operation, ...arguments]. */
export const ops = async (p, name) => (await roamerLog(p)).filter((e) => e[1] === name);
/** Every position the page set, in order. */
export const positions = async (p) => (await p.desk()).positions;
export const windowAt = async (p) => {
  const { x, y } = (await p.desk()).window;
  return [x, y];
};
export const pageTime = (p) => p.page.evaluate(() => Date.now());
