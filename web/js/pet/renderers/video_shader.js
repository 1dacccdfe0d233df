/**
 * The WebGL program that unpacks a clip frame: the colour band on top, the alpha mask (its red
 * channel) below, drawn as one full-canvas strip with true transparency. `initGL` sets up the
 * context of one canvas; `drawFrame` uploads one frame and draws it.
 */

import { BAND_GAP, colorHeight } from './video_clips.js';

export const VERTEX_SHADER = `
attribute vec2 pos;
varying vec2 uv;
void main() {
  uv = vec2((pos.x + 1.0) * 0.5, (1.0 - pos.y) * 0.5);
  gl_Position = vec4(pos, 0.0, 1.0);
}`;

// The colour band is already multiplied by the mask: clamping each component to the mask
// removes what is left of the green matte, and a light spill cut only touches the edges.
export const FRAGMENT_SHADER = `
precision mediump float;
uniform sampler2D tex;
uniform vec2 layout;
varying vec2 uv;
void main() {
  vec3 c = texture2D(tex, vec2(uv.x, uv.y * layout.x)).rgb;
  float a = texture2D(tex, vec2(uv.x, layout.y + uv.y * layout.x)).r;
  c = min(c, vec3(a));
  float spill = c.g - max(c.r, c.b);
  if (spill > 0.0) c.g -= 0.7 * spill;
  gl_FragColor = vec4(c, a);
}`;

function compile(gl, type, source, log) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) log.error(gl.getShaderInfoLog(shader));
  return shader;
}

/**
 * A WebGL context on the canvas with the frame program in use, or null without WebGL ("WebGL
 * 不可用" is logged). The drawing buffer is kept, so the last frame can be read back.
 * @param {HTMLCanvasElement} canvas @param {Pick<Console, 'error'>} log
 * @returns {{gl: WebGLRenderingContext, layoutLoc: WebGLUniformLocation|null,
 *   probe: WebGLFramebuffer|null}|null} probe: a framebuffer over the frame texture, to read it back
 */
export function initGL(canvas, log) {
  let gl = null;
  try {
    gl = canvas.getContext('webgl', { premultipliedAlpha: true, alpha: true, preserveDrawingBuffer: true });
  } catch {
    gl = null;
  }
  if (!gl) {
    log.error('WebGL 不可用');
    return null;
  }
  const program = gl.createProgram();
  gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER, log));
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER, log));
  gl.linkProgram(program);
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const pos = gl.getAttribLocation(program, 'pos');
  if (pos >= 0) {
    gl.enableVertexAttribArray(pos);
    gl.vertexAttribPointer(pos, 2, gl.FLOAT, false, 0, 0);
  }
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.disable(gl.BLEND);
  gl.clearColor(0, 0, 0, 0);
  const probe = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, probe);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return { gl, layoutLoc: gl.getUniformLocation(program, 'layout'), probe };
}

/** The texel read back after each upload, kept: it is read once a frame. */
const probeTexel = new Uint8Array(4);

/**
 * Whether the frame just uploaded came empty, all zeros: every texel of a decoded video frame is
 * opaque, but WebKit's media player hands some frames over empty when its pipeline stalls.
 * False when the texture cannot be read back.
 */
function uploadedEmpty(gl, probe) {
  if (!probe) return false;
  gl.bindFramebuffer(gl.FRAMEBUFFER, probe);
  let empty = false;
  if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE) {
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, probeTexel);
    empty = probeTexel[3] === 0;
  }
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return empty;
}

/**
 * Uploads one frame of `height` rows and draws it over the whole viewport.
 * @param {{gl: WebGLRenderingContext, layoutLoc: WebGLUniformLocation|null, probe?: WebGLFramebuffer|null}} ctx
 * @param {TexImageSource} image @param {number} height the frame's rows
 * @param {boolean} [opaque] every pixel of the image is opaque (a video frame): one that comes
 *   empty is not drawn
 * @returns {boolean} false when the upload failed or came empty, and nothing was drawn
 */
export function drawFrame({ gl, layoutLoc, probe = null }, image, height, opaque = false) {
  const h = colorHeight(height);
  // Uploaded before the clear, so a frame that cannot be read leaves the last picture standing:
  // the pet stays drawn, and the hit test, which reads the picture, still finds it.
  try {
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
  } catch {
    return false;
  }
  if (opaque && uploadedEmpty(gl, probe)) return false;
  gl.uniform2f(layoutLoc, h / height, (h + BAND_GAP) / height);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  return true;
}
