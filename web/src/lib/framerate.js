// How soon the next frame of the overlay runs: full rate while anything
// moves, slower when resting, slower still when the pointer sleeps, halved in
// power saver; the discreet placement fades the ghost out when nothing happens.

export const DISCREET_DELAY = 1200;
export const SLEEPY_AFTER = 120000;

/** Whether the ghost counts as busy (the discreet placement keeps it shown then). */
export function isActive({ state, mode, bubbleShown, tau, summonUntil }) {
  return state !== 'idle' || mode !== 'follow' || bubbleShown || tau < summonUntil;
}

/**
 * Decide the next frame at time tau. Returns
 *   { action: 'none' | 'hide' | 'frame', rate, fullRate, sleepy, discreetDeadline }
 * where rate is frames per second and fullRate says an animation frame is
 * requested directly (only at the 60 fps tier).
 */
export function nextFrame(q) {
  const { tau, paused, placement, discreetDeadline } = q;
  let deadline = discreetDeadline;
  if (paused) return { action: 'none', discreetDeadline: deadline, sleepy: q.sleepy };

  if (placement === 'discreet') {
    if (isActive(q)) deadline = 0;
    else if (deadline === 0) deadline = tau + DISCREET_DELAY;
    else if (tau > deadline) return { action: 'hide', discreetDeadline: deadline, sleepy: q.sleepy };
  }

  const idlePointer = tau - q.lastPointerMove;
  const sleepy =
    q.mode === 'follow' && q.state === 'idle' && !q.dizzy && !q.bubbleShown && idlePointer > SLEEPY_AFTER;

  const busy =
    q.mode !== 'follow' ||
    q.state !== 'idle' ||
    q.dizzy ||
    q.moodActive ||
    q.speed > 0.05 ||
    q.typing ||
    idlePointer < 1000;
  let rate = busy ? 60 : sleepy ? 5 : 20;
  if (q.powerSaver) rate /= 2;
  const fullRate = rate === 60;
  return { action: 'frame', rate, fullRate, sleepy, discreetDeadline: deadline };
}
