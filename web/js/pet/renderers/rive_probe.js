/**
 * The skin probe: a Rive file that came without a manifest is loaded invisibly, every artboard,
 * animation, state machine and input in it is written down as a `SkinDraft`, stored beside the
 * file as draft-manifest.json (`save_skin_draft`), and the pet says so. The user writes
 * manifest.json from it by hand. The probe never changes the current renderer, always releases
 * its player, and never throws.
 */

import { loadRiveRuntime, RIVE_INPUT } from './rive_runtime.js';

export const DRAFT_NOTE = '皮肤体检报告：该 .riv 的全部画板/状态机/输入。据此编写 manifest.json（见 protocol/pbp-v1.md §11）。';
export const PROBE_DONE = '新衣服我研究好了！说明书草稿：';
export const PROBE_LOAD_ERROR = '这件衣服我看不懂…（riv 加载失败）';

const KIND_NAMES = new Map(Object.entries(RIVE_INPUT).map(([name, code]) => [code, name]));
const list = (v) => (Array.isArray(v) ? v : []);

/** "number", "trigger" or "boolean" for the runtime's kind code; any other code in decimal. */
export function inputKind(code) {
  return KIND_NAMES.get(code) ?? String(code);
}

/** The `SkinDraft` of a file's contents, in the file's order. */
export function buildSkinDraft(contents) {
  return {
    artboards: list(contents?.artboards).map((a) => ({
      animations: list(a.animations).map(String),
      name: String(a.name),
      stateMachines: list(a.stateMachines).map((sm) => ({
        inputs: list(sm.inputs).map((i) => ({ name: String(i.name), type: inputKind(i.type) })),
        name: String(sm.name),
      })),
    })),
    note: DRAFT_NOTE,
  };
}

/** The last part of a path, after its last forward slash or backslash. */
export function fileNameOf(path) {
  return String(path).split(/[/\\]/).pop();
}

/**
 * @param {import('./pet_renderer.js').PetPage} page
 * @param {string} skinId @param {Uint8Array} bytes the Rive file
 * @param {{runtime?: () => Promise<import('./rive_runtime.js').RiveRuntime>,
 *   createCanvas?: () => HTMLCanvasElement}} [options] the canvas is never added to the page
 * @returns {Promise<void>} once the probe has finished, whatever its outcome
 */
export async function probeRiveSkin(page, skinId, bytes, {
  runtime = () => loadRiveRuntime(),
  createCanvas = () => document.createElement('canvas'),
} = {}) {
  const loadError = () => page.state.bubble.show(PROBE_LOAD_ERROR, 4000);
  let rt;
  try {
    rt = await runtime();
  } catch (e) {
    page.log.error('probe failed', e);
    loadError();
    return;
  }
  await new Promise((finish) => {
    let player = null;
    let done = false;
    const end = () => {
      if (done) return;
      done = true;
      try {
        if (player) rt.release(player);
      } catch (e) {
        page.log.error('probe release failed', e);
      }
      finish();
    };
    const onLoad = async () => {
      // The runtime may call back before createPlayer has answered.
      await Promise.resolve();
      if (done) return;
      try {
        const draft = buildSkinDraft(rt.contents(player));
        const path = await page.invoke('save_skin_draft', { skinId, draft });
        page.state.bubble.show(`${PROBE_DONE}${fileNameOf(path)}`, 6000);
        page.state.currentRenderer?.setEmotion('thinking', 0.7);
        page.holdFor(2500);
      } catch (e) {
        page.log.error('probe failed', e);
      } finally {
        end();
      }
    };
    const onLoadError = async () => {
      await Promise.resolve();
      if (done) return;
      loadError();
      end();
    };
    try {
      player = rt.createPlayer({ bytes, canvas: createCanvas(), autoplay: false, onLoad, onLoadError });
    } catch (e) {
      page.log.error('probe failed', e);
      onLoadError();
    }
  });
}
