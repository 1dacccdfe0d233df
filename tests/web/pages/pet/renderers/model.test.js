// The model pet in Chromium (WebGL in software) against the fake native side: the toon dog on the
// transparent page, a user's GLB model, a file that is not one, and the pet view's stage news.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHarness } from '../../../harness.js';
import { decodePng } from '../../../png.js';
import { makeGlb } from '../../../glb_fixture.js';
import { TrickStandIns } from '../../../../../web/js/pet/chat/chat.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const SHOT_DIR = path.join(os.tmpdir(), 'ombrel-page-shots');
const UI = { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 };
const table = (extra = {}) => ({
  list_anims: { value: [] },
  load_model: { value: null },
  load_skin: { value: { builtin: 'dog' } },
  get_ui_config: { value: UI },
  // A calm pet: no greeting in the way.
  get_state: { error: 'no view for pictures' },
  ...extra,
});
// The #pet box is 360 × 140 at top 58; the 240-unit drawing fills it.
const toPage = (ux, uy) => [Math.round((ux * 360) / 240), Math.round(58 + (uy * 140) / 240)];

async function shoot(p, name) {
  const png = await p.page.screenshot({ omitBackground: true });
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  fs.writeFileSync(path.join(SHOT_DIR, `${name}.png`), png);
  return decodePng(png);
}

function opaqueBounds(img) {
  let [x0, y0, x1, y1, n] = [Infinity, Infinity, -1, -1, 0];
  for (let y = 0; y < img.height; y += 1) {
    for (let x = 0; x < img.width; x += 1) {
      if (img.pixel(x, y)[3] > 200) {
        n += 1;
        x0 = Math.min(x0, x); x1 = Math.max(x1, x);
        y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      }
    }
  }
  return { x0, y0, x1, y1, n };
}

// What may show on the console: the calm pet's failed greeting.
const argsOf = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const problems = (p) => p.errors().filter((e) => !/get_state failed/.test(e.text));
const cream = ([r, g, b, a]) => a === 255 && r > 200 && g > 180 && b > 150 && r >= b;

test('the toon dog stands in the pet box on a transparent page', async () => {
  const p = await h.open('/index.html', table());
  await p.advance(400);
  assert.deepEqual(await p.mounts(), ['pet-model', 'pet-model-overlay']);
  const img = await shoot(p, 'dog');
  for (const [x, y] of [[0, 0], [359, 0], [180, 30], [0, 249], [359, 249], [180, 240],
    toPage(4, 4), toPage(236, 4), toPage(4, 236), toPage(236, 236)]) {
    assert.equal(img.pixel(x, y)[3], 0, `transparent at ${x},${y}`);
  }
  const box = opaqueBounds(img);
  assert.ok(box.n > 8000, `a dog-sized pet: ${box.n} opaque pixels`);
  assert.ok(box.x0 > 60 && box.x1 < 300 && box.y0 >= 58 && box.y1 <= 198, `inside the box: ${JSON.stringify(box)}`);
  const centreX = (box.x0 + box.x1) / 2;
  assert.ok(Math.abs(centreX - 180) < 12, `centred: ${centreX}`);
  // Cream fur on the head and the body, the face's dark ink between them, orange ears at the sides.
  const column = Array.from({ length: box.y1 - box.y0 }, (_, i) => img.pixel(180, box.y0 + i));
  assert.ok(column.filter(cream).length > 40, 'cream fur down the middle');
  assert.ok(column.some(([r, g, b, a]) => a === 255 && r < 90 && g < 80 && b < 70), 'an ink nose');
  const orange = ([r, g, b, a]) => a === 255 && r > 170 && g > 90 && g < 170 && b < 110;
  let earPixels = 0;
  for (let y = box.y0; y < box.y1; y += 1) {
    for (const x of [box.x0 + 6, box.x1 - 6]) if (orange(img.pixel(x, y))) earPixels += 1;
  }
  assert.ok(earPixels > 4, `ears at the sides: ${earPixels}`);
  assert.deepEqual(problems(p), []);
  await p.close();
});

test('the dog draws at most 30 frames a second and none while the page is hidden', async () => {
  const p = await h.open('/index.html', table());
  const draws = () => p.page.evaluate(() => window.__ombrelDraws ?? null);
  await p.page.evaluate(() => {
    // Count the dog's draws through the WebGL context it draws with.
    const c = document.querySelector('#pet canvas.pet-model');
    const gl = c.getContext('webgl2');
    const clear = gl.clear.bind(gl);
    window.__ombrelDraws = 0;
    gl.clear = (bits) => { window.__ombrelDraws += 1; clear(bits); };
  });
  await p.advance(2000);
  const n = await draws();
  // The fake clock's frames come every 16 ms, so the gate opens on every third one.
  assert.ok(n >= 40 && n <= 60, `draws in 2 s: ${n}`);
  await p.page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { get: () => 'hidden', configurable: true });
  });
  const before = await draws();
  await p.advance(1000);
  assert.equal(await draws(), before);
  await p.close();
});

test('the dog turns round for a spin typed into the chat bar, and a trick it cannot play gets a line', async () => {
  const p = await h.open('/index.html', table());
  await p.advance(400);
  const ink = async (name) => {
    const img = await shoot(p, name);
    let n = 0;
    for (let y = 58; y < 198; y += 1) {
      for (let x = 0; x < 360; x += 1) {
        const [r, g, b, a] = img.pixel(x, y);
        if (a === 255 && r < 90 && g < 80 && b < 70) n += 1;
      }
    }
    return n;
  };
  const facing = await ink('dog-before-spin');
  assert.ok(facing > 100, `the face's ink: ${facing} pixels`);
  await p.emit('open-chat');
  await p.page.fill('#chatinput', '转圈');
  await p.page.press('#chatinput', 'Enter');
  // Half of the 0.6-s turn: its back to us, no face to see.
  await p.advance(300);
  const turned = await ink('dog-mid-spin');
  assert.ok(turned < facing / 10, `mid-turn the face shows ${turned} of ${facing} ink pixels`);
  await p.advance(700);
  assert.ok((await ink('dog-after-spin')) > facing / 2, 'facing us again');
  assert.deepEqual(await argsOf(p, 'chat_message'), [], 'nothing went to the brain');
  await p.page.fill('#chatinput', '啃橡果');
  await p.page.press('#chatinput', 'Enter');
  await p.advance(20);
  assert.deepEqual(await p.bubble(), { text: TrickStandIns.hug_leaf.say, visible: true });
  assert.deepEqual(problems(p), []);
  await p.close();
});

test('glyphs rise on the overlay and leave it clear when they are gone', async () => {
  const p = await h.open('/index.html', table({ get_state: { value: { level: 5, named: true, name: 'Pibbo' } } }));
  await p.advance(3000);
  const inked = () => p.page.evaluate(() => {
    const c = document.querySelector('#pet canvas.pet-model-overlay');
    const { data } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n += 1;
    return n;
  });
  // An empty overlay is out of the page's layers, so the compositor has nothing to blend there.
  const shown = () => p.page.evaluate(() => {
    const c = document.querySelector('#pet canvas.pet-model-overlay');
    return getComputedStyle(c).display !== 'none';
  });
  assert.equal(await inked(), 0, 'an empty overlay before');
  assert.equal(await shown(), false, 'the empty overlay is not shown');
  // A level-up makes the dog excited: a star and a sparkle rise and fade over 1.4 s.
  await p.emit('pet-state', { level: 6, mood: 0.8, energy: 0.8, emotion: 'happy', equipped: null });
  await p.advance(200);
  assert.ok((await inked()) > 20, 'glyphs on the overlay');
  assert.equal(await shown(), true, 'the overlay shows its glyphs');
  await p.advance(2000);
  assert.equal(await inked(), 0, 'nothing left behind');
  assert.equal(await shown(), false, 'the overlay leaves the page again');
  await p.close();
});

test('a user GLB replaces the dog and its bones are logged', async () => {
  const glb = await makeGlb({ size: [1, 2, 1], bones: ['Spine01', 'Head', 'R_Upperarm'] });
  const p = await h.open('/index.html', table({
    load_model: { value: { glb_base64: Buffer.from(glb).toString('base64') } },
  }));
  await p.advance(500);
  assert.deepEqual(await p.mounts(), ['pet-model', 'pet-model-overlay', 'pet-model', 'pet-model-overlay']);
  assert.ok(p.log.some((l) => l.text === '[pibbo] 骨骼:Spine01,Head,R_Upperarm'), JSON.stringify(p.log));
  const img = await shoot(p, 'glb-model');
  assert.ok(opaqueBounds(img).n > 2000, 'the model shows');
  assert.deepEqual(problems(p), []);
  await p.close();
});

test('a user GLB is painted by the texture it carries', async () => {
  const glb = await makeGlb({ size: [1, 1, 1], texture: [255, 0, 0] });
  const p = await h.open('/index.html', table({
    load_model: { value: { glb_base64: Buffer.from(glb).toString('base64') } },
  }));
  // The loader finishes, textures included, before it logs the bones; the picture is decoded off
  // the page's clock, so the clock is stepped until then, within a generous bound.
  const deadline = Date.now() + 60_000;
  while (!p.log.some((l) => l.text.startsWith('[pibbo] 骨骼:')) && Date.now() < deadline) await p.advance(50);
  await p.advance(200);
  const img = await shoot(p, 'glb-textured');
  let red = 0;
  let white = 0;
  for (let y = 0; y < img.height; y += 1) {
    for (let x = 0; x < img.width; x += 1) {
      const [r, g, b, a] = img.pixel(x, y);
      if (a > 200 && r > 200 && g < 60 && b < 60) red += 1;
      if (a > 200 && r > 200 && g > 200 && b > 200) white += 1;
    }
  }
  assert.ok(red > 2000 && white < red / 10, `red pixels ${red}, white ${white}: ${JSON.stringify(problems(p))}`);
  assert.deepEqual(problems(p), []);
  await p.close();
});

test('a model file that is not a GLB leaves the pet invisible with the failure line', async () => {
  const p = await h.open('/index.html', table({
    load_model: { value: { glb_base64: Buffer.from('just some text').toString('base64') } },
  }));
  await p.advance(500);
  const failures = p.errors().filter((e) => e.text.startsWith('GLB 模型加载失败，Pibbo隐身了：'));
  assert.equal(failures.length, 1);
  assert.equal(problems(p).length, 1);
  const img = await shoot(p, 'not-a-glb');
  assert.equal(opaqueBounds(img).n, 0, 'only the faint shadow shows');
  await p.close();
});

test('a level-up on the pet window: the line at once and the stage news 9.8 s later', async () => {
  const p = await h.open('/index.html', table({ get_state: { value: { level: 5, named: true, name: 'Pibbo' } } }));
  await p.advance(3000);
  await p.emit('pet-state', { level: 6, mood: 0.8, energy: 0.8, emotion: 'happy', equipped: 'crown' });
  assert.equal((await p.bubble()).text, '升到 Lv.6 啦！谢谢你陪我～');
  assert.equal(await p.page.evaluate(() => document.getElementById('outfit').textContent), '👑');
  await p.advance(9800);
  assert.equal((await p.bubble()).text, '🎉 进入「熟络」阶段，还解锁了记忆回忆——我会记住你说的话啦！');
  assert.deepEqual(problems(p), []);
  await p.close();
});
