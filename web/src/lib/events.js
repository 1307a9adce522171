// What the overlay page does with each native event. The ghost object and the
// timers are passed in, so the whole table runs without a browser.
import { cleanPartial, moodOf } from './tags.js';
import { answerPoint } from './bubble.js';
import { createTimerSlot } from './timer.js';

export const FOLLOW_UP_MS = 45000;
export const ERROR_MS = 5000;
export const NOTICE_SAY_MS = 6000;
export const NOTICE_IDLE_MS = 2500;
export const INTRO_TAIL_MS = 500;

export function createOverlayEvents({
  ghost,
  invoke,
  pick,
  screen,
  setBodyHidden = () => {},
  setT = setTimeout,
  clearT = clearTimeout,
}) {
  // The release of the newest answer's bubble. Only one may be pending: a
  // newer answer replaces it, so an old timer never closes a later bubble or
  // hides the later bubble's bar.
  const followUp = createTimerSlot(setT, clearT);
  // The delayed return to "idle" after a failure, a notice or an intro line.
  // Any newer state change drops it, so it never cuts a later answer's pose.
  const backToIdle = createTimerSlot(setT, clearT);
  let answerSeq = 0;

  const send = (cmd, args) => {
    Promise.resolve()
      .then(() => invoke(cmd, args))
      .catch(() => {});
  };

  async function onAnswer(payload) {
    const seq = ++answerSeq;
    followUp.cancel();
    backToIdle.cancel();
    if (payload && Object.prototype.hasOwnProperty.call(payload, 'error')) {
      ghost.setState('sad');
      ghost.say(String(payload.error ?? ''), ERROR_MS);
      backToIdle.arm(ERROR_MS, () => ghost.setState('idle'));
      return;
    }
    const p = payload || {};
    const text = typeof p.text === 'string' ? p.text : '';
    ghost.setState('talking');
    if (typeof p.mood === 'string' && p.mood !== '') ghost.setMood(p.mood);
    const [sw, sh] = screen();
    const point = answerPoint(p, sw, sh);
    const r = await ghost.answer(text, point);
    // A newer answer took over while this one flew or typed.
    if (seq !== answerSeq) return;
    ghost.setState('idle');
    send('follow_up', {
      at: [r.x, r.y],
      confirm: typeof p.confirm === 'string' ? p.confirm : null,
      text,
    });
    if (!ghost.isOverflowing()) {
      followUp.arm(FOLLOW_UP_MS, () => {
        send('follow_up', { at: null, confirm: null, text: null });
        ghost.release();
      });
    }
  }

  const handlers = {
    pointer(p) {
      if (Array.isArray(p)) ghost.setPointer(Number(p[0]), Number(p[1]));
    },
    appearance(p) {
      if (p && typeof p === 'object') ghost.setAppearance(p);
    },
    summon(p) {
      ghost.summon(p === true);
    },
    'power-saver'(p) {
      ghost.setPowerSaver(p === true);
    },
    fullscreen(p) {
      ghost.setPaused(p === true);
      setBodyHidden(p === true);
    },
    listening() {
      backToIdle.cancel();
      ghost.setState('listening');
    },
    thinking() {
      followUp.cancel();
      backToIdle.cancel();
      ghost.setState('thinking');
    },
    partial(p) {
      const raw = typeof p === 'string' ? p : '';
      const mood = moodOf(raw);
      if (mood) ghost.setMood(mood);
      ghost.write(cleanPartial(raw));
    },
    answer(p) {
      return onAnswer(p);
    },
    intro(p) {
      backToIdle.cancel();
      if (p === null || p === undefined) {
        ghost.release();
        ghost.setState('idle');
        return;
      }
      const ms = (Number(p.ms) || 0) + INTRO_TAIL_MS;
      ghost.setState('talking');
      ghost.say(typeof p.text === 'string' ? p.text : '', ms);
      backToIdle.arm(ms, () => ghost.setState('idle'));
    },
    notice(p) {
      backToIdle.cancel();
      ghost.setState('talking');
      ghost.say(typeof p === 'string' ? p : '', NOTICE_SAY_MS);
      backToIdle.arm(NOTICE_IDLE_MS, () => ghost.setState('idle'));
    },
    feedback(p) {
      followUp.cancel();
      if (p === 'good') ghost.say(pick('Avec plaisir !', 'Happy to help!'), 1500);
      else if (p === 'close') ghost.release();
    },
  };

  return { handlers, followUpPending: () => followUp.pending() };
}
