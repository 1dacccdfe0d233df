/**
 * The model pet's motion, as plain data stepped by pure functions: the frame clock with its
 * 30-draws-a-second gate, the squash and ear springs, blinks, the spin and the wave, the idle acts
 * and their timed events, the hunger growl and the sleepy "Z"s, and the poses that turn the state
 * into numbers for the toon dog or for a model's bones. Time enters only as frame timestamps and
 * deltas, randomness as a uniform source, so tests step everything by hand. No three.js here.
 *
 * `ModelRenderer` owns one motion record; nothing else writes it.
 */

import { makeGlyph, stepGlyphs } from './glyphs.js';
import { IdleGagLength, IDLE_CHECK_INTERVAL, pickIdleGag, isHungry, passed } from './pet_idle.js';

/** Largest simulation step, in seconds: a stall of any length advances the pet this much. */
export const MAX_FRAME_STEP = 0.05;
/** Shortest time between two draws, in seconds. */
export const DRAW_INTERVAL = 1 / 30;
/**
 * Frame timestamps come rounded (to 0.1 ms in browsers), so two 60-Hz frames can add up to a hair
 * under the interval; without this slack such a display would draw on every third frame.
 */
const DRAW_SLACK = 0.00025;
export const BLINK_LENGTH = 0.22;
export const SPIN_LENGTH = 0.6;
export const WAVE_LENGTH = 1.3;
export const DRAG_STRETCH_MS = 1400;
export const ZZZ_INTERVAL = 1.6;
/** Idle acts may roll only while the body is this close to rest. */
const SETTLED_SQUASH = 0.05;
/** Glyphs without a position rise from this line of the 240-unit overlay. */
const GLYPH_Y = 46;

/** @param {() => number} random uniform in [0, 1) */
export function createMotion(random) {
  return {
    t: 0,
    renderAccum: 0,
    emotion: 'idle',
    intensity: 0.5,
    mood: 0.7,
    energy: 0.8,
    squash: 0,
    squashV: 0,
    earSwing: 0,
    earSwingV: 0,
    tailPhase: 0,
    blinkT: -1,
    nextBlink: 2 + random() * 3,
    spinT: -1,
    waveT: -1,
    idleAction: null,
    idleT: 0,
    idleTPrev: 0,
    idleCheck: 0,
    growlTimer: 2,
    zzzTimer: 0,
    dragging: false,
    lastHungry: false,
    glyphs: [],
    faceDirty: true,
  };
}

/**
 * Seconds to simulate for an animation frame.
 * @param {number} prevMs @param {number} nowMs high-resolution frame timestamps
 */
export function frameStep(prevMs, nowMs) {
  return Math.min(MAX_FRAME_STEP, Math.max(0, (nowMs - prevMs) / 1000));
}

/**
 * Adds dt to the draw accumulator; true when this frame draws. The excess over the interval is
 * dropped, so at 60 Hz every second frame draws.
 */
export function drawDue(m, dt) {
  m.renderAccum += dt;
  if (m.renderAccum < DRAW_INTERVAL - DRAW_SLACK) return false;
  m.renderAccum = 0;
  return true;
}

export function spawnGlyph(m, random, text, color, size, x, y, vy) {
  m.glyphs.push(makeGlyph({ text, color, size, x, y, vy }, GLYPH_Y, random));
}

export const hungry = (m) => isHungry(m.energy, m.emotion);
/** The drooping hunger pose: hungry and no idle act playing. */
export const hungerPose = (m) => hungry(m) && m.idleAction === null;

/** Ends the running idle act; a faceplant's squint goes with it. */
export function endIdleAct(m) {
  if (m.idleAction === 'faceplant') m.faceDirty = true;
  m.idleAction = null;
}

export function startIdleAct(m, name) {
  m.idleAction = name;
  m.idleT = 0;
  m.idleTPrev = 0;
}

const crossed = (m, s) => passed(m.idleTPrev, m.idleT, s);

export function setEmotion(m, emotion, intensity, random) {
  if (emotion !== m.emotion) {
    if (emotion === 'alert') spawnGlyph(m, random, '!', '#e8814a', 18);
    else if (emotion === 'excited') spawnGlyph(m, random, '★', '#ffd54f', 14);
    m.faceDirty = true;
  }
  m.emotion = emotion;
  m.intensity = intensity;
}

export function setVitals(m, mood, energy) {
  m.mood = mood;
  m.energy = energy;
  const now = hungry(m);
  if (now !== m.lastHungry) {
    m.lastHungry = now;
    m.faceDirty = true;
  }
}

/**
 * A reflex. The drag stretch's end is the renderer's timer (`DRAG_STRETCH_MS`), which clears
 * `dragging`.
 */
export function reflex(m, kind, random) {
  endIdleAct(m);
  switch (kind) {
    case 'poke':
      m.squash = 0.28;
      m.squashV = 0;
      m.earSwingV += 6;
      spawnGlyph(m, random, '?', '#b9a58f', 14);
      break;
    case 'pat':
      for (const size of [12, 15, 18]) spawnGlyph(m, random, '♥', '#ff8fab', size);
      m.earSwingV += 3;
      break;
    case 'drag_start':
      m.dragging = true;
      m.earSwingV += 8;
      break;
    case 'double_click':
      m.spinT = 0;
      m.earSwingV += 10;
      spawnGlyph(m, random, '✦', '#ffd54f', 14);
      break;
    default:
      break;
  }
}

/** "wave" is the one action this pet plays. */
export function act(m, name) {
  if (name !== 'wave') return false;
  endIdleAct(m);
  m.waveT = 0;
  return true;
}

function idleEligible(m) {
  return !m.dragging && m.spinT < 0 && m.waveT < 0 && Math.abs(m.squash) <= SETTLED_SQUASH
    && m.emotion === 'idle' && !hungry(m);
}

function stepIdleAct(m, dt, random) {
  if (m.idleAction !== null) {
    m.idleTPrev = m.idleT;
    m.idleT += dt;
    if (m.idleAction === 'faceplant') {
      if (crossed(m, 0.38)) {
        spawnGlyph(m, random, '吧唧', '#b9a58f', 13, 120, 150, 14);
        spawnGlyph(m, random, '!', '#e8814a', 14, 80, 120, 26);
        m.faceDirty = true;
      }
      if (crossed(m, 1.9)) m.faceDirty = true;
    } else if (m.idleAction === 'fart') {
      if (crossed(m, 0.35)) spawnGlyph(m, random, '○', '#a9e3b5', 11, 160, 185, 26);
      if (crossed(m, 0.6)) spawnGlyph(m, random, '○', '#a9e3b5', 8, 168, 178, 20);
    }
    if (m.idleT > IdleGagLength[m.idleAction]) m.idleAction = null;
    return;
  }
  if (!idleEligible(m)) return;
  m.idleCheck += dt;
  if (m.idleCheck < IDLE_CHECK_INTERVAL) return;
  m.idleCheck = 0;
  const name = pickIdleGag(random);
  if (name) startIdleAct(m, name);
}

/** One simulation step of dt seconds (everything but the pose). */
export function step(m, dt, random) {
  m.t += dt;
  m.squashV += (-90 * m.squash - 8 * m.squashV) * dt;
  m.squash += m.squashV * dt;
  m.earSwingV += (-60 * m.earSwing - 5.5 * m.earSwingV) * dt;
  m.earSwing += m.earSwingV * dt;
  if (m.blinkT >= 0) {
    m.blinkT += dt;
    m.faceDirty = true;
    if (m.blinkT > BLINK_LENGTH) {
      m.blinkT = -1;
      m.nextBlink = 2 + random() * 4;
    }
  } else {
    m.nextBlink -= dt;
    if (m.nextBlink <= 0) m.blinkT = 0;
  }
  if (m.spinT >= 0) {
    m.spinT += dt;
    if (m.spinT > SPIN_LENGTH) m.spinT = -1;
  }
  if (m.waveT >= 0) {
    m.waveT += dt;
    if (m.waveT > WAVE_LENGTH) m.waveT = -1;
  }
  stepIdleAct(m, dt, random);
  if (hungry(m)) {
    m.growlTimer -= dt;
    if (m.growlTimer <= 0) {
      spawnGlyph(m, random, '咕～', '#e8814a', 12, 100, 140, 18);
      m.growlTimer = 4 + random() * 3;
    }
  }
  if (m.emotion === 'sleepy') {
    m.zzzTimer -= dt;
    if (m.zzzTimer <= 0) {
      spawnGlyph(m, random, 'Z', '#a9b8dd', 13);
      m.zzzTimer = ZZZ_INTERVAL;
    }
  }
  m.glyphs = stepGlyphs(m.glyphs, dt);
}

const breathRate = (m) => (m.emotion === 'sleepy' ? 1.2 : 2);

/**
 * The whole-body pose, alike for the dog and a model: `root`'s scale (sx, sy, sz), height
 * (lift + bounce) and rotation (pitch about x, yaw about y, roll about z).
 */
export function bodyPose(m) {
  const b = 0.02 * Math.sin(breathRate(m) * m.t);
  const j = m.emotion === 'excited' ? 0.02 * Math.sin(9 * m.t) : 0;
  let sy = 1 + b + j - m.squash;
  let sx = 1 - 0.6 * (b + j) + 0.6 * m.squash;
  let pitch = 0;
  let roll = 0;
  let lift = 0;
  if (m.dragging) {
    sy *= 1.1;
    sx *= 0.94;
  }
  if (hungerPose(m)) {
    sy *= 0.9;
    sx *= 1.05;
  }
  if (m.idleAction === 'faceplant') {
    const tau = m.idleT;
    if (tau < 0.38) {
      roll = 0.4 * (tau / 0.38) ** 2;
    } else if (tau < 0.52) {
      const x = (tau - 0.38) / 0.14;
      sy = 1 - 0.62 * x;
      sx = 1 + 0.45 * x;
      lift = -0.5 * x;
      pitch = 0.5 * x;
      roll = 0.4 * (1 - x);
    } else if (tau < 1.75) {
      sy = 0.38;
      sx = 1.45 + 0.05 * Math.sin(11 * (tau - 0.52));
      lift = -0.5;
      pitch = 0.5;
    } else {
      const x = Math.min(1, (tau - 1.75) / 0.5);
      const k = 0.14 * Math.sin(Math.PI * x);
      sy = 0.38 + 0.62 * x + k;
      sx = 1.45 - 0.45 * x - 0.5 * k;
      lift = -0.5 * (1 - x);
      pitch = 0.5 * (1 - x);
    }
  }
  let yaw = 0;
  if (m.idleAction === 'fart') {
    yaw = -0.35 * Math.sin(Math.PI * Math.min(1, (1.4 * m.idleT) / IdleGagLength.fart));
  } else if (m.spinT >= 0) {
    yaw = (2 * Math.PI * m.spinT) / SPIN_LENGTH;
  }
  const bounce = m.emotion === 'excited' ? 0.12 * Math.abs(Math.sin(9 * m.t)) : 0;
  return { sx, sy, sz: (sx + 1) / 2, y: lift + bounce, pitch, yaw, roll };
}

/** Tilts added to `root` for a model without any bone (still loading, failed, or boneless). */
export function bonelessTilt(m) {
  let x = 0;
  let z = 0.15 * m.earSwing;
  if (m.emotion === 'sad' || hungerPose(m)) x += 0.1;
  if (m.emotion === 'thinking') z += 0.08;
  if (m.emotion === 'sleepy') z += 0.05 * Math.sin(1.2 * m.t);
  if (m.emotion === 'excited') x -= 0.05;
  return { x, z };
}

/** The wave's lift: up in 0.2 s, held, down in the last 0.25 s. */
export function waveLift(waveT) {
  return Math.min(1, 5 * waveT) * (waveT > 1.05 ? 4 * (WAVE_LENGTH - waveT) : 1);
}

/**
 * Offsets from the rest rotation for a model's named bones: bone name → [x, y, z] radians.
 */
export function bonePose(m) {
  const s = 0.03 * Math.sin(breathRate(m) * m.t);
  const hunger = hungerPose(m);
  let pitch = 0;
  let yaw = 0;
  let roll = 0;
  const e = m.emotion;
  if (e === 'idle') yaw = 0.12 * Math.sin(0.35 * m.t);
  if (e === 'thinking') {
    yaw = 0.18;
    roll = 0.14;
  }
  if (e === 'sad' || hunger) pitch = 0.2;
  if (e === 'sleepy') pitch = 0.16 + 0.05 * Math.sin(1.2 * m.t);
  if (e === 'excited') {
    pitch = -0.1;
    yaw = 0.04 * Math.sin(9 * m.t);
  }
  if (e === 'alert') pitch = -0.12;
  roll += 0.25 * m.earSwing;

  let arms = { lu: [0, -0.9], ru: [0, 0.9], lf: -0.25, rf: 0.25 };
  if (m.waveT >= 0) {
    const k = waveLift(m.waveT);
    arms = { ...arms, ru: [0, 0.9 - 2.4 * k], rf: 0.25 + k * (-0.65 + 0.45 * Math.sin(14 * m.waveT)) };
  } else if (hunger) {
    arms = { lu: [0.5, -0.4], ru: [0.5, 0.4], lf: 1, rf: -1 };
  } else if (e === 'sad') {
    arms = { ...arms, lu: [0.08, -1.05], ru: [0.08, 1.05] };
  } else if (e === 'excited') {
    const w = 0.12 * Math.sin(9 * m.t);
    arms = { ...arms, lu: [0, -0.65 + w], ru: [0, 0.65 - w] };
  }
  return {
    Spine01: [s, 0, 0],
    Spine02: [0.7 * s, 0, 0],
    Head: [pitch, yaw, roll],
    L_Upperarm: [arms.lu[0], 0, arms.lu[1]],
    R_Upperarm: [arms.ru[0], 0, arms.ru[1]],
    L_Forearm: [0, 0, arms.lf],
    R_Forearm: [0, 0, arms.rf],
  };
}

export const PAW_L_HOME = Object.freeze([-0.32, -1.06, 0.5]);
export const PAW_R_HOME = Object.freeze([0.32, -1.06, 0.5]);

/**
 * The toon dog's parts for this step. Advances the tail's phase by a fixed amount per call, so
 * call it once per simulation step.
 */
export function dogPose(m) {
  const e = m.emotion;
  const hunger = hungerPose(m);
  const head = [0, 0, 0];
  if (e === 'thinking') head[2] = 0.12;
  if (e === 'sad' || hunger) head[0] = 0.16;
  if (e === 'sleepy') head[0] = 0.2 + 0.05 * Math.sin(1.2 * m.t);
  if (e === 'excited') head[0] = -0.08;

  let p = -0.28;
  if (e === 'sad' || e === 'sleepy' || hunger) p = -0.12;
  if (e === 'alert' || e === 'excited') p = -0.55;
  const swing = m.earSwing + 0.04 * Math.sin(1.7 * m.t);
  const earX = 0.5 * m.earSwing;

  let v = 1.5 + 4 * m.mood;
  let a = 0.12 + 0.3 * m.mood;
  if (e === 'excited' || e === 'happy') [v, a] = [9, 0.5];
  if (e === 'sad' || hunger) [v, a] = [0.6, 0.05];
  if (e === 'sleepy') [v, a] = [0.4, 0.03];
  m.tailPhase += 0.096 * v;

  let pawL = [...PAW_L_HOME];
  let pawR = [...PAW_R_HOME];
  let pawRRoll = 0;
  if (m.waveT >= 0) {
    const k = waveLift(m.waveT);
    pawR = [0.62, -1.06 + 0.9 * k, 0.42];
    pawRRoll = 0.5 * k * Math.sin(14 * m.waveT);
  } else if (m.idleAction === 'scratch_belly') {
    pawR = [0.2, -0.72 + 0.05 * Math.sin(12 * m.t), 0.66];
  } else if (m.idleAction === 'pat_head') {
    pawR = [0.3, 0.2 + 0.04 * Math.sin(10 * m.t), 0.62];
  } else if (hunger) {
    pawL = [-0.2, -0.66, 0.6];
    pawR = [0.2, -0.66, 0.6];
  }
  return {
    head,
    earL: [earX, 0, -p + swing],
    earR: [earX, 0, p + swing],
    tailRoll: -0.3 + a * Math.sin(m.tailPhase),
    pawL,
    pawR,
    pawRRoll,
  };
}

/** What the painted face shows now. */
export function faceLook(m) {
  return {
    emotion: m.emotion,
    hungry: hungry(m),
    squint: m.idleAction === 'faceplant' && m.idleT > 0.38 && m.idleT < 1.9,
    closure: m.blinkT >= 0 ? Math.sin(Math.PI * Math.min(1, m.blinkT / BLINK_LENGTH)) : 0,
  };
}
