import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDizzyDetector } from '../../src/lib/dizzy.js';

/** Feeds a list of [time, x, y]; returns the times at which it reported dizzy. */
function feed(points) {
  const detect = createDizzyDetector();
  return points.filter(([t, x, y]) => detect(t, x, y)).map(([t]) => t);
}

function circles(turns, seconds, radius = 150, stepMs = 16) {
  const points = [];
  const n = Math.round((seconds * 1000) / stepMs);
  for (let i = 0; i <= n; i++) {
    const a = (i / n) * turns * 2 * Math.PI;
    points.push([i * stepMs, 800 + radius * Math.cos(a), 500 + radius * Math.sin(a)]);
  }
  return points;
}

function shake(count, amplitude, periodMs = 300, stepMs = 16) {
  const points = [];
  for (let t = 0; t <= count * periodMs; t += stepMs) {
    // A triangle wave along x: straight runs between the two ends.
    const phase = (t % (2 * periodMs)) / periodMs;
    const x = phase < 1 ? phase * amplitude : (2 - phase) * amplitude;
    points.push([t, 500 + x, 400]);
  }
  return points;
}

test('four and a half circles within five seconds make the ghost dizzy', () => {
  const hits = feed(circles(4.5, 4));
  assert.equal(hits.length, 1, 'reported once, then it starts counting again');
  assert.ok(hits[0] > 3000);
});

test('slow or few circles do not', () => {
  assert.deepEqual(feed(circles(3.5, 4)), []);
  // Four and a half turns spread over 12 s never hold four within 5 s.
  assert.deepEqual(feed(circles(4.5, 12)), []);
});

test('a shake of long runs counts, short runs do not', () => {
  assert.equal(feed(shake(14, 300)).length, 1);
  // A 60 px swing never reaches an 80 px smoothed run.
  assert.deepEqual(feed(shake(30, 60)), []);
  // Too slow: ten reversals spread beyond the 4 s window.
  assert.deepEqual(feed(shake(14, 300, 800)), []);
});
