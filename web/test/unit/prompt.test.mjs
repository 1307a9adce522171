import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPrompt } from '../../src/lib/prompt.js';

/** Runs steps against a prompt whose input holds `text`; returns what was sent. */
function run(steps, text = '  hello  ') {
  const sent = [];
  let value = text;
  const p = createPrompt({ getText: () => value, send: (kind, t) => sent.push([kind, t]) });
  for (const step of steps) {
    if (step.open) p.open(step.open);
    if (step.key) p.key(step.key, Boolean(step.composing));
    if (step.blur) p.blur();
    if ('type' in step) value = step.type;
  }
  return sent;
}

test('each opening reports once, whatever comes first', () => {
  const q = { open: { hint: 'Ask the ghost…', keep: false } };
  const login = { open: { hint: 'Your e-mail…', keep: true } };
  const cases = [
    ['Enter then Escape', [q, { key: 'Enter' }, { key: 'Escape' }], [['submit', 'hello']]],
    ['Enter while composing', [q, { key: 'Enter', composing: true }], []],
    ['Escape while composing', [q, { key: 'Escape', composing: true }], [['cancel', 'hello']]],
    ['blur', [q, { blur: true }, { key: 'Enter' }], [['cancel', 'hello']]],
    ['blur kept open', [login, { blur: true }], []],
    ['blur kept, then Escape', [login, { blur: true }, { key: 'Escape' }], [['cancel', 'hello']]],
    ['blank input', [q, { type: ' \n ' }, { key: 'Enter' }], [['submit', '']]],
    ['keys before any opening', [{ key: 'Enter' }, { blur: true }], []],
    ['reopened', [q, { key: 'Enter' }, q, { type: 'again' }, { key: 'Enter' }], [['submit', 'hello'], ['submit', 'again']]],
    ['other keys', [q, { key: 'a' }, { key: 'Tab' }], []],
  ];
  for (const [name, steps, expected] of cases) assert.deepEqual(run(steps), expected, name);
});

test('an opening gives the hint and resets the keep flag', () => {
  const sent = [];
  const p = createPrompt({ getText: () => 'x', send: (...a) => sent.push(a) });
  assert.equal(p.open({ hint: 'Code sent to a@b.c…', keep: true }), 'Code sent to a@b.c…');
  assert.equal(p.open({ hint: 'Ask', keep: false }), 'Ask');
  p.blur();
  assert.deepEqual(sent, [['cancel', 'x']]);
  assert.equal(p.isOpen, false);
});
