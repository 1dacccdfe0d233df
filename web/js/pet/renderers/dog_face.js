/**
 * The toon dog's face, painted on a 256 × 256 canvas that the head's face disc wears as its
 * texture: eyes, blush, nose and mouth for the look of the moment (`faceLook` of model_motion.js).
 */

export const FACE_SIZE = 256;
const INK = '#3a2e26';
const C = FACE_SIZE / 2;

function strokeStyle(ctx, width) {
  ctx.lineWidth = width;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = INK;
}

function fillEllipse(ctx, x, y, rx, ry, color = INK) {
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, 0, 0, 2 * Math.PI);
  ctx.fillStyle = color;
  ctx.fill();
}

function strokeArc(ctx, x, y, r, a0, a1, width) {
  strokeStyle(ctx, width);
  ctx.beginPath();
  ctx.arc(x, y, r, a0, a1);
  ctx.stroke();
}

function strokeEllipse(ctx, x, y, rx, ry, width) {
  strokeStyle(ctx, width);
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, 0, 0, 2 * Math.PI);
  ctx.stroke();
}

const EYE_OPENNESS = { sleepy: 0.3, sad: 0.8, alert: 1.2 };

function drawEyes(ctx, { emotion, squint, closure }) {
  const PI = Math.PI;
  for (const s of [-1, 1]) {
    if (squint) {
      strokeStyle(ctx, 9);
      ctx.beginPath();
      ctx.moveTo(C + 38 * s, 98);
      ctx.lineTo(C + 62 * s, 108);
      ctx.lineTo(C + 38 * s, 118);
      ctx.stroke();
    } else if (emotion === 'happy' || emotion === 'excited') {
      strokeArc(ctx, C + 52 * s, 116, 20, 1.15 * PI, 1.85 * PI, 10);
    } else {
      const o = (EYE_OPENNESS[emotion] ?? 1) * (1 - closure);
      const h = Math.max(2, 21 * o);
      const [dx, dy] = emotion === 'thinking' ? [7, -8] : [0, 0];
      const x = C + 52 * s + dx;
      const y = 108 + dy;
      fillEllipse(ctx, x, y, 17, h);
      if (o > 0.35) {
        ctx.beginPath();
        ctx.arc(x - 5, y - 0.35 * h, 5, 0, 2 * PI);
        ctx.fillStyle = 'rgba(255,255,255,0.95)';
        ctx.fill();
      }
      if (emotion === 'sad') {
        strokeStyle(ctx, 7);
        ctx.beginPath();
        ctx.moveTo(C + 36 * s, 74);
        ctx.lineTo(C + 64 * s, 84);
        ctx.stroke();
      }
    }
  }
}

function drawMouth(ctx, { emotion, squint, hungry }) {
  const PI = Math.PI;
  strokeStyle(ctx, 6);
  if (squint) {
    ctx.beginPath();
    ctx.moveTo(112, 182);
    ctx.lineTo(144, 182);
    ctx.stroke();
  } else if (emotion === 'excited') {
    ctx.beginPath();
    ctx.moveTo(104, 170);
    ctx.quadraticCurveTo(C, 200, 152, 170);
    ctx.closePath();
    ctx.fillStyle = INK;
    ctx.fill();
    ctx.beginPath();
    ctx.ellipse(C, 182, 12, 9, 0, 0, PI);
    ctx.fillStyle = '#ff9aa8';
    ctx.fill();
  } else if (emotion === 'happy') {
    strokeArc(ctx, 116, 168, 13, 0.15 * PI, 0.85 * PI, 6);
    strokeArc(ctx, 140, 168, 13, 0.15 * PI, 0.85 * PI, 6);
  } else if (emotion === 'sad' || hungry) {
    strokeArc(ctx, C, 190, 14, 1.2 * PI, 1.8 * PI, 6);
  } else if (emotion === 'alert') {
    strokeEllipse(ctx, C, 176, 9, 12, 6);
  } else if (emotion === 'sleepy') {
    strokeEllipse(ctx, C, 176, 7, 8, 6);
  } else {
    strokeArc(ctx, C, 164, 14, 0.2 * PI, 0.8 * PI, 6);
  }
}

/**
 * Clears the face canvas and paints the face.
 * @param {CanvasRenderingContext2D} ctx the 256 × 256 face canvas
 * @param {{emotion: string, hungry: boolean, squint: boolean, closure: number}} look
 */
export function drawFace(ctx, look) {
  ctx.clearRect(0, 0, FACE_SIZE, FACE_SIZE);
  drawEyes(ctx, look);
  const blush = look.emotion === 'happy' || look.emotion === 'excited'
    ? 'rgba(255,150,160,0.55)' : 'rgba(255,150,160,0.32)';
  for (const s of [-1, 1]) fillEllipse(ctx, C + 86 * s, 140, 17, 11, blush);
  fillEllipse(ctx, C, 148, 13, 9);
  drawMouth(ctx, look);
}
