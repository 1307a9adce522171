// How the ghost's figure looks in a frame, as plain numbers: tilt, bob,
// squash, eyes, cheeks, mouth, opacity, glow and the effect objects. The
// three.js side only copies these onto its objects.

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

export const MOOD_HOLD = 8000;

const EYE_HEIGHT = { joie: 0.5, fier: 0.5, surprise: 1.35, gene: 0.8, triste: 0.7, pensif: 0.85 };
const MOUTH_WIDTH = { joie: 1.5, fier: 1.5, surprise: 0.85, triste: 0.8, gene: 0.8 };

/** Yaw and pitch the head turns toward this frame. */
export function tiltTargets({ mode, state, vx, vy, pointer, R, mood, dizzy, t }) {
  let a;
  let b;
  if (mode === 'pointing') {
    a = -0.45;
    b = 0.12;
  } else if (mode === 'waiting' || (state === 'talking' && mode === 'follow')) {
    a = 0;
    b = 0;
  } else if (Math.abs(vx) > 1.2) {
    a = clamp(0.09 * vx, -1.3, 1.3);
    b = clamp(0.03 * vy, -0.5, 0.5);
  } else {
    a = clamp((pointer.x - R.x) / 260, -0.5, 0.5);
    b = clamp((pointer.y - R.y) / 400, -0.3, 0.3);
  }
  if (mood === 'gene') {
    a = 0.55 + 0.05 * Math.sin(2 * t);
    b = 0.25;
  } else if (mood === 'fier') {
    b = -0.22;
  } else if (mood === 'pensif') {
    a = 0.35 * Math.sin(0.9 * t);
    b = -0.15;
  } else if (mood === 'triste') {
    b = 0.35;
  }
  if (state === 'thinking') {
    b = -0.4;
    a = 0.5 * Math.sin(1.3 * t);
  }
  if (state === 'sad') b = 0.35;
  if (dizzy) {
    a = 0.6 * Math.sin(5 * t);
    b = 0.25 * Math.sin(3.3 * t);
  }
  return { a, b };
}

export function rollTarget(dizzy, t, vx) {
  return dizzy ? 0.4 * Math.sin(7 * t) : -clamp(0.025 * vx, -0.4, 0.4);
}

/** Vertical bob h (page units, positive = lower) and the vertical stretch k. */
export function bob({ state, sleepy, mood, t, mt, speed }) {
  const low = state === 'sad' || sleepy || mood === 'triste';
  let bounce = 0;
  if (mood === 'joie') bounce = 5 * Math.abs(Math.sin(5 * t));
  else if (mood === 'surprise') bounce = 14 * Math.max(0, 1 - 2.5 * mt);
  const h = Math.sin(t * (low ? 1.2 : 2.4)) * (low ? 2 : 4) - bounce;
  const k = 1 + Math.min(speed / 40, 0.18);
  return { h, k };
}

/** Body group scale for size c, flight pulse p and stretch k. */
export function groupScale(c, p, k) {
  const side = (c * p) / Math.sqrt(k);
  return { x: side, y: c * p * k, z: side };
}

/** Skirt trail target before it is turned into the figure's own frame. */
export function trailTarget(vx, vy) {
  let x = -vx * 0.018;
  let y = vy * 0.018;
  const len = Math.hypot(x, y);
  if (len > 0.45) {
    x *= 0.45 / len;
    y *= 0.45 / len;
  }
  return { x, y, z: 0 };
}

/** Shape-wobble uniforms. */
export function wobble(state, t, speed) {
  const tw = state === 'sad' ? t * 0.5 : t;
  const n = 0.2 * Math.sin(2.2 * tw);
  return {
    phase: [Math.cos(n), Math.sin(n), Math.cos(4 * tw), Math.sin(4 * tw)],
    wob: 1 + Math.min(speed / 8, 1.5),
  };
}

/** Eye openness: nearly shut while blinking or sleepy. */
export function openness(sleepy, blinking) {
  return sleepy || blinking ? 0.12 : 1;
}

export function eyeScale(base, { state, mood, open, dizzy }) {
  const f = EYE_HEIGHT[mood] ?? 1;
  return {
    x: base.x * (mood === 'surprise' ? 1.25 : 1),
    y: base.y * (state === 'sad' ? 0.7 : 1) * open * (dizzy ? 0.35 : 1) * f,
    z: base.z,
  };
}

export function cheekOpacity(mood) {
  if (mood === 'gene') return 0.9;
  if (mood === 'joie' || mood === 'fier') return 0.65;
  return 0.45;
}

export function mouthScale(base, { state, mood, mode, t }) {
  const w = MOUTH_WIDTH[mood] ?? 1;
  if (state === 'talking') {
    const q = Math.abs(Math.sin(14 * t)) * (0.5 + 0.5 * Math.abs(Math.sin(3.1 * t)));
    return { x: base.x * w * (1 + 0.4 * q), y: base.y * (1 + 3 * q), z: base.z };
  }
  if (mood === 'surprise') return { x: base.x * 0.85, y: base.y * 2.6, z: base.z };
  if (mood) return { x: base.x * w, y: base.y * (mood === 'triste' ? 0.6 : 1), z: base.z };
  if (state === 'listening' || mode === 'pointing') {
    return { x: base.x * 0.75, y: base.y * 1.6, z: base.z };
  }
  if (state === 'sad') return { x: base.x, y: base.y * 0.6, z: base.z };
  return { x: base.x, y: base.y, z: base.z };
}

export function bodyOpacity(state, mood) {
  return state === 'sad' || mood === 'triste' ? 0.75 : 0.95;
}

export function glowStrength(state, mood) {
  if (state === 'sad' || mood === 'triste') return 0.4;
  if (state === 'listening') return 1.3;
  if (mood === 'joie' || mood === 'fier') return 1.5;
  return 1;
}

/** Positions of the three effect objects of kind 'stars', 'dots' or 'rings'. */
export function effect(kind, i, t, c, gx, gy) {
  if (kind === 'stars') {
    const r = 4 * t + 2.094 * i;
    return {
      x: gx + c * 1.1 * Math.cos(r),
      y: gy + 1.35 * c + 2 * Math.sin(2 * r),
      z: c * 1.1 * Math.sin(r),
      spin: 6 * t,
    };
  }
  if (kind === 'dots') {
    const r = 2.5 * t + 2.094 * i;
    return {
      x: gx + c * 1.25 * Math.cos(r),
      y: gy + 1.55 * c + 3 * Math.sin(2 * r),
      z: c * 1.25 * Math.sin(r),
    };
  }
  const f = (((0.9 * t + i / 3) % 1) + 1) % 1;
  return { x: gx, y: gy - 0.15 * c, z: -2 * c, scale: c * (1.4 + 1.6 * f), opacity: 0.6 * (1 - f) };
}
