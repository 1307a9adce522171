// Notices when the user whirls the pointer around the ghost (several full
// circles) or shakes it back and forth, which makes the ghost dizzy.

const SMOOTHING = 0.35;
const MIN_STEP = 16;
const TURN_WINDOW = 5000;
const MIN_RUN = 80;
const REVERSAL_WINDOW = 4000;
const REVERSALS = 10;

export function createDizzyDetector() {
  let smooth = null;
  let prev = null;
  let anchor = null;
  let heading = null;
  let turns = [];
  const axes = {
    x: { dir: 0, run: 0, reversals: [] },
    y: { dir: 0, run: 0, reversals: [] },
  };

  return function dizzyDetector(tau, x, y) {
    smooth = smooth
      ? { x: smooth.x + (x - smooth.x) * SMOOTHING, y: smooth.y + (y - smooth.y) * SMOOTHING }
      : { x, y };

    if (prev) {
      for (const key of ['x', 'y']) {
        const axis = axes[key];
        const delta = smooth[key] - prev[key];
        const sign = Math.sign(delta);
        if (sign === 0) continue;
        if (sign === axis.dir) {
          axis.run += Math.abs(delta);
        } else {
          if (axis.dir !== 0 && axis.run >= MIN_RUN) axis.reversals.push(tau);
          axis.dir = sign;
          axis.run = Math.abs(delta);
        }
      }
    }
    prev = { x: smooth.x, y: smooth.y };
    if (!anchor) anchor = { x: smooth.x, y: smooth.y };

    const dx = smooth.x - anchor.x;
    const dy = smooth.y - anchor.y;
    if (Math.hypot(dx, dy) >= MIN_STEP) {
      const h = Math.atan2(dy, dx);
      if (heading !== null) {
        let d = h - heading;
        if (d > Math.PI) d -= 2 * Math.PI;
        else if (d < -Math.PI) d += 2 * Math.PI;
        turns.push({ t: tau, d });
      }
      heading = h;
      anchor = { x: smooth.x, y: smooth.y };
    }

    turns = turns.filter((s) => tau - s.t < TURN_WINDOW);
    for (const axis of Object.values(axes)) {
      axis.reversals = axis.reversals.filter((t) => tau - t < REVERSAL_WINDOW);
    }

    const turn = Math.abs(turns.reduce((sum, s) => sum + s.d, 0));
    const shaken =
      turn < 2 * Math.PI &&
      (axes.x.reversals.length >= REVERSALS || axes.y.reversals.length >= REVERSALS);
    if (turn > 8 * Math.PI || shaken) {
      turns = [];
      axes.x.reversals = [];
      axes.y.reversals = [];
      return true;
    }
    return false;
  };
}
