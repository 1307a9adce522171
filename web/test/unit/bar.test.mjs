import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barButtons, clickTooSoon, copyWithFeedback } from '../../src/lib/bar.js';
import { fakeClock } from './clock.mjs';

const fr = (a) => a;
const en = (_, b) => b;

test('the confirm member decides the buttons', () => {
  const cases = [
    ['Ouvrir le lien', fr, [['Ouvrir le lien', 'confirm'], ['Non', 'cancel']]],
    ['Ouvrir le lien', en, [['Ouvrir le lien', 'confirm'], ['No', 'cancel']]],
    ['Oui\tToujours', en, [['Oui', 'confirm'], ['Toujours', 'confirm-always'], ['No', 'cancel']]],
    ['Oui\t\tignored', fr, [['Oui', 'confirm'], ['Non', 'cancel']]],
    ['Oui\tToujours\textra', fr, [['Oui', 'confirm'], ['Toujours', 'confirm-always'], ['Non', 'cancel']]],
    ['', fr, [['Continuer', 'continue'], ['👍 Merci', 'good'], ['👎 Pas ça', 'bad'], ['Copier', 'copy'], ['✕', 'close']]],
    [null, en, [['Continue', 'continue'], ['👍 Thanks', 'good'], ['👎 Not that', 'bad'], ['Copy', 'copy'], ['✕', 'close']]],
  ];
  for (const [confirm, pick, expected] of cases) {
    assert.deepEqual(
      barButtons(confirm, pick).map((b) => [b.text, b.action]),
      expected,
      JSON.stringify(confirm),
    );
  }
});

test('confirm bars ignore clicks in their first 600 ms; feedback bars never do', () => {
  assert.equal(clickTooSoon('Ouvrir le lien', 1000, 1300), true);
  assert.equal(clickTooSoon('Ouvrir le lien', 1000, 1599), true);
  assert.equal(clickTooSoon('Ouvrir le lien', 1000, 1600), false);
  assert.equal(clickTooSoon('Ouvrir le lien', 1000, 1700), false);
  assert.equal(clickTooSoon('', 1000, 1100), false);
});

test('"Copied" shows for 1.5 s only when the clipboard took the text', async () => {
  for (const ok of [true, false]) {
    const clock = fakeClock();
    const log = [];
    const result = await copyWithFeedback({
      write: async (t) => {
        log.push(`write ${t}`);
        if (!ok) throw new Error('denied');
      },
      text: 'the answer',
      showCopied: () => log.push('copied'),
      restore: () => log.push('restored'),
      setT: clock.setT,
    });
    await clock.advance(1499);
    const before = [...log];
    await clock.advance(1);
    assert.equal(result, ok);
    if (ok) {
      assert.deepEqual(before, ['write the answer', 'copied']);
      assert.deepEqual(log, ['write the answer', 'copied', 'restored']);
    } else {
      assert.deepEqual(log, ['write the answer']);
    }
  }
});
