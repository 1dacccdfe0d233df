// The video pet in Chromium on clips made at test time (H.264 in MP4): the start-up choice
// mounts it and draws a clip with true transparency where the fitting puts it, the shader on a
// canvas source, and the geometry of a drawn frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHarness, BARE_PAGE } from '../../../harness.js';
import { decodePng } from '../../../png.js';
import { WAIT, ORANGE, clip, clipAnswers, near } from '../../../video_fixture.js';

let h;
let clips;
const SHOT_DIR = process.env.OMBREL_SHOT_DIR;
const UI = { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 };

before(async () => {
  h = await startHarness();
  clips = clipAnswers([clip('idle', 1.5, ORANGE)]);
});
after(async () => { await h?.close(); });

const loadAnim = (names) => ({
  byArg: 'name',
  answers: Object.fromEntries(names.map((n) => [n, clips[n] ?? { error: `找不到片段 ${n}` }])),
});

async function shoot(p, name) {
  const png = await p.page.screenshot({ omitBackground: true });
  if (SHOT_DIR) {
    fs.mkdirSync(SHOT_DIR, { recursive: true });
    fs.writeFileSync(path.join(SHOT_DIR, `${name}.png`), png);
  }
  return decodePng(png);
}

function opaqueBounds(img, minAlpha = 200) {
  let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
  for (let y = 0; y < img.height; y += 1) {
    for (let x = 0; x < img.width; x += 1) {
      if (img.pixel(x, y)[3] > minAlpha) {
        x0 = Math.min(x0, x); x1 = Math.max(x1, x);
        y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      }
    }
  }
  return { x0, y0, x1, y1 };
}

/** Waits until the pet canvas shows the clip's body at its centre. */
async function waitForBody(p) {
  await p.page.waitForFunction(() => {
    const c = document.querySelector('#pet canvas.pet-video');
    if (!c || c.width < 2) return false;
    const g = document.createElement('canvas').getContext('2d');
    g.drawImage(c, -Math.floor(c.width / 2), -Math.floor((c.height * 3) / 4));
    return g.getImageData(0, 0, 1, 1).data[3] === 255;
  }, null, WAIT);
}

test('a clip list with idle mounts the video pet, drawn with the alpha of its mask', async () => {
  const p = await h.open('/index.html', {
    list_anims: { value: ['idle'] },
    load_anim: loadAnim(['idle']),
    get_ui_config: { value: UI },
    get_state: { error: 'no view for pictures' },
  }, { realTime: true });
  await waitForBody(p);
  const commands = await p.commands();
  assert.ok(commands.includes('list_anims') && !commands.includes('load_model') && !commands.includes('load_skin'),
    commands.join(','));
  assert.deepEqual(commands.filter((c) => c === 'load_anim').length, 1);
  assert.ok(p.log.some((l) => l.text === '[pibbo] 视频皮肤启用，片段:idle'));
  const img = await shoot(p, 'video-idle');
  // The 72 × 140 canvas stands centred on the bottom of the #pet box (top 58, 140 high); the
  // mask's rectangle is x 18–54 and y 28–140 of it.
  const box = opaqueBounds(img);
  near(box.x0, 144 + 18, 2, 'left');
  near(box.x1, 144 + 53, 2, 'right');
  near(box.y0, 58 + 28, 2, 'top');
  near(box.y1, 58 + 139, 2, 'bottom');
  const [r, g, b, a] = img.pixel(180, 150);
  assert.ok(a === 255 && r > 230 && g > 110 && g < 170 && b < 40, `orange body: ${[r, g, b, a]}`);
  // The colour band is just as bright beside the body: the mask alone makes it clear.
  for (const [x, y] of [[150, 150], [210, 150], [180, 70], [180, 60]]) {
    assert.equal(img.pixel(x, y)[3], 0, `clear at ${x},${y}`);
  }
  assert.deepEqual(p.errors().filter((e) => !/get_state failed/.test(e.text)), []);
  await p.close();
});

/** Opens the bare page with a video renderer of the given clips as window.__r, mounted in #pet. */
async function bareRenderer(names, table = {}) {
  const p = await h.open(BARE_PAGE, { load_anim: loadAnim(names), ...table }, { realTime: true });
  await p.page.evaluate(async (list) => {
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    window.__r = new VideoSkinRenderer(list);
    window.__r.mount(document.getElementById('pet'));
  }, names);
  return p;
}

test('the shader unpacks a canvas frame: mask alpha, premultiplied clamp, green spill cut', async () => {
  const p = await bareRenderer([]);
  const out = await p.page.evaluate(() => {
    // A 200-pixel column per case, 620 rows of colour over 620 rows of mask, shown at 1:1 in a
    // box 620 pixels high.
    const cases = [
      { colour: [255, 140, 0], mask: 0 },
      { colour: [50, 200, 50], mask: 255 },
      { colour: [255, 255, 255], mask: 128 },
      { colour: [255, 0, 0], mask: 255 },
    ];
    const W = 50 * cases.length;
    const src = document.createElement('canvas');
    src.width = W;
    src.height = 1248;
    const g = src.getContext('2d');
    g.fillStyle = 'rgb(0,255,0)';
    g.fillRect(0, 620, W, 8);
    cases.forEach(({ colour, mask }, i) => {
      g.fillStyle = `rgb(${colour.join(',')})`;
      g.fillRect(50 * i, 0, 50, 620);
      g.fillStyle = `rgb(${mask},${mask},${mask})`;
      g.fillRect(50 * i, 628, 50, 620);
    });
    const r = window.__r;
    const big = document.createElement('div');
    big.style.cssText = 'position:absolute;left:0;top:0;width:400px;height:620px;';
    document.body.appendChild(big);
    r.container = big;
    r.renderFrame({ image: src, width: W, height: 1248 });
    const gl = r.gl;
    const read = (x, y) => {
      const px = new Uint8Array(4);
      gl.readPixels(x, r.glCanvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      return [...px];
    };
    return {
      size: [r.glCanvas.width, r.glCanvas.height, r.glCanvas.style.width, r.glCanvas.style.height,
        r.glCanvas.style.left, r.glCanvas.style.top],
      pixels: cases.map((_, i) => [read(50 * i + 25, 5), read(50 * i + 25, 614)]),
    };
  });
  assert.deepEqual(out.size, [200, 620, '200px', '620px', '100px', '0px']);
  const want = [
    [0, 0, 0, 0], // a bright colour under a clear mask is clear
    [50, 95, 50, 255], // green over the larger of red and blue loses 70 % of the excess
    [128, 128, 128, 128], // colour never exceeds the mask: premultiplied
    [255, 0, 0, 255],
  ];
  out.pixels.forEach(([top, bottom], i) => {
    for (const px of [top, bottom]) {
      px.forEach((v, k) => near(v, want[i][k], 2, `case ${i} channel ${k}`));
    }
  });
  assert.deepEqual(p.errors(), []);
  await p.close();
});

test('a 620 × 1248 frame in the 140-pixel box shows 140 × 140, centred, standing on the bottom', async () => {
  const p = await bareRenderer([]);
  const style = await p.page.evaluate(() => {
    const src = document.createElement('canvas');
    src.width = 620;
    src.height = 1248;
    const r = window.__r;
    r.renderFrame({ image: src, width: 620, height: 1248 });
    const s = r.glCanvas.style;
    return [s.width, s.height, s.left, s.top, r.glCanvas.width, r.glCanvas.height];
  });
  // 620 · 140 / 620 = 140 at a pixel ratio of 1; the backing store has no more pixels than that.
  assert.deepEqual(style, ['140px', '140px', '110px', '0px', 140, 140]);
  await p.close();
});

test('geometry of a drawn frame: the canvas, the opaque bounds, hits within 11 pixels, the feet', async () => {
  const p = await bareRenderer(['idle']);
  await waitForBody(p);
  const img = await shoot(p, 'video-geometry');
  // The left edge of the body on row 150, from the picture itself.
  let edge = 0;
  while (img.pixel(edge, 150)[3] <= 40) edge += 1;
  const answers = await p.page.evaluate((e) => {
    const r = window.__r;
    const rect = r.charRectVp();
    const at = (fx, fy) => r.footAt(rect.left + fx * (rect.right - rect.left), rect.top + fy * (rect.bottom - rect.top));
    return {
      rect,
      bounds: r.charBoundsVp(),
      hits: [r.hitTest(180, 150), r.hitTest(e - 10 + 0.5, 150), r.hitTest(e - 12 + 0.5, 150),
        r.hitTest(180, 60), r.hitTest(300, 150)],
      feet: [at(0.3, 0.8), at(0.5, 0.8), at(0.75, 0.8), at(0.3, 0.3), r.footAt(rect.left - 1, rect.bottom - 1),
        r.footAt(rect.left + 10, rect.bottom + 1),
        // Either side of each threshold: 55 % of the height down, 40 % and 60 % of the width.
        at(0.3, 0.53), at(0.3, 0.57), at(0.38, 0.8), at(0.42, 0.8), at(0.58, 0.8), at(0.62, 0.8)],
    };
  }, edge);
  assert.deepEqual(answers.rect, { left: 144, top: 58, right: 216, bottom: 198 });
  near(answers.bounds.left, 162, 2, 'bounds left');
  near(answers.bounds.right, 197, 2, 'bounds right');
  near(answers.bounds.top, 86, 2, 'bounds top');
  near(answers.bounds.bottom, 197, 2, 'bounds bottom');
  // On the body; 10 pixels beside its edge; 12 beside it; above it; far outside the canvas.
  assert.deepEqual(answers.hits, [true, true, false, false, false]);
  assert.deepEqual(answers.feet, [-1, 0, 1, 0, null, null, 0, -1, -1, 0, 0, 1]);
  await p.close();
});

test('the hit test reads the pet as it is on the screen, and a pet it cannot read stays clickable', async () => {
  // Each case leaves the body drawn on the screen while the WebGL drawing buffer may not show it.
  const cases = [
    ['as drawn', () => {}],
    ['the last frame of a clip shown over the next, not yet drawn', (r) => {
      r.captureSnap();
      r.gl.clear(r.gl.COLOR_BUFFER_BIT);
    }],
    ['a lost WebGL context', (r) => { r.gl.getExtension('WEBGL_lose_context').loseContext(); }],
  ];
  for (const [name, leave] of cases) {
    const p = await bareRenderer(['idle']);
    await waitForBody(p);
    const hits = await p.page.evaluate(async (source) => {
      const r = window.__r;
      // The frame loop stops, so nothing draws the buffer again.
      cancelAnimationFrame(r.raf);
      r.destroyed = true;
      (0, eval)(`(${source})`)(r);
      await new Promise((resolve) => { requestAnimationFrame(() => requestAnimationFrame(resolve)); });
      return [r.hitTest(180, 150), r.hitTest(300, 150)];
    }, leave.toString());
    // On the body; far outside the canvas.
    assert.deepEqual(hits, [true, false], name);
    await p.close();
  }
});
