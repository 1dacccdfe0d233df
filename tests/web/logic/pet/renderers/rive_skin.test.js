// The Rive skin against a fake runtime under node's fake clock: how the manifest maps emotions,
// the intensity's ease, reflex pulses and actions onto inputs, and the skin probe's report.
import assert from 'node:assert/strict';
import { test, tick, settle, journalPage, START } from '../../../journal_page.js';
import { RiveSkinRenderer } from '../../../../../web/js/pet/renderers/rive_renderer.js';
import { probeRiveSkin, DRAFT_NOTE } from '../../../../../web/js/pet/renderers/rive_probe.js';
import { RIVE_INPUT } from '../../../../../web/js/pet/renderers/rive_runtime.js';
import { fakeRiveRuntime } from '../../../fake_rive.js';

const { number, trigger, boolean } = RIVE_INPUT;
const FILE = {
  artboards: [
    { name: 'Intro', animations: ['fade'], stateMachines: [] },
    {
      name: 'Pet',
      animations: ['idle', 'hop'],
      stateMachines: [{
        name: 'Main',
        inputs: [
          { name: 'mood', type: number }, { name: 'power', type: number }, { name: 'boop', type: trigger },
          { name: 'held', type: boolean }, { name: 'wave', type: trigger }, { name: 'spinT', type: trigger },
          { name: 'odd', type: 99 },
        ],
      }],
    },
  ],
};
const MANIFEST = {
  name: '小狐狸',
  rive: { file: 'fox.riv', artboard: 'Pet', state_machine: 'Main' },
  inputs: { emotion: 'mood', intensity: 'power' },
  emotions: { happy: 2, excited: 3 },
  reflexes: { poke: { trigger: 'boop' }, drag: { bool: 'held' }, pat: { trigger: 'nope', bool: 'missing' } },
  actions: { wave: { trigger: 'wave' }, spin: { trigger: 'absent' } },
  extras: { wave: { trigger: 'boop' }, spin: { trigger: 'spinT' }, twirl: { trigger: 'spinT' } },
};
const BYTES = new Uint8Array([1, 2, 3]);

// Display frames every 16 ms of the fake clock.
const frames = { request: (fn) => setTimeout(fn, 16), cancel: (id) => clearTimeout(id) };

const container = { ownerDocument: { createElement: () => ({ style: {}, remove() {} }) }, appendChild() {} };

async function mounted(manifest = MANIFEST, { load = true } = {}) {
  const rt = fakeRiveRuntime(FILE);
  const r = new RiveSkinRenderer(manifest, BYTES, { runtime: () => rt, frames, now: () => Date.now() });
  r.mount(container);
  await settle();
  if (load) rt.load();
  await settle();
  rt.journal.length = 0;
  return { r, rt };
}

const ease = (from, to, ms) => {
  const t = Math.min(ms / 300, 1);
  return from + (to - from) * t * (2 - t);
};
const writes = (rt, name) => rt.journal.filter(([k, n]) => k === 'write' && n === name).map(([, , v]) => v);

test('the player gets the bytes, the artboard and the state machine, autoplay, and no layout', async () => {
  const { rt } = await mounted();
  const { options } = rt.players[0];
  assert.deepEqual(Object.keys(options).sort(),
    ['artboard', 'autoplay', 'bytes', 'canvas', 'onLoad', 'onLoadError', 'stateMachine']);
  assert.deepEqual([options.bytes, options.artboard, options.stateMachine, options.autoplay], [BYTES, 'Pet', 'Main', true]);
  assert.equal(options.canvas.width, 480);
  assert.throws(() => new RiveSkinRenderer({ name: 'no rive' }, BYTES), /rive/);
  assert.throws(() => new RiveSkinRenderer(null, BYTES), /rive/);
});

test('emotions write their mapped value; the intensity eases out over 300 ms from where it is', async () => {
  const { r, rt } = await mounted();
  r.setEmotion('happy', 1);
  assert.deepEqual(writes(rt, 'mood'), [2]);
  tick(400);
  const first = writes(rt, 'power');
  // One write a frame, each on the ease from 0.5 to 1 at its frame's time, ending on 1.
  assert.equal(first.length, Math.ceil(300 / 16));
  first.forEach((v, i) => assert.ok(Math.abs(v - ease(0.5, 1, Math.min(16 * (i + 1), 300))) < 1e-9, `frame ${i}: ${v}`));
  assert.equal(first.at(-1), 1);
  // An emotion without a value leaves the emotion input; the intensity still eases (0.5 by default).
  rt.journal.length = 0;
  r.setEmotion('sad');
  tick(400);
  assert.deepEqual(writes(rt, 'mood'), []);
  assert.equal(writes(rt, 'power').at(-1), 0.5);
  // A new call during an animation starts from the value reached so far, not from its target.
  rt.journal.length = 0;
  r.setEmotion('excited', 0.2);
  tick(160);
  const reached = r.currentIntensity;
  assert.ok(reached < 0.5 && reached > 0.2, `reached ${reached}`);
  rt.journal.length = 0;
  r.setEmotion('excited', 1);
  tick(16);
  assert.ok(Math.abs(writes(rt, 'power')[0] - ease(reached, 1, 16)) < 1e-9);
  tick(400);
  assert.equal(r.currentIntensity, 1);
  assert.deepEqual(writes(rt, 'mood'), [3]);
});

test('reflexes fire their trigger and pulse their boolean; pulses are never cancelled', async () => {
  const { r, rt } = await mounted();
  const at = () => Date.now() - START;
  const seen = [];
  const watch = () => { for (const e of rt.journal.splice(0)) seen.push([at(), ...e]); };
  r.reflex('poke');
  r.reflex('drag_start');
  watch();
  tick(600);
  r.reflex('drag');
  watch();
  tick(600);
  watch();
  tick(600);
  watch();
  // "pat" names no existing input; an unknown reflex has no entry.
  r.reflex('pat');
  r.reflex('double_click');
  r.reflex('__proto__');
  watch();
  assert.deepEqual(seen, [
    [0, 'fire', 'boop'], [0, 'write', 'held', true],
    [600, 'write', 'held', true],
    // The first pulse's reset ends the second pulse early.
    [1200, 'write', 'held', false],
    [1800, 'write', 'held', false],
  ]);
  // A reset that falls after destroy does not touch the released player.
  r.reflex('drag');
  r.destroy();
  tick(1300);
  assert.deepEqual(rt.journal.map(([k]) => k), ['write', 'release']);
});

test('actions fire the trigger of actions, else of extras; anything else is not handled', async () => {
  const { r, rt } = await mounted();
  const cases = [
    ['wave', true, ['wave']],
    // actions names "absent", which is no input: extras are not consulted.
    ['spin', false, []],
    ['twirl', true, ['spinT']],
    ['hop', false, []],
    ['toString', false, []],
  ];
  for (const [name, answer, fired] of cases) {
    rt.journal.length = 0;
    assert.equal(r.act(name), answer, name);
    assert.deepEqual(rt.journal.map(([, n]) => n), fired, name);
  }
});

test('before the file loads, without a state machine, or with names matching nothing, nothing is driven', async () => {
  const early = await mounted(MANIFEST, { load: false });
  assert.equal(early.r.act('wave'), false);
  early.r.setEmotion('happy', 1);
  early.r.reflex('poke');
  tick(400);
  assert.deepEqual(early.rt.journal, []);
  const variants = [
    { ...MANIFEST, rive: { file: 'fox.riv' } },
    { ...MANIFEST, rive: { state_machine: 'Other' } },
    { rive: {}, inputs: 'mood', emotions: [2], reflexes: null, actions: 7 },
  ];
  for (const manifest of variants) {
    const { r, rt } = await mounted(manifest);
    r.setEmotion('happy', 1);
    r.reflex('poke');
    tick(400);
    assert.equal(r.act('wave'), false);
    assert.deepEqual(rt.journal, [], JSON.stringify(manifest));
  }
});

test('ready tells whether the file loaded: a load, a refused file, no runtime, a load reported early', async () => {
  const log = { error() {} };
  const make = (runtime) => {
    const r = new RiveSkinRenderer(MANIFEST, BYTES, { runtime, frames, now: () => Date.now(), log });
    r.mount(container);
    return r;
  };
  const loads = fakeRiveRuntime(FILE);
  const loaded = make(() => loads);
  await settle();
  loads.load();
  assert.equal(await loaded.ready, true);
  const refuses = fakeRiveRuntime(FILE);
  const refused = make(() => refuses);
  await settle();
  refuses.fail();
  assert.equal(await refused.ready, false);
  assert.equal(refused.act('wave'), false);
  assert.equal(await make(async () => { throw new Error('no runtime'); }).ready, false);
  // A runtime that reports the load before createPlayer has answered: the inputs are still kept.
  const early = fakeRiveRuntime(FILE);
  const create = early.createPlayer.bind(early);
  early.createPlayer = (options) => {
    const player = create(options);
    options.onLoad();
    return player;
  };
  const r = make(() => early);
  assert.equal(await r.ready, true);
  early.journal.length = 0;
  r.setEmotion('happy');
  assert.deepEqual(writes(early, 'mood'), [2]);
  // A renderer destroyed before its file loads settles too, unloaded.
  const gone = make(() => fakeRiveRuntime(FILE));
  gone.destroy();
  assert.equal(await gone.ready, false);
});

const probePage = (answers) => journalPage({ answers });

test('the probe reports every artboard, state machine and input, and always releases its player', async () => {
  const cases = [
    { name: 'a report stored at a Windows path', answer: 'C:\\Users\\me\\skins\\fox\\draft-manifest.json' },
    { name: 'a report stored at a POSIX path', answer: '/home/me/.local/share/x/skins/fox/draft-manifest.json' },
  ];
  for (const { name, answer } of cases) {
    const page = probePage({ save_skin_draft: answer });
    const rt = fakeRiveRuntime(FILE);
    const done = probeRiveSkin(page, 'fox', BYTES, { runtime: async () => rt, createCanvas: () => ({}) });
    await settle();
    assert.deepEqual(Object.keys(rt.players[0].options).sort(), ['autoplay', 'bytes', 'canvas', 'onLoad', 'onLoadError']);
    assert.equal(rt.players[0].options.autoplay, false);
    rt.load();
    await done;
    const [[, , cmd, args]] = page.of('invoke');
    assert.equal(cmd, 'save_skin_draft', name);
    assert.equal(args.skinId, 'fox');
    assert.deepEqual(args.draft, {
      artboards: [
        { animations: ['fade'], name: 'Intro', stateMachines: [] },
        {
          animations: ['idle', 'hop'],
          name: 'Pet',
          stateMachines: [{
            inputs: [
              { name: 'mood', type: 'number' }, { name: 'power', type: 'number' }, { name: 'boop', type: 'trigger' },
              { name: 'held', type: 'boolean' }, { name: 'wave', type: 'trigger' }, { name: 'spinT', type: 'trigger' },
              { name: 'odd', type: '99' },
            ],
            name: 'Main',
          }],
        },
      ],
      note: DRAFT_NOTE,
    });
    assert.deepEqual(page.effects('say', 'emotion'), [
      ['say', '新衣服我研究好了！说明书草稿：draft-manifest.json', 6000], ['emotion', 'thinking', 0.7]]);
    assert.ok(page.state.holdUntil >= Date.now() + 2500);
    assert.deepEqual(rt.journal.map(([k]) => k), ['create', 'release'], name);
  }
});

test('the probe on a file that will not load, or whose report cannot be saved', async () => {
  const failing = probePage({});
  const rt = fakeRiveRuntime(FILE);
  const done = probeRiveSkin(failing, 'odd', BYTES, { runtime: async () => rt, createCanvas: () => ({}) });
  await settle();
  rt.fail();
  await done;
  assert.deepEqual(failing.effects('say', 'invoke'), [['say', '这件衣服我看不懂…（riv 加载失败）', 4000]]);
  assert.deepEqual(rt.journal.map(([k]) => k), ['create', 'release']);

  const unsaved = probePage({ save_skin_draft: new Error('皮肤文件夹不存在') });
  const rt2 = fakeRiveRuntime(FILE);
  const done2 = probeRiveSkin(unsaved, 'gone', BYTES, { runtime: async () => rt2, createCanvas: () => ({}) });
  await settle();
  rt2.load();
  await done2;
  assert.deepEqual(unsaved.effects('say', 'error'), [['error', 'probe failed Error: 皮肤文件夹不存在']]);
  assert.deepEqual(rt2.journal.map(([k]) => k), ['create', 'release']);

  const noRuntime = probePage({});
  await probeRiveSkin(noRuntime, 'x', BYTES, { runtime: async () => { throw new Error('no runtime'); } });
  assert.deepEqual(noRuntime.effects('say'), [['say', '这件衣服我看不懂…（riv 加载失败）', 4000]]);
});
