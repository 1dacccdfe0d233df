/**
 * The doorway: the only way from a page to the native side of Ombrel.
 *
 * Offers `invoke(cmd, args) → Promise`, `listen(event, fn) → unlisten`, and the operations of the
 * page's own window (`currentWindow()`, `currentMonitor()`, `primaryMonitor()`). No other module
 * touches `window.webkit` or the event entry point below. Page tests install a fake message
 * handler before the page loads, so the pages run unchanged against it.
 *
 * Message protocol (page → native). Every call posts one message through the WebKit script
 * message handler "ombrel", registered with reply:
 *
 *     window.webkit.messageHandlers.ombrel.postMessage({cmd, args})   → Promise<reply>
 *
 *   cmd   text: a program command ("get_state", "load_skin", …) or a shell operation on the
 *         calling window, named "plugin:window|" + operation (below).
 *   args  object: the command's arguments, camelCase keys; {} when it takes none.
 *
 * The native side answers every message exactly once by resolving the Promise with a reply object:
 *     {ok: true, value: JSON}      the command's answer (null for "no value")
 *     {ok: false, error: text}     the command's error text, passed to the page unchanged
 * A rejected Promise (the message could not be delivered) counts as an error with its message.
 * The native side takes messages only from its own pages; a window operation acts on the window
 * whose web view posted the message.
 *
 * Shell operations on the calling window (args → value):
 *     plugin:window|set_size           {value: {type: "Logical", width, height}}  → null
 *     plugin:window|set_position       {value: {type: "Physical", x, y}}          → null
 *     plugin:window|outer_position     {}  → {x, y}           physical pixels
 *     plugin:window|outer_size         {}  → {width, height}  physical pixels
 *     plugin:window|set_always_on_top  {value: boolean}       → null
 *     plugin:window|start_dragging     {}  → null   (a move drag from the last button press)
 *     plugin:window|show               {}  → null
 *     plugin:window|close              {}  → null
 *     plugin:window|current_monitor    {}  → Monitor or null
 *     plugin:window|primary_monitor    {}  → Monitor or null
 * with Monitor = {name: text or null, position: {x, y}, size: {width, height}, scale_factor}, the
 * position and size in physical pixels of the virtual desktop.
 *
 * Events (native → page). The native side delivers an event to a page by evaluating
 *
 *     window.__ombrel_event(NAME, PAYLOAD)
 *
 * in it, with NAME the event name and PAYLOAD its JSON payload (null when it has none), both
 * written as JSON literals. Program events ("pet-state", "ui-config", …) go to every window; the
 * window's own move event "window:moved" {x, y} (its new outer position, physical pixels) goes to
 * the moved window only. Events that arrive before anyone listens are dropped.
 *
 * Single-threaded, like the page. Listeners run in registration order; a listener that throws is
 * reported on the console and does not stop the others.
 */

const MOVED_EVENT = 'window:moved';

/** A command's error text, as the native side answered it. */
export class CommandError extends Error {
  /** @param {string} command @param {string} text */
  constructor(command, text) {
    super(text);
    this.name = 'CommandError';
    this.command = command;
  }
}

function handler() {
  const h = globalThis.webkit?.messageHandlers?.ombrel;
  if (!h) throw new CommandError('', 'native doorway unavailable');
  return h;
}

/**
 * Invokes a native command.
 * @param {string} cmd
 * @param {object} [args] camelCase argument keys
 * @returns {Promise<any>} the answer; rejects with a `CommandError` carrying the error text
 */
export async function invoke(cmd, args = {}) {
  let reply;
  try {
    reply = await handler().postMessage({ cmd, args });
  } catch (e) {
    throw e instanceof CommandError ? e : new CommandError(cmd, String(e?.message ?? e));
  }
  if (reply && reply.ok === true) return reply.value ?? null;
  if (reply && reply.ok === false) throw new CommandError(cmd, String(reply.error ?? ''));
  throw new CommandError(cmd, 'malformed reply');
}

/** @type {Map<string, Set<Function>>} */
const listeners = new Map();

/**
 * Calls fn(payload) for every event of that name.
 * @param {string} event
 * @param {(payload: any) => void} fn
 * @returns {() => void} removes the listener
 */
export function listen(event, fn) {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  // A wrapper, so the same function may listen twice and each unlisten removes its own.
  const entry = (payload) => fn(payload);
  set.add(entry);
  return () => set.delete(entry);
}

function deliver(name, payload) {
  const set = listeners.get(String(name));
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error('event listener failed', name, e);
    }
  }
}

Object.defineProperty(globalThis, '__ombrel_event', {
  value: deliver,
  writable: false,
  configurable: false,
});

/** A size in logical (CSS) pixels. */
export class LogicalSize {
  /** @param {number} width @param {number} height */
  constructor(width, height) {
    this.width = width;
    this.height = height;
  }
}

/** A position in physical pixels of the virtual desktop. */
export class PhysicalPosition {
  /** @param {number} x @param {number} y */
  constructor(x, y) {
    this.x = x;
    this.y = y;
  }
}

/** A size in physical pixels. */
export class PhysicalSize {
  /** @param {number} width @param {number} height */
  constructor(width, height) {
    this.width = width;
    this.height = height;
  }
}

/**
 * One monitor of the virtual desktop.
 * @typedef {{name: string|null, position: PhysicalPosition, size: PhysicalSize, scaleFactor: number}} Monitor
 */

function toMonitor(m) {
  if (!m) return null;
  return {
    name: m.name ?? null,
    position: new PhysicalPosition(Number(m.position?.x), Number(m.position?.y)),
    size: new PhysicalSize(Number(m.size?.width), Number(m.size?.height)),
    scaleFactor: Number(m.scale_factor) || 1,
  };
}

const op = (name, args) => invoke(`plugin:window|${name}`, args);

/** The operations of the page's own window. */
class PageWindow {
  /** @param {LogicalSize} size */
  async setSize(size) {
    await op('set_size', { value: { type: 'Logical', width: size.width, height: size.height } });
  }

  /** @param {PhysicalPosition} pos */
  async setPosition(pos) {
    await op('set_position', { value: { type: 'Physical', x: pos.x, y: pos.y } });
  }

  /** @returns {Promise<PhysicalPosition>} */
  async outerPosition() {
    const p = await op('outer_position', {});
    return new PhysicalPosition(Number(p?.x), Number(p?.y));
  }

  /** @returns {Promise<PhysicalSize>} */
  async outerSize() {
    const s = await op('outer_size', {});
    return new PhysicalSize(Number(s?.width), Number(s?.height));
  }

  /** @param {boolean} on */
  async setAlwaysOnTop(on) {
    await op('set_always_on_top', { value: on === true });
  }

  async startDragging() {
    await op('start_dragging', {});
  }

  async show() {
    await op('show', {});
  }

  async close() {
    await op('close', {});
  }

  /**
   * Calls fn(position) after every move of this window.
   * @param {(pos: PhysicalPosition) => void} fn
   * @returns {() => void} removes the listener
   */
  onMoved(fn) {
    return listen(MOVED_EVENT, (p) => fn(new PhysicalPosition(Number(p?.x), Number(p?.y))));
  }
}

const pageWindow = new PageWindow();

/** @returns {PageWindow} the window showing this page */
export function currentWindow() {
  return pageWindow;
}

/** @returns {Promise<Monitor|null>} the monitor the page's window is on, null when none */
export async function currentMonitor() {
  return toMonitor(await op('current_monitor', {}));
}

/** @returns {Promise<Monitor|null>} the primary monitor, null when none */
export async function primaryMonitor() {
  return toMonitor(await op('primary_monitor', {}));
}
