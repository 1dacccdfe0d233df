/**
 * Which renderer draws the pet: the start-up choice (clips, then the user's model, then the skin)
 * and `applySkin`, which also runs on every "skin-changed". Every failure is caught; a skin that
 * cannot be shown falls back to the jelly.
 */

import { decodeBase64 } from './base64.js';
import { kitEntry, replaceRenderer } from './pet_renderer.js';

export const SKIN_FAILED = '皮肤加载失败，先穿回果冻装～';

/** The renderer kind of a built-in skin id. */
export function builtinKind(id) {
  if (id === 'dev-penguin') return 'penguin';
  if (id === 'jelly') return 'jelly';
  return 'model';
}

/**
 * A new renderer for a built-in skin id.
 * @param {import('./pet_renderer.js').PetPage} page @param {string} id
 */
export function rendererForBuiltin(page, id) {
  const kind = builtinKind(id);
  const Renderer = kitEntry(page.kit, kind);
  return kind === 'model' ? new Renderer(page.state.modelBytes) : new Renderer();
}

/**
 * The start-up choice. Never throws.
 * @param {import('./pet_renderer.js').PetPage} page
 */
export async function chooseRenderer(page) {
  const { state, kit } = page;
  try {
    const clips = await page.invoke('list_anims');
    state.clipNames = Array.isArray(clips) ? clips.map(String) : [];
    if (state.clipNames.includes('idle')) {
      const Video = kitEntry(kit, 'video');
      replaceRenderer(page, new Video(state.clipNames));
      page.log.log(`[pibbo] 视频皮肤启用，片段:${state.clipNames.join(',')}`);
      return;
    }
  } catch (e) {
    page.log.warn('list_anims failed', e);
  }
  try {
    const model = await page.invoke('load_model');
    if (model) {
      state.modelBytes = decodeBase64(model.glb_base64);
      const Model = kitEntry(kit, 'model');
      replaceRenderer(page, new Model(state.modelBytes));
    }
  } catch (e) {
    page.log.warn('load_model failed, 使用程序化Pibbo', e);
  }
  await applySkin(page, false);
}

/**
 * Loads the chosen skin and mounts its renderer; with `announce` the pet remarks on it.
 * Never throws.
 * @param {import('./pet_renderer.js').PetPage} page @param {boolean} announce
 */
export async function applySkin(page, announce) {
  const { state, kit } = page;
  try {
    const skin = await page.invoke('load_skin');
    if (skin == null || skin.builtin != null) {
      const id = skin == null ? 'dog' : String(skin.builtin);
      const Fits = kitEntry(kit, builtinKind(id));
      if (!(state.currentRenderer instanceof Fits)) replaceRenderer(page, rendererForBuiltin(page, id));
      if (announce) state.bubble.show('汪！', 2000);
      return;
    }
    const bytes = decodeBase64(skin.riv_base64 ?? '');
    if (skin.manifest == null) {
      await kitEntry(kit, 'probeRiveSkin')(page, String(skin.skin_id ?? ''), bytes);
      return;
    }
    const Rive = kitEntry(kit, 'rive');
    const rive = new Rive(skin.manifest, bytes);
    replaceRenderer(page, rive);
    // A file the runtime cannot read draws nothing: the jelly stands in, as for any skin that fails.
    void rive.ready?.then((loaded) => {
      if (!loaded && state.currentRenderer === rive) fallBackToJelly(page, new Error('the Rive file did not load'));
    });
    if (announce) {
      const name = typeof skin.manifest.name === 'string' && skin.manifest.name
        ? skin.manifest.name : '皮肤';
      state.bubble.show(`新衣服「${name}」真好看！`, 3000);
      state.currentRenderer.setEmotion('excited', 1);
      page.holdFor(2000);
    }
  } catch (e) {
    fallBackToJelly(page, e);
  }
}

/** A skin that cannot be shown: the jelly, and the pet says so. */
function fallBackToJelly(page, e) {
  const { state, kit } = page;
  page.log.error('load skin failed', e);
  state.bubble.show(SKIN_FAILED, 4000);
  if (!(state.currentRenderer instanceof kit.jelly)) {
    try {
      replaceRenderer(page, new kit.jelly());
    } catch (err) {
      page.log.error('jelly renderer failed', err);
    }
  }
}
