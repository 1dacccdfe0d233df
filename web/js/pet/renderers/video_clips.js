/**
 * What the video pet knows about its clips, as data: the frame layout (colour band over an alpha
 * mask), the 620-pixel reference height every clip distance is measured in, the timing rows of
 * the clips that repeat a segment while sustained, and how much of a clip's start is skipped
 * when it is entered part-way. Pure; no DOM.
 */

/** Clip pixels of the colour band that fill the #pet box's height. */
export const CLIP_REF_HEIGHT = 620;
/** Rows between the colour band and the mask band; never sampled. */
export const BAND_GAP = 8;

/**
 * Seconds of clip time (whole frames at 24 fps). `move`: a locomotion clip has wound up and the
 * window may start moving; `ls`–`le`: the segment repeated while sustained; after `le` the ending.
 */
export const ClipTable = Object.freeze({
  walk: Object.freeze({ kind: 'loco', move: 1.75, ls: 4.6667, le: 6.0417 }),
  walk_left: Object.freeze({ kind: 'loco', move: 2.3333, ls: 5.75, le: 6.75 }),
  hop: Object.freeze({ kind: 'loco', move: 1.75, ls: 4.7083, le: 6.6667 }),
  hop_left: Object.freeze({ kind: 'loco', move: 2.6667, ls: 4.2917, le: 6.5 }),
  sad: Object.freeze({ kind: 'hold', ls: 4.7917, le: 6.2917 }),
  sleep: Object.freeze({ kind: 'hold', ls: 4.7083, le: 6.7083 }),
  doze: Object.freeze({ kind: 'hold', ls: 6.7083, le: 7.9583 }),
  drag: Object.freeze({ kind: 'hold', ls: 4.125, le: 6.125 }),
  perch: Object.freeze({ kind: 'hold', ls: 6.8333, le: 8.3333 }),
});

/** Seconds skipped at the start of a clip started with entry seek; clips without a row start at 0. */
export const ClipEntrySeek = Object.freeze({
  spin: 0.1,
  spin2: 0.1,
  scratch: 1.25,
  cheek: 0.4,
  yawn: 0.45,
  hop_left: 2.5,
  walk_left: 2.15,
  drag: 2.6,
  perch: 2.5,
  face_tease: 0.3,
  celebrate: 1.7,
  sad: 1.7,
  sleep: 1.35,
  thinking: 1.35,
  hop: 1.25,
  doze: 1.2,
  walk: 1.0,
  wave: 0.7,
  alert: 0.7,
  hug_leaf: 0.35,
});

/** @param {string|null} name @returns {{kind: string, move?: number, ls: number, le: number}|null} */
export function clipRow(name) {
  return name != null && Object.hasOwn(ClipTable, name) ? ClipTable[name] : null;
}

/** @param {string} name @returns {number|null} the entry seek of the clip, or null without a row */
export function entrySeekOf(name) {
  return Object.hasOwn(ClipEntrySeek, name) ? ClipEntrySeek[name] : null;
}

/** Height of the colour band of a frame H rows high; 1 while the height is unknown. */
export function colorHeight(frameHeight) {
  return frameHeight > 0 ? (frameHeight - BAND_GAP) / 2 : 1;
}

/**
 * Where a frame of W × H pixels stands in a container of cw × ch CSS pixels: sized to the
 * reference height, centred and standing on the bottom; the backing store never has more pixels
 * than the clip's colour band.
 * @param {number} W frame width (0 while unknown) @param {number} H frame height (0 while unknown)
 * @param {number} cw @param {number} ch container size (240 when 0) @param {number} ratio pixel ratio
 */
export function fitLayout(W, H, cw, ch, ratio) {
  const w = W > 0 ? W : 1;
  const h = colorHeight(H);
  const width = cw || 240;
  const height = ch || 240;
  const s = height / CLIP_REF_HEIGHT;
  const cssWidth = Math.round(w * s);
  const cssHeight = Math.round(h * s);
  const k = Math.min(1, s * ratio);
  return {
    cssWidth,
    cssHeight,
    left: Math.round((width - cssWidth) / 2),
    top: height - cssHeight,
    backWidth: Math.round(w * k),
    backHeight: Math.round(h * k),
  };
}

/**
 * Which foot a point on the pet canvas is: only the lower 45 % has feet, the left 40 % the left
 * one and the right 40 % the right one.
 * @param {{left: number, top: number, right: number, bottom: number}|null} rect
 * @returns {-1|0|1|null} null outside the canvas
 */
export function footAt(rect, x, y) {
  if (!rect) return null;
  const width = rect.right - rect.left;
  const height = rect.bottom - rect.top;
  if (width < 1 || x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) return null;
  const fx = (x - rect.left) / width;
  const fy = (y - rect.top) / height;
  if (fy < 0.55) return 0;
  if (fx < 0.4) return -1;
  if (fx > 0.6) return 1;
  return 0;
}
