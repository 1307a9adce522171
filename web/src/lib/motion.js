// The ghost's movement in desk coordinates: spring following, flights along a
// quadratic curve, and the follow target for each placement.
import { CENTRE_X, CENTRE_Y, roundHalfUp } from './page.js';

export const STEP_MS = 1000 / 60;
export const FOLLOW_OFFSET = { x: 90, y: 75 };
export const CORNER = { side: 80, top: 110, bottom: 120 };
// Half the room the drawn figure takes around its centre (body, bob, arms and the
// pulse of a flight), at scale 1: the follow target keeps this much from the edges.
export const GHOST_HALF = 64;

/** Number of 60 Hz steps a frame advances (at most three, however long the pause). */
export function stepCount(tau, lastFrame) {
  return Math.min((tau - lastFrame) / STEP_MS, 3);
}

/** Where the spring pulls the ghost. */
export function followTarget({ placement, corner, s, pointer, monitor, screen }) {
  if (placement === 'corner') {
    const [left, top, width, height] = monitor || [0, 0, screen[0], screen[1]];
    const onLeft = corner === 'bottom-left' || corner === 'top-left';
    const onTop = corner === 'top-right' || corner === 'top-left';
    return {
      x: onLeft ? left + CORNER.side * s : left + width - CORNER.side * s,
      y: onTop ? top + CORNER.top * s : top + height - CORNER.bottom * s,
    };
  }
  const rect = monitor || [0, 0, screen[0], screen[1]];
  return {
    x: besidePointer(pointer.x, FOLLOW_OFFSET.x * s, GHOST_HALF * s, rect[0], rect[2]),
    y: besidePointer(pointer.y, FOLLOW_OFFSET.y * s, GHOST_HALF * s, rect[1], rect[3]),
  };
}

// One axis of the follow target: after the pointer (right of it, below it) unless the
// figure would cross the monitor's far edge there, then before it; and never closer to
// an edge than half the figure, so the ghost stays whole on the pointer's monitor.
function besidePointer(p, offset, half, start, length) {
  const end = start + length;
  let at = p + offset;
  // No real monitor is that small: nothing to keep inside.
  if (!(length >= 2 * half)) return at;
  if (at + half > end) at = p - offset;
  return Math.min(Math.max(at, start + half), end - half);
}

export function monitorContains(rect, x, y) {
  if (!rect) return false;
  const [l, t, w, h] = rect;
  return l <= x && x < l + w && t <= y && y < t + h;
}

/** The loop the ghost drifts in around its target while dizzy. */
export function dizzyDrift(G, t) {
  return { x: G.x + 30 * Math.sin(1.3 * t), y: G.y + 22 + 16 * Math.cos(1.7 * t) };
}

/** One spring update over n steps; mutates and returns the motion state {R, v}. */
export function springStep(m, G, k, n) {
  const damp = Math.pow(0.82, n);
  m.v.x = m.v.x * damp + (G.x - m.R.x) * k * n;
  m.v.y = m.v.y * damp + (G.y - m.R.y) * k * n;
  m.R.x += m.v.x * n;
  m.R.y += m.v.y * n;
  return m;
}

export function coast(v, n) {
  const damp = Math.pow(0.8, n);
  v.x *= damp;
  v.y *= damp;
  return v;
}

/** A flight from S to T; `back` marks the gentler return flight. Times in ms. */
export function makeFlight(S, T, back, now, done) {
  const d = Math.hypot(T.x - S.x, T.y - S.y);
  const seconds = back
    ? Math.min(Math.max(d / 900, 0.4), 1)
    : Math.min(Math.max(d / 650, 0.7), 1.5);
  const lift = back ? Math.min(0.15 * d, 50) : Math.min(0.25 * d, 100);
  return {
    S: { x: S.x, y: S.y },
    C: { x: (S.x + T.x) / 2, y: (S.y + T.y) / 2 - lift },
    T: { x: T.x, y: T.y },
    start: now,
    duration: seconds * 1000,
    back,
    done,
  };
}

/** Position and scale pulse of a flight at time tau; `f` reaches 1 at the end. */
export function flightAt(flight, tau) {
  const f = Math.min((tau - flight.start) / flight.duration, 1);
  const e = f * f * (3 - 2 * f);
  const a = (1 - e) * (1 - e);
  const b = 2 * (1 - e) * e;
  const c = e * e;
  return {
    f,
    P: {
      x: a * flight.S.x + b * flight.C.x + c * flight.T.x,
      y: a * flight.S.y + b * flight.C.y + c * flight.T.y,
    },
    pulse: 1 + Math.sin(Math.PI * f) * (flight.back ? 0.1 : 0.22),
  };
}

/** Top-left of the overlay window that centres the page on the ghost. */
export function windowPosition(R) {
  return [roundHalfUp(R.x - CENTRE_X), roundHalfUp(R.y - CENTRE_Y)];
}

/**
 * The motion part of a frame. `m` holds R, v, mode, flight, pulse; `ctx`
 * gives the follow target G, the step count n, tau, dizzy and sad.
 * Returns the flight that ended in this frame, if any, so its completion can
 * run once the frame is consistent.
 */
export function moveFrame(m, { G, n, tau, t, dizzy, sad }) {
  if (m.mode === 'follow') {
    const target = dizzy ? dizzyDrift(G, t) : G;
    springStep(m, target, sad || dizzy ? 0.03 : 0.06, n);
    m.pulse += (1 - m.pulse) * 0.2;
    return null;
  }
  if (m.flight) {
    const { f, P, pulse } = flightAt(m.flight, tau);
    const div = Math.max(n, 0.1);
    m.v.x = (P.x - m.R.x) / div;
    m.v.y = (P.y - m.R.y) / div;
    m.R.x = P.x;
    m.R.y = P.y;
    m.pulse = pulse;
    if (f >= 1) {
      const ended = m.flight;
      m.flight = null;
      m.v.x = 0;
      m.v.y = 0;
      return ended;
    }
    return null;
  }
  coast(m.v, n);
  return null;
}
