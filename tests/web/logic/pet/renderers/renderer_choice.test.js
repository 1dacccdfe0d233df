import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chooseRenderer, applySkin, SKIN_FAILED } from '../../../../../web/js/pet/renderers/renderer_choice.js';
import { replaceRenderer } from '../../../../../web/js/pet/renderers/pet_renderer.js';
import { fakePage, fakeRendererClass } from '../../../fake_page.js';

const b64 = (s) => Buffer.from(s).toString('base64');
const GLB = { glb_base64: b64('glTF-bytes') };
const RIVE = { manifest: { name: '小狐狸', rive: { file: 'fox.riv' } }, riv_base64: b64('RIVE'), skin_id: 'fox' };

// Start-up as the page runs it: the first renderer (the model pet), then the choice.
async function startUp(answers, options) {
  const page = fakePage(answers, options);
  replaceRenderer(page, new page.kit.model(null));
  page.journal.length = 0;
  await chooseRenderer(page);
  return page;
}

test('the start-up choice for each kind of answer', async (t) => {
  const cases = [
    {
      name: 'clips with idle give the video pet and load neither model nor skin',
      answers: { list_anims: ['walk', 'idle'], load_skin: { builtin: 'jelly' } },
      calls: ['list_anims'],
      journal: ['new video', 'destroy model', 'mount video'],
      logs: [['log', '[pibbo] 视频皮肤启用，片段:walk,idle']],
    },
    {
      name: 'clips without idle go on to the model and the skin',
      answers: { list_anims: ['walk'], load_model: null, load_skin: { builtin: 'dog' } },
      calls: ['list_anims', 'load_model', 'load_skin'],
      journal: [],
    },
    {
      name: 'no clips, no model, no skin file: the first model pet stays',
      answers: { list_anims: [], load_model: null, load_skin: null },
      calls: ['list_anims', 'load_model', 'load_skin'],
      journal: [],
    },
    {
      name: 'a model replaces the first pet with one that has the bytes',
      answers: { list_anims: [], load_model: GLB, load_skin: { builtin: 'dog' } },
      journal: ['new model', 'destroy model', 'mount model'],
      modelArgs: 'glTF-bytes',
    },
    {
      name: 'the jelly skin',
      answers: { load_skin: { builtin: 'jelly' } },
      journal: ['new jelly', 'destroy model', 'mount jelly'],
    },
    {
      name: 'the penguin skin',
      answers: { load_skin: { builtin: 'dev-penguin' } },
      journal: ['new penguin', 'destroy model', 'mount penguin'],
    },
    {
      name: 'a Rive skin with a manifest',
      answers: { load_skin: RIVE },
      journal: ['new rive', 'destroy model', 'mount rive'],
      riveArgs: [RIVE.manifest, 'RIVE'],
    },
    {
      name: 'a Rive skin without a manifest is probed and the pet stays',
      answers: { load_skin: { manifest: null, riv_base64: b64('RIV'), skin_id: 'odd' } },
      journal: ['probe odd 3'],
    },
    {
      name: 'failed clip list and model are warnings and the skin still loads',
      answers: { list_anims: new Error('x'), load_model: new Error('坏了'), load_skin: { builtin: 'jelly' } },
      calls: ['list_anims', 'load_model', 'load_skin'],
      journal: ['new jelly', 'destroy model', 'mount jelly'],
      logs: [['warn', 'list_anims failed Error: x'], ['warn', 'load_model failed, 使用程序化Pibbo Error: 坏了']],
    },
    {
      name: 'a model answer with bad base64 is a warning, not a crash',
      answers: { load_model: { glb_base64: '***' }, load_skin: null },
      journal: [],
      logs: [['warn', 'load_model failed, 使用程序化Pibbo Error: bad base64 text']],
    },
    {
      name: 'a video pet that cannot mount counts as a failed step, then the skin decides',
      answers: { list_anims: ['idle'], load_model: null, load_skin: null },
      failing: { video: { failMount: true } },
      journal: ['new video', 'destroy model', 'destroy video', 'new model', 'mount model'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await startUp(c.answers, { failing: c.failing });
      if (c.calls) assert.deepEqual(page.calls, c.calls);
      assert.deepEqual(page.journal, c.journal);
      if (c.logs) assert.deepEqual(page.logs.map(([k, m]) => [k, m.split('\n')[0]]), c.logs);
      assert.deepEqual(page.shown, [], 'no bubble at start-up');
      if (c.modelArgs) {
        assert.equal(Buffer.from(page.state.currentRenderer.args[0]).toString(), c.modelArgs);
        assert.equal(Buffer.from(page.state.modelBytes).toString(), c.modelArgs);
      }
      if (c.riveArgs) {
        const [manifest, bytes] = page.state.currentRenderer.args;
        assert.deepEqual(manifest, c.riveArgs[0]);
        assert.equal(Buffer.from(bytes).toString(), c.riveArgs[1]);
      }
    });
  }
});

test('announced skin changes', async (t) => {
  const cases = [
    { skin: { builtin: 'dog' }, shown: [['汪！', 2000]], journal: [] },
    { skin: { builtin: 'jelly' }, shown: [['汪！', 2000]], journal: ['new jelly', 'destroy model', 'mount jelly'] },
    { skin: RIVE, shown: [['新衣服「小狐狸」真好看！', 3000]], holds: [2000], emotions: [['excited', 1]] },
    { skin: { ...RIVE, manifest: { rive: {} } }, shown: [['新衣服「皮肤」真好看！', 3000]] },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.skin).slice(0, 40), async () => {
      const page = fakePage({ load_skin: c.skin });
      replaceRenderer(page, new page.kit.model(null));
      page.journal.length = 0;
      await applySkin(page, true);
      assert.deepEqual(page.shown, c.shown);
      if (c.journal) assert.deepEqual(page.journal, c.journal);
      if (c.holds) assert.deepEqual(page.holds, c.holds);
      if (c.emotions) assert.deepEqual(page.state.currentRenderer.emotions, c.emotions);
    });
  }
});

test('a Rive skin is made anew even when one is current', async () => {
  const page = fakePage({ load_skin: RIVE });
  await applySkin(page, false);
  await applySkin(page, false);
  assert.deepEqual(page.journal, ['new rive', 'mount rive', 'new rive', 'destroy rive', 'mount rive']);
});

test('a failing skin falls back to the jelly once', async (t) => {
  const failures = [
    ['the command fails', new Error('皮肤文件夹不存在')],
    ['the Rive bytes are bad base64', { ...RIVE, riv_base64: 'not base64!' }],
    ['the skin probe is missing', { manifest: null, riv_base64: '', skin_id: 'x' }, { probeRiveSkin: undefined }],
    ['the Rive renderer is missing', RIVE, { rive: undefined }],
  ];
  for (const [name, answer, kit] of failures) {
    await t.test(name, async () => {
      const page = fakePage({ load_skin: answer }, { kit });
      replaceRenderer(page, new page.kit.model(null));
      page.journal.length = 0;
      await applySkin(page, false);
      await applySkin(page, true);
      assert.deepEqual(page.journal, ['new jelly', 'destroy model', 'mount jelly']);
      assert.deepEqual(page.shown, [[SKIN_FAILED, 4000], [SKIN_FAILED, 4000]]);
      assert.deepEqual(page.logs.map(([k, m]) => [k, m.split(' ')[0]]),
        [['error', 'load'], ['error', 'load']]);
    });
  }
});

test('a Rive renderer that throws while mounting leaves the jelly, not an empty box', async () => {
  const page = fakePage({ load_skin: RIVE }, { failing: { rive: { failMount: true } } });
  replaceRenderer(page, new page.kit.penguin());
  page.journal.length = 0;
  await applySkin(page, true);
  assert.deepEqual(page.journal,
    ['new rive', 'destroy penguin', 'destroy rive', 'new jelly', 'mount jelly']);
  assert.equal(page.state.currentRenderer.kind, 'jelly');
});

test('a Rive file that does not load gives the jelly and the bubble, unless another pet came first', async () => {
  const made = [];
  const journal = [];
  const Base = fakeRendererClass('rive', journal);
  class LoadingRive extends Base {
    constructor(...args) {
      super(...args);
      this.ready = new Promise((resolve) => { this.settle = resolve; });
      made.push(this);
    }
  }
  const page = fakePage({ load_skin: RIVE }, { kit: { rive: LoadingRive } });
  await applySkin(page, false);
  made[0].settle(true);
  await applySkin(page, false);
  made[1].settle(false);
  await new Promise((r) => { setImmediate(r); });
  assert.equal(page.state.currentRenderer.kind, 'jelly');
  assert.deepEqual(page.shown, [[SKIN_FAILED, 4000]]);
  assert.deepEqual(page.logs.map(([k, m]) => [k, m.split(' ')[0]]), [['error', 'load']]);
  // A file that fails after another pet has replaced it changes nothing.
  const later = fakePage({ load_skin: RIVE }, { kit: { rive: LoadingRive } });
  await applySkin(later, false);
  replaceRenderer(later, new later.kit.penguin());
  made.at(-1).settle(false);
  await new Promise((r) => { setImmediate(r); });
  assert.equal(later.state.currentRenderer.kind, 'penguin');
  assert.deepEqual(later.shown, []);
});

test('a skin change while the video pet plays replaces it', async () => {
  const page = fakePage({ list_anims: ['idle'], load_skin: { builtin: 'dev-penguin' } });
  await chooseRenderer(page);
  await applySkin(page, true);
  assert.deepEqual(page.journal, ['new video', 'mount video', 'new penguin', 'destroy video', 'mount penguin']);
});
