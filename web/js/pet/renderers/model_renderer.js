/**
 * `ModelRenderer`: the pet in 3D with three.js, and the default look of the pet (the built-in
 * skin "dog"). Without model bytes it builds a toon-shaded dog of spheres with a painted face;
 * with the bytes of the user's GLB file it shows that model and drives its named bones. Over the
 * picture it paints floating glyphs and the thinking dots on a 2D overlay.
 *
 * Implements `PetRenderer` (pet_renderer.js): mount, setEmotion, setVitals, reflex, act, destroy;
 * nothing of walking or hit-testing, so this pet never roams. Simulates at every animation frame
 * and draws at most 30 times a second, never while the page is hidden. The motion itself is
 * model_motion.js. Lives on the page's thread; constructed, mounted once, destroyed once.
 */

import {
  AmbientLight, CanvasTexture, CircleGeometry, DataTexture, DirectionalLight, Group,
  HemisphereLight, Mesh, MeshBasicMaterial, MeshToonMaterial, NearestFilter, PerspectiveCamera,
  PlaneGeometry, RGBAFormat, Scene, SphereGeometry, SRGBColorSpace, WebGLRenderer,
} from 'three';
import * as motion from './model_motion.js';
import { drawFace, FACE_SIZE } from './dog_face.js';
import { drawGlyphs, drawThinkingDots } from './glyphs.js';
import { loadModel } from './model_load.js';

/** Side of the square drawing, in CSS pixels; overlay coordinates are in this space. */
export const VIEW_SIZE = 240;
const FUR = 0xf7ecd9;
const PAW = 0xefdfc4;
const EAR = 0xdd9455;
const CANVAS_STYLE = 'position:absolute;inset:0;width:100%;height:100%;';
/**
 * The dog's parts stand in a group this much smaller and lower inside `root`: at full size the
 * top of its head rises above the camera's view and is cut off flat.
 */
export const DOG_FIT = Object.freeze({ scale: 0.92, y: -0.15 });

/** Drawing-buffer pixels per CSS pixel: the device's ratio, at most 2, 1 when it reports none. */
export function pixelRatio(devicePixelRatio) {
  return Math.min(2, devicePixelRatio || 1);
}

function toonRamp() {
  const texels = new Uint8Array([120, 120, 120, 255, 200, 200, 200, 255, 255, 255, 255, 255]);
  const ramp = new DataTexture(texels, 3, 1, RGBAFormat);
  ramp.minFilter = NearestFilter;
  ramp.magFilter = NearestFilter;
  ramp.needsUpdate = true;
  return ramp;
}

function shadowTexture(doc) {
  const c = doc.createElement('canvas');
  c.width = 128;
  c.height = 128;
  const g = c.getContext('2d');
  const grad = g.createRadialGradient(64, 64, 8, 64, 64, 60);
  grad.addColorStop(0, 'rgba(60,45,60,0.30)');
  grad.addColorStop(1, 'rgba(60,45,60,0)');
  g.fillStyle = grad;
  g.fillRect(0, 0, 128, 128);
  return new CanvasTexture(c);
}

function sphere(geometry, material, scale, position) {
  const mesh = new Mesh(geometry, material);
  mesh.scale.set(...scale);
  mesh.position.set(...position);
  return mesh;
}

export class ModelRenderer {
  /**
   * @param {Uint8Array|null} [modelBytes] the user's GLB file; the renderer parses a copy
   * @param {{random?: () => number, log?: Pick<Console, 'log'|'error'>}} [options]
   */
  constructor(modelBytes = null, options = {}) {
    this.random = typeof options.random === 'function' ? options.random : Math.random;
    this.log = options.log ?? console;
    this.modelBuffer = modelBytes ?? null;
    this.m = motion.createMotion(this.random);
    this.renderer = null;
    this.scene = new Scene();
    this.camera = new PerspectiveCamera(33, 1, 0.1, 50);
    this.root = new Group();
    this.head = new Group();
    this.earL = new Group();
    this.earR = new Group();
    this.tail = new Group();
    this.pawL = null;
    this.pawR = null;
    this.hasParts = false;
    this.bones = new Map();
    this.boneBase = new Map();
    this.raf = 0;
    this.dragTimer = 0;
    this.doc = null;
    this.faceCanvas = null;
    this.faceTex = null;
    this.overlay = null;
    this.octx = null;
    this.overlayEmpty = false;
  }

  mount(el) {
    const doc = el.ownerDocument;
    const view = doc.defaultView;
    const ratio = pixelRatio(view?.devicePixelRatio);
    // Throws without WebGL, before anything is appended or started.
    const renderer = new WebGLRenderer({ alpha: true, antialias: true });
    renderer.setPixelRatio(ratio);
    renderer.setSize(VIEW_SIZE, VIEW_SIZE, false);
    renderer.setClearColor(0x000000, 0);
    renderer.domElement.className = 'pet-model';
    renderer.domElement.style.cssText = CANVAS_STYLE;
    this.renderer = renderer;
    this.doc = doc;
    el.appendChild(renderer.domElement);

    this.overlay = doc.createElement('canvas');
    this.overlay.className = 'pet-model-overlay';
    this.overlay.width = VIEW_SIZE * ratio;
    this.overlay.height = VIEW_SIZE * ratio;
    this.overlay.style.cssText = `${CANVAS_STYLE}pointer-events:none;`;
    el.appendChild(this.overlay);
    this.octx = this.overlay.getContext('2d');
    this.octx.scale(ratio, ratio);

    this.camera.position.set(0, 0.45, 4.6);
    this.camera.lookAt(0, -0.1, 0);
    this.scene.add(new AmbientLight(0xffffff, 0.85));
    const sun = new DirectionalLight(0xfff2e0, 1.15);
    sun.position.set(1.6, 2.4, 3);
    this.scene.add(sun);
    this.scene.add(new HemisphereLight(0xffffff, 0xd8c8b8, 0.5));

    if (this.modelBuffer) {
      this.buildShadow();
      loadModel(this.modelBuffer, this.root, this.log).then((found) => {
        if (found) ({ bones: this.bones, boneBase: this.boneBase } = found);
      });
    } else {
      this.buildDog();
    }
    this.scene.add(this.root);

    let last = view.performance.now();
    const frame = (now) => {
      const dt = motion.frameStep(last, now);
      last = now;
      this.update(dt);
      if (motion.drawDue(this.m, dt) && doc.visibilityState !== 'hidden') this.render();
      this.raf = view.requestAnimationFrame(frame);
    };
    this.raf = view.requestAnimationFrame(frame);
  }

  setEmotion(emotion, intensity = 0.5) {
    motion.setEmotion(this.m, emotion, intensity, this.random);
  }

  setVitals(mood, energy) {
    motion.setVitals(this.m, mood, energy);
  }

  reflex(kind) {
    motion.reflex(this.m, kind, this.random);
    if (kind === 'drag_start') {
      clearTimeout(this.dragTimer);
      this.dragTimer = setTimeout(() => {
        this.m.dragging = false;
        this.dragTimer = 0;
      }, motion.DRAG_STRETCH_MS);
    }
  }

  act(name) {
    return motion.act(this.m, name);
  }

  destroy() {
    const view = this.doc?.defaultView;
    if (this.raf) view?.cancelAnimationFrame(this.raf);
    this.raf = 0;
    clearTimeout(this.dragTimer);
    this.dragTimer = 0;
    if (this.renderer) {
      this.renderer.dispose();
      this.renderer.domElement.remove();
    }
    this.overlay?.remove();
    this.renderer = null;
    this.overlay = null;
    this.octx = null;
  }

  buildShadow() {
    const mat = new MeshBasicMaterial({
      map: shadowTexture(this.doc), transparent: true, depthWrite: false,
    });
    const shadow = new Mesh(new PlaneGeometry(2.3, 1.5), mat);
    shadow.rotation.x = -Math.PI / 2;
    shadow.position.y = -1.28;
    this.root.add(shadow);
  }

  buildDog() {
    const ramp = toonRamp();
    const toon = (color) => new MeshToonMaterial({ color, gradientMap: ramp });
    const fur = toon(FUR);
    const paw = toon(PAW);
    const ear = toon(EAR);

    const dog = new Group();
    dog.scale.setScalar(DOG_FIT.scale);
    dog.position.y = DOG_FIT.y;
    this.root.add(dog);
    dog.add(sphere(new SphereGeometry(0.78, 32, 24), fur, [1, 0.88, 0.92], [0, -0.45, 0]));
    this.head.position.set(0, 0.62, 0.08);
    dog.add(this.head);
    this.head.add(sphere(new SphereGeometry(0.82, 32, 24), fur, [1, 0.94, 0.95], [0, 0, 0]));

    const earShape = new SphereGeometry(0.3, 20, 16);
    for (const [group, x, z] of [[this.earL, -0.68, 0.28], [this.earR, 0.68, -0.28]]) {
      group.position.set(x, 0.5, 0.02);
      group.rotation.z = z;
      group.add(sphere(earShape, ear, [0.75, 1.55, 0.42], [0, -0.34, 0]));
      this.head.add(group);
    }

    this.faceCanvas = this.doc.createElement('canvas');
    this.faceCanvas.width = FACE_SIZE;
    this.faceCanvas.height = FACE_SIZE;
    this.faceTex = new CanvasTexture(this.faceCanvas);
    this.faceTex.colorSpace = SRGBColorSpace;
    const face = new Mesh(
      new CircleGeometry(0.62, 32),
      new MeshBasicMaterial({ map: this.faceTex, transparent: true }),
    );
    face.position.set(0, -0.06, 0.79);
    this.head.add(face);

    const pawShape = new SphereGeometry(0.21, 20, 16);
    this.pawL = sphere(pawShape, paw, [1, 0.72, 1.1], motion.PAW_L_HOME);
    this.pawR = sphere(pawShape, paw, [1, 0.72, 1.1], motion.PAW_R_HOME);
    dog.add(this.pawL, this.pawR);

    this.tail.position.set(0.42, -0.72, -0.62);
    this.tail.rotation.set(-0.5, 0, -0.3);
    this.tail.add(sphere(new SphereGeometry(0.2, 16, 12), ear, [0.55, 1.6, 0.55], [0, 0.24, 0]));
    dog.add(this.tail);

    this.buildShadow();
    this.hasParts = true;
    this.paintFace();
  }

  paintFace() {
    drawFace(this.faceCanvas.getContext('2d'), motion.faceLook(this.m));
    this.faceTex.needsUpdate = true;
    this.m.faceDirty = false;
  }

  /** One simulation step of dt seconds, then the pose. */
  update(dt) {
    motion.step(this.m, dt, this.random);
    this.pose();
  }

  pose() {
    const body = motion.bodyPose(this.m);
    const r = this.root;
    r.scale.set(body.sx, body.sy, body.sz);
    r.position.y = body.y;
    r.rotation.set(body.pitch, body.yaw, body.roll);
    if (this.hasParts) {
      this.poseDog();
    } else if (this.bones.size === 0) {
      const tilt = motion.bonelessTilt(this.m);
      r.rotation.x += tilt.x;
      r.rotation.z += tilt.z;
    } else {
      for (const [name, [x, y, z]] of Object.entries(motion.bonePose(this.m))) {
        this.rotBone(name, x, y, z);
      }
    }
  }

  rotBone(name, x, y = 0, z = 0) {
    const bone = this.bones.get(name);
    const base = this.boneBase.get(name);
    if (!bone || !base) return;
    bone.rotation.set(base[0] + x, base[1] + y, base[2] + z);
  }

  poseDog() {
    const d = motion.dogPose(this.m);
    this.head.rotation.set(...d.head);
    this.earL.rotation.set(...d.earL);
    this.earR.rotation.set(...d.earR);
    this.tail.rotation.z = d.tailRoll;
    this.pawL.position.set(...d.pawL);
    this.pawR.position.set(...d.pawR);
    this.pawR.rotation.set(0, 0, d.pawRRoll);
  }

  render() {
    if (!this.renderer) return;
    if (this.m.faceDirty && this.hasParts) this.paintFace();
    this.renderer.render(this.scene, this.camera);
    this.drawOverlay();
  }

  drawOverlay() {
    const ctx = this.octx;
    // An overlay that was cleared and stays empty is left alone: touching it costs a repaint of
    // its layer for an identical picture. While empty it is also out of the layout, so the page's
    // compositor does not blend a blank layer over the dog at every frame.
    const empty = this.m.glyphs.length === 0 && this.m.emotion !== 'thinking';
    if (empty && this.overlayEmpty) return;
    this.overlayEmpty = empty;
    this.overlay.style.display = empty ? 'none' : '';
    ctx.clearRect(0, 0, VIEW_SIZE, VIEW_SIZE);
    drawGlyphs(ctx, this.m.glyphs, 'alphabetic');
    if (this.m.emotion === 'thinking') drawThinkingDots(ctx, this.m.t, 175, 52, '#b9a58f');
  }
}
