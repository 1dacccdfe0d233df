/**
 * `RiveSkinRenderer`: a folder skin's Rive file played in a canvas, its state machine driven as
 * the skin's manifest (`SkinManifest`) maps the pet's emotions, reflexes and actions onto inputs.
 * Names in the manifest that match no input do nothing, silently. `ready` tells whether the file
 * loaded: a file the runtime cannot read, or a runtime that cannot be had, answers false, and the
 * page then puts another pet in its place; until then every operation is harmless.
 *
 * Implements `PetRenderer` with `act`; no vitals, walking or hit-testing, so the pet stays still.
 * The runtime is reached only through the seam of rive_runtime.js. Time enters through injected
 * frames, timers and a clock, so tests step it. Lives on the page's thread; created, mounted
 * once, destroyed once.
 */

import { loadRiveRuntime } from './rive_runtime.js';

/** Drawing size of the canvas, in pixels. */
export const RIVE_CANVAS_SIZE = 480;
export const INTENSITY_EASE_MS = 300;
export const PULSE_MS = 1200;

const isObject = (v) => v != null && typeof v === 'object' && !Array.isArray(v);
/** The value under an own key of an object, or undefined. */
const own = (obj, key) => (isObject(obj) && Object.hasOwn(obj, key) ? obj[key] : undefined);
const text = (v) => (typeof v === 'string' ? v : undefined);
const later = (fn) => { void Promise.resolve().then(fn); };

export class RiveSkinRenderer {
  /**
   * @param {object} manifest the skin's manifest.json; creation fails without a `rive` object
   * @param {Uint8Array} bytes the Rive file
   * @param {{runtime?: () => Promise<import('./rive_runtime.js').RiveRuntime>,
   *   frames?: {request: (fn: FrameRequestCallback) => number, cancel: (id: number) => void},
   *   setTimeout?: (fn: () => void, ms: number) => unknown, now?: () => number,
   *   log?: Pick<Console, 'error'>}} [options]
   */
  constructor(manifest, bytes, options = {}) {
    if (!isObject(manifest) || !isObject(manifest.rive)) throw new Error('manifest 里没有 rive');
    this.manifest = manifest;
    this.buffer = bytes;
    this.sm = text(manifest.rive.state_machine);
    this.runtime = options.runtime ?? (() => loadRiveRuntime());
    this.frames = options.frames ?? {
      request: (fn) => requestAnimationFrame(fn),
      cancel: (id) => cancelAnimationFrame(id),
    };
    this.setTimeout = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.now = options.now ?? (() => performance.now());
    this.log = options.log ?? console;
    this.canvas = null;
    this.rt = null;
    this.rive = null;
    /** @type {Map<string, import('./rive_runtime.js').RiveInput>} */
    this.inputs = new Map();
    this.currentIntensity = 0.5;
    this.intensityAnimationId = null;
    this.destroyed = false;
    /** @type {(loaded: boolean) => void} */
    this.settle = () => {};
    /** @type {Promise<boolean>} true once the file has loaded, false when it cannot be */
    this.ready = new Promise((resolve) => { this.settle = resolve; });
  }

  mount(container) {
    const canvas = container.ownerDocument.createElement('canvas');
    canvas.className = 'pet-rive';
    canvas.width = RIVE_CANVAS_SIZE;
    canvas.height = RIVE_CANVAS_SIZE;
    canvas.style.width = '100%';
    canvas.style.height = '100%';
    container.appendChild(canvas);
    this.canvas = canvas;
    Promise.resolve()
      .then(() => this.runtime())
      .then((rt) => {
        if (this.destroyed) return;
        this.rt = rt;
        // No layout: the runtime fits the artboard whole and centred.
        this.rive = rt.createPlayer({
          bytes: this.buffer,
          canvas,
          artboard: text(this.manifest.rive.artboard),
          stateMachine: this.sm,
          autoplay: true,
          // The runtime may call back before createPlayer has answered.
          onLoad: () => later(() => this.onLoaded()),
          onLoadError: () => later(() => this.failed(new Error('the Rive file cannot be loaded'))),
        });
      })
      .catch((e) => this.failed(e));
  }

  /** Keeps every input of the state machine by name; a later one of a name wins. */
  onLoaded() {
    if (this.destroyed || !this.rive) return;
    if (this.sm != null) {
      try {
        for (const input of this.rt.inputs(this.rive, this.sm) ?? []) this.inputs.set(input.name, input);
      } catch (e) {
        this.log.error('rive inputs failed', e);
      }
    }
    this.settle(true);
  }

  failed(e) {
    if (this.destroyed) return;
    this.log.error('rive skin failed', e);
    this.settle(false);
  }

  /** @param {unknown} name @returns {import('./rive_runtime.js').RiveInput|null} */
  input(name) {
    return typeof name === 'string' && name !== '' && this.rive ? this.inputs.get(name) ?? null : null;
  }

  /**
   * Writes the emotion's value to the emotion input and eases the intensity input towards the
   * intensity over 300 ms.
   */
  setEmotion(emotion, intensity = 0.5) {
    const { manifest } = this;
    const emotionInput = this.input(own(manifest.inputs, 'emotion'));
    const value = own(manifest.emotions, emotion);
    if (emotionInput && typeof value === 'number' && Number.isFinite(value)) emotionInput.value = value;
    const intensityInput = this.input(own(manifest.inputs, 'intensity'));
    if (!intensityInput) return;
    this.cancelIntensity();
    const from = this.currentIntensity;
    const to = typeof intensity === 'number' && Number.isFinite(intensity) ? intensity : 0.5;
    const start = this.now();
    const step = () => {
      this.intensityAnimationId = null;
      if (this.destroyed) return;
      const t = Math.min((this.now() - start) / INTENSITY_EASE_MS, 1);
      const v = from + (to - from) * t * (2 - t);
      intensityInput.value = v;
      this.currentIntensity = v;
      if (t < 1) this.intensityAnimationId = this.frames.request(step);
    };
    this.intensityAnimationId = this.frames.request(step);
  }

  cancelIntensity() {
    if (this.intensityAnimationId != null) this.frames.cancel(this.intensityAnimationId);
    this.intensityAnimationId = null;
  }

  /** Fires the reflex's trigger and pulses its boolean for 1.2 s ("drag_start" is "drag"). */
  reflex(name) {
    const entry = own(this.manifest.reflexes, name === 'drag_start' ? 'drag' : name);
    if (!isObject(entry)) return;
    this.input(entry.trigger)?.fire();
    const flag = this.input(entry.bool);
    if (!flag) return;
    flag.value = true;
    // Each pulse ends on its own timer, never cancelled; a released player is left alone.
    this.setTimeout(() => {
      if (this.rive && !this.destroyed) flag.value = false;
    }, PULSE_MS);
  }

  /** Fires the action's trigger (from `actions`, else `extras`); false when it names no input. */
  act(name) {
    const trigger = own(own(this.manifest.actions, name), 'trigger') ?? own(own(this.manifest.extras, name), 'trigger');
    const input = this.input(trigger);
    if (!input) return false;
    input.fire();
    return true;
  }

  destroy() {
    this.destroyed = true;
    this.settle(false);
    this.cancelIntensity();
    if (this.rive) {
      try {
        this.rt.release(this.rive);
      } catch (e) {
        this.log.error('rive release failed', e);
      }
    }
    this.rive = null;
    this.inputs.clear();
    this.canvas?.remove();
    this.canvas = null;
  }
}
