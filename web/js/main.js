/**
 * The pet window's script: runs once, top to bottom, when index.html loads. Steps that wait for
 * an answer go on by themselves while the script continues, so the answers of list_anims,
 * get_ui_config and get_state may arrive in any order.
 */

import { invoke, listen, currentWindow } from './shop.js';
import { createPageState, holdFor } from './page_state.js';
import { SpeechBubble } from './speech_bubble.js';
import { JellyRenderer } from './jelly_renderer.js';
import { ModelRenderer } from './model_renderer.js';
import { applyPetView, createPetViewState, hoverPat } from './pet_view.js';
import { showOutfit } from './outfit.js';
import { PenguinRenderer } from './penguin_renderer.js';
import { replaceRenderer } from './pet_renderer.js';
import { chooseRenderer, applySkin } from './renderer_choice.js';
import { applyUiConfig } from './ui_config.js';
import { startGreeting } from './greeting.js';

const $ = (id) => document.getElementById(id);

/** @type {import('./pet_renderer.js').RendererKit} */
const kit = {
  model: ModelRenderer,
  jelly: JellyRenderer,
  penguin: PenguinRenderer,
};

const state = createPageState(Date.now());

/** @type {import('./pet_renderer.js').PetPage} */
const page = {
  state,
  invoke,
  kit,
  container: $('pet'),
  root: document.documentElement,
  window: currentWindow(),
  now: () => Date.now(),
  holdFor: (ms) => holdFor(state, ms, Date.now()),
  log: console,
  viewState: createPetViewState(),
  showOutfit: (equipped) => showOutfit($('outfit'), equipped),
  isChatBarOpen: () => $('chatbar').classList.contains('open'),
};
page.applyPetView = (view) => applyPetView(page, view);

// 1. A pet on screen at once, and the bubble.
try {
  replaceRenderer(page, new kit.model(null));
} catch (e) {
  console.error('first renderer failed', e);
  replaceRenderer(page, new JellyRenderer());
}
state.bubble = new SpeechBubble($('bubble'));

// 2. Every skin change replaces the renderer, the video pet included.
listen('skin-changed', () => applySkin(page, true));

// 3. The renderer choice goes on by itself.
chooseRenderer(page);

// 4. The other behaviours' listeners and timers register here as they join the page.
listen('pet-state', (view) => page.applyPetView(view));
// Moving the mouse over a sad pet comforts it.
document.addEventListener('pointermove', (e) => {
  if (e.buttons === 0) hoverPat(page);
});

// 5. Display settings now and on every change.
invoke('get_ui_config')
  .then((config) => applyUiConfig(page, config))
  .catch(() => { /* unscaled, opaque, always on top as configured */ });
listen('ui-config', (config) => applyUiConfig(page, config));

// 6–7. The desk-perch check and the screen clamp start here with the movement behaviours.

// 8. Hello.
startGreeting(page);
