/**
 * The catalogue of events the native side sends to the pages: each name with its payload.
 *
 * Mirrors src/base/page_events.h row for row (a page-logic test compares the two), so the pages
 * listen with these names instead of literals. The window's own "window:moved" belongs to the
 * doorway (native.js) and is not listed. Constant; never changed.
 */

/** Event names, by the page's name for them. */
export const PageEvent = Object.freeze({
  PET_STATE: 'pet-state',
  PBP_COMMAND: 'pbp-command',
  CHAT_DELTA: 'chat-delta',
  UI_CONFIG: 'ui-config',
  SKIN_CHANGED: 'skin-changed',
  OPEN_CHAT: 'open-chat',
  BRING_PET_BACK: 'bring-pet-back',
  BRAIN_OPTIONS_CHANGED: 'brain-options-changed',
  MODEL_CHANGED: 'model-changed',
  THINK_CHANGED: 'think-changed',
  LOCAL_BRAIN_PROGRESS: 'local-brain-progress',
  AGENT_REQUEST: 'agent-request',
  USAGE_CHANGED: 'usage-changed',
  // No native service sends this one; the pet window serves it when it comes.
  BRAIN_PROVIDER_FOUND: 'brain-provider-found',
});

/** Every event in the native catalogue's order, with what its listener receives. */
export const PageEvents = Object.freeze([
  { name: PageEvent.PET_STATE, payload: 'PetView' },
  { name: PageEvent.PBP_COMMAND, payload: 'PbpCommand' },
  { name: PageEvent.CHAT_DELTA, payload: "string: the reply's text so far" },
  { name: PageEvent.UI_CONFIG, payload: 'UiConfig' },
  { name: PageEvent.SKIN_CHANGED, payload: 'string: the skin id' },
  { name: PageEvent.OPEN_CHAT, payload: 'null' },
  { name: PageEvent.BRING_PET_BACK, payload: 'null' },
  { name: PageEvent.BRAIN_OPTIONS_CHANGED, payload: 'null' },
  { name: PageEvent.MODEL_CHANGED, payload: "string: the new model's name" },
  { name: PageEvent.THINK_CHANGED, payload: 'bool: the new deep-thinking setting' },
  { name: PageEvent.LOCAL_BRAIN_PROGRESS, payload: 'LocalBrainProgress {phase, downloaded, total, percent}' },
  { name: PageEvent.AGENT_REQUEST, payload: "string: the agent's display name" },
  { name: PageEvent.USAGE_CHANGED, payload: 'null' },
  { name: PageEvent.BRAIN_PROVIDER_FOUND, payload: '{id, name}' },
].map((row) => Object.freeze(row)));
