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
 * @returns {{gl: WebGLRenderingContext, layoutLoc: WebGLUniformLocation|null}|null}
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
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.disable(gl.BLEND);
  gl.clearColor(0, 0, 0, 0);
  return { gl, layoutLoc: gl.getUniformLocation(program, 'layout') };
}

/**
 * Uploads one frame of `height` rows and draws it over the whole viewport.
 * @param {{gl: WebGLRenderingContext, layoutLoc: WebGLUniformLocation|null}} ctx
 * @param {TexImageSource} image @param {number} height the frame's rows
 * @returns {boolean} false when the upload failed and nothing was drawn
 */
export function drawFrame({ gl, layoutLoc }, image, height) {
  const h = colorHeight(height);
  // Uploaded before the clear, so a frame that cannot be read leaves the last picture standing.
  try {
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
  } catch {
    return false;
  }
  gl.uniform2f(layoutLoc, h / height, (h + BAND_GAP) / height);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  return true;
}
