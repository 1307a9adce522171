// The ghost object of the overlay page: its desk position and motion, the
// frame loop, the figure's state and mood, and the speech bubble.
import { createFigure } from './figure.js';
import { invoke, pick } from './lang.js';
import { MOODS } from './lib/tags.js';
import { MOOD_HOLD } from './lib/pose.js';
import { CENTRE_X, CENTRE_Y } from './lib/page.js';
import { createDizzyDetector } from './lib/dizzy.js';
import { nextFrame } from './lib/framerate.js';
import {
  followTarget as target,
  makeFlight,
  monitorContains,
  moveFrame,
  stepCount,
  windowPosition,
} from './lib/motion.js';
import { bubbleArea, bubbleShownArea, barPoint, keptCount, placeBubble, textRuns, typeStep } from './lib/bubble.js';

const TYPE_MS = 30;
const DIZZY_MS = 3500;
const SUMMON_MS = 60000;
const never = () => new Promise(() => {});

export function createGhost(stage, bubble, place, monitorAt) {
  const now = () => performance.now();
  const screenSize = () => [window.screen.width, window.screen.height];
  const figure = createFigure(stage);
  const dizzyDetector = createDizzyDetector();
  const created = now();

  // Figure state.
  let state = 'idle';
  let mood = null;
  let moodDeadline = 0;
  let moodStart = 0;

  // Motion state.
  const [sw, sh] = screenSize();
  const pointer = { x: sw / 2, y: sh / 2 };
  const m = { R: { x: pointer.x, y: pointer.y }, v: { x: 0, y: 0 }, mode: 'follow', flight: null, pulse: 1 };
  let lastSent = [NaN, NaN];
  let appearance = { scale: 1, placement: 'follow' };
  let s = 1;
  let monitorCache = null;
  let monitorPending = false;
  let hidden = false;
  let discreetDeadline = 0;
  let summonUntil = 0;
  let dizzyUntil = 0;
  let lastPointerMove = created;
  let lastFrame = created;
  let pendingTimer = null;
  let pendingRaf = null;
  let paused = false;
  let powerSaver = false;
  let fullRate = true;
  let sleepy = false;
  let pointerHeard = false;
  // The native side opens the window centred on the pointer; until the page knows
  // where the pointer is, moving the window would only send it astray.
  let placeHeld = true;

  // Bubble state.
  let full = '';
  let shown = 0;
  let typewriter = null;
  let typingWaiter = null;
  let sayTimer = null;
  let lastArea = '';
  let answerSeq = 0;
  let placeSeq = 0;
  let placedWidth = 0; // the widest box the bubble was last placed for

  const bubbleShown = () => bubble.classList.contains('show');
  const moodActive = (at = now()) => mood !== null && at < moodDeadline;
  const followTarget = () =>
    target({
      placement: appearance.placement,
      corner: appearance.corner,
      s,
      pointer,
      monitor: monitorCache,
      screen: screenSize(),
    });

  function sendPosition() {
    if (placeHeld) return;
    const pos = windowPosition(m.R);
    if (pos[0] !== lastSent[0] || pos[1] !== lastSent[1]) {
      lastSent = pos;
      place(pos[0], pos[1]);
    }
  }

  // ---- frame loop -------------------------------------------------------

  function cancelPending() {
    if (pendingTimer !== null) clearTimeout(pendingTimer);
    if (pendingRaf !== null) cancelAnimationFrame(pendingRaf);
    pendingTimer = null;
    pendingRaf = null;
  }

  function requestFrame() {
    if (paused || hidden) return;
    cancelPending();
    pendingRaf = requestAnimationFrame(frameStep);
  }

  function frameStep(tau) {
    pendingRaf = null;
    const t = tau / 1000;
    const n = Math.max(stepCount(tau, lastFrame), 0);
    lastFrame = tau;
    const dizzy = tau < dizzyUntil;
    const G = m.mode === 'follow' ? followTarget() : null;
    const ended = moveFrame(m, { G, n, tau, t, dizzy, sad: state === 'sad' });
    const speed = Math.hypot(m.v.x, m.v.y);
    const activeMood = moodActive(tau) ? mood : null;
    const f = {
      t,
      now: tau,
      vx: m.v.x,
      vy: m.v.y,
      speed,
      pointer,
      R: m.R,
      mode: m.mode,
      state,
      mood: activeMood,
      mt: (tau - moodStart) / 1000,
      dizzy,
      sleepy,
      pulse: m.pulse,
    };
    const { h, k } = figure.lean(f);
    sendPosition();
    figure.finish({ ...f, h, k });
    if (ended && ended.done) ended.done();
    schedule(tau, speed, dizzy);
  }

  function schedule(tau, speed, dizzy) {
    const d = nextFrame({
      tau,
      paused,
      placement: appearance.placement,
      discreetDeadline,
      state,
      mode: m.mode,
      bubbleShown: bubbleShown(),
      summonUntil,
      dizzy,
      moodActive: moodActive(tau),
      speed,
      typing: typewriter !== null,
      lastPointerMove,
      powerSaver,
      sleepy,
    });
    discreetDeadline = d.discreetDeadline;
    sleepy = d.sleepy;
    if (d.action === 'hide') return discreetHide();
    if (d.action !== 'frame') return;
    fullRate = d.fullRate;
    cancelPending();
    if (d.fullRate) {
      pendingRaf = requestAnimationFrame(frameStep);
    } else {
      pendingTimer = setTimeout(() => {
        pendingTimer = null;
        pendingRaf = requestAnimationFrame(frameStep);
      }, 1000 / d.rate);
    }
  }

  function discreetHide() {
    hidden = true;
    document.body.style.opacity = '0';
    cancelPending();
  }

  function discreetReveal() {
    discreetDeadline = 0;
    if (!hidden) return;
    hidden = false;
    const G = followTarget();
    m.R.x = G.x;
    m.R.y = G.y;
    m.v.x = 0;
    m.v.y = 0;
    document.body.style.opacity = '';
    requestFrame();
  }

  // Every placement needs the pointer's monitor: the corner lies on it, and the
  // follow target stays inside it.
  function refreshMonitor() {
    if (monitorPending) return;
    if (monitorContains(monitorCache, pointer.x, pointer.y)) return;
    monitorPending = true;
    Promise.resolve()
      .then(() => monitorAt(Math.round(pointer.x), Math.round(pointer.y)))
      .then(
        (rect) => {
          if (Array.isArray(rect) && rect.length === 4) monitorCache = rect.map(Number);
          monitorPending = false;
          requestFrame();
        },
        () => {
          monitorPending = false;
        },
      );
  }

  function startFlight(T, back, done) {
    m.flight = makeFlight(m.R, T, back, now(), done);
    requestFrame();
  }

  // ---- bubble -------------------------------------------------------------

  function reportBubbleArea() {
    const rect = bubble.getBoundingClientRect();
    const value = bubbleArea(bubbleShown(), bubble.classList.contains('overflowing'), rect);
    const shown = bubbleShownArea(bubbleShown(), rect);
    const key = `${value.join(',')};${shown.join(',')}`;
    if (key === lastArea) return;
    lastArea = key;
    const [x, y, width, height] = value;
    Promise.resolve()
      .then(() => invoke('bubble_area', { x, y, width, height, shown }))
      .catch(() => {});
  }

  new MutationObserver(reportBubbleArea).observe(bubble, { attributes: true, attributeFilter: ['class', 'style'] });
  new ResizeObserver(reportBubbleArea).observe(bubble);
  bubble.addEventListener('transitionend', reportBubbleArea);

  /** The bubble's padding and border across, beside its content. */
  function bubbleFrame() {
    const cs = getComputedStyle(bubble);
    return ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce(
      (sum, key) => sum + (parseFloat(cs[key]) || 0),
      0,
    );
  }

  /**
   * The widest the bubble's box can be for a text (content, padding and border), as the
   * stylesheet draws it: a command to type lets it widen.
   */
  function widestBubble(text) {
    const had = bubble.classList.contains('holds-command');
    const st = bubble.style;
    const limit = st.maxWidth;
    st.maxWidth = '';
    bubble.classList.toggle('holds-command', textRuns(text).some((run) => run.whole));
    const width = (parseFloat(getComputedStyle(bubble).maxWidth) || 0) + bubbleFrame();
    bubble.classList.toggle('holds-command', had);
    st.maxWidth = limit;
    return width;
  }

  /** Place the bubble around desk point (x, y); resolves once placed. */
  function positionBubble(x = m.R.x, y = m.R.y) {
    const scale = s;
    // Monitor answers may come back in any order; only the latest request
    // places the bubble (an answer's target must not lose to an older spot).
    const seq = ++placeSeq;
    return Promise.resolve()
      .then(() => monitorAt(Math.round(x), Math.round(y)))
      .then(
        (r) => (Array.isArray(r) && r.length === 4 ? r.map(Number) : null),
        () => null,
      )
      .then((rect) => {
        if (seq !== placeSeq) return;
        const [w, h] = screenSize();
        const widest = widestBubble(full);
        const p = placeBubble(x, y, scale, rect || [0, 0, w, h], widest);
        placedWidth = widest;
        const st = bubble.style;
        // Narrower than the text would make it where neither side has room for it all.
        if (p.width === null) st.maxWidth = '';
        else st.maxWidth = `${Math.max(p.width - bubbleFrame(), 0)}px`;
        st.left = p.left === null ? 'auto' : `${p.left}px`;
        st.right = p.right === null ? 'auto' : `${p.right}px`;
        st.top = p.top === null ? 'auto' : `${p.top}px`;
        st.bottom = p.bottom === null ? 'auto' : `${p.bottom}px`;
        st.maxHeight = `${p.maxHeight}px`;
        st.transformOrigin = `${p.side === 'right' ? 'left' : 'right'} ${p.vertical === 'below' ? 'top' : 'bottom'}`;
      });
  }

  function typeTick() {
    if (shown >= full.length) {
      clearInterval(typewriter);
      typewriter = null;
      const w = typingWaiter;
      typingWaiter = null;
      if (w) w();
      return;
    }
    shown = typeStep(full.length, shown);
    // Model text is shown as text, never parsed as markup; a command the user is to
    // type stays on one line.
    const runs = textRuns(full.slice(0, shown));
    bubble.replaceChildren(
      ...runs.map((run) => {
        if (!run.whole) return document.createTextNode(run.text);
        const span = document.createElement('span');
        span.className = 'whole';
        span.textContent = run.text;
        return span;
      }),
    );
    bubble.classList.toggle('holds-command', runs.some((run) => run.whole));
    bubble.classList.toggle('overflowing', bubble.scrollHeight > bubble.clientHeight + 1);
  }

  function typingDone() {
    if (shown >= full.length) return Promise.resolve();
    return new Promise((resolve) => {
      typingWaiter = resolve;
    });
  }

  function hideBubble() {
    bubble.classList.remove('show', 'overflowing', 'holds-command');
    bubble.scrollTop = 0;
    full = '';
    shown = 0;
  }

  function write(text) {
    const str = String(text ?? '');
    discreetReveal();
    // A text that can make the bubble wider than it was placed for is placed again: a
    // bubble that widens must not pass the monitor's edge.
    if (!bubbleShown() || widestBubble(str) !== placedWidth) positionBubble().catch(() => {});
    shown = keptCount(full, shown, str);
    full = str;
    bubble.classList.add('show');
    if (typewriter === null) typewriter = setInterval(typeTick, TYPE_MS);
    requestFrame();
  }

  function cancelSay() {
    if (sayTimer !== null) clearTimeout(sayTimer);
    sayTimer = null;
  }

  function release() {
    cancelSay();
    summonUntil = 0;
    mood = null;
    moodDeadline = 0;
    hideBubble();
    if (m.mode === 'pointing') {
      m.mode = 'flying';
      startFlight(followTarget(), true, () => {
        m.mode = 'follow';
      });
    } else if (m.mode === 'waiting') {
      m.mode = 'follow';
    }
    requestFrame();
  }

  function say(text, ms = 3500) {
    cancelSay();
    write(text);
    sayTimer = setTimeout(() => {
      sayTimer = null;
      release();
    }, ms);
  }

  async function answer(text, point) {
    const seq = ++answerSeq;
    cancelSay();
    write(text);
    if (point) {
      const T = { x: point[0] + 46 * s, y: point[1] - 52 * s };
      await positionBubble(T.x, T.y);
      // A newer answer started meanwhile: its flight and its text win.
      if (seq !== answerSeq) return never();
      m.mode = 'flying';
      await new Promise((resolve) => startFlight(T, false, resolve));
      m.mode = 'pointing';
    } else if (m.mode === 'follow') {
      m.mode = 'waiting';
    }
    await typingDone();
    if (seq !== answerSeq) return never();
    return barPoint(m.R, bubble.getBoundingClientRect());
  }

  // ---- public methods -------------------------------------------------------

  function setState(next) {
    state = next;
    if (next === 'thinking' || next === 'listening') {
      mood = null;
      moodDeadline = 0;
    }
    if (next === 'thinking') summonUntil = 0;
    if (next !== 'idle') discreetReveal();
    requestFrame();
  }

  function setMood(word) {
    if (!MOODS.includes(word)) return;
    const at = now();
    if (word !== mood) moodStart = at;
    mood = word;
    moodDeadline = at + MOOD_HOLD;
    requestFrame();
  }

  function setPointer(x, y) {
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    pointer.x = x;
    pointer.y = y;
    pointerHeard = true;
    placeHeld = false;
    const at = now();
    lastPointerMove = at;
    refreshMonitor();
    if (hidden) {
      const G = followTarget();
      m.R.x = G.x;
      m.R.y = G.y;
      sendPosition();
      return;
    }
    if (dizzyDetector(at, x, y) && at >= dizzyUntil) {
      dizzyUntil = at + DIZZY_MS;
      if (m.mode === 'follow' && !bubbleShown() && appearance.placement !== 'discreet') {
        say(pick("Ouh là… j'ai le tournis !", "Whoa… I'm dizzy!"), 2200);
      }
    }
    if (!fullRate) requestFrame();
  }

  /**
   * Where the pointer was when the page became ready. Until the pointer moves the
   * page hears nothing else, so the ghost starts at its place beside that point
   * at once rather than springing there from the middle of the screen (and coming
   * to rest halfway once the pointer has been still for a while). A move heard
   * meanwhile is newer and wins; the ghost starts beside that one. A line said
   * before the answer came (a notice at start) holds the ghost still: it still
   * starts beside the pointer, and its bubble moves with it.
   */
  function startAt(x, y) {
    placeHeld = false;
    if (!pointerHeard) setPointer(x, y);
    const still = m.mode === 'follow' || m.mode === 'waiting';
    if (!pointerHeard || !still || hidden) return requestFrame();
    const G = followTarget();
    m.R.x = G.x;
    m.R.y = G.y;
    m.v.x = 0;
    m.v.y = 0;
    sendPosition();
    if (bubbleShown()) positionBubble().catch(() => {});
    requestFrame();
  }

  function setAppearance(a) {
    appearance = { ...a };
    s = Number(a.scale) > 0 ? Number(a.scale) : 1;
    figure.setScale(s);
    monitorCache = null;
    refreshMonitor();
    if (appearance.placement !== 'discreet') {
      hidden = false;
      document.body.style.opacity = '';
    }
    if (bubbleShown()) positionBubble().catch(() => {});
    discreetDeadline = 0;
    const active =
      state !== 'idle' || m.mode !== 'follow' || bubbleShown() || now() < summonUntil;
    if (appearance.placement === 'discreet' && !hidden && !active) discreetHide();
    else requestFrame();
  }

  function summon(flag) {
    if (flag) {
      summonUntil = now() + SUMMON_MS;
      discreetReveal();
    } else {
      summonUntil = 0;
    }
    requestFrame();
  }

  function setPowerSaver(flag) {
    powerSaver = Boolean(flag);
  }

  function setPaused(flag) {
    paused = Boolean(flag);
    if (paused) cancelPending();
    else requestFrame();
  }

  function scrollBubble(notches) {
    bubble.scrollTop += 40 * notches;
  }

  requestFrame();

  return {
    setState,
    setMood,
    setPointer,
    startAt,
    setAppearance,
    summon,
    setPowerSaver,
    setPaused,
    say,
    write,
    answer,
    release,
    scrollBubble,
    isOverflowing: () => bubble.classList.contains('overflowing'),
    get state() {
      return state;
    },
    get mood() {
      return moodActive() ? mood : null;
    },
    get mode() {
      return m.mode;
    },
    get position() {
      return { x: m.R.x, y: m.R.y };
    },
  };
}
