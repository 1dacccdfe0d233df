/**
 * `VideoSkinRenderer`: the pet played as MP4 clips from the animation folders. Each frame holds
 * the colour picture over an alpha mask (video_clips.js); a WebGL shader (video_shader.js)
 * unpacks them, so the desktop shows through around the pet. The only renderer that roams: it
 * offers the walking hooks (`canRoam`, `startWalk`, `stopWalk`, `playHide`) and the geometry of
 * the drawn pet (`charRectVp`, `charBoundsVp`, `hitTest`, `footAt`; video_hit.js).
 *
 * Clips are fetched through `load_anim` once per renderer, checked to decode, and kept as object
 * URLs until `destroy` revokes them (video_clip_loading.js). The latest clip start wins, and
 * waits for the clip before it to begin playing; a clip that cannot be loaded or decoded is
 * logged ("load_anim failed:") and the current clip goes on. Nothing thrown in a callback leaves
 * the renderer. Lives on the page's thread; created, mounted once, destroyed once.
 */

import { invoke as nativeInvoke } from '../../shared/native.js';
import { ClipLoader } from './video_clip_loading.js';
import { clipRow, entrySeekOf, fitLayout, footAt } from './video_clips.js';
import { canvasRect, hitsPet, hitsShownCanvas, opaqueBounds } from './video_hit.js';
import { initGL, drawFrame } from './video_shader.js';
import { StallWatch } from './video_stall.js';
import { makeGlyph, stepGlyphs, drawGlyphs, drawThinkingDots } from './glyphs.js';

/** Largest frame step, in seconds. */
const MAX_FRAME_STEP = 0.05;
/** How long before a segment's end, in seconds, the clip seeks back to its start. */
const SEEK_LEAD = 0.05;
const CROSS_FADE_MS = 200;
const GLYPH_LIFE = 1.5;
const GLYPH_Y = 46;
const ZZZ_INTERVAL = 1.6;
/**
 * The longest a start waits for the clip before it to begin playing: replacing a source whose
 * media pipeline is still starting can hang the web process.
 */
const SOURCE_SETTLE_MS = 2500;
/** Clips fetched at mount, before they are first played. */
const PRELOAD = ['walk', 'hop', 'drag', 'sad', 'sleep'];
const PEEKS = new Set(['peek_left', 'peek_right', 'peek_top']);
const TRICKS = new Set(['face_tease', 'hug_leaf', 'wave', 'spin', 'spin2', 'scratch', 'cheek', 'yawn']);
const BOUNCE = 'cubic-bezier(.34,1.56,.64,1)';

const REFLEXES = {
  poke: {
    frames: [
      { offset: 0, transform: 'scale(1,1) translateX(0)' },
      { offset: 0.18, transform: 'scale(1.22,0.76) translateX(0)' },
      { offset: 0.4, transform: 'scale(0.84,1.18) translateX(-4px)' },
      { offset: 0.62, transform: 'scale(1.08,0.94) translateX(4px)' },
      { offset: 0.82, transform: 'scale(0.98,1.02) translateX(-2px)' },
      { offset: 1, transform: 'scale(1,1) translateX(0)' },
    ],
    duration: 720,
    easing: BOUNCE,
  },
  pat: {
    frames: [
      { offset: 0, transform: 'rotate(0deg) scale(1,1)' },
      { offset: 0.25, transform: 'rotate(-4deg) scale(1.03,0.98)' },
      { offset: 0.5, transform: 'rotate(4deg) scale(1.03,0.98)' },
      { offset: 0.75, transform: 'rotate(-3deg) scale(1.02,0.99)' },
      { offset: 1, transform: 'rotate(0deg) scale(1,1)' },
    ],
    duration: 900,
    easing: 'linear',
  },
  drag_start: {
    frames: [{ transform: 'scale(1,1)' }, { transform: 'scale(0.92,1.12)' }, { transform: 'scale(1,1)' }],
    duration: 700,
    easing: BOUNCE,
  },
  double_click: {
    frames: [
      { offset: 0, transform: 'rotate(0deg) scale(1,1)' },
      { offset: 0.5, transform: 'rotate(180deg) scale(1.1,1.1)' },
      { offset: 1, transform: 'rotate(360deg) scale(1,1)' },
    ],
    duration: 680,
    easing: BOUNCE,
  },
};

export class VideoSkinRenderer {
  /**
   * @param {string[]} clipNames the clips of the animation folders; no other is ever requested
   * @param {{invoke?: (cmd: string, args?: object) => Promise<any>, log?: Pick<Console, 'log'|'warn'|'error'>,
   *   random?: () => number}} [options]
   */
  constructor(clipNames, options = {}) {
    this.available = new Set(Array.isArray(clipNames) ? clipNames.map(String) : []);
    this.invoke = options.invoke ?? nativeInvoke;
    this.log = options.log ?? console;
    this.random = typeof options.random === 'function' ? options.random : Math.random;
    this.container = null;
    this.wrap = null;
    this.video = null;
    this.glCanvas = null;
    this.snap = null;
    this.snapFade = null;
    this.pendingFade = false;
    this.overlay = null;
    this.octx = null;
    /** the frame program's handles, as initGL made them */
    this.shader = null;
    this.fitSig = 0;
    this.clipJustLoaded = false;
    this.entrySeek = null;
    this.clips = new ClipLoader(this.available, {
      invoke: (cmd, args) => this.invoke(cmd, args),
      warn: (...args) => this.log.warn(...args),
      documentOf: () => this.video.ownerDocument,
    });
    /** @type {Map<string, string>} the loaded clips' object URLs (the loader's) */
    this.urls = this.clips.urls;
    /** @type {Map<string, Promise<string|null>>} loads in flight (the loader's) */
    this.loading = this.clips.loading;
    this.pendingSeq = 0;
    /** @type {Promise<void>|null} resolves once the source last set plays, fails or times out */
    this.settling = null;
    /** @type {(() => void)|null} resolves `settling` */
    this.endSettling = null;
    /** @type {string|null} the clip of the latest start while its URL is awaited */
    this.starting = null;
    this.cur = null;
    this.stall = new StallWatch();
    this.destroyed = false;
    this.sustain = false;
    /** whether the current clip starts over at its end; the page loops it, not the element */
    this.looping = false;
    this.moved = false;
    this.onWalkReady = null;
    this.emotion = 'idle';
    this.emotionClip = null;
    this.raf = 0;
    this.t = 0;
    this.zzz = 0;
    this.sigh = 2.5;
    this.glyphs = [];
    this.ow = 240;
    this.oh = 240;
    this.ratio = 1;
    this.timers = new Set();
  }

  mount(container) {
    const doc = container.ownerDocument;
    const view = doc.defaultView;
    this.container = container;
    this.wrap = doc.createElement('div');
    this.wrap.style.cssText = 'position:absolute;inset:0;transform-origin:50% 100%;';
    this.video = doc.createElement('video');
    this.video.muted = true;
    this.video.playsInline = true;
    this.video.style.cssText = 'position:absolute;width:1px;height:1px;opacity:0;pointer-events:none;';
    this.glCanvas = doc.createElement('canvas');
    this.glCanvas.className = 'pet-video';
    this.glCanvas.style.cssText = 'position:absolute;';
    this.snap = doc.createElement('canvas');
    this.snap.className = 'pet-video-snap';
    this.snap.style.cssText = 'position:absolute;pointer-events:none;opacity:0;';
    this.wrap.append(this.video, this.glCanvas, this.snap);
    container.appendChild(this.wrap);

    this.ratio = Math.min(2, view?.devicePixelRatio || 1);
    this.ow = container.clientWidth || 240;
    this.oh = container.clientHeight || 240;
    this.overlay = doc.createElement('canvas');
    this.overlay.className = 'pet-video-overlay';
    this.overlay.width = Math.round(this.ow * this.ratio);
    this.overlay.height = Math.round(this.oh * this.ratio);
    this.overlay.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;pointer-events:none;';
    container.appendChild(this.overlay);
    this.octx = this.overlay.getContext('2d');
    this.octx?.scale(this.ratio, this.ratio);

    this.shader = initGL(this.glCanvas, this.log);

    this.video.addEventListener('ended', () => this.onEnded());
    this.video.addEventListener('playing', () => this.endSettling?.());
    this.video.addEventListener('error', () => this.endSettling?.());
    this.video.addEventListener('loadeddata', () => {
      this.clipJustLoaded = true;
      if (this.entrySeek != null) {
        this.video.currentTime = this.entrySeek;
        this.entrySeek = null;
      }
    });

    this.play('idle', true);
    for (const name of PRELOAD) if (this.available.has(name)) void this.url(name);

    let last = view.performance.now();
    const frame = (now) => {
      if (this.destroyed) return;
      const dt = Math.min(MAX_FRAME_STEP, Math.max(0, (now - last) / 1000));
      last = now;
      try {
        this.tick(dt);
        this.renderFrame();
      } catch (e) {
        this.log.error('video frame failed', e);
      }
      this.raf = view.requestAnimationFrame(frame);
    };
    this.raf = view.requestAnimationFrame(frame);
  }

  /** @returns {WebGLRenderingContext|null} */
  get gl() {
    return this.shader?.gl ?? null;
  }

  // --- Clips ---

  /**
   * The object URL of a clip, fetched, decoded and checked once per renderer.
   * @param {string} name @returns {Promise<string|null>} null for a clip outside the list, or
   *   one that cannot be loaded or decoded
   */
  url(name) {
    return this.clips.url(name);
  }

  /**
   * Starts a clip once its URL is ready and the clip before it has begun to play, cross-fading
   * from the last frame. Only the latest of the starts that wait meanwhile is played.
   * @param {string} name @param {boolean} [loop] @param {boolean} [seek] skip the clip's entry
   * @returns {Promise<boolean>} false when the clip is missing, failed, was overtaken by a later
   *   start, or the renderer is gone
   */
  async play(name, loop = false, seek = false) {
    this.pendingSeq += 1;
    const seq = this.pendingSeq;
    this.starting = name;
    const url = await this.url(name);
    if (url && seq === this.pendingSeq && this.settling) await this.settling;
    if (seq === this.pendingSeq) this.starting = null;
    if (!url || seq !== this.pendingSeq || this.destroyed || !this.video) return false;
    try {
      this.captureSnap();
      this.glCanvas.style.transform = '';
      this.cur = name;
      this.stall.reset();
      this.moved = false;
      this.entrySeek = seek ? entrySeekOf(name) : null;
      this.looping = loop;
      this.settleOnPlay();
      this.video.src = url;
      // A refused start leaves the clip loaded; the next start tries again.
      this.video.play()?.catch?.(() => {});
    } catch (e) {
      this.log.error('clip start failed', name, e);
      return false;
    }
    return true;
  }

  /** Arms `settling` for the source about to be set: its 'playing', its error or a bound ends it. */
  settleOnPlay() {
    const done = () => {
      if (this.endSettling !== done) return;
      this.endSettling = null;
      this.settling = null;
      resolve();
    };
    let resolve;
    this.settling = new Promise((res) => { resolve = res; });
    this.endSettling = done;
    this.later(SOURCE_SETTLE_MS, done);
  }

  /**
   * Sets the marks a start needs (`sustain`, `emotionClip`, `onWalkReady`) and plays the clip
   * with entry seek. When the clip cannot be had at all, the marks it set go back as they were,
   * so a broken clip neither pins the pet nor keeps the current clip repeating.
   */
  startMarked(name, marks) {
    const before = { sustain: this.sustain, emotionClip: this.emotionClip, onWalkReady: this.onWalkReady };
    Object.assign(this, marks);
    const seq = this.pendingSeq + 1;
    void this.play(name, false, true).then((started) => {
      if (started || seq !== this.pendingSeq || this.destroyed) return;
      for (const [key, value] of Object.entries(marks)) if (this[key] === value) this[key] = before[key];
    });
  }

  /** The current clip plays its ending and then idles. */
  release() {
    this.sustain = false;
    this.emotionClip = null;
  }

  backToIdle() {
    this.emotionClip = null;
    this.sustain = false;
    void this.play('idle', true);
  }

  onEnded() {
    if (this.destroyed) return;
    if (!this.looping) {
      this.backToIdle();
      return;
    }
    // A frame came too late for the seek before the end.
    this.video.currentTime = 0;
    this.video.play()?.catch?.(() => {});
  }

  /** Clip time: the walk's move cue, the sustained segment, the sleepy and sad glyphs. */
  tick(dt) {
    this.t += dt;
    this.watchStall(dt);
    const row = clipRow(this.cur);
    if (row && this.video.readyState >= 2) {
      const c = this.video.currentTime;
      if (row.kind === 'loco' && !this.moved && c >= row.move - 0.03) {
        this.moved = true;
        const ready = this.onWalkReady;
        this.onWalkReady = null;
        try {
          ready?.();
        } catch (e) {
          this.log.error('walk start failed', e);
        }
      }
      if (this.sustain && c >= row.le - SEEK_LEAD) this.video.currentTime = row.ls;
    }
    this.loopAtEnd();
    if (this.sustain && (this.cur === 'sleep' || this.cur === 'doze')) {
      this.zzz -= dt;
      if (this.zzz <= 0) {
        this.spawn('Z', '#a9b8dd', 13);
        this.zzz = ZZZ_INTERVAL;
      }
    }
    if (this.sustain && this.cur === 'sad') {
      this.sigh -= dt;
      if (this.sigh <= 0) {
        this.spawn('…', '#9aa3b2', 15);
        this.sigh = 3.5 + 2 * this.random();
      }
    }
    this.glyphs = stepGlyphs(this.glyphs, dt);
    this.renderGlyphs();
  }

  /**
   * A looping clip seeks back to its start just before its end. The element's own loop is left
   * off: WebKit loops with a seek that does not flush, and one that comes while the media
   * pipeline is paused (a stall, its restart) deadlocks the page's thread for good.
   */
  loopAtEnd() {
    const v = this.video;
    if (!this.looping || v.readyState < 2 || v.seeking || !Number.isFinite(v.duration)) return;
    if (v.currentTime >= v.duration - SEEK_LEAD) v.currentTime = 0;
  }

  /**
   * Starts a clip that stands still while it plays again; one that stands still once more is
   * given up as if it had ended (a looping clip starts over), so no clip holds the pet for good.
   */
  watchStall(dt) {
    const v = this.video;
    const playing = !v.paused && !v.ended && !v.seeking && v.readyState >= 3 && this.starting == null;
    const what = this.stall.step(dt, v.currentTime, playing);
    if (what === 'kick') {
      v.pause();
      v.play()?.catch?.(() => {});
    } else if (what === 'give_up') {
      this.log.warn('clip stalled:', this.cur);
      if (this.looping) void this.play(this.cur, true);
      else this.backToIdle();
    }
  }

  // --- Drawing ---

  /** The decoded frame of the video, or null while it has none. */
  videoSource() {
    const v = this.video;
    if (!v || v.readyState < 2) return null;
    return { image: v, width: v.videoWidth, height: v.videoHeight, opaque: true };
  }

  /** Sizes the pet canvas to a frame of W × H pixels. */
  fitCanvas(W, H) {
    const fit = fitLayout(W, H, this.container.clientWidth, this.container.clientHeight, this.ratio);
    const s = this.glCanvas.style;
    s.width = `${fit.cssWidth}px`;
    s.height = `${fit.cssHeight}px`;
    s.left = `${fit.left}px`;
    s.top = `${fit.top}px`;
    this.glCanvas.width = fit.backWidth;
    this.glCanvas.height = fit.backHeight;
    this.gl.viewport(0, 0, fit.backWidth, fit.backHeight);
  }

  /**
   * Draws one frame through the shader.
   * @param {{image: TexImageSource, width: number, height: number, opaque?: boolean}|null} [source]
   *   the video's current frame unless given; opaque: an empty upload of it is not drawn
   */
  renderFrame(source = this.videoSource()) {
    if (!this.gl || !source || !(source.width > 0) || !(source.height > 0)) return;
    const sig = source.width * 65536 + source.height;
    if (sig !== this.fitSig) {
      this.fitCanvas(source.width, source.height);
      this.fitSig = sig;
    }
    if (!drawFrame(this.shader, source.image, source.height, source.opaque)) return;
    if (this.clipJustLoaded) {
      this.clipJustLoaded = false;
      if (this.pendingFade) {
        this.pendingFade = false;
        this.snapFade = this.snap.animate([{ opacity: 1 }, { opacity: 0 }],
          { duration: CROSS_FADE_MS, easing: 'ease-out', fill: 'forwards' });
      }
    }
  }

  /** Holds the last frame over the canvas until the next clip's first frame fades it out. */
  captureSnap() {
    if (this.fitSig === 0 || !this.video || this.video.readyState < 2) return;
    this.snapFade?.cancel();
    this.snapFade = null;
    const { snap, glCanvas } = this;
    snap.width = glCanvas.width;
    snap.height = glCanvas.height;
    try {
      snap.getContext('2d')?.drawImage(glCanvas, 0, 0);
    } catch {
      return;
    }
    for (const key of ['width', 'height', 'left', 'top', 'transform']) snap.style[key] = glCanvas.style[key];
    snap.style.opacity = '1';
    this.pendingFade = true;
  }

  spawn(text, color, size, shift = 0) {
    const x = this.ow / 2 + shift + (this.random() * 40 - 20);
    this.glyphs.push(makeGlyph({ text, color, size, x, y: GLYPH_Y, vy: 24 + this.random() * 14,
      life: GLYPH_LIFE }, GLYPH_Y, this.random));
  }

  burst(text, color, n) {
    for (let i = 0; i < n; i += 1) {
      this.later(60 * i, () => {
        this.spawn(text, color, 12 + this.random() * 8, this.random() * 100 - 50);
      });
    }
  }

  /** A timer that destroy cancels. */
  later(ms, fn) {
    const id = setTimeout(() => {
      this.timers.delete(id);
      if (!this.destroyed) fn();
    }, ms);
    this.timers.add(id);
  }

  renderGlyphs() {
    const ctx = this.octx;
    if (!ctx) return;
    ctx.clearRect(0, 0, this.ow, this.oh);
    drawGlyphs(ctx, this.glyphs);
    if (this.emotion === 'thinking' && this.cur === 'idle') {
      drawThinkingDots(ctx, this.t, this.ow / 2 + 65, 52, '#b9a58f');
    }
  }

  // --- Renderer operations ---

  /** @param {string} emotion @param {number} [_intensity] not used by this pet */
  setEmotion(emotion, _intensity = 0.5) {
    this.emotion = emotion;
    if (this.emotionClip && emotion !== 'sad' && emotion !== 'sleepy') this.release();
    const has = (n) => this.available.has(n);
    const idle = this.cur === 'idle';
    const hold = (clip) => {
      if (this.emotionClip !== clip) this.startMarked(clip, { emotionClip: clip, sustain: true });
    };
    if (emotion === 'sad' && has('sad')) {
      hold('sad');
    } else if (emotion === 'sleepy' && has('sleep')) {
      hold('sleep');
    } else if (emotion === 'excited' && has('celebrate')) {
      if (idle) void this.play('celebrate', false, true);
    } else if (emotion === 'thinking' && has('thinking')) {
      if (idle) void this.play('thinking', false, true);
    } else if (emotion === 'alert') {
      if (has('alert') && idle) void this.play('alert');
      else this.spawn('!', '#e8814a', 18);
    }
  }

  setVitals() {}

  /** @param {string} kind "poke", "pat", "drag_start" or "double_click" */
  reflex(kind) {
    const r = Object.hasOwn(REFLEXES, kind) ? REFLEXES[kind] : null;
    if (!r || !this.wrap) return;
    try {
      this.wrap.animate(r.frames, { duration: r.duration, easing: r.easing });
    } catch (e) {
      this.log.error('reflex failed', e);
    }
    if (kind === 'poke') {
      this.spawn('!', '#e8814a', 20, -18);
      this.spawn('?', '#b9a58f', 15, 16);
      this.burst('·', '#c9b8a0', 3);
    } else if (kind === 'pat') {
      const sizes = [13, 18, 23, 13, 18, 23];
      sizes.forEach((size, i) => this.later(90 * i, () => {
        this.spawn('♥', i % 2 === 0 ? '#ff9ec0' : '#ff6f9d', size, this.random() * 90 - 45);
      }));
      this.later(240, () => this.spawn('♪', '#ffb3d1', 16, 30));
    } else if (kind === 'double_click') {
      this.burst('✦', '#ffd54f', 5);
    }
    if ((kind === 'poke' || kind === 'double_click') && this.emotionClip === 'sleep') this.release();
  }

  /** @param {string} name @returns {boolean} true when the name is handled */
  act(name) {
    const has = (n) => this.available.has(n);
    const idle = this.cur === 'idle';
    const sustained = (clip) => this.startMarked(clip, { sustain: true });
    if (name === 'drag_start') {
      if (!has('drag')) return false;
      sustained('drag');
      return true;
    }
    if (name === 'drag_end') {
      if (this.cur === 'drag') this.release();
      return true;
    }
    if (name === 'perch' || name === 'perch_window') {
      if (!has(name) || !idle) return false;
      sustained(name);
      return true;
    }
    if (name === 'perch_end') {
      if (this.cur === 'perch' || this.cur === 'perch_window') this.release();
      return true;
    }
    if (TRICKS.has(name) || name === 'celebrate' || name === 'jump') {
      const clip = name === 'jump' ? 'celebrate' : name;
      if (!has(clip)) return false;
      if (idle) void this.play(clip, false, true);
      return true;
    }
    if (PEEKS.has(name)) {
      if (!has(name)) return false;
      if (idle || this.cur === 'drag') {
        this.sustain = false;
        void this.play(name, true);
      }
      return true;
    }
    if (name === 'peek_end') {
      if (PEEKS.has(this.cur)) void this.play('idle', true);
      return true;
    }
    if (name === 'sleep') {
      this.setEmotion('sleepy');
      return true;
    }
    if (name === 'wake') {
      if (this.emotionClip === 'sleep') this.release();
      return true;
    }
    return false;
  }

  // --- Walking hooks ---

  /** True only while "idle" plays and no emotion holds a clip. */
  canRoam() {
    return this.cur === 'idle' && this.emotionClip == null;
  }

  /**
   * Starts a locomotion clip; the caller moves the window from `onReady` on.
   * @param {number} direction negative: to the left @param {(() => void)|undefined} onReady
   * @param {string} kind "walk", "hop" or "sneak" (walks)
   * @returns {boolean} true when a locomotion clip was started
   */
  startWalk(direction, onReady, kind) {
    const base = kind === 'hop' && this.available.has('hop') ? 'hop' : 'walk';
    const clip = direction < 0 && this.available.has(`${base}_left`) ? `${base}_left` : base;
    if (this.cur !== 'idle' || !this.available.has(clip)) return false;
    this.startMarked(clip, { sustain: true, onWalkReady: typeof onReady === 'function' ? onReady : null });
    return true;
  }

  /**
   * Lets a playing locomotion clip end; one still loading never starts. The pending move function
   * is forgotten.
   */
  stopWalk() {
    const loco = (name) => clipRow(name)?.kind === 'loco';
    if (loco(this.cur)) this.release();
    if (loco(this.starting)) {
      // Overtaken, as by a later start: the clip that plays goes on, and is not held.
      this.pendingSeq += 1;
      this.starting = null;
      this.sustain = false;
    }
    this.onWalkReady = null;
  }

  /**
   * @param {string} name "idle" goes back to idle; any available clip plays once from its start
   * @param {*} _ignored @param {boolean} [sustain] repeat the clip's segment (ClipTable clips only)
   * @returns {boolean} true when played
   */
  playHide(name, _ignored, sustain = false) {
    if (name === 'idle') {
      this.backToIdle();
      return true;
    }
    if (!this.available.has(name)) return false;
    this.sustain = Boolean(sustain) && clipRow(name) != null;
    void this.play(name);
    return true;
  }

  // --- Geometry, in viewport (CSS) pixels ---

  /** @returns {{left: number, top: number, right: number, bottom: number}|null} */
  charRectVp() {
    return canvasRect(this.glCanvas);
  }

  /** The canvas rectangle shrunk to the pet's opaque pixels (every second row and column). */
  charBoundsVp() {
    return opaqueBounds(this.glCanvas);
  }

  /**
   * True when the pet is opaque at the point or within 11 CSS pixels of it, as it is on the
   * screen: the last frame of the previous clip counts while it is shown over the next.
   */
  hitTest(x, y) {
    return hitsPet(this.glCanvas, this.gl, x, y) || hitsShownCanvas(this.snap, x, y);
  }

  /** @returns {-1|0|1|null} the foot under the point, 0 elsewhere on the pet, null off the canvas */
  footAt(x, y) {
    return footAt(this.charRectVp(), x, y);
  }

  destroy() {
    this.destroyed = true;
    const view = this.container?.ownerDocument.defaultView;
    if (this.raf) view?.cancelAnimationFrame(this.raf);
    this.raf = 0;
    for (const id of this.timers) clearTimeout(id);
    this.timers.clear();
    this.endSettling?.();
    this.snapFade?.cancel();
    this.snapFade = null;
    if (this.video) {
      this.video.pause();
      this.video.removeAttribute('src');
      this.video.load();
    }
    this.wrap?.remove();
    this.overlay?.remove();
    this.clips.destroy();
    this.onWalkReady = null;
  }
}
