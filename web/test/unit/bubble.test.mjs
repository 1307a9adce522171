import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerPoint,
  barPoint,
  bubbleArea,
  bubbleShownArea,
  keptCount,
  placeBubble,
  textRuns,
} from '../../src/lib/bubble.js';

const FHD = [0, 0, 1920, 1080];

test('the bubble goes left when a right bubble would pass the monitor edge', () => {
  const left = placeBubble(1700, 500, 1, FHD);
  assert.equal(left.side, 'left');
  assert.equal(left.right, 494);
  assert.equal(left.left, null);
  const right = placeBubble(1500, 500, 1, FHD);
  assert.equal(right.side, 'right');
  assert.equal(right.left, 494);
  // Second monitor: the edge is its own right edge.
  assert.equal(placeBubble(1920 + 1700, 500, 1, [1920, 0, 1920, 1080]).side, 'left');
  // Scale widens the gap: 1540 + 44 * 1.35 + 336 > 1920.
  assert.equal(placeBubble(1540, 500, 1.35, FHD).side, 'left');
});

test('a bubble is never drawn past the monitor or the page, whatever its width', () => {
  // The box's left and right edges in desk pixels, as drawn at the width it is held to.
  const drawn = (x, s, p, width) => {
    const across = p.width ?? width;
    const start = p.side === 'right' ? x + 44 * s : x - 44 * s - across;
    return [start, start + across];
  };
  const SECOND = [1920, 0, 1920, 1080];
  const LEFT_OF_MAIN = [-1280, 0, 1280, 1024];
  const SMALL = [0, 0, 800, 600];
  // x, scale, monitor, box width, expected side, expected width held to (null: all of it)
  const rows = [
    [1510, 1, FHD, 320, 'right', null],
    // A command widens the box to 380: it no longer fits on the right of the same spot.
    [1510, 1, FHD, 380, 'left', null],
    [1700, 1, FHD, 380, 'left', null],
    [100, 1, FHD, 380, 'right', null],
    [1920 + 1510, 1, SECOND, 320, 'right', null],
    [1920 + 1510, 1, SECOND, 380, 'left', null],
    [1920 + 30, 1, SECOND, 380, 'right', null],
    [-1280 + 1280 - 380, 1, LEFT_OF_MAIN, 380, 'left', null],
    [-1280 + 20, 1, LEFT_OF_MAIN, 380, 'right', null],
    // Room for neither: the side with more, and the box held to it.
    [400, 1, SMALL, 380, 'left', 356],
    [380, 1, SMALL, 380, 'right', 360],
    // Scaled up, the page itself leaves less than 408 px beside the ghost.
    [800, 1.35, FHD, 408, 'left', 390],
  ];
  for (const [x, s, monitor, width, side, heldTo] of rows) {
    const name = `x ${x}, scale ${s}, box ${width}, monitor ${monitor}`;
    const p = placeBubble(x, 500, s, monitor, width);
    assert.equal(p.side, side, name);
    assert.equal(p.width, heldTo, name);
    const [from, to] = drawn(x, s, p, width);
    assert.ok(from >= monitor[0] && to <= monitor[0] + monitor[2], `${name}: drawn ${from}..${to}`);
    // The page is the overlay window, centred on the ghost: nothing is drawn past it.
    assert.ok(from >= x - 450 && to <= x + 450, `${name}: page ${from}..${to}`);
  }
});

test('above or below follows the room in both page and monitor', () => {
  const nearTop = placeBubble(800, 100, 1, FHD);
  assert.equal(nearTop.vertical, 'below');
  assert.equal(nearTop.top, 430);
  assert.equal(nearTop.maxHeight, 302);

  const nearBottom = placeBubble(800, 1000, 1, FHD);
  assert.equal(nearBottom.vertical, 'above');
  assert.equal(nearBottom.bottom, 420);
  assert.equal(nearBottom.maxHeight, 312);

  // Equal room (252 px each way on this short monitor) goes below.
  const tie = placeBubble(800, 300, 1, [0, 0, 1920, 610]);
  assert.equal(tie.vertical, 'below');

  // A tiny monitor still leaves 40 px of content.
  assert.equal(placeBubble(50, 50, 1, [0, 0, 100, 100]).maxHeight, 40);
});

test('typing continues when the new text extends what is shown, else restarts', () => {
  assert.equal(keptCount('Bon', 3, 'Bonjour'), 3);
  assert.equal(keptCount('Bonjour', 7, 'Salut'), 0);
  // Only what is on screen has to match, not the whole old text.
  assert.equal(keptCount('Bonjour', 2, 'Bob'), 2);
  assert.equal(keptCount('', 0, 'x'), 0);
});

test('the bubble reports its area only while shown and overflowing', () => {
  const rect = { left: 493.6, top: 40.2, width: 320.5, height: 290.49 };
  assert.deepEqual(bubbleArea(true, true, rect), [494, 40, 321, 290]);
  assert.deepEqual(bubbleArea(true, false, rect), [0, 0, 0, 0]);
  assert.deepEqual(bubbleArea(false, true, rect), [0, 0, 0, 0]);
});

test('the bubble reports where it shows whenever it shows', () => {
  const rect = { left: 493.6, top: 40.2, width: 320.5, height: 290.49 };
  assert.deepEqual(bubbleShownArea(true, rect), [494, 40, 321, 290]);
  assert.deepEqual(bubbleShownArea(false, rect), [0, 0, 0, 0]);
});

test('the bar point is the bubble bottom-left in desk coordinates, 8 px lower', () => {
  assert.deepEqual(barPoint({ x: 1050, y: 615 }, { left: 494, bottom: 340 }), { x: 1094, y: 583 });
  assert.deepEqual(barPoint({ x: 0.25, y: -0.5 }, { left: 0.25, bottom: 0 }), { x: -449, y: -372 });
});

test('answer points map screenshot pixels onto the monitor', () => {
  const payload = { point: [1280, 720, 'OK'], width: 2560, height: 1440, monitor: [1920, 0, 1280, 720] };
  assert.deepEqual(answerPoint(payload, 1920, 1080), [1920 + 640, 360]);
  assert.deepEqual(answerPoint({ point: [10, 20, ''], width: 1, height: 1 }, 1920, 1080), [19200, 21600]);
  assert.equal(answerPoint({ point: null, width: 1, height: 1 }, 1920, 1080), null);
  assert.equal(answerPoint({ point: [null, 4, 'x'], width: 1, height: 1 }, 1920, 1080), null);
  assert.equal(answerPoint({ text: 'no point key' }, 1920, 1080), null);
});

test('a command to type is one run, never broken; the runs give the text back', () => {
  const whole = (text) => textRuns(text).filter((r) => r.whole).map((r) => r.text);
  const cases = [
    ['with the command "velorin --menu" or', ['velorin --menu']],
    ['la commande « /home/ana/velorin/build/linux/velorin --menu » ou', ['/home/ana/velorin/build/linux/velorin --menu']],
    ["the command \"'/home/ana/My Apps/velorin' --menu\".", ["'/home/ana/My Apps/velorin' --menu"]],
    ["« '/home/o'\\''neil/velorin' --menu »", ["'/home/o'\\''neil/velorin' --menu"]],
    ['no command here, only --menu alone', []],
    ['velorin --menus is not it', []],
    ['velorin --menu-bar is not it', []],
    ['', []],
  ];
  for (const [text, commands] of cases) {
    assert.deepEqual(whole(text), commands, text);
    assert.equal(textRuns(text).map((r) => r.text).join(''), text, text);
  }
});
