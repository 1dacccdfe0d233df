// A roaming pet renderer for page tests, served in place of the jelly renderer's module: it has
// the walking and geometry operations of the clip renderer, plays no pictures, and logs every
// call in window.__roamer as [ms of the page clock, operation, ...arguments].
//
// Configured by the fake doorway's table under "roamer": {clips: names it can play,
// readyMs: ms after startWalk until its move call (a number, or a list for successive walks;
// "never": no move call), foot: what footAt answers, bounds: the character box in viewport pixels}.

const config = () => window.__fake?.roamer ?? {};
const log = (...entry) => {
  window.__roamer ??= [];
  window.__roamer.push([Date.now(), ...entry]);
};
const LOCOMOTION = new Set(['walk', 'walk_left', 'hop', 'hop_left']);
const HOLDS = new Set(['perch', 'perch_window', 'drag']);
const ONCE_MS = 1500;

let walks = 0;

export class JellyRenderer {
  constructor() {
    this.cur = 'idle';
    this.emotionClip = null;
    this.onReady = null;
  }

  has(name) { return (config().clips ?? []).includes(name); }

  mount(container) {
    const canvas = document.createElement('canvas');
    canvas.className = 'fake-roamer';
    canvas.width = 360;
    canvas.height = 140;
    container.appendChild(canvas);
    this.canvas = canvas;
  }

  destroy() { this.canvas?.remove(); }

  setEmotion(emotion, intensity) {
    log('setEmotion', emotion, intensity);
    this.emotionClip = emotion === 'sad' || emotion === 'sleepy' ? emotion : null;
  }

  reflex(kind) { log('reflex', kind); }

  canRoam() { return this.cur === 'idle' && this.emotionClip === null; }

  playOnce(name) {
    this.cur = name;
    clearTimeout(this.onceTimer);
    this.onceTimer = setTimeout(() => { if (this.cur === name) this.cur = 'idle'; }, ONCE_MS);
  }

  act(name) {
    log('act', name);
    if (name === 'perch_end') {
      if ((this.cur === 'perch' || this.cur === 'perch_window')) this.cur = 'idle';
      return true;
    }
    if (name === 'peek_end') {
      if (this.cur.startsWith('peek_')) this.cur = 'idle';
      return true;
    }
    if (name === 'drag_end') {
      if (this.cur === 'drag') this.cur = 'idle';
      return true;
    }
    if (name === 'alert' || name === 'thinking' || !this.has(name)) return false;
    if (name.startsWith('peek_')) {
      if (this.cur === 'idle' || this.cur === 'drag') this.cur = name;
      return true;
    }
    if (HOLDS.has(name)) {
      if (name !== 'drag' && this.cur !== 'idle') return false;
      this.cur = name;
      return true;
    }
    if (this.cur === 'idle') this.playOnce(name);
    return true;
  }

  startWalk(direction, onReady, kind) {
    log('startWalk', direction, kind);
    if (this.cur !== 'idle') return false;
    this.cur = kind === 'hop' && this.has('hop') ? 'hop' : 'walk';
    this.onReady = onReady;
    const ready = config().readyMs ?? 720;
    const ms = Array.isArray(ready) ? ready[Math.min(walks, ready.length - 1)] : ready;
    walks += 1;
    if (ms !== 'never') {
      setTimeout(() => {
        if (this.onReady !== onReady) return;
        this.onReady = null;
        log('ready');
        onReady?.();
      }, ms);
    }
    return true;
  }

  stopWalk() {
    log('stopWalk');
    if (LOCOMOTION.has(this.cur) || this.cur === 'sneak') this.cur = 'idle';
    this.onReady = null;
  }

  playHide(name, _ignored, sustain = false) {
    log('playHide', name, sustain);
    if (name === 'idle') {
      this.cur = 'idle';
      return true;
    }
    if (!this.has(name)) return false;
    if (sustain) this.cur = name;
    else this.playOnce(name);
    return true;
  }

  charRectVp() { return config().bounds ?? { left: 110, top: 58, right: 250, bottom: 198 }; }

  charBoundsVp() { return this.charRectVp(); }

  hitTest() { return true; }

  footAt() { return config().foot ?? 0; }
}
