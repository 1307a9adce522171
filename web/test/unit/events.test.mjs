import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createOverlayEvents } from '../../src/lib/events.js';
import { fakeClock } from './clock.mjs';

const tick = () => new Promise((r) => setImmediate(r));

/** A ghost stand-in that logs its calls; answers resolve when the test says so. */
function setup({ overflowing = false } = {}) {
  const clock = fakeClock();
  const log = [];
  const sent = [];
  const answers = [];
  const ghost = new Proxy(
    {
      answer(text, point) {
        log.push(['answer', text, point]);
        return new Promise((resolve) => answers.push(resolve));
      },
      isOverflowing: () => overflowing,
    },
    {
      get(target, name) {
        if (name in target) return target[name];
        return (...args) => log.push([name, ...args]);
      },
    },
  );
  const ev = createOverlayEvents({
    ghost,
    invoke: async (cmd, args) => sent.push([cmd, args]),
    pick: (_, en) => en,
    screen: () => [1920, 1080],
    setBodyHidden: (h) => log.push(['bodyHidden', h]),
    setT: clock.setT,
    clearT: clock.clearT,
  });
  return { ev, clock, log, sent, answers, ...ev.handlers };
}

const released = (log) => log.filter(([n]) => n === 'release').length;

test('an answer is typed, then the bar is asked for, and the bubble goes after 45 s', async () => {
  const t = setup();
  t.answer({ text: 'Voilà', point: [960, 540, 'OK'], width: 1920, height: 1080, monitor: [1920, 0, 1280, 720], confirm: 'Oui', mood: 'fier' });
  assert.deepEqual(t.log, [['setState', 'talking'], ['setMood', 'fier'], ['answer', 'Voilà', [2560, 360]]]);
  t.answers[0]({ x: 100, y: 200 });
  await tick();
  assert.deepEqual(t.log.at(-1), ['setState', 'idle']);
  assert.deepEqual(t.sent, [['follow_up', { at: [100, 200], confirm: 'Oui', text: 'Voilà' }]]);
  await t.clock.advance(44999);
  assert.equal(released(t.log), 0);
  await t.clock.advance(1);
  assert.equal(released(t.log), 1);
  assert.deepEqual(t.sent.at(-1), ['follow_up', { at: null, confirm: null, text: null }]);
});

test('a newer answer cancels the older bubble release, so it never closes the later bubble', async () => {
  const t = setup();
  t.answer({ text: 'first', point: null, width: 1, height: 1 });
  t.answers[0]({ x: 1, y: 2 });
  await tick();
  await t.clock.advance(30000);
  t.answer({ text: 'second', point: null, width: 1, height: 1 });
  t.answers[1]({ x: 3, y: 4 });
  await tick();
  // The first answer's timer would have fired at 45 s.
  await t.clock.advance(20000);
  assert.equal(released(t.log), 0);
  assert.equal(t.sent.filter(([, a]) => a.at === null).length, 0, 'the second bar stays');
  await t.clock.advance(25000);
  assert.equal(released(t.log), 1);
});

test('an answer that a newer one overtook sends no follow-up of its own', async () => {
  const t = setup();
  t.answer({ text: 'old', point: null, width: 1, height: 1 });
  t.answer({ text: 'new', point: null, width: 1, height: 1 });
  t.answers[1]({ x: 5, y: 6 });
  t.answers[0]({ x: 9, y: 9 });
  await tick();
  assert.deepEqual(t.sent, [['follow_up', { at: [5, 6], confirm: null, text: 'new' }]]);
});

test('an overflowing answer stays until closed', async () => {
  const t = setup({ overflowing: true });
  t.answer({ text: 'long', point: null, width: 1, height: 1, monitor: null, confirm: null, mood: null });
  t.answers[0]({ x: 0, y: 0 });
  await tick();
  assert.equal(t.sent.length, 1);
  await t.clock.advance(100000);
  assert.equal(released(t.log), 0);
  t.feedback('close');
  assert.equal(released(t.log), 1);
});

test('a failure is sad for 5 s and asks for no bar', async () => {
  const t = setup();
  t.answer({ error: 'Network down' });
  assert.deepEqual(t.log, [['setState', 'sad'], ['say', 'Network down', 5000]]);
  await t.clock.advance(5000);
  assert.deepEqual(t.log.at(-1), ['setState', 'idle']);
  assert.deepEqual(t.sent, []);
});

test('a failure pending its return to idle does not cut a later answer short', async () => {
  const t = setup();
  t.answer({ error: 'oops' });
  await t.clock.advance(1000);
  t.thinking();
  t.answer({ text: 'ok', point: null, width: 1, height: 1 });
  await t.clock.advance(10000);
  assert.deepEqual(
    t.log.filter(([n]) => n === 'setState').map(([, s]) => s),
    ['sad', 'thinking', 'talking'],
  );
});

test('feedback: "bad" only stops the release, "good" thanks, "close" releases', async () => {
  const t = setup();
  t.answer({ text: 'a', point: null, width: 1, height: 1 });
  t.answers[0]({ x: 0, y: 0 });
  await tick();
  t.feedback('bad');
  await t.clock.advance(60000);
  assert.equal(released(t.log), 0);
  t.feedback('good');
  assert.deepEqual(t.log.at(-1), ['say', 'Happy to help!', 1500]);
  t.feedback('close');
  assert.equal(released(t.log), 1);
});

test('intro lines, cut intros and notices set the state and its return to idle', async () => {
  const t = setup();
  t.intro({ text: 'Salut', ms: 2000 });
  assert.deepEqual(t.log, [['setState', 'talking'], ['say', 'Salut', 2500]]);
  await t.clock.advance(2500);
  assert.deepEqual(t.log.at(-1), ['setState', 'idle']);

  t.log.length = 0;
  t.intro({ text: 'Deux', ms: 1000 });
  t.intro(null);
  await t.clock.advance(5000);
  assert.deepEqual(t.log.slice(2), [['release'], ['setState', 'idle']]);

  t.log.length = 0;
  t.notice('Update ready');
  assert.deepEqual(t.log, [['setState', 'talking'], ['say', 'Update ready', 6000]]);
  await t.clock.advance(2500);
  assert.deepEqual(t.log.at(-1), ['setState', 'idle']);
});

test('partial text sets the mood and writes the cleaned text', () => {
  const t = setup();
  t.partial('Bonjour [HUMEUR:Joie] voici [POINT:1,2,x]');
  assert.deepEqual(t.log, [['setMood', 'joie'], ['write', 'Bonjour voici']]);
});

test('native state events reach the ghost', () => {
  const t = setup();
  t.pointer([-12, 40]);
  t.summon(true);
  t['power-saver'](true);
  t.fullscreen(true);
  t.fullscreen(false);
  t.listening(null);
  t.appearance({ corner: 'top-left', placement: 'corner', scale: 1.35, size: 'large' });
  assert.deepEqual(t.log, [
    ['setPointer', -12, 40],
    ['summon', true],
    ['setPowerSaver', true],
    ['setPaused', true],
    ['bodyHidden', true],
    ['setPaused', false],
    ['bodyHidden', false],
    ['setState', 'listening'],
    ['setAppearance', { corner: 'top-left', placement: 'corner', scale: 1.35, size: 'large' }],
  ]);
});
