/**
 * The `PetRenderer` interface every pet renderer offers, and the pet window's context that the
 * page's modules share.
 *
 * Required of every renderer:
 *   mount(container)               draws into the #pet box from now on
 *   setEmotion(emotion, intensity = 0.5)
 *                                  "idle", "happy", "sad", "excited", "thinking", "sleepy", "alert"
 *   reflex(kind)                   "poke", "pat", "drag_start" or "double_click"
 *   destroy()                      stops drawing and removes what mount added
 * Optional; the page calls them only when present:
 *   act(name) → boolean            true when handled (missing: not handled)
 *   setVitals(mood, energy)        both 0.1 to 1
 *   canRoam() → boolean            the pet may be moved by autonomous behaviour (missing: false)
 *   startWalk, stopWalk, playHide, charRectVp, charBoundsVp, hitTest, footAt
 *                                  the roaming renderer's walking and geometry
 * A renderer is mounted once; the page makes a new one instead of mounting again.
 *
 * @typedef {object} PetRenderer
 * @property {(container: HTMLElement) => void} mount
 * @property {(emotion: string, intensity?: number) => void} setEmotion
 * @property {(kind: string) => void} reflex
 * @property {() => void} destroy
 * @property {(name: string) => boolean} [act]
 * @property {(mood: number, energy: number) => void} [setVitals]
 * @property {() => boolean} [canRoam]
 */

/**
 * The renderer classes the page can make, by kind. A kind whose renderer this build lacks is
 * absent, and choosing it fails like a renderer that cannot be created.
 *
 * @typedef {object} RendererKit
 * @property {new (modelBytes: Uint8Array|null) => PetRenderer} model  the "dog" and user models
 * @property {new () => PetRenderer} jelly                              "jelly", and every fall-back
 * @property {new () => PetRenderer} penguin                            "dev-penguin"
 * @property {new (clipNames: string[]) => PetRenderer} [video]         animation clips
 * @property {new (manifest: object, bytes: Uint8Array) => PetRenderer} [rive]  folder skins
 * @property {(page: PetPage, skinId: string, bytes: Uint8Array) => Promise<void>} [probeRiveSkin]
 *           reports on a Rive file that came without a manifest
 */

/**
 * The pet window as its modules see it: the shared state and the page's ways out.
 *
 * @typedef {object} PetPage
 * @property {ReturnType<import('../page_state.js').createPageState>} state
 * @property {(cmd: string, args?: object) => Promise<any>} invoke
 * @property {RendererKit} kit
 * @property {HTMLElement} container   the #pet box
 * @property {HTMLElement} root        the page's root element
 * @property {{setSize: Function, setAlwaysOnTop: Function, outerPosition: Function,
 *   outerSize: Function, startDragging: Function}} window  the page's own window
 * @property {() => number} now        wall-clock milliseconds
 * @property {(ms: number) => void} holdFor
 * @property {Pick<Console, 'log'|'warn'|'error'>} log
 * @property {(view: object) => void} [applyPetView]
 * @property {() => void} [openNamingDialog]
 * @property {() => void} [closeChatBar]
 * @property {() => Promise<void>} [clampToScreen]
 * @property {() => number} [monotonic]  monotonic milliseconds
 * @property {() => Promise<object|null>} [currentMonitor]  the window's monitor (native.js Monitor)
 * @property {() => Promise<object|null>} [primaryMonitor]
 * @property {(fn: () => void) => void} [frame]  runs fn at the next animation frame
 * @property {() => number} [random]     uniform in [0, 1)
 * @property {ReturnType<import('../gestures/gestures.js').createDragState>} [drag]
 * @property {ReturnType<import('../gestures/pointer_moves.js').createFaceTease>} [tease]
 * The movements (movement.js): userTouched, walk, stopWalking, peekOut, pickSpin, edgePeek,
 * cancelEdgePeek, peekAfterDrag, clampToScreen, recoverOnScreen, hideAtRightEdge.
 */

/**
 * @param {RendererKit} kit @param {keyof RendererKit} kind
 * @returns {any} the kit's entry
 * @throws {Error} when this build has no such renderer
 */
export function kitEntry(kit, kind) {
  const entry = kit[kind];
  if (!entry) throw new Error(`no ${kind} renderer in this build`);
  return entry;
}

/**
 * Makes `next` the current renderer: the old one is destroyed before the new one is mounted, so
 * at most one draws into #pet. When mounting fails the page has no renderer and the error goes on.
 * @param {PetPage} page @param {PetRenderer} next
 */
export function replaceRenderer(page, next) {
  const old = page.state.currentRenderer;
  page.state.currentRenderer = null;
  if (old) {
    try {
      old.destroy();
    } catch (e) {
      page.log.error('renderer destroy failed', e);
    }
  }
  try {
    next.mount(page.container);
  } catch (e) {
    try { next.destroy(); } catch { /* already failing */ }
    throw e;
  }
  page.state.currentRenderer = next;
}
