// The video pet in Chromium on clips made at test time (H.264 in MP4): the start-up choice
// mounts it and draws a clip with true transparency where the fitting puts it, the shader on a
// canvas source, the geometry of a drawn frame, and the clip rules as one table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHarness, BARE_PAGE } from '../harness.js';
import { decodePng } from '../png.js';
import { makeClips } from '../clip_maker.js';

let h;
let clips;
const SHOT_DIR = process.env.OMBREL_SHOT_DIR;
const WAIT = { timeout: 60_000 };
const UI = { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 };

// 320 × 1248 frames: a 620-row colour band fills the 140-pixel box's height (72 × 140 CSS px).
// The colour band is bright everywhere; only the mask's rectangle is the pet.
const BODY = { x0: 0.25, y0: 0.2, x1: 0.75, y1: 1 };
const clip = (name, seconds, colour, width = 320, band = 620) => ({ name, seconds, width, band, colour, mask: BODY });
const ORANGE = [255, 140, 0];

before(async () => {
  h = await startHarness();
  clips = Object.fromEntries(Object.entries(makeClips([clip('idle', 1.5, ORANGE)]))
    .map(([name, bytes]) => [name, bytes.toString('base64')]));
});
after(async () => { await h?.close(); });

const loadAnim = (names) => ({
  byArg: 'name',
  answers: Object.fromEntries(names.map((n) => [n, clips[n] ? { value: clips[n] } : { error: `找不到片段 ${n}` }])),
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

const near = (a, b, slack, what) => assert.ok(Math.abs(a - b) <= slack, `${what}: ${a}, expected ${b}`);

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
    const { VideoSkinRenderer } = await import('/js/video_renderer.js');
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
        r.footAt(rect.left + 10, rect.bottom + 1)],
    };
  }, edge);
  assert.deepEqual(answers.rect, { left: 144, top: 58, right: 216, bottom: 198 });
  near(answers.bounds.left, 162, 2, 'bounds left');
  near(answers.bounds.right, 197, 2, 'bounds right');
  near(answers.bounds.top, 86, 2, 'bounds top');
  near(answers.bounds.bottom, 197, 2, 'bounds bottom');
  // On the body; 10 pixels beside its edge; 12 beside it; above it; far outside the canvas.
  assert.deepEqual(answers.hits, [true, true, false, false, false]);
  assert.deepEqual(answers.feet, [-1, 0, 1, 0, null, null]);
  await p.close();
});

// Every clip the rules name, small, 4 s long (long enough that a one-shot clip is still playing
// when a row looks), "walk" 6.5 s for its move cue and repeated segment.
const RULE_CLIPS = ['idle', 'walk', 'sad', 'sleep', 'drag', 'perch', 'perch_window', 'celebrate', 'wave',
  'peek_left', 'alert'];
const ALL = [...RULE_CLIPS, 'cheek', 'hug_leaf'];
const NO_ALERT = RULE_CLIPS.filter((c) => c !== 'alert');
const NO_DRAG = RULE_CLIPS.filter((c) => c !== 'drag');

let ruleClips = null;
/** load_anim's answers for the rule clips, made once. */
function ruleAnswers() {
  ruleClips ??= makeClips([...RULE_CLIPS.map((name) => clip(name, name === 'walk' ? 6.5 : 4, ORANGE, 64, 124))]);
  return Object.fromEntries(Object.entries(ruleClips).map(([n, b]) => [n, { value: b.toString('base64') }]));
}

/**
 * Runs one row in the page: a fresh renderer of the row's clips, idle first, then each step
 * (waiting for its clip loads), then the operation; answers what the renderer then holds.
 */
async function runRow([row, loadWait]) {
  const { VideoSkinRenderer } = await import('/js/video_renderer.js');
  const pet = document.getElementById('pet');
  pet.replaceChildren();
  const logs = [];
  const note = (...a) => logs.push(a.map(String).join(' '));
  const r = new VideoSkinRenderer(row.clips, { log: { log: note, warn: note, error: note } });
  const played = [];
  const play = r.play.bind(r);
  r.play = (name, ...rest) => { played.push(name); return play(name, ...rest); };
  const spawned = [];
  const spawn = r.spawn.bind(r);
  r.spawn = (text, ...rest) => { spawned.push(text); spawn(text, ...rest); };
  r.mount(pet);
  const pause = (ms) => new Promise((res) => { setTimeout(res, ms); });
  const settle = async () => {
    const until = performance.now() + loadWait;
    while (r.loading.size > 0 && performance.now() < until) await pause(20);
    await pause(0);
  };
  for (const until = performance.now() + loadWait; r.cur !== 'idle' && performance.now() < until;) await pause(20);
  const call = ([method, ...args]) => (method === 'startWalk'
    ? r.startWalk(args[0], () => {}, args[1]) : r[method](...args));
  for (const step of row.steps ?? []) {
    call(step);
    await settle();
  }
  played.length = 0;
  spawned.length = 0;
  const answer = call(row.op);
  await settle();
  const out = {
    answer: answer ?? null, cur: r.cur, sustain: r.sustain, emotionClip: r.emotionClip, canRoam: r.canRoam(),
    loop: r.video.loop, played: [...played], spawned: [...spawned], logs,
  };
  r.destroy();
  return out;
}

test('the clip rules as one table: emotions, acts, walking hooks, hides and broken clips', async () => {
  const answers = ruleAnswers();
  // "cheek" is listed but its file is no video; "hug_leaf" cannot be loaded at all.
  answers.cheek = { value: Buffer.from('not a video at all, just some bytes').toString('base64') };
  answers.hug_leaf = { error: '读取失败' };
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers } }, { realTime: true });
  const rows = [
    // Emotions.
    { name: 'sad twice starts the sad clip once and holds it', clips: ALL, steps: [['setEmotion', 'sad']],
      op: ['setEmotion', 'sad'], want: { cur: 'sad', sustain: true, emotionClip: 'sad', canRoam: false, played: [] } },
    { name: 'happy after sad lets the sad clip play its ending', clips: ALL, steps: [['setEmotion', 'sad']],
      op: ['setEmotion', 'happy'], want: { cur: 'sad', sustain: false, emotionClip: null, played: [] } },
    { name: 'sleepy while sad goes straight to sleep', clips: ALL, steps: [['setEmotion', 'sad']],
      op: ['setEmotion', 'sleepy'], want: { cur: 'sleep', sustain: true, emotionClip: 'sleep', played: ['sleep'] } },
    { name: 'excited while idle celebrates', clips: ALL, op: ['setEmotion', 'excited'],
      want: { cur: 'celebrate', sustain: false, emotionClip: null, canRoam: false } },
    { name: 'excited while walking plays nothing', clips: ALL, steps: [['startWalk', 1, 'walk']],
      op: ['setEmotion', 'excited'], want: { cur: 'walk', played: [] } },
    { name: 'alert while idle plays the alert clip', clips: ALL, op: ['setEmotion', 'alert'],
      want: { cur: 'alert', spawned: [] } },
    { name: 'alert while walking only shows "!"', clips: ALL, steps: [['startWalk', 1, 'walk']],
      op: ['setEmotion', 'alert'], want: { cur: 'walk', spawned: ['!'], played: [] } },
    { name: 'alert without its clip only shows "!"', clips: NO_ALERT, op: ['setEmotion', 'alert'],
      want: { cur: 'idle', spawned: ['!'], played: [] } },
    // Acts.
    { name: 'perch while idle holds the perch', clips: ALL, op: ['act', 'perch'],
      want: { answer: true, cur: 'perch', sustain: true } },
    { name: 'perch while not idle is refused', clips: ALL, steps: [['startWalk', 1, 'walk']], op: ['act', 'perch'],
      want: { answer: false, cur: 'walk', played: [] } },
    { name: 'wave while not idle is handled and plays nothing', clips: ALL, steps: [['act', 'perch']],
      op: ['act', 'wave'], want: { answer: true, cur: 'perch', played: [] } },
    { name: 'a trick whose clip is missing is not handled', clips: ALL, op: ['act', 'spin'],
      want: { answer: false, cur: 'idle', played: [] } },
    { name: 'jump celebrates', clips: ALL, op: ['act', 'jump'], want: { answer: true, cur: 'celebrate' } },
    { name: 'peek_left during a drag loops the peek', clips: ALL, steps: [['act', 'drag_start']],
      op: ['act', 'peek_left'], want: { answer: true, cur: 'peek_left', sustain: false, loop: true } },
    { name: 'peek_end during a drag leaves the drag', clips: ALL, steps: [['act', 'drag_start']],
      op: ['act', 'peek_end'], want: { answer: true, cur: 'drag', played: [] } },
    { name: 'peek_end after a peek idles', clips: ALL, steps: [['act', 'peek_left']], op: ['act', 'peek_end'],
      want: { answer: true, cur: 'idle', loop: true } },
    { name: 'drag_end releases the drag', clips: ALL, steps: [['act', 'drag_start']], op: ['act', 'drag_end'],
      want: { answer: true, cur: 'drag', sustain: false } },
    { name: 'drag_start without a drag clip is not handled', clips: NO_DRAG, op: ['act', 'drag_start'],
      want: { answer: false, cur: 'idle' } },
    { name: 'alert and thinking are not acts', clips: ALL, op: ['act', 'alert'], want: { answer: false, cur: 'idle' } },
    { name: 'sleep holds the sleep clip', clips: ALL, op: ['act', 'sleep'],
      want: { answer: true, cur: 'sleep', emotionClip: 'sleep', sustain: true } },
    { name: 'wake releases the sleep', clips: ALL, steps: [['act', 'sleep']], op: ['act', 'wake'],
      want: { answer: true, cur: 'sleep', emotionClip: null, sustain: false } },
    { name: 'a poke wakes a sleeping pet', clips: ALL, steps: [['act', 'sleep']], op: ['reflex', 'poke'],
      want: { cur: 'sleep', emotionClip: null, sustain: false } },
    // Walking hooks.
    { name: 'a walk to the left without walk_left walks', clips: ALL, op: ['startWalk', -1, 'walk'],
      want: { answer: true, cur: 'walk', sustain: true, canRoam: false } },
    { name: 'a hop without a hop clip walks', clips: ALL, op: ['startWalk', 1, 'hop'],
      want: { answer: true, cur: 'walk', sustain: true } },
    { name: 'no walk while sad is held', clips: ALL, steps: [['setEmotion', 'sad']], op: ['startWalk', 1, 'walk'],
      want: { answer: false, cur: 'sad', emotionClip: 'sad', played: [] } },
    { name: 'stopWalk lets the walk end', clips: ALL, steps: [['startWalk', 1, 'walk']], op: ['stopWalk'],
      want: { cur: 'walk', sustain: false } },
    { name: 'an idle pet may roam', clips: ALL, op: ['canRoam'], want: { answer: true, cur: 'idle' } },
    // Hides.
    { name: 'playHide of idle idles', clips: ALL, steps: [['act', 'perch']], op: ['playHide', 'idle', 0],
      want: { answer: true, cur: 'idle', sustain: false } },
    { name: 'playHide sustains a clip with a timing row', clips: ALL, op: ['playHide', 'sad', 0, true],
      want: { answer: true, cur: 'sad', sustain: true, emotionClip: null } },
    { name: 'playHide cannot sustain a clip without one', clips: ALL, op: ['playHide', 'perch_window', 0, true],
      want: { answer: true, cur: 'perch_window', sustain: false } },
    { name: 'playHide of a clip not listed is refused', clips: ALL, op: ['playHide', 'doze', 0, true],
      want: { answer: false, cur: 'idle', played: [] } },
    // Broken clips: logged, and the current clip goes on.
    { name: 'a clip that cannot be loaded', clips: ALL, op: ['act', 'hug_leaf'],
      want: { answer: true, cur: 'idle', log: /load_anim failed: hug_leaf .*读取失败/ } },
    { name: 'a clip that cannot be decoded', clips: ALL, op: ['act', 'cheek'],
      want: { answer: true, cur: 'idle', log: /load_anim failed: cheek/ } },
  ];
  const failures = [];
  for (const row of rows) {
    const got = await p.page.evaluate(runRow, [row, 30_000]);
    const { log, ...want } = row.want;
    const picked = Object.fromEntries(Object.keys(want).map((k) => [k, got[k]]));
    try {
      assert.deepEqual(picked, want);
      if (log) assert.ok(got.logs.some((l) => log.test(l)), `logs: ${JSON.stringify(got.logs)}`);
    } catch (e) {
      failures.push(`${row.name}: ${e.message}`);
    }
  }
  assert.deepEqual(failures, []);
  await p.close();
});

test('clip time: the walk moves from its cue, repeats its segment while sustained, ends into idle', async () => {
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers: ruleAnswers() } }, { realTime: true });
  await p.page.evaluate(async (clips) => {
    const { VideoSkinRenderer } = await import('/js/video_renderer.js');
    const r = new VideoSkinRenderer(clips);
    window.__r = r;
    window.__seen = { ready: [], seeks: [], first: null };
    r.mount(document.getElementById('pet'));
    r.video.addEventListener('seeked', () => window.__seen.seeks.push([r.cur, r.video.currentTime]));
    r.video.addEventListener('timeupdate', () => {
      if (r.cur === 'walk' && window.__seen.first == null) window.__seen.first = r.video.currentTime;
    });
  }, RULE_CLIPS);
  await p.page.waitForFunction(() => window.__r.cur === 'idle', null, WAIT);
  assert.equal(await p.page.evaluate(() => window.__r.startWalk(1, () => {
    window.__seen.ready.push(window.__r.video.currentTime);
  }, 'walk')), true);
  // The window may move from 1.75 s of clip time on (entry at 1.0 s): called once, then the
  // segment from 4.6667 s to 6.0417 s repeats for as long as the walk lasts.
  await p.page.waitForFunction(() => window.__seen.seeks.filter(([c, t]) => c === 'walk' && t < 5).length >= 2,
    null, WAIT);
  const seen = await p.page.evaluate(() => window.__seen);
  assert.equal(seen.ready.length, 1);
  assert.ok(seen.ready[0] >= 1.72 && seen.ready[0] < 2.3, `ready at ${seen.ready[0]}`);
  assert.ok(seen.first >= 1.0 && seen.first < 1.7, `entered at ${seen.first}`);
  const [entry, ...repeats] = seen.seeks.filter(([c]) => c === 'walk').map(([, t]) => t);
  near(entry, 1.0, 0.05, 'entry seek');
  for (const t of repeats) near(t, 4.6667, 0.05, 'segment start');
  // Stopped, the walk plays its ending once and idles; the cue is not called again.
  await p.page.evaluate(() => window.__r.stopWalk());
  await p.page.waitForFunction(() => window.__r.cur === 'idle', null, WAIT);
  assert.equal((await p.page.evaluate(() => window.__seen.ready)).length, 1);
  // A clip without a timing row started sustained still ends and idles.
  assert.equal(await p.page.evaluate(() => window.__r.playHide('perch_window', 0, true)), true);
  await p.page.waitForFunction(() => window.__r.cur === 'perch_window', null, WAIT);
  await p.page.waitForFunction(() => window.__r.cur === 'idle', null, WAIT);
  // Destroyed, every object URL is revoked and a load still in flight starts nothing.
  const after = await p.page.evaluate(async () => {
    const r = window.__r;
    const urls = [...r.urls.values()];
    const late = r.play('alert');
    r.destroy();
    const fetched = await Promise.all(urls.map((u) => fetch(u).then(() => 'read', () => 'gone')));
    return { urls: urls.length, fetched, late: await late, cur: r.cur, inPet: document.getElementById('pet').children.length };
  });
  assert.ok(after.urls >= 3, `${after.urls} clips cached`);
  assert.deepEqual(after.fetched, Array(after.urls).fill('gone'));
  assert.deepEqual([after.late, after.cur, after.inPet], [false, 'idle', 0]);
  await p.close();
});
