// The real Rive runtime in Chromium: its script and its WebAssembly come from the page's own
// server and nothing else is asked for; bytes that are no Rive file give the jelly in the skin's
// place, and take the probe's load-error bubble; a small file written by the test (riv_fixture.js)
// is drawn, an emotion reaches its state machine, and the probe writes down its artboard,
// animation, state machine and inputs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, BARE_PAGE } from '../../../harness.js';
import { decodePng } from '../../../png.js';
import { rivFile } from '../../../riv_fixture.js';
import { SKIN_FAILED } from '../../../../../web/js/pet/renderers/renderer_choice.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const WAIT = { timeout: 60_000 };
const JUNK = Buffer.from('this is not a rive file, only some bytes').toString('base64');
const table = (skin) => ({
  list_anims: { value: [] },
  load_model: { value: null },
  load_skin: { value: skin },
  get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
  get_state: { error: 'no view for pictures' },
  save_skin_draft: { value: '/skins/fox/draft-manifest.json' },
});
const RIV = rivFile({ argb: 0xffe02020 }).toString('base64');

/** Opens the pet page on a skin, keeping every URL it requests. */
async function watched(skin) {
  const seen = [];
  const p = await h.open('/index.html', table(skin), { realTime: true, onRequest: (url) => seen.push(url) });
  return { p, seen };
}

async function until(probe, what) {
  for (const end = Date.now() + WAIT.timeout; !(await probe());) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => { setTimeout(r, 50); });
  }
}

const foreign = (seen) => seen.filter((u) => !u.startsWith(`${h.server.url}/`) && !/^(blob|data):/.test(u));

test('a Rive skin with a manifest loads the runtime from our files only; on junk the jelly stands in', async () => {
  const { p, seen } = await watched({ manifest: { name: '坏皮肤', rive: { file: 'x.riv', state_machine: 'Main' } },
    riv_base64: JUNK, skin_id: 'junk' });
  // The runtime loads its WebAssembly and gives up on the file: the skin's failure.
  await p.page.waitForFunction(() => document.querySelector('#pet canvas')?.className === 'pet-jelly', null, WAIT);
  await until(() => p.log.some((l) => l.text === 'The file failed to load'), 'the runtime to refuse the file');
  assert.ok(seen.some((u) => u.endsWith('/vendor/rive/rive.js')), 'the runtime script');
  assert.ok(seen.some((u) => u.endsWith('/vendor/rive/rive.wasm')), 'the runtime module');
  assert.deepEqual(foreign(seen), []);
  assert.deepEqual(await p.mounts(), ['pet-model', 'pet-model-overlay', 'pet-rive', 'pet-jelly']);
  await p.page.waitForFunction((line) => document.getElementById('bubble').textContent === line, SKIN_FAILED, WAIT);
  // The jelly is drawn where the empty canvas was.
  await until(async () => {
    const img = decodePng(await p.page.screenshot({ omitBackground: true }));
    return img.pixel(180, 130)[3] > 200;
  }, 'the jelly drawn');
  assert.deepEqual(p.errors().filter((e) => e.type === 'pageerror'), []);
  await p.close();
});

test('the probe of a file the runtime cannot read shows its bubble and asks nothing elsewhere', async () => {
  const { p, seen } = await watched({ manifest: null, riv_base64: JUNK, skin_id: 'odd' });
  await p.page.waitForFunction(() => document.getElementById('bubble').textContent === '这件衣服我看不懂…（riv 加载失败）',
    null, WAIT);
  assert.ok(seen.some((u) => u.endsWith('/vendor/rive/rive.wasm')), 'the runtime module');
  assert.deepEqual(foreign(seen), []);
  assert.ok(!(await p.commands()).includes('save_skin_draft'));
  // The pet keeps its renderer: the probe draws nowhere.
  assert.equal(await p.currentCanvas(), 'pet-model');
  assert.deepEqual(p.errors().filter((e) => e.type === 'pageerror'), []);
  await p.close();
});

test('a real Rive file is drawn by its state machine, and the probe writes down all it holds', async () => {
  const { p, seen } = await watched({ manifest: { name: '小方块', rive: { file: 'fox.riv', artboard: 'Pet', state_machine: 'Main' } },
    riv_base64: RIV, skin_id: 'fox' });
  await p.page.waitForFunction(() => document.querySelector('#pet canvas.pet-rive'), null, WAIT);
  // The square's red, somewhere in the middle of the pet box, once the runtime has drawn it.
  const red = async () => {
    const img = decodePng(await p.page.screenshot({ omitBackground: true }));
    const [r, g, b, a] = img.pixel(180, 128);
    return r > 200 && g < 60 && b < 60 && a > 200;
  };
  for (const end = Date.now() + WAIT.timeout; !(await red());) {
    if (Date.now() > end) throw new Error('timed out waiting for the square to be drawn');
    await new Promise((r) => { setTimeout(r, 100); });
  }
  assert.deepEqual(foreign(seen), []);
  assert.ok(!p.log.some((l) => l.text === 'The file failed to load'));
  await p.close();

  const probe = await h.open('/index.html', table({ manifest: null, riv_base64: RIV, skin_id: 'fox' }), { realTime: true });
  await probe.page.waitForFunction(() => document.getElementById('bubble').textContent.endsWith('draft-manifest.json'),
    null, WAIT);
  const [{ args }] = (await probe.calls()).filter((c) => c.cmd === 'save_skin_draft');
  assert.equal(args.skinId, 'fox');
  assert.deepEqual(args.draft.artboards, [{
    animations: ['idle'],
    name: 'Pet',
    stateMachines: [{
      inputs: [{ name: 'mood', type: 'number' }, { name: 'boop', type: 'trigger' }, { name: 'held', type: 'boolean' }],
      name: 'Main',
    }],
  }]);
  assert.deepEqual(probe.errors().filter((e) => e.type === 'pageerror'), []);
  await probe.close();
});

test('with the real runtime an emotion reaches the state machine once the file has loaded', async () => {
  const p = await h.open(BARE_PAGE, {}, { realTime: true });
  await p.page.evaluate(async (riv) => {
    const { RiveSkinRenderer } = await import('/js/pet/renderers/rive_renderer.js');
    const bytes = Uint8Array.from(atob(riv), (c) => c.charCodeAt(0));
    window.__r = new RiveSkinRenderer({
      rive: { artboard: 'Pet', state_machine: 'Main' }, inputs: { emotion: 'mood' }, emotions: { happy: 2 },
    }, bytes);
    window.__r.mount(document.getElementById('pet'));
  }, RIV);
  // The state machine's own input, read from the player, not from what the renderer kept.
  const mood = () => p.page.evaluate(() => window.__r.rive?.stateMachineInputs('Main')
    ?.find((i) => i.name === 'mood')?.value ?? null);
  for (const end = Date.now() + WAIT.timeout; (await mood()) === null;) {
    if (Date.now() > end) throw new Error('timed out waiting for the file to load');
    await new Promise((r) => { setTimeout(r, 50); });
  }
  assert.equal(await mood(), 0);
  // The load reaches the renderer on the runtime's own schedule: the emotion is asked until then.
  for (const end = Date.now() + WAIT.timeout; (await mood()) !== 2;) {
    if (Date.now() > end) throw new Error('timed out: the emotion never reached the state machine');
    await p.page.evaluate(() => window.__r.setEmotion('happy'));
    await new Promise((r) => { setTimeout(r, 50); });
  }
  await p.page.evaluate(() => window.__r.setEmotion('sad'));
  assert.equal(await mood(), 2, 'an emotion without a value leaves the input');
  assert.deepEqual(p.errors(), []);
  await p.close();
});
