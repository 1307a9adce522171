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
