/**
 * The pet window's script: runs once, top to bottom, when index.html loads. Steps that wait for
 * an answer go on by themselves while the script continues, so the answers of list_anims,
 * get_ui_config and get_state may arrive in any order.
 */

import { invoke, listen, currentWindow, currentMonitor, primaryMonitor } from '../shared/shop.js';
import { PageEvent } from '../shared/page_events.js';
import { createPageState, holdFor } from './page_state.js';
import { SpeechBubble } from './chat/speech_bubble.js';
import { JellyRenderer } from './renderers/jelly_renderer.js';
import { ModelRenderer } from './renderers/model_renderer.js';
import { applyPetView, createPetViewState } from './body/pet_view.js';
import { showOutfit } from './body/outfit.js';
import { PenguinRenderer } from './renderers/penguin_renderer.js';
import { VideoSkinRenderer } from './renderers/video_renderer.js';
import { RiveSkinRenderer } from './renderers/rive_renderer.js';
import { probeRiveSkin } from './renderers/rive_probe.js';
import { replaceRenderer } from './renderers/pet_renderer.js';
import { chooseRenderer, applySkin } from './renderers/renderer_choice.js';
import { applyUiConfig } from './body/ui_config.js';
import { startGreeting } from './chat/greeting.js';
import {
  installMovement, startMovementTimers, startDeskPerchCheck, startScreenClamps,
} from './movement/movement.js';
import { PointerGestures } from './gestures/pointer_gestures.js';
import { gestureHandlers, createDragState, onWindowMoved } from './gestures/gestures.js';
import { createFaceTease, onWindowPointerMove } from './gestures/pointer_moves.js';
import {
  setClickThrough, pollClickThrough, refreshMonitorScale, CLICK_THROUGH_POLL_MS,
  MONITOR_SCALE_REFRESH_MS,
} from './gestures/click_through.js';
import { ChatBar } from './chat/chat_bar.js';
import { onChatDelta } from './chat/chat.js';
import { NamingDialog } from './chat/naming.js';
import { ApprovalPrompt } from './chat/approval.js';
import { onPbpCommand, onModelChanged, onThinkChanged, onBringPetBack } from './chat/agent_commands.js';

const $ = (id) => document.getElementById(id);

/** @type {import('./renderers/pet_renderer.js').RendererKit} */
const kit = {
  model: ModelRenderer,
  jelly: JellyRenderer,
  penguin: PenguinRenderer,
  video: VideoSkinRenderer,
  rive: RiveSkinRenderer,
  probeRiveSkin,
};

const state = createPageState(Date.now());

/** @type {import('./renderers/pet_renderer.js').PetPage} */
const page = {
  state,
  invoke,
  kit,
  container: $('pet'),
  root: document.documentElement,
  window: currentWindow(),
  currentMonitor,
  primaryMonitor,
  frame: (fn) => requestAnimationFrame(fn),
  now: () => Date.now(),
  monotonic: () => performance.now(),
  random: Math.random,
  holdFor: (ms) => holdFor(state, ms, Date.now()),
  log: console,
  viewState: createPetViewState(),
  showOutfit: (equipped) => showOutfit($('outfit'), equipped),
  isChatBarOpen: () => $('chatbar').classList.contains('open'),
  drag: createDragState(),
  tease: createFaceTease(),
};
page.applyPetView = (view) => applyPetView(page, view);
installMovement(page);

// 1. A pet on screen at once, and the bubble.
try {
  replaceRenderer(page, new kit.model(null));
} catch (e) {
  console.error('first renderer failed', e);
  replaceRenderer(page, new JellyRenderer());
}
state.bubble = new SpeechBubble($('bubble'));

// 2. Every skin change replaces the renderer, the video pet included.
listen(PageEvent.SKIN_CHANGED, () => applySkin(page, true));

// 3. The renderer choice goes on by itself.
chooseRenderer(page);

// 4. The other behaviours' listeners and timers.
// Gestures on the pet, and the drag's end.
new PointerGestures(document.body, gestureHandlers(page), {
  now: page.now,
  startDragging: () => page.window.startDragging().catch((e) => console.warn('start_dragging failed', e)),
}).connect();
page.window.onMoved(() => onWindowMoved(page));
// Pointer moves: peeking out, stopping a walk, the face tease, comforting a sad pet.
window.addEventListener('pointermove', (e) => onWindowPointerMove(page, e));
// Click-through where the cursor is over neither the pet nor a dialog.
setInterval(() => { void pollClickThrough(page, document); }, CLICK_THROUGH_POLL_MS);
void refreshMonitorScale(page, currentMonitor);
setInterval(() => { void refreshMonitorScale(page, currentMonitor); }, MONITOR_SCALE_REFRESH_MS);
document.documentElement.addEventListener('pointerleave', () => setClickThrough(page, false));
// The chat bar and the naming dialog.
const chatBar = new ChatBar(page, {
  bar: $('chatbar'), input: $('chatinput'), gear: $('chatgear'), doc: document,
  currentMonitor, primaryMonitor,
}).connect();
page.closeChatBar = () => chatBar.close();
listen(PageEvent.OPEN_CHAT, () => chatBar.openChat());
listen(PageEvent.CHAT_DELTA, (text) => onChatDelta(page, text));
const naming = new NamingDialog(page, { dialog: $('naming'), input: $('nm-input'), ok: $('nm-ok') }).connect();
page.openNamingDialog = () => naming.open();
// What the native side tells the pet: agents' and the pet's own commands, approvals, brain news.
const approval = new ApprovalPrompt(page, {
  bar: $('approve'), text: $('approve-text'), allow: $('btn-allow'), deny: $('btn-deny'),
}).connect();
listen(PageEvent.PBP_COMMAND, (command) => onPbpCommand(page, command));
listen(PageEvent.AGENT_REQUEST, (name) => approval.onAgentRequest(name));
listen(PageEvent.BRAIN_PROVIDER_FOUND, (offer) => approval.onProviderFound(offer));
listen(PageEvent.MODEL_CHANGED, (model) => onModelChanged(page, model));
listen(PageEvent.THINK_CHANGED, (on) => onThinkChanged(page, on));
listen(PageEvent.PET_STATE, (view) => page.applyPetView(view));
listen(PageEvent.BRING_PET_BACK, () => onBringPetBack(page));
// Moving and speaking by itself: input activity, roaming, the off-screen check, recall, chatter.
startMovementTimers(page);

// 5. Display settings now and on every change.
invoke('get_ui_config')
  .then((config) => applyUiConfig(page, config))
  .catch(() => { /* unscaled, opaque, always on top as configured */ });
listen(PageEvent.UI_CONFIG, (config) => applyUiConfig(page, config));

// 6. The desk-perch check.
startDeskPerchCheck(page, () => $('naming').classList.contains('open'));

// 7. The body on a screen: now, after 600 ms and after 2 s.
startScreenClamps(page);

// 8. Hello.
startGreeting(page);
