import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as P from '../../src/lib/pose.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
const BASE_EYE = { x: 0.11, y: 0.155, z: 0.06 };
const BASE_MOUTH = { x: 0.07, y: 0.035, z: 0.03 };

test('each mood has its own face', () => {
  // mood: eye height, eye width, cheeks, mouth (x, y factors), glow, body opacity
  const table = {
    joie: [0.5, 1, 0.65, [1.5, 1], 1.5, 0.95],
    surprise: [1.35, 1.25, 0.45, [0.85, 2.6], 1, 0.95],
    gene: [0.8, 1, 0.9, [0.8, 1], 1, 0.95],
    triste: [0.7, 1, 0.45, [0.8, 0.6], 0.4, 0.75],
    fier: [0.5, 1, 0.65, [1.5, 1], 1.5, 0.95],
    pensif: [0.85, 1, 0.45, [1, 1], 1, 0.95],
  };
  for (const [mood, [eh, ew, cheek, [mx, my], glow, body]] of Object.entries(table)) {
    const eye = P.eyeScale(BASE_EYE, { state: 'idle', mood, open: 1, dizzy: false });
    assert.ok(near(eye.y, 0.155 * eh) && near(eye.x, 0.11 * ew), mood);
    assert.equal(P.cheekOpacity(mood), cheek, mood);
    const mouth = P.mouthScale(BASE_MOUTH, { state: 'idle', mood, mode: 'follow', t: 0 });
    assert.ok(near(mouth.x, 0.07 * mx) && near(mouth.y, 0.035 * my), mood);
    assert.equal(P.glowStrength('idle', mood), glow, mood);
    assert.equal(P.bodyOpacity('idle', mood), body, mood);
  }
});

test('mood tilts override the pointer gaze; thinking, sad and dizzy override moods', () => {
  const base = { mode: 'follow', state: 'idle', vx: 0, vy: 0, pointer: { x: 0, y: 0 }, R: { x: 90, y: 75 }, dizzy: false, t: 0 };
  assert.deepEqual(P.tiltTargets({ ...base, mood: null }), { a: -90 / 260, b: -75 / 400 });
  assert.deepEqual(P.tiltTargets({ ...base, mood: 'gene' }), { a: 0.55, b: 0.25 });
  assert.deepEqual(P.tiltTargets({ ...base, mood: 'fier' }).b, -0.22);
  assert.deepEqual(P.tiltTargets({ ...base, mood: 'triste' }).b, 0.35);
  assert.deepEqual(P.tiltTargets({ ...base, mood: 'joie', state: 'thinking' }).b, -0.4);
  assert.deepEqual(P.tiltTargets({ ...base, mood: 'fier', state: 'sad' }).b, 0.35);
  assert.deepEqual(P.tiltTargets({ ...base, mood: 'gene', dizzy: true }), { a: 0, b: 0 });
  // Fast sideways motion leans into it, clamped.
  assert.deepEqual(P.tiltTargets({ ...base, mood: null, vx: 30, vy: -40 }), { a: 1.3, b: -0.5 });
  assert.deepEqual(P.tiltTargets({ ...base, mood: null, mode: 'pointing' }), { a: -0.45, b: 0.12 });
});

test('the mouth rules apply in order: talking, surprise, other moods, listening or pointing, sad', () => {
  const m = (state, mood, mode) => P.mouthScale(BASE_MOUTH, { state, mood, mode, t: 0.1 });
  assert.ok(near(m('idle', 'joie', 'pointing').x, 0.07 * 1.5), 'a pointing joyful ghost keeps the wide mouth');
  assert.ok(near(m('listening', null, 'follow').x, 0.07 * 0.75));
  assert.ok(near(m('idle', null, 'pointing').y, 0.035 * 1.6));
  assert.ok(near(m('sad', null, 'follow').y, 0.035 * 0.6));
  assert.deepEqual(m('idle', null, 'follow'), BASE_MOUTH);
  const q = Math.abs(Math.sin(1.4)) * (0.5 + 0.5 * Math.abs(Math.sin(0.31)));
  assert.ok(near(m('talking', 'surprise', 'follow').y, 0.035 * (1 + 3 * q)));
});

test('eyes squint when dizzy and close while blinking or sleepy', () => {
  const eye = (o) => P.eyeScale(BASE_EYE, { state: 'idle', mood: null, open: 1, dizzy: false, ...o }).y;
  assert.ok(near(eye({ dizzy: true }), 0.155 * 0.35));
  assert.ok(near(eye({ state: 'sad' }), 0.155 * 0.7));
  assert.equal(P.openness(false, false), 1);
  assert.equal(P.openness(true, false), 0.12);
  assert.equal(P.openness(false, true), 0.12);
});

test('surprise jumps once and falls back over 0.4 s; joy bounces', () => {
  const h = (mood, t, mt) => P.bob({ state: 'idle', sleepy: false, mood, t, mt, speed: 0 }).h;
  const t = Math.PI; // sin(2.4t) is tiny here, so the bounce shows plainly
  const rest = Math.sin(2.4 * t) * 4;
  assert.ok(near(h('surprise', t, 0) - rest, -14));
  assert.ok(near(h('surprise', t, 0.2) - rest, -7));
  assert.ok(near(h('surprise', t, 0.5) - rest, 0));
  assert.ok(near(h('joie', t, 3) - rest, -5 * Math.abs(Math.sin(5 * t))));
  // Sad or sleepy ghosts bob low and slow.
  assert.ok(near(P.bob({ state: 'sad', t: 1, mt: 0, speed: 0 }).h, Math.sin(1.2) * 2));
  assert.ok(near(P.bob({ state: 'idle', t: 0, mt: 0, speed: 100 }).k, 1.18));
});

test('effects scale with the ghost size and rings widen as they fade', () => {
  const c = 36 * 1.35;
  const star = P.effect('stars', 0, 0, c, 0, 0);
  assert.ok(near(star.x, c * 1.1) && near(star.y, 1.35 * c));
  const r0 = P.effect('rings', 0, 0, c, 0, 0);
  const r1 = P.effect('rings', 1, 0, c, 0, 0);
  assert.ok(near(r0.scale, c * 1.4) && near(r0.opacity, 0.6));
  assert.ok(r1.scale > r0.scale && r1.opacity < r0.opacity);
  assert.ok(near(r0.z, -2 * c));
  const trail = P.trailTarget(100, 0);
  assert.ok(near(Math.hypot(trail.x, trail.y), 0.45) && trail.x < 0);
});
