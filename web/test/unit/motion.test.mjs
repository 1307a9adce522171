import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  flightAt,
  followTarget,
  makeFlight,
  monitorContains,
  moveFrame,
  stepCount,
  windowPosition,
} from '../../src/lib/motion.js';

const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;

test('a still pointer leaves the ghost at its offset and the window stops moving', () => {
  // (Targets exactly on a half pixel are avoided: the damped swing around
  // them would flip the rounded window position for a long while.)
  for (const [s, px, py] of [[1, 960, 540], [1.35, 1000.2, 300.1]]) {
    const m = { R: { x: px, y: py }, v: { x: 0, y: 0 }, mode: 'follow', flight: null, pulse: 1 };
    const G = followTarget({ placement: 'follow', s, pointer: { x: px, y: py }, screen: [1920, 1080] });
    const sent = [];
    let last = [NaN, NaN];
    for (let frame = 0; frame < 600; frame++) {
      moveFrame(m, { G, n: 1, tau: frame * 16.7, t: frame / 60, dizzy: false, sad: false });
      const pos = windowPosition(m.R);
      if (pos[0] !== last[0] || pos[1] !== last[1]) {
        last = pos;
        sent.push(frame);
      }
    }
    assert.ok(near(m.R.x, px + 90 * s, 0.01) && near(m.R.y, py + 75 * s, 0.01), `scale ${s}`);
    assert.deepEqual(last, [Math.round(px + 90 * s - 450), Math.round(py + 75 * s - 380)]);
    assert.ok(sent.at(-1) < 300, 'the window settles well before the end');
  }
});

test('sad and dizzy ghosts follow with half the stiffness', () => {
  const run = (sad) => {
    const m = { R: { x: 0, y: 0 }, v: { x: 0, y: 0 }, mode: 'follow', flight: null, pulse: 1 };
    moveFrame(m, { G: { x: 100, y: 0 }, n: 1, tau: 0, t: 0, dizzy: false, sad });
    return m.v.x;
  };
  assert.ok(near(run(false), 6));
  assert.ok(near(run(true), 3));
});

test('corner targets sit inside the chosen corner of the monitor', () => {
  const monitor = [1920, 0, 1280, 720];
  const cases = [
    ['top-right', 1, [1920 + 1280 - 80, 110]],
    ['top-left', 1, [1920 + 80, 110]],
    ['bottom-left', 1, [1920 + 80, 720 - 120]],
    ['bottom-right', 1, [1920 + 1280 - 80, 720 - 120]],
    ['anything', 0.7, [1920 + 1280 - 56, 720 - 84]],
  ];
  for (const [corner, s, [x, y]] of cases) {
    const G = followTarget({ placement: 'corner', corner, s, pointer: { x: 0, y: 0 }, monitor, screen: [1, 1] });
    assert.ok(near(G.x, x) && near(G.y, y), corner);
  }
  // Before the monitor is known, the whole screen is used.
  const G = followTarget({ placement: 'corner', corner: 'top-left', s: 1, pointer: { x: 0, y: 0 }, monitor: null, screen: [1920, 1080] });
  assert.deepEqual(G, { x: 80, y: 110 });
  // Discreet and unknown placements follow the pointer.
  for (const placement of ['discreet', 'follow', 'weird']) {
    assert.deepEqual(followTarget({ placement, s: 1, pointer: { x: 10, y: 20 }, screen: [1, 1] }), { x: 100, y: 95 });
  }
});

test('flight duration and lift follow the distance, within their bounds', () => {
  const cases = [
    // distance, return flight, seconds, lift
    [100, false, 0.7, 25],
    [650, false, 1, 100],
    [2000, false, 1.5, 100],
    [100, true, 0.4, 15],
    [450, true, 0.5, 50],
    [1800, true, 1, 50],
  ];
  for (const [d, back, seconds, lift] of cases) {
    const f = makeFlight({ x: 0, y: 500 }, { x: d, y: 500 }, back, 1000, null);
    assert.ok(near(f.duration, seconds * 1000), `${d} ${back}`);
    assert.ok(near(f.C.y, 500 - lift), `${d} ${back}`);
  }
});

test('a flight arcs upward, pulses, and lands exactly on its target', () => {
  const f = makeFlight({ x: 0, y: 0 }, { x: 400, y: 0 }, false, 0, null);
  const mid = flightAt(f, f.duration / 2);
  assert.ok(near(mid.P.x, 200) && mid.P.y < -40, 'the middle is lifted');
  assert.ok(near(mid.pulse, 1.22));
  const end = flightAt(f, f.duration * 2);
  assert.equal(end.f, 1);
  assert.deepEqual(end.P, { x: 400, y: 0 });

  const m = { R: { x: 0, y: 0 }, v: { x: 0, y: 0 }, mode: 'flying', flight: f, pulse: 1 };
  assert.equal(moveFrame(m, { n: 1, tau: 100, t: 0.1 }), null);
  assert.equal(moveFrame(m, { n: 3, tau: f.duration + 1, t: 1 }), f);
  assert.deepEqual([m.R, m.v, m.flight], [{ x: 400, y: 0 }, { x: 0, y: 0 }, null]);
});

test('frames advance at most three steps and the window position rounds halves up', () => {
  assert.ok(near(stepCount(1000, 1000 - 1000 / 60), 1));
  assert.equal(stepCount(5000, 0), 3);
  assert.deepEqual(windowPosition({ x: 450.5, y: 379.5 }), [1, 0]);
  assert.deepEqual(windowPosition({ x: 449.5, y: 380.49 }), [0, 0]);
  assert.deepEqual(windowPosition({ x: -0.5, y: 0 }), [-450, -380]);
});

test('a monitor holds its left and top edges but not its right and bottom', () => {
  const r = [0, 0, 1920, 1080];
  assert.ok(monitorContains(r, 0, 0));
  assert.ok(monitorContains(r, 1919, 1079));
  assert.ok(!monitorContains(r, 1920, 10));
  assert.ok(!monitorContains(null, 1, 1));
});

test('near a monitor edge the ghost floats on the other side of the pointer and stays whole on it', () => {
  const monitor = [1920, 0, 1280, 1024]; // a second monitor, right of the first
  const half = 64;
  const cases = [
    // pointer, scale, expected target
    [[2400, 500], 1, { x: 2490, y: 575 }], // room on both sides: right and below
    [[3180, 500], 1, { x: 3090, y: 575 }], // right edge: left of the pointer
    [[2400, 1000], 1, { x: 2490, y: 925 }], // bottom edge: above it
    [[3199, 1023], 1, { x: 3109, y: 948 }], // bottom-right corner: above and left
    [[1920, 0], 1, { x: 2010, y: 75 }], // top-left corner: the usual side
    [[3150, 980], 1.5, { x: 3015, y: 867.5 }], // scaled offsets and margin
    [[1925, 1020], 2, { x: 2105, y: 870 }], // scale 2 near the bottom-left corner
  ];
  for (const [[x, y], s, want] of cases) {
    const G = followTarget({ placement: 'follow', s, pointer: { x, y }, monitor, screen: [1, 1] });
    assert.ok(near(G.x, want.x) && near(G.y, want.y), `${x},${y}@${s}: ${G.x},${G.y}`);
    assert.ok(G.x - half * s >= monitor[0] && G.x + half * s <= monitor[0] + monitor[2], `x ${x},${y}`);
    assert.ok(G.y - half * s >= monitor[1] && G.y + half * s <= monitor[1] + monitor[3], `y ${x},${y}`);
  }
  // A monitor too narrow for either side: the ghost is kept inside all the same.
  assert.deepEqual(followTarget({ placement: 'follow', s: 1, pointer: { x: 150, y: 100 }, monitor: [0, 0, 300, 200], screen: [1, 1] }), {
    x: 64,
    y: 64,
  });
  // Before the monitor is known the page's screen bounds the ghost.
  assert.deepEqual(followTarget({ placement: 'discreet', s: 1, pointer: { x: 1900, y: 1070 }, screen: [1920, 1080] }), {
    x: 1810,
    y: 995,
  });
});
