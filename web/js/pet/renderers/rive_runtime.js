/**
 * The one seam between the pages and the Rive runtime: four operations (create a player, the
 * inputs of its state machine, the contents of its file, release it), so tests can put a fake
 * behind it. The real runtime is the vendored UMD script, loaded once as a classic script from
 * the program's own files; before its first player its WebAssembly module and the fallback are
 * pointed at the embedded copies, so no byte of it comes from a network.
 *
 * @typedef {object} RiveInput  an input of a playing state machine
 * @property {string} name
 * @property {number} type       the runtime's kind code (RIVE_INPUT below)
 * @property {number|boolean} value
 * @property {() => void} fire   acts only on triggers
 *
 * @typedef {object} RivePlayerOptions
 * @property {Uint8Array} bytes            the file; loaded from these bytes, never fetched
 * @property {HTMLCanvasElement} canvas
 * @property {string} [artboard]           the file's default artboard when absent
 * @property {string} [stateMachine]       the runtime's own default when absent
 * @property {boolean} autoplay
 * @property {() => void} [onLoad]         once the file is ready
 * @property {() => void} [onLoadError]    when the file cannot be loaded
 *
 * @typedef {object} RiveRuntime
 * @property {(options: RivePlayerOptions) => object} createPlayer
 * @property {(player: object, stateMachine: string) => RiveInput[]} inputs  empty when no such
 *   state machine plays
 * @property {(player: object) => {artboards?: {name: string, animations: string[],
 *   stateMachines: {name: string, inputs: {name: string, type: number}[]}[]}[]}} contents
 * @property {(player: object) => void} release  no callbacks after it
 */

export const RIVE_SCRIPT = '/vendor/rive/rive.js';
export const RIVE_WASM = '/vendor/rive/rive.wasm';
export const RIVE_FALLBACK_WASM = '/vendor/rive/rive_fallback.wasm';
/** The runtime's codes of the input kinds. */
export const RIVE_INPUT = Object.freeze({ number: 56, trigger: 58, boolean: 59 });

/** @type {Promise<RiveRuntime>|null} */
let loading = null;

function loadScript(doc) {
  return new Promise((resolve, reject) => {
    const script = doc.createElement('script');
    script.src = RIVE_SCRIPT;
    script.onload = () => resolve(doc.defaultView.rive);
    script.onerror = () => reject(new Error(`cannot load ${RIVE_SCRIPT}`));
    doc.head.appendChild(script);
  });
}

/** The seam over the UMD module's exports. */
export function wrapRive(rive) {
  return {
    createPlayer({ bytes, canvas, artboard, stateMachine, autoplay, onLoad, onLoadError }) {
      // A copy of exactly the file's bytes: the runtime takes an ArrayBuffer and keeps it.
      const buffer = bytes.slice().buffer;
      return new rive.Rive({
        buffer,
        canvas,
        ...(artboard != null ? { artboard } : {}),
        ...(stateMachine != null ? { stateMachines: stateMachine } : {}),
        autoplay,
        // Nothing is fetched for a file: its assets come with it or not at all.
        enableRiveAssetCDN: false,
        ...(onLoad ? { onLoad: () => onLoad() } : {}),
        ...(onLoadError ? { onLoadError: () => onLoadError() } : {}),
      });
    },
    inputs(player, stateMachine) {
      return player.stateMachineInputs(stateMachine) ?? [];
    },
    contents(player) {
      return player.contents ?? {};
    },
    release(player) {
      player.cleanup();
    },
  };
}

/**
 * The real runtime, loaded once per page.
 * @param {Document} [doc] @returns {Promise<RiveRuntime>}
 */
export function loadRiveRuntime(doc = document) {
  loading ??= loadScript(doc).then((rive) => {
    if (!rive?.Rive || !rive.RuntimeLoader) throw new Error('the Rive runtime is not there');
    rive.RuntimeLoader.setWasmUrl(RIVE_WASM);
    rive.RuntimeLoader.setWasmFallbackUrl(RIVE_FALLBACK_WASM);
    return wrapRive(rive);
  });
  // A failed load may be tried again by the next skin.
  loading.catch(() => { loading = null; });
  return loading;
}
