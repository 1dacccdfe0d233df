/**
 * Floating glyphs: short texts that rise and fade over the canvas pets. Pure data plus one draw
 * routine; the owner steps them with its frame delta.
 */

export const GLYPH_LIFE = 1.4;
const GLYPH_FONT = '-apple-system, sans-serif';

/**
 * @typedef {{x: number, y: number, vy: number, life: number, maxLife: number,
 *            text: string, size: number, color: string}} Glyph
 */

/**
 * A new glyph. Without a position it starts near the top of the pet, at a random spread.
 * @param {{text: string, color: string, size: number, x?: number, y?: number, vy?: number,
 *   life?: number}} spec life: seconds, GLYPH_LIFE when absent
 * @param {number} baseY the pet's glyph line
 * @param {() => number} random uniform in [0, 1)
 * @returns {Glyph}
 */
export function makeGlyph({ text, color, size, x, y, vy, life = GLYPH_LIFE }, baseY, random) {
  return {
    x: x ?? 120 + (random() - 0.5) * 60,
    y: y ?? baseY,
    vy: vy ?? 22 + random() * 10,
    life,
    maxLife: life,
    text,
    size,
    color,
  };
}

/** Moves every glyph up and drops those whose life ran out. */
export function stepGlyphs(glyphs, dt) {
  for (const g of glyphs) {
    g.y -= g.vy * dt;
    g.life -= dt;
  }
  return glyphs.filter((g) => g.life > 0);
}

/**
 * @param {CanvasRenderingContext2D} ctx @param {Glyph[]} glyphs
 * @param {CanvasTextBaseline} [baseline] what a glyph's y marks
 */
export function drawGlyphs(ctx, glyphs, baseline = 'middle') {
  ctx.save();
  ctx.textAlign = 'center';
  ctx.textBaseline = baseline;
  for (const g of glyphs) {
    ctx.globalAlpha = Math.max(0, Math.min(1, g.life / g.maxLife));
    ctx.fillStyle = g.color;
    ctx.font = `bold ${g.size}px ${GLYPH_FONT}`;
    ctx.fillText(g.text, g.x, g.y);
  }
  ctx.restore();
}

/** The counting "thinking" dots: one to three, advancing twice a second. */
export function drawThinkingDots(ctx, t, x, y, color) {
  ctx.save();
  ctx.fillStyle = color;
  ctx.font = 'bold 16px sans-serif';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  ctx.fillText('.'.repeat(1 + (Math.floor(2 * t) % 3)), x, y);
  ctx.restore();
}
