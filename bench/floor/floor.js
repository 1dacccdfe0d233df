// The floor of the pet's cost: a WebGL canvas of the dog's size and settings (alpha, antialias,
// the device's pixel ratio up to 2) that is only cleared, at most 30 times a second, at the
// pet's place in the page.
const SIZE = 240;
const INTERVAL = 1 / 30 - 0.00025;
const ratio = Math.min(2, window.devicePixelRatio || 1);
const canvas = document.createElement('canvas');
canvas.width = SIZE * ratio;
canvas.height = SIZE * ratio;
document.getElementById('pet').appendChild(canvas);
const gl = canvas.getContext('webgl2', { alpha: true, antialias: true, stencil: false })
  ?? canvas.getContext('webgl', { alpha: true, antialias: true, stencil: false });
gl.clearColor(0, 0, 0, 0);
let last = performance.now();
let due = 0;
const frame = (now) => {
  due += Math.min(0.1, Math.max(0, (now - last) / 1000));
  last = now;
  if (due >= INTERVAL) {
    due = 0;
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
