// The pet window page in Chromium against the fake native side: start-up order, renderers for
// the built-in skins and for failing skins, display settings and the greeting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../../harness.js';
import { GREETING_MS } from '../../../../web/js/pet/chat/greeting.js';
import { READ_MS } from '../../../../web/js/pet/chat/bubble_queue.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// The model pet's two canvases: the 3D picture and the glyph overlay over it.
const MODEL = ['pet-model', 'pet-model-overlay'];
const UI = { scale: 1, opacity: 1, always_on_top: true, token_warn: 500000 };
const VIEW = { named: true, name: 'Pibbo', dozing: false, bond: 10, streak: 1, level: 2 };
const answers = (extra = {}) => ({
  list_anims: { value: [] },
  load_model: { value: null },
  load_skin: { value: { builtin: 'dog' } },
  get_ui_config: { value: UI },
  get_state: { value: VIEW },
  ...extra,
});

// What must never show on the console: page errors and policy refusals.
function assertClean(p, allowed = []) {
  const bad = p.errors().filter((e) => !allowed.some((re) => re.test(e.text)));
  assert.deepEqual(bad, []);
}

test('start-up asks in order: clips, then model, then skin; settings and pet view at once', async () => {
  const p = await h.open('/index.html', answers({
    list_anims: { hold: true }, load_model: { hold: true }, load_skin: { hold: true },
  }));
  // The screen clamp asks for the current monitor, then (none here) the primary one.
  assert.deepEqual(await p.commands(), [
    'list_anims', 'plugin:window|current_monitor', 'get_ui_config', 'plugin:window|current_monitor',
    'get_state', 'plugin:window|set_size', 'plugin:window|primary_monitor',
    'plugin:window|set_always_on_top',
  ]);
  await p.release('list_anims', { value: ['walk'] });
  assert.equal((await p.commands()).at(-1), 'load_model');
  await p.release('load_model', { value: null });
  assert.equal((await p.commands()).at(-1), 'load_skin');
  await p.release('load_skin', { value: { builtin: 'dog' } });
  const calls = await p.calls();
  assert.equal(calls.length, 10);
  assert.ok(calls.every((c) => JSON.stringify(c.args) !== undefined && !('window' in c)));
  assertClean(p);
  await p.close();
});

test('with every answer at once the page sends exactly this sequence', async () => {
  const p = await h.open('/index.html', answers());
  assert.deepEqual(await p.commands(), [
    'list_anims', 'plugin:window|current_monitor', 'get_ui_config', 'plugin:window|current_monitor',
    'get_state', 'load_model', 'plugin:window|set_size', 'plugin:window|primary_monitor', 'load_skin',
    'plugin:window|set_always_on_top',
  ]);
  await p.close();
});

test('the renderer for each built-in skin at start-up', async (t) => {
  const cases = [
    ['dog (the first pet already is one)', { builtin: 'dog' }, MODEL],
    ['no skin file', null, MODEL],
    ['jelly', { builtin: 'jelly' }, [...MODEL, 'pet-jelly']],
    ['dev-penguin', { builtin: 'dev-penguin' }, [...MODEL, 'pet-penguin']],
  ];
  for (const [name, skin, mounts] of cases) {
    await t.test(name, async () => {
      const p = await h.open('/index.html', answers({ load_skin: { value: skin } }));
      assert.deepEqual(await p.mounts(), mounts);
      const last = mounts.at(-1) === 'pet-model-overlay' ? MODEL : [mounts.at(-1)];
      assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll('#pet canvas')]
        .map((c) => c.className)), last, 'one renderer draws');
      assert.equal((await p.bubble()).text, '嗨～我在这儿！', 'the greeting, no skin remark');
      assertClean(p);
      await p.close();
    });
  }
});

test('failing skins fall back to the jelly once, each with its bubble', async () => {
  const p = await h.open('/index.html', answers({
    load_skin: [
      { value: { builtin: 'dev-penguin' } },
      { error: '皮肤文件夹不存在' },
      { value: { manifest: { rive: {} }, riv_base64: '%%%', skin_id: 'fox' } },
      { value: { builtin: 'dog' } },
    ],
  }));
  assert.equal(await p.currentCanvas(), 'pet-penguin');
  await p.advance(GREETING_MS);
  await p.emit('skin-changed', 'fox');
  assert.equal(await p.currentCanvas(), 'pet-jelly');
  assert.deepEqual(await p.bubble(), { text: '皮肤加载失败，先穿回果冻装～', visible: true });
  await p.advance(3999);
  assert.equal((await p.bubble()).visible, true);
  await p.advance(1);
  assert.equal((await p.bubble()).visible, false);
  await p.emit('skin-changed', 'fox');
  assert.equal((await p.bubble()).text, '皮肤加载失败，先穿回果冻装～');
  assert.deepEqual(await p.mounts(), [...MODEL, 'pet-penguin', 'pet-jelly'], 'the jelly is kept');
  await p.emit('skin-changed', 'dog');
  // Once the failure has been read.
  await p.advance(READ_MS);
  assert.deepEqual(await p.bubble(), { text: '汪！', visible: true });
  await p.advance(2000);
  assert.equal((await p.bubble()).visible, false);
  assert.equal(p.errors().filter((e) => /load skin failed/.test(e.text)).length, 2);
  assertClean(p, [/load skin failed/]);
  await p.close();
});

test('display settings are limited and scale the window and the page as one', async () => {
  const p = await h.open('/index.html', answers({
    get_ui_config: { value: { scale: 2.5, opacity: 0.1, always_on_top: false, token_warn: 0 } },
  }));
  const sizes = async () => (await p.calls())
    .filter((c) => c.cmd === 'plugin:window|set_size').map((c) => c.args.value);
  const look = () => p.page.evaluate(() => {
    const root = document.documentElement;
    return {
      transform: root.style.transform,
      origin: root.style.transformOrigin,
      width: root.style.width,
      height: root.style.height,
      pet: getComputedStyle(document.getElementById('pet')).opacity,
      body: getComputedStyle(document.body).opacity,
      bubble: document.getElementById('bubble').style.opacity,
    };
  });
  assert.deepEqual(await sizes(), [{ type: 'Logical', width: 648, height: 450 }]);
  assert.deepEqual((await p.calls()).find((c) => c.cmd === 'plugin:window|set_always_on_top').args,
    { value: false });
  assert.deepEqual(await look(), {
    transform: 'scale(1.8)', origin: '0px 0px', width: '360px', height: '250px', pet: '0.3', body: '1', bubble: '',
  });
  await p.emit('ui-config', { scale: 0.5, opacity: 0.7, always_on_top: true, token_warn: 0 });
  await p.emit('ui-config', { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 });
  assert.deepEqual((await sizes()).slice(1), [
    { type: 'Logical', width: 216, height: 150 }, { type: 'Logical', width: 360, height: 250 },
  ]);
  const last = await look();
  assert.deepEqual([last.transform, last.width, last.height, last.pet], ['', '', '', '1']);
  assertClean(p);
  await p.close();
});

test('window failures and a failed settings read leave the page working', async () => {
  const p = await h.open('/index.html', answers({
    get_ui_config: { error: 'ui.json 读不了' },
    'plugin:window|set_size': { error: 'Command plugin:window|set_size not allowed by ACL' },
  }));
  assert.ok(!(await p.commands()).includes('plugin:window|set_size'));
  await p.emit('ui-config', { scale: 1.5, opacity: 1, always_on_top: true });
  assert.deepEqual((await p.commands()).slice(-2),
    ['plugin:window|set_size', 'plugin:window|set_always_on_top']);
  assert.equal(await p.page.evaluate(() => document.documentElement.style.transform), 'scale(1.5)');
  assertClean(p);
  await p.close();
});

test('greetings by pet view', async (t) => {
  const cases = [
    ['dozing comes first', { ...VIEW, dozing: true, bond: 200, streak: 5 }, '唔…你回来啦…'],
    ['a long streak', { ...VIEW, streak: 3 }, '又见面啦～老规矩，今天也一起呀！'],
    ['an unnamed pet', { ...VIEW, named: false }, '我们第一次见面呀～'],
  ];
  for (const [name, view, text] of cases) {
    await t.test(name, async () => {
      const p = await h.open('/index.html', answers({ get_state: { value: view } }));
      assert.deepEqual(await p.bubble(), { text, visible: true });
      await p.advance(2599);
      assert.equal((await p.bubble()).visible, true);
      await p.advance(1);
      assert.equal((await p.bubble()).visible, false);
      await p.close();
    });
  }
  await t.test('a failed get_state greets nobody', async () => {
    const p = await h.open('/index.html', answers({ get_state: { error: '宠物不在家' } }));
    await p.advance(5000);
    assert.deepEqual(await p.bubble(), { text: '', visible: false });
    assert.ok(p.errors().some((e) => /get_state failed/.test(e.text)));
    await p.close();
  });
});

test('text from the native side never becomes markup', async () => {
  const p = await h.open('/index.html', answers({
    get_state: { value: { ...VIEW, bond: 500, name: '<img src=x onerror=alert(1)>' } },
  }));
  const html = await p.page.evaluate(() => document.getElementById('bubble').innerHTML);
  assert.ok(!html.includes('<img'));
  assert.equal(await p.page.locator('#bubble img').count(), 0);
  await p.close();
});

test('the import map brings three.js 0.185 from the program\'s own files', async () => {
  const p = await h.open('/index.html', answers());
  const revision = await p.page.evaluate(async () => (await import('three')).REVISION);
  assert.equal(revision, '185');
  assertClean(p);
  await p.close();
});
