// The video pet's clip rules in Chromium on small clips made at test time: emotions, acts,
// walking hooks, hides and broken clips as one table, and clip time (the walk's move cue, its
// repeated segment, its ending) with the release of every object URL.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, BARE_PAGE } from '../../../harness.js';
import { WAIT, ORANGE, clip, clipAnswers, near } from '../../../video_fixture.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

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
  ruleClips ??= clipAnswers(RULE_CLIPS.map((name) => clip(name, name === 'walk' ? 6.5 : 4, ORANGE, 64, 124)));
  return { ...ruleClips };
}

/**
 * Runs one row in the page: a fresh renderer of the row's clips, idle first, then each step
 * (waiting for its clip loads), then the operation; answers what the renderer then holds.
 */
async function runRow([row, loadWait]) {
  const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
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
    while ((r.loading.size > 0 || r.starting != null) && performance.now() < until) await pause(20);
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
    loop: r.looping, played: [...played], spawned: [...spawned], logs,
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
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    const r = new VideoSkinRenderer(clips);
    window.__r = r;
    window.__seen = { ready: [], seeks: [] };
    r.mount(document.getElementById('pet'));
    // While 'seeking' fires, currentTime is the seek's target; by 'seeked' a loaded machine may
    // already have played past it.
    r.video.addEventListener('seeking', () => window.__seen.seeks.push([r.cur, r.video.currentTime]));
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

test('a looping clip starts over by a seek of its own, with the element\'s loop off, and plays on', async () => {
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers: ruleAnswers() } }, { realTime: true });
  const seen = await p.page.evaluate(async (clips) => {
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    const r = new VideoSkinRenderer(clips);
    r.mount(document.getElementById('pet'));
    const v = r.video;
    const seen = { loopOn: 0, seeks: [], ended: 0 };
    v.addEventListener('seeking', () => seen.seeks.push(v.currentTime));
    v.addEventListener('ended', () => { seen.ended += 1; });
    const pause = (ms) => new Promise((res) => { setTimeout(res, ms); });
    for (const end = performance.now() + 30000; !(r.cur === 'idle' && v.currentTime > 0.2) && performance.now() < end;) {
      await pause(20);
    }
    // Past the 4-s clip's end twice over, the element looked at every few frames.
    const start = performance.now();
    while (performance.now() - start < 9500) {
      if (v.loop) seen.loopOn += 1;
      await pause(50);
    }
    Object.assign(seen, { cur: r.cur, looping: r.looping, paused: v.paused, time: v.currentTime });
    r.destroy();
    return seen;
  }, RULE_CLIPS);
  const { seeks, ended, time, ...rest } = seen;
  assert.deepEqual(rest, { loopOn: 0, cur: 'idle', looping: true, paused: false });
  assert.ok(seeks.length >= 2 && seeks.every((t) => t < 0.05), `seeks to ${seeks}, ${ended} ended`);
  assert.ok(time < 4, `at ${time} s`);
  await p.close();
});

test('a clip is never swapped in before the one before it plays; of the starts that wait, the latest plays', async () => {
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers: ruleAnswers() } }, { realTime: true });
  const seen = await p.page.evaluate(async (clips) => {
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    const r = new VideoSkinRenderer(clips);
    r.mount(document.getElementById('pet'));
    const seen = [];
    const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
    Object.defineProperty(r.video, 'src', {
      get() { return src.get.call(this); },
      set(v) { seen.push(`src ${r.cur}`); src.set.call(this, v); },
    });
    // Heard in the capture phase, before the renderer's own listener can set the next source.
    document.getElementById('pet').addEventListener('playing', () => seen.push(`playing ${r.cur}`), true);
    await Promise.all(['wave', 'celebrate', 'alert'].map((n) => r.url(n)));
    const pause = (ms) => new Promise((res) => { setTimeout(res, ms); });
    for (const until = performance.now() + 20000; !seen.includes('playing idle') && performance.now() < until;) await pause(20);
    seen.length = 0;
    const answers = [await r.play('wave')];
    answers.push(...await Promise.all([r.play('celebrate'), r.play('alert')]));
    for (const until = performance.now() + 20000; !seen.includes('playing alert') && performance.now() < until;) await pause(20);
    r.destroy();
    return { answers, seen: seen.slice(0, seen.indexOf('playing alert') + 1) };
  }, RULE_CLIPS);
  // Wave's source is set at once; celebrate and alert come before it plays, and only alert,
  // the latest, follows it.
  assert.deepEqual(seen, { answers: [true, false, true], seen: ['src wave', 'playing wave', 'src alert', 'playing alert'] });
  await p.close();
});

test('a walk stopped while its clip still loads never starts: the pet stays idle and may roam', async () => {
  const answers = { ...ruleAnswers(), walk: { hold: true } };
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers } }, { realTime: true });
  await p.page.evaluate(async (clips) => {
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    window.__r = new VideoSkinRenderer(clips);
    window.__r.mount(document.getElementById('pet'));
  }, RULE_CLIPS);
  await p.page.waitForFunction(() => window.__r.cur === 'idle', null, WAIT);
  const started = await p.page.evaluate(() => {
    const r = window.__r;
    const answer = r.startWalk(1, () => {}, 'walk');
    r.stopWalk();
    return answer;
  });
  assert.equal(started, true);
  await p.release('load_anim', ruleAnswers().walk);
  await p.page.waitForFunction(() => window.__r.urls.has('walk'), null, WAIT);
  await p.page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 500); }));
  const after = await p.page.evaluate(() => ({ cur: window.__r.cur, sustain: window.__r.sustain, canRoam: window.__r.canRoam() }));
  assert.deepEqual(after, { cur: 'idle', sustain: false, canRoam: true });
  await p.close();
});

test('a clip that stands still while it plays is started again, and one that stays still goes back to idle', async () => {
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers: ruleAnswers() } }, { realTime: true });
  const seen = await p.page.evaluate(async (clips) => {
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    const warned = [];
    const quiet = () => {};
    const r = new VideoSkinRenderer(clips, { log: { log: quiet, warn: (...a) => warned.push(a.join(' ')), error: quiet } });
    r.mount(document.getElementById('pet'));
    const v = r.video;
    const media = HTMLMediaElement.prototype;
    const own = (key) => Object.getOwnPropertyDescriptor(media, key).get;
    // Frozen as WebKit's stuck pipeline left it: the element says it plays, its time stands still,
    // and pausing and playing again changes nothing.
    let frozen = null;
    const calls = [];
    Object.defineProperty(v, 'currentTime', {
      configurable: true,
      get() { return frozen ?? own('currentTime').call(this); },
      set(t) { Object.getOwnPropertyDescriptor(media, 'currentTime').set.call(this, t); },
    });
    Object.defineProperty(v, 'paused', { configurable: true, get() { return frozen == null && own('paused').call(this); } });
    v.pause = function pause() { calls.push(`pause ${r.cur}`); if (frozen == null) media.pause.call(this); };
    v.play = function play() { calls.push(`play ${r.cur}`); return frozen == null ? media.play.call(this) : Promise.resolve(); };
    const pause = (ms) => new Promise((res) => { setTimeout(res, ms); });
    const until = async (what) => {
      for (const end = performance.now() + 30000; !what() && performance.now() < end;) await pause(20);
      return what();
    };
    // Playing on, across the idle clip's loop and into the walk, nothing is kicked.
    await until(() => r.cur === 'idle' && !v.paused);
    const idleStart = performance.now();
    await until(() => performance.now() - idleStart > 5000);
    r.startWalk(1, () => {}, 'walk');
    await until(() => r.cur === 'walk' && v.currentTime > 1.2);
    const playingOn = calls.filter((c) => c.startsWith('pause'));
    calls.length = 0;
    frozen = v.currentTime;
    media.pause.call(v);
    const back = await until(() => r.cur === 'idle');
    const out = { playingOn, back, calls: [...calls], warned, canRoam: r.canRoam() };
    frozen = null;
    r.destroy();
    return out;
  }, RULE_CLIPS);
  // Kicked once (paused and played again); still standing, the walk is given up for idle.
  assert.deepEqual(seen, {
    playingOn: [], back: true, calls: ['pause walk', 'play walk', 'play idle'], warned: ['clip stalled: walk'],
    canRoam: true,
  });
  await p.close();
});

test('a stalled clip whose frames come empty keeps its last picture, so the pet stays drawn and a click on it still reaches it', async () => {
  const p = await h.open(BARE_PAGE, { load_anim: { byArg: 'name', answers: ruleAnswers() } }, { realTime: true });
  const seen = await p.page.evaluate(async (clips) => {
    const { VideoSkinRenderer } = await import('/js/pet/renderers/video_renderer.js');
    const quiet = () => {};
    const r = new VideoSkinRenderer(clips, { log: { log: quiet, warn: quiet, error: quiet } });
    r.mount(document.getElementById('pet'));
    const v = r.video;
    const media = HTMLMediaElement.prototype;
    // Stuck as WebKit's pipeline leaves it: the time stands still, and the frames it hands to
    // WebGL come empty, all zeros.
    let frozen = null;
    Object.defineProperty(v, 'currentTime', {
      configurable: true,
      get() { return frozen ?? Object.getOwnPropertyDescriptor(media, 'currentTime').get.call(this); },
    });
    const empty = new ImageData(1, 1);
    const upload = r.gl.texImage2D.bind(r.gl);
    r.gl.texImage2D = (...args) => upload(...args.slice(0, -1), frozen != null && args.at(-1) === v ? empty : args.at(-1));
    const pause = (ms) => new Promise((res) => { setTimeout(res, ms); });
    const until = async (what) => {
      for (const end = performance.now() + 30000; !what() && performance.now() < end;) await pause(20);
      return what();
    };
    await until(() => r.cur === 'idle' && v.currentTime > 0.5);
    const box = r.charBoundsVp();
    const [x, y] = [(box.left + box.right) / 2, (box.top + box.bottom) / 2];
    const before = r.hitTest(x, y);
    frozen = v.currentTime;
    // Frames go by, short of the second after which the stalled clip is started again.
    const frames = async (n) => { for (let i = 0; i < n; i += 1) await new Promise(requestAnimationFrame); };
    await frames(20);
    const stalled = r.hitTest(x, y);
    frozen = null;
    r.destroy();
    return { before, stalled };
  }, RULE_CLIPS);
  assert.deepEqual(seen, { before: true, stalled: true });
  await p.close();
});
