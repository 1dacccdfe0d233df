/**
 * The geometry of the drawn video pet, in viewport (CSS) pixels, read from its WebGL canvas: the
 * canvas rectangle, the rectangle of its opaque pixels, and whether a point hits the pet.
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
 * True when the pet is opaque at the point or within 11 CSS pixels of it; without a WebGL context
 * any point on the canvas counts.
 * @param {HTMLCanvasElement|null} canvas @param {WebGLRenderingContext|null} gl
 */
export function hitsPet(canvas, gl, x, y) {
  if (!canvas) return false;
  const r = canvas.getBoundingClientRect();
  if (r.width < 1) return false;
  if (x < r.left - HIT_SLOP || x > r.right + HIT_SLOP || y < r.top - HIT_SLOP || y > r.bottom + HIT_SLOP) {
    return false;
  }
  if (!gl) return true;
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
  if (x1 < x0 || y1 < y0) return false;
  const w = x1 - x0 + 1;
  const h = y1 - y0 + 1;
  const pixels = new Uint8Array(w * h * 4);
  try {
    // The drawing buffer counts rows from the bottom.
    gl.readPixels(x0, bh - 1 - y1, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  } catch {
    return true;
  }
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > OPAQUE) return true;
  return false;
}
