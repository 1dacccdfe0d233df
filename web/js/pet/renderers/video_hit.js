/**
 * The geometry of the drawn video pet, in viewport (CSS) pixels, read from its WebGL canvas: the
 * canvas rectangle, the rectangle of its opaque pixels, and whether a point hits the pet (on the
 * WebGL canvas or on a 2D canvas shown over it).
 * Reads pixels only; changes nothing. Lives on the page's thread.
 */

/** Alpha (of 255) above which a pixel counts as the pet. */
const OPAQUE = 40;
/** CSS pixels around a point within which an opaque pixel still hits. */
const HIT_SLOP = 11;

const rectOf = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });

/**
 * @param {HTMLCanvasElement|null} canvas
 * @returns {{left: number, top: number, right: number, bottom: number}|null} null without a shown canvas
 */
export function canvasRect(canvas) {
  if (!canvas) return null;
  const r = canvas.getBoundingClientRect();
  return r.width < 1 || r.height < 1 ? null : rectOf(r);
}

/** The canvas rectangle shrunk to the pet's opaque pixels (every second row and column). */
export function opaqueBounds(canvas) {
  if (!canvas) return null;
  const r = canvas.getBoundingClientRect();
  const bw = canvas.width;
  const bh = canvas.height;
  if (r.width < 1 || bw < 1 || bh < 1) return null;
  const whole = rectOf(r);
  try {
    const scratch = canvas.ownerDocument.createElement('canvas');
    scratch.width = bw;
    scratch.height = bh;
    const ctx = scratch.getContext('2d', { willReadFrequently: true });
    if (!ctx) return whole;
    ctx.drawImage(canvas, 0, 0);
    const data = ctx.getImageData(0, 0, bw, bh).data;
    let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
    for (let y = 0; y < bh; y += 2) {
      for (let x = 0; x < bw; x += 2) {
        if (data[(y * bw + x) * 4 + 3] > OPAQUE) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
      }
    }
    if (x1 < 0) return whole;
    const fx = r.width / bw;
    const fy = r.height / bh;
    return { left: r.left + x0 * fx, right: r.left + x1 * fx, top: r.top + y0 * fy, bottom: r.top + y1 * fy };
  } catch {
    return whole;
  }
}

/**
 * The box of backing pixels within 11 CSS pixels of the point, clipped to the canvas, or null
 * when the point is off the canvas by more or the box is empty.
 */
function hitBox(canvas, r, x, y) {
  if (x < r.left - HIT_SLOP || x > r.right + HIT_SLOP || y < r.top - HIT_SLOP || y > r.bottom + HIT_SLOP) {
    return null;
  }
  const bw = canvas.width;
  const bh = canvas.height;
  const k = bw / r.width;
  const px = Math.floor((x - r.left) * k);
  const py = Math.floor((y - r.top) * (bh / r.height));
  const reach = Math.max(1, Math.round(HIT_SLOP * k));
  const x0 = Math.max(0, px - reach);
  const x1 = Math.min(bw - 1, px + reach);
  const y0 = Math.max(0, py - reach);
  const y1 = Math.min(bh - 1, py + reach);
  if (x1 < x0 || y1 < y0) return null;
  return { x0, y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

const anyOpaque = (pixels) => {
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > OPAQUE) return true;
  return false;
};

/**
 * True when the pet is opaque at the point or within 11 CSS pixels of it; without a WebGL context
 * any point on the canvas counts, and so it does when the drawing buffer cannot be read (a lost
 * context, a read WebGL refuses): a pet that may be drawn there stays clickable.
 * @param {HTMLCanvasElement|null} canvas @param {WebGLRenderingContext|null} gl
 */
export function hitsPet(canvas, gl, x, y) {
  if (!canvas) return false;
  const r = canvas.getBoundingClientRect();
  if (r.width < 1) return false;
  const box = hitBox(canvas, r, x, y);
  if (!box) return false;
  if (!gl || gl.isContextLost?.()) return true;
  const pixels = new Uint8Array(box.w * box.h * 4);
  try {
    // Errors of earlier calls are not this read's.
    for (let i = 0; i < 8 && gl.getError() !== gl.NO_ERROR; i += 1);
    // The drawing buffer counts rows from the bottom.
    gl.readPixels(box.x0, canvas.height - box.y0 - box.h, box.w, box.h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    // WebGL reports a failed read through getError, not by throwing.
    if (gl.getError() !== gl.NO_ERROR) return true;
  } catch {
    return true;
  }
  return anyOpaque(pixels);
}

/**
 * The same question of a 2D canvas shown over the pet (the last frame of a clip while the next
 * one starts); false when it is not shown or holds nothing there.
 * @param {HTMLCanvasElement|null} canvas
 */
export function hitsShownCanvas(canvas, x, y) {
  if (!canvas || !(canvas.width >= 1 && canvas.height >= 1)) return false;
  const view = canvas.ownerDocument.defaultView;
  if (!(Number(view?.getComputedStyle(canvas).opacity) > 0)) return false;
  const r = canvas.getBoundingClientRect();
  if (r.width < 1 || r.height < 1) return false;
  const box = hitBox(canvas, r, x, y);
  if (!box) return false;
  try {
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    return ctx ? anyOpaque(ctx.getImageData(box.x0, box.y0, box.w, box.h).data) : false;
  } catch {
    return false;
  }
}
