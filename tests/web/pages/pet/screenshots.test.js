// Screenshots of the canvas pets on the transparent page, checked by their pixels' alpha: the
// pet is opaque where it stands and the page around it lets the desktop through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHarness } from '../../harness.js';
import { decodePng } from '../../png.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

/** Screenshots land here for a person to look at (ctest puts them in its build folder). */
const SHOT_DIR = process.env.OMBREL_SHOT_DIR ?? path.join(os.tmpdir(), 'ombrel-page-shots');

// A calm pet: no greeting in the way (get_state fails quietly for these pictures).
const table = (skin) => ({
  load_skin: { value: skin },
  get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
  get_state: { error: 'no view for pictures' },
});

async function shoot(name, skin) {
  const p = await h.open('/index.html', table(skin));
  await p.advance(400);
  const png = await p.page.screenshot({ omitBackground: true });
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  fs.writeFileSync(path.join(SHOT_DIR, `${name}.png`), png);
  await p.close();
  return decodePng(png);
}

// The #pet box is 360 × 140 at top 58; the 240-unit drawing fills it.
const toPage = (ux, uy) => [Math.round((ux * 360) / 240), Math.round(58 + (uy * 140) / 240)];

function countOpaque(img) {
  let n = 0;
  for (let y = 0; y < img.height; y += 1) {
    for (let x = 0; x < img.width; x += 1) if (img.pixel(x, y)[3] > 0) n += 1;
  }
  return n;
}

function assertTransparentOutside(img) {
  assert.equal(img.width, 360);
  assert.equal(img.height, 250);
  // The page around the pet: above the box, below it, and the box's own corners.
  for (const [x, y] of [[0, 0], [359, 0], [180, 40], [0, 249], [359, 249], [180, 230],
    ...[toPage(2, 2), toPage(238, 2), toPage(2, 238), toPage(238, 238), toPage(20, 148)]]) {
    assert.equal(img.pixel(x, y)[3], 0, `transparent at ${x},${y}`);
  }
}

test('the jelly stands opaque on a transparent page', async () => {
  const img = await shoot('jelly', { builtin: 'jelly' });
  assertTransparentOutside(img);
  const [cx, cy] = toPage(120, 175);
  const [r, g, b, a] = img.pixel(cx, cy);
  assert.equal(a, 255, 'the body is opaque');
  assert.ok(b > r && r > g, `violet body, got ${[r, g, b]}`);
  // Body ellipse 72 × 67.68 units, stretched over the box: about 13,400 pixels, plus the face.
  const area = countOpaque(img);
  assert.ok(area > 11000 && area < 16000, `opaque pixels ${area}`);
});

test('the penguin stands opaque on a transparent page, feet and belly included', async () => {
  const img = await shoot('penguin', { builtin: 'dev-penguin' });
  assertTransparentOutside(img);
  const belly = img.pixel(...toPage(120, 175));
  assert.equal(belly[3], 255);
  assert.ok(belly[0] > 230 && belly[1] > 225 && belly[2] > 210, `cream belly, got ${belly}`);
  const body = img.pixel(...toPage(120, 90));
  assert.equal(body[3], 255);
  assert.ok(body[2] > body[0], `blue body, got ${body}`);
  const foot = img.pixel(...toPage(90, 216));
  assert.equal(foot[3], 255);
  assert.ok(foot[0] > 200 && foot[2] < 150, `orange foot, got ${foot}`);
});

test('at a device pixel ratio of 3 the canvas draws 480 × 480 pixels', async () => {
  const p = await h.open('/index.html', table({ builtin: 'dev-penguin' }), { deviceScaleFactor: 3 });
  const size = await p.page.evaluate(() => {
    const c = document.querySelector('#pet canvas');
    return [c.width, c.height, c.clientWidth, c.clientHeight];
  });
  assert.deepEqual(size, [480, 480, 360, 140]);
  await p.close();
});
