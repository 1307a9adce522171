import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createGlue } from '../../src/lib/glue.js';

function bridge(language) {
  const calls = [];
  let answer;
  const pending = new Promise((resolve, reject) => {
    answer = { resolve, reject };
  });
  return {
    calls,
    answer,
    invoke(command, args) {
      calls.push([command, args]);
      return command === 'ui_language' ? pending : Promise.resolve(`ok:${command}`);
    },
    listen: (event, handler) => Promise.resolve(() => calls.push(['unlisten', event, handler])),
  };
}

test('texts follow the browser language until the program answers', async () => {
  for (const [browserLang, code, before, after] of [
    ['fr-CA', 'en', 'fr', 'en'],
    ['en-US', 'fr', 'en', 'fr'],
    ['FR', 'de', 'fr', 'en'],
  ]) {
    const b = bridge();
    const seen = [];
    const glue = createGlue(b, browserLang, (c) => seen.push(c));
    assert.equal(glue.pick('fr', 'en'), before, browserLang);
    b.answer.resolve(code);
    await new Promise((r) => setImmediate(r));
    assert.equal(glue.pick('fr', 'en'), after, browserLang);
    assert.deepEqual(seen, [code]);
  }
});

test('a failed language call keeps the browser choice', async () => {
  const b = bridge();
  const seen = [];
  const glue = createGlue(b, 'fr-FR', (c) => seen.push(c));
  b.answer.reject('no');
  await new Promise((r) => setImmediate(r));
  assert.equal(glue.pick('fr', 'en'), 'fr');
  assert.deepEqual(seen, []);
});

test('commands and subscriptions pass through the native bridge unchanged', async () => {
  const b = bridge();
  const glue = createGlue(b, 'en');
  assert.equal(await glue.invoke('place', { x: 1, y: 2 }), 'ok:place');
  await glue.invoke('power_saver');
  assert.deepEqual(b.calls.slice(1), [
    ['place', { x: 1, y: 2 }],
    ['power_saver', {}],
  ]);
  const handler = () => {};
  const stop = await glue.listen('pointer', handler);
  stop();
  assert.deepEqual(b.calls.at(-1), ['unlisten', 'pointer', handler]);
});

test('without a bridge every call fails instead of throwing', async () => {
  const glue = createGlue(undefined, 'en');
  await assert.rejects(glue.invoke('place', { x: 0, y: 0 }));
  await assert.rejects(glue.listen('pointer', () => {}));
});
