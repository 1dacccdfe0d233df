/**
 * `playAction`: plays a named pet action on the current renderer, with a fall-back for renderers
 * that lack it, and `PetEmotions`, the emotions the page applies from replies and commands.
 */

export const PetEmotions = Object.freeze([
  'idle', 'happy', 'sad', 'excited', 'thinking', 'sleepy', 'alert',
]);

/** @param {unknown} name @returns {boolean} name is one of PetEmotions */
export const isPetEmotion = (name) => typeof name === 'string' && PetEmotions.includes(name);

const reflex = (kind) => ({ reflex: kind });
const emotion = (name, intensity) => ({ emotion: name, intensity });

/**
 * What an action falls back to when the renderer does not play it. "alert" and "thinking" are
 * tricks most renderers lack; their faces stand in for them. A spin is the double click's turn.
 */
export const ActionFallbacks = Object.freeze({
  spin: reflex('double_click'),
  spin2: reflex('double_click'),
  celebrate: reflex('double_click'),
  jump: reflex('double_click'),
  wave: reflex('pat'),
  look_around: emotion('alert', 0.8),
  alert: emotion('alert', 0.8),
  thinking: emotion('thinking', 0.6),
  sleep: emotion('sleepy', 0.8),
  wake: emotion('idle', 0.5),
});

/**
 * Plays the action: the renderer's `act` first; when it has none or answers false, the
 * fall-back of the action (none for the others).
 * @param {import('../renderers/pet_renderer.js').PetPage} page @param {string} name
 * @returns {boolean} something played: the renderer's own action or its fall-back
 */
export function playAction(page, name) {
  const r = page.state.currentRenderer;
  if (!r) return false;
  if (typeof r.act === 'function' && r.act(name) === true) return true;
  const fallback = Object.hasOwn(ActionFallbacks, name) ? ActionFallbacks[name] : null;
  if (fallback?.reflex) r.reflex(fallback.reflex);
  if (fallback?.emotion) r.setEmotion(fallback.emotion, fallback.intensity);
  return fallback !== null;
}
