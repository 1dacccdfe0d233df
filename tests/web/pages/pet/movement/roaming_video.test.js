// The video pet roaming: on clips made at test time, a walk that the roam timer starts moves the
// window on the virtual desktop at the walking speed to its target. The fake clock carries the
// page to the roam tick; then it runs in real time, as the video's own clock does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../../../harness.js';
import { makeClips } from '../../../clip_maker.js';

let h;
let clips;
const BODY = { x0: 0.25, y0: 0.2, x1: 0.75, y1: 1 };
const clip = (name, seconds, colour) => ({ name, seconds, width: 320, band: 620, colour, mask: BODY });
const VIEW = { named: true, name: 'Pibbo', dozing: false, bond: 10, streak: 1, level: 51, mood: 0.6 };
const WALK_PX_PER_S = 356 * (140 / 620);

before(async () => {
  h = await startHarness();
  clips = Object.fromEntries(Object.entries(makeClips([clip('idle', 1.5, [255, 140, 0]), clip('walk', 7, [40, 160, 60])]))
    .map(([name, bytes]) => [name, { value: bytes.toString('base64') }]));
});
after(async () => { await h?.close(); });

test('the roam timer walks the video pet to its target at the walking speed', async () => {
  // A 1,000-pixel monitor: the range is 24 to 616; the draws pick the roam, the first walk
  // entry and the target 24 + 0.9 × 592 → 557.
  const p = await h.open('/index.html', {
    list_anims: { value: ['idle', 'walk'] },
    load_anim: { byArg: 'name', answers: clips },
    get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
    get_state: { value: VIEW },
    desktop: { monitors: [{ x: 0, y: 0, width: 1000, height: 1080, scale: 1 }], window: { x: 100, y: 700 } },
    randoms: [0.1, 0, 0.9],
  });
  // The idle clip plays before the clock moves: a walk starts only from it.
  await p.page.waitForFunction(() => document.querySelector('#pet video')?.getAttribute('src'), null, { timeout: 60_000 });
  await p.advance(74_000); // the roam tick at 75 s comes in real time
  await p.page.clock.resume();
  await p.page.waitForFunction(() => window.__fake.desktop.window.x === 557, null, { timeout: 60_000 });
  const { moves } = await p.desk();
  assert.ok(moves.every(([, , y]) => y === 700), 'along its row');
  const steps = moves.filter(([, x]) => x > 100 && x < 557);
  assert.ok(steps.length > 20, `${steps.length} steps`);
  const [t0, x0] = steps[0];
  const [t1, x1] = steps.at(-1);
  const speed = ((x1 - x0) / (t1 - t0)) * 1000;
  assert.ok(Math.abs(speed - WALK_PX_PER_S) < WALK_PX_PER_S * 0.15, `${speed.toFixed(1)} px/s`);
  await p.close();
});
