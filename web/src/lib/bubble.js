// Rules of the speech bubble that need no DOM: where it goes, how typing
// continues, what area it reports and where the button bar must appear.
import { PAGE_W, PAGE_H, CENTRE_X, CENTRE_Y, roundHalfUp } from './page.js';

export const BUBBLE = {
  maxWidth: 320,
  sideGap: 44,
  belowGap: 50,
  aboveGap: 40,
  rightAllowance: 16,
  margin: 8,
  minRoom: 60,
  padding: 20,
};

/**
 * Placement around the desk point (x, y) on monitor [mx, my, mw, mh] with
 * appearance scale s, for a bubble whose box is at most `width` page pixels wide
 * (the widest this text can make it: a command to type widens it). Offsets are
 * page CSS pixels; left/right and top/bottom are exclusive (the other one is
 * null). `width` is null when the whole box fits on the chosen side, else the
 * width the box must keep to so that it stays inside the monitor and the page.
 */
export function placeBubble(x, y, s, monitor, width = BUBBLE.maxWidth) {
  const [mx, my, mw, mh] = monitor;
  const gap = BUBBLE.sideGap * s;
  // Room for the box on each side of the ghost, in both the page and the monitor.
  const roomRight = Math.min(PAGE_W - CENTRE_X - gap, mx + mw - x - gap) - BUBBLE.rightAllowance;
  const roomLeft = Math.min(CENTRE_X - gap, x - gap - mx);
  // Right unless the box would pass the edge there; then left, unless that is worse.
  const toLeft = width > roomRight && (width <= roomLeft || roomLeft > roomRight);
  const across = toLeft ? roomLeft : roomRight;
  const side = toLeft ? 'left' : 'right';
  const left = toLeft ? null : CENTRE_X + gap;
  const right = toLeft ? PAGE_W - CENTRE_X + gap : null;

  const roomAbove =
    Math.min(CENTRE_Y - BUBBLE.aboveGap * s, y - my - BUBBLE.aboveGap * s) - BUBBLE.margin;
  const roomBelow =
    Math.min(PAGE_H - (CENTRE_Y + BUBBLE.belowGap * s), my + mh - (y + BUBBLE.belowGap * s)) -
    BUBBLE.margin;
  const below = roomBelow >= roomAbove;
  const room = below ? roomBelow : roomAbove;
  return {
    side,
    left,
    right,
    width: width > across ? Math.max(Math.floor(across), BUBBLE.minRoom) : null,
    vertical: below ? 'below' : 'above',
    top: below ? CENTRE_Y + BUBBLE.belowGap * s : null,
    bottom: below ? null : PAGE_H - CENTRE_Y + BUBBLE.aboveGap * s,
    maxHeight: Math.max(room, BUBBLE.minRoom) - BUBBLE.padding,
  };
}

// The menu's command as the program names it: by name, by a plain full path, or by a
// path between single quotes (with '\'' for a quote inside it).
const COMMAND = /(?:'[^'\n]*(?:'\\''[^'\n]*)*velorin'|[^\s'"«»]*velorin) --menu(?![\w-])/g;

/**
 * The text in runs, each { text, whole }: a whole run is a command the user types, which
 * must never be broken across two lines; the others wrap as usual. Joined, the runs give
 * the text back unchanged (a copy of the bubble copies what the user can type).
 */
export function textRuns(text) {
  const runs = [];
  let at = 0;
  for (const found of String(text).matchAll(COMMAND)) {
    if (found.index > at) runs.push({ text: text.slice(at, found.index), whole: false });
    runs.push({ text: found[0], whole: true });
    at = found.index + found[0].length;
  }
  if (at < text.length) runs.push({ text: text.slice(at), whole: false });
  return runs;
}

/** How much of `text` is already on screen when it replaces `full`, of which `shown` code units show. */
export function keptCount(full, shown, text) {
  return text.startsWith(full.slice(0, shown)) ? shown : 0;
}

/** One typewriter step: two more UTF-16 code units. */
export function typeStep(length, shown) {
  return Math.min(length, shown + 2);
}

/** The value reported as "bubble_area": the rectangle only while a shown bubble overflows. */
export function bubbleArea(shown, overflowing, rect) {
  if (!shown || !overflowing) return [0, 0, 0, 0];
  return [rect.left, rect.top, rect.width, rect.height].map(roundHalfUp);
}

/**
 * Where the bubble shows, scrolling or not (zeros while hidden): without a compositor
 * the native side shows only this and the ghost of the overlay.
 */
export function bubbleShownArea(shown, rect) {
  if (!shown) return [0, 0, 0, 0];
  return [rect.left, rect.top, rect.width, rect.height].map(roundHalfUp);
}

/** Where the bar goes: the bubble's bottom-left in desk coordinates, 8 px lower. */
export function barPoint(R, rect) {
  return {
    x: roundHalfUp(R.x - CENTRE_X + rect.left),
    y: roundHalfUp(R.y - CENTRE_Y + rect.bottom + 8),
  };
}

/** Reads an answer's point (screenshot pixels) as a desk point, or null. */
export function answerPoint(payload, screenW, screenH) {
  const monitor = Array.isArray(payload.monitor) ? payload.monitor : [0, 0, screenW, screenH];
  const p = payload.point;
  if (!Array.isArray(p) || typeof p[0] !== 'number' || typeof p[1] !== 'number') return null;
  const [mx, my, mw, mh] = monitor;
  const w = Number(payload.width) || 1;
  const h = Number(payload.height) || 1;
  return [mx + (p[0] * mw) / w, my + (p[1] * mh) / h];
}
