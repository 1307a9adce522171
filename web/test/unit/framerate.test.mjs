import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextFrame } from '../../src/lib/framerate.js';

const REST = {
  tau: 10000,
  paused: false,
  placement: 'follow',
  discreetDeadline: 0,
  state: 'idle',
  mode: 'follow',
  bubbleShown: false,
  summonUntil: 0,
  dizzy: false,
  moodActive: false,
  speed: 0,
  typing: false,
  lastPointerMove: 5000,
  powerSaver: false,
  sleepy: false,
};

test('the frame rate follows what is going on', () => {
  const cases = [
    [{}, 20],
    [{ lastPointerMove: 9500 }, 60],
    [{ speed: 0.06 }, 60],
    [{ speed: 0.05 }, 20],
    [{ state: 'talking' }, 60],
    [{ mode: 'waiting' }, 60],
    [{ dizzy: true }, 60],
    [{ moodActive: true }, 60],
    [{ typing: true }, 60],
    [{ tau: 200000, lastPointerMove: 10000 }, 5],
    // A bubble keeps it awake but not at full rate.
    [{ tau: 200000, lastPointerMove: 10000, bubbleShown: true }, 20],
    [{ powerSaver: true }, 10],
    [{ powerSaver: true, state: 'thinking' }, 30],
    [{ powerSaver: true, tau: 200000, lastPointerMove: 10000 }, 2.5],
  ];
  for (const [change, rate] of cases) {
    const d = nextFrame({ ...REST, ...change });
    assert.equal(d.action, 'frame', JSON.stringify(change));
    assert.equal(d.rate, rate, JSON.stringify(change));
    // Only a true 60 fps uses animation frames directly.
    assert.equal(d.fullRate, rate === 60, JSON.stringify(change));
  }
});

test('a paused page schedules nothing', () => {
  assert.equal(nextFrame({ ...REST, paused: true, state: 'talking' }).action, 'none');
});

test('the discreet ghost fades out 1.2 s after it fell idle, and not while active', () => {
  const q = { ...REST, placement: 'discreet' };
  const first = nextFrame(q);
  assert.equal(first.action, 'frame');
  assert.equal(first.discreetDeadline, 11200);
  assert.equal(nextFrame({ ...q, tau: 11200, discreetDeadline: 11200 }).action, 'frame');
  assert.equal(nextFrame({ ...q, tau: 11201, discreetDeadline: 11200 }).action, 'hide');
  for (const busy of [{ state: 'talking' }, { mode: 'pointing' }, { bubbleShown: true }, { summonUntil: 12000 }]) {
    const d = nextFrame({ ...q, ...busy, tau: 11201, discreetDeadline: 11200 });
    assert.equal(d.action, 'frame', JSON.stringify(busy));
    assert.equal(d.discreetDeadline, 0);
  }
});
