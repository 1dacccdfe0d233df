// The real Rive runtime in Chromium: its script and its WebAssembly come from the page's own
// server and nothing else is asked for; bytes that are no Rive file leave the skin's canvas empty,
// and take the probe's load-error bubble; a small file written by the test (riv_fixture.js) is
// drawn, and the probe writes down its artboard, animation, state machine and inputs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../../../harness.js';
import { decodePng } from '../../../png.js';
import { rivFile } from '../../../riv_fixture.js';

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
  for (const end = Date.now() + WAIT.timeout; !probe();) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => { setTimeout(r, 50); });
  }
}

const foreign = (seen) => seen.filter((u) => !u.startsWith(`${h.server.url}/`) && !/^(blob|data):/.test(u));

test('a Rive skin with a manifest mounts, loads the runtime from our files only, and stays empty on junk', async () => {
  const { p, seen } = await watched({ manifest: { name: '坏皮肤', rive: { file: 'x.riv', state_machine: 'Main' } },
    riv_base64: JUNK, skin_id: 'junk' });
  await p.page.waitForFunction(() => document.querySelector('#pet canvas.pet-rive'), null, WAIT);
  // The runtime has loaded its WebAssembly and given up on the file.
  await until(() => p.log.some((l) => l.text === 'The file failed to load'), 'the runtime to refuse the file');
  assert.ok(seen.some((u) => u.endsWith('/vendor/rive/rive.js')), 'the runtime script');
  assert.ok(seen.some((u) => u.endsWith('/vendor/rive/rive.wasm')), 'the runtime module');
  assert.deepEqual(foreign(seen), []);
  assert.equal(await p.currentCanvas(), 'pet-rive');
  const img = decodePng(await p.page.screenshot({ omitBackground: true }));
  for (let y = 60; y < 198; y += 7) {
    for (let x = 0; x < 360; x += 7) assert.equal(img.pixel(x, y)[3], 0, `empty canvas at ${x},${y}`);
  }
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
