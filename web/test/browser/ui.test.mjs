// The small windows page in its three roles: prompt, button bar and outline.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, emit, openPage, shot, startSite } from './harness.mjs';

let site;
before(async () => {
  site = await startSite();
});
after(async () => {
  await site?.close();
});

async function small(ui, options = {}) {
  const sizes = { prompt: [400, 64], bar: [520, 60], highlight: [120, 48] };
  const [width, height] = sizes[ui] || [400, 64];
  const opened = await openPage(site, 'ui.html', { ui, viewport: { width, height }, ...options });
  await opened.page.waitForFunction(() => document.readyState === 'complete' && window.__calls.length > 0);
  return opened;
}

const uiEvents = async (page) => (await calls(page, 'ui_event')).map((c) => c.args);
const buttons = (page) => page.$$eval('div.bar button', (bs) => bs.map((b) => [b.textContent, b.tabIndex]));

describe('prompt window', () => {
  test('Enter sends the trimmed text once; Escape after it sends nothing', async () => {
    const { page, context } = await small('prompt');
    try {
      assert.equal(await page.evaluate(() => document.body.className), 'prompt');
      await emit(page, 'prompt-open', { hint: 'Ask the ghost…', keep: false });
      await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT');
      assert.equal(await page.$eval('input', (i) => [i.placeholder, i.spellcheck].join()), 'Ask the ghost…,true');
      await page.keyboard.type('  what is <b>this</b>?  ');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Escape');
      assert.deepEqual(await uiEvents(page), [{ kind: 'submit', text: 'what is <b>this</b>?' }]);
    } finally {
      await context.close();
    }
  });

  test('losing the focus cancels unless the prompt must stay; Escape still cancels', async () => {
    const { page, context } = await small('prompt');
    try {
      await emit(page, 'prompt-open', { hint: 'Your e-mail to sign in to Velorin…', keep: true });
      await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT');
      await page.keyboard.type('me@example.org');
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.deepEqual(await uiEvents(page), []);
      await page.keyboard.press('Escape');
      assert.deepEqual(await uiEvents(page), [{ kind: 'cancel', text: 'me@example.org' }]);

      // A new opening clears the input; this time a blur cancels.
      await emit(page, 'prompt-open', { hint: 'Ask', keep: false });
      assert.equal(await page.$eval('input', (i) => i.value), '');
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.deepEqual((await uiEvents(page)).at(-1), { kind: 'cancel', text: '' });
    } finally {
      await context.close();
    }
  });

  test('Enter while an input method composes is left to the input', async () => {
    const { page, context } = await small('prompt');
    try {
      await emit(page, 'prompt-open', { hint: 'Ask', keep: false });
      await page.$eval('input', (i) =>
        i.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })),
      );
      assert.deepEqual(await uiEvents(page), []);
    } finally {
      await context.close();
    }
  });
});

describe('bar window', () => {
  test('a confirm bar shows its label, the always label and No, and fits itself', async () => {
    const { page, context } = await small('bar');
    try {
      await emit(page, 'bar-show', { confirm: 'Autoriser\tToujours autoriser', text: 'answer' });
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'ui_fit'));
      assert.deepEqual(await buttons(page), [['Autoriser', -1], ['Toujours autoriser', -1], ['No', -1]]);
      const fit = (await calls(page, 'ui_fit'))[0].args;
      const size = await page.$eval('div.bar', (b) => {
        const r = b.getBoundingClientRect();
        return { width: Math.ceil(r.width) + 24, height: Math.ceil(r.height) + 24 };
      });
      assert.deepEqual(fit, size);
      assert.equal((await calls(page, 'ui_fit')).length, 1);
    } finally {
      await context.close();
    }
  });

  test('a hurried click on a confirm bar is ignored; a later one confirms', async () => {
    const { page, context } = await small('bar');
    try {
      // The page's clock is held and moved by hand, so the test's own latency does not
      // blur the 600 ms.
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 1000);
      const click = () =>
        page.evaluate(() => {
          document.querySelector('div.bar button').click();
          return window.__calls.filter((c) => c.command === 'ui_event').length;
        });
      await emit(page, 'bar-show', { confirm: 'Ouvrir le lien', text: '' });
      await page.clock.runFor(300);
      const at300 = await click();
      await page.clock.runFor(400);
      const sent = [at300, await click()];
      await page.clock.resume();
      assert.deepEqual(sent, [0, 1]);
      assert.deepEqual(await uiEvents(page), [{ kind: 'feedback', text: 'confirm' }]);
      // A real mouse press on a button never takes the focus.
      await page.click('div.bar button >> nth=1');
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
      assert.deepEqual((await uiEvents(page)).at(-1), { kind: 'feedback', text: 'cancel' });
    } finally {
      await context.close();
    }
  });

  test('a feedback bar has five buttons that answer at once; a new bar replaces them', async () => {
    const { page, context } = await small('bar');
    try {
      await emit(page, 'bar-show', { confirm: 'Oui', text: '' });
      await emit(page, 'bar-show', { confirm: '', text: 'the answer' });
      assert.deepEqual((await buttons(page)).map(([t]) => t), ['Continue', '👍 Thanks', '👎 Not that', 'Copy', '✕']);
      await page.click('text=👎 Not that');
      await page.click('text=✕');
      assert.deepEqual(await uiEvents(page), [
        { kind: 'feedback', text: 'bad' },
        { kind: 'feedback', text: 'close' },
      ]);
    } finally {
      await context.close();
    }
  });

  test('Copy puts the answer on the clipboard and says so only when it worked', async () => {
    for (const works of [true, false]) {
      const { page, context } = await small('bar');
      try {
        await page.evaluate((ok) => {
          window.__copied = [];
          Object.defineProperty(navigator, 'clipboard', {
            configurable: true,
            value: {
              writeText: (t) => {
                window.__copied.push(t);
                const written = ok ? Promise.resolve() : Promise.reject(new DOMException('denied', 'NotAllowedError'));
                // Settles after the page's own reaction to the answer (a task after its microtasks).
                window.__answered = written
                  .then(
                    () => {},
                    () => {},
                  )
                  .then(() => new Promise((r) => setTimeout(r, 0)));
                return written;
              },
            },
          });
        }, works);
        await emit(page, 'bar-show', { confirm: '', text: 'the <i>answer</i>' });
        await page.click('text=Copy');
        await page.waitForFunction(() => window.__answered);
        await page.evaluate(() => window.__answered);
        assert.deepEqual(await page.evaluate(() => window.__copied), ['the <i>answer</i>']);
        const label = await page.$eval('div.bar button:nth-child(4)', (b) => b.textContent);
        assert.equal(label, works ? 'Copied' : 'Copy');
        assert.deepEqual(await uiEvents(page), []);
        if (works) {
          await page.waitForFunction(() => document.querySelector('div.bar button:nth-child(4)').textContent === 'Copy');
        }
      } finally {
        await context.close();
      }
    }
  });

  test('French pages pick French labels, and the program\'s language wins', async () => {
    const { page, context } = await small('bar', { locale: 'fr-CA', replies: { ui_language: 'fr' } });
    try {
      await emit(page, 'bar-show', { confirm: '', text: '' });
      assert.deepEqual((await buttons(page)).map(([t]) => t), ['Continuer', '👍 Merci', '👎 Pas ça', 'Copier', '✕']);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
    } finally {
      await context.close();
    }
    const en = await small('bar', { locale: 'fr-FR', replies: { ui_language: 'en' } });
    try {
      await en.page.waitForFunction(() => document.documentElement.lang === 'en');
      await emit(en.page, 'bar-show', { confirm: 'Oui', text: '' });
      assert.deepEqual((await buttons(en.page)).map(([t]) => t), ['Oui', 'No']);
    } finally {
      await en.context.close();
    }
  });
});

describe('outline window', () => {
  test('the outline fades in as marching dashes and restarts on every show', async () => {
    const { page, context } = await small('highlight');
    try {
      const opacity = () => page.$eval('.ants', (a) => Number(getComputedStyle(a).opacity));
      assert.equal(await opacity(), 0);
      await emit(page, 'highlight-show', null);
      // Until the fade-in keyframe has passed on the animation's own timeline.
      await page.waitForFunction(() => {
        const show = document.querySelector('.ants').getAnimations().find((a) => a.animationName === 'show');
        if (!show) return false;
        const fadeIn = show.effect.getKeyframes().find((k) => k.opacity === '1');
        return show.currentTime >= fadeIn.computedOffset * show.effect.getTiming().duration;
      });
      assert.equal(await opacity(), 1);
      const anim = await page.$eval('.ants', (a) => {
        const s = getComputedStyle(a);
        return [s.animationName, s.animationDuration, s.animationIterationCount, s.top, s.left, s.borderRadius];
      });
      assert.deepEqual(anim, ['ants, show', '0.64s, 6.6s', 'infinite, 1', '3px', '3px', '6px']);

      // The top edge: a 3 px line of glow and white dashes, 8 px each.
      const img = await shot(page);
      const row = [];
      for (let x = 10; x < 60; x++) row.push(img.px(x, 4));
      const isGlow = ([r, g, b, a]) => a > 200 && b > 200 && r < 180 && g < 160;
      const isWhite = ([r, g, b, a]) => a > 200 && r > 240 && g > 240 && b > 240;
      assert.ok(row.every((p) => isGlow(p) || isWhite(p) || p[3] > 200), 'an unbroken line');
      const glowRun = row.filter(isGlow).length;
      assert.ok(glowRun > 15 && glowRun < 35, `about half glow, got ${glowRun}/50`);
      assert.equal(img.px(60, 24)[3], 0, 'the inside stays clear');

      // A second show restarts the animations from zero.
      const elapsed = () => page.$eval('.ants', (a) => a.getAnimations().map((x) => x.currentTime));
      await emit(page, 'highlight-show', null);
      const times = await elapsed();
      assert.ok(times.every((t) => t < 200), `restarted: ${times}`);
    } finally {
      await context.close();
    }
  });
});

test('a page without a window kind stays empty', async () => {
  const { page, context } = await openPage(site, 'ui.html', { ui: null, viewport: { width: 400, height: 64 } });
  try {
    await page.waitForLoadState('load');
    // The program's language is the last answer the page waits for.
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await page.evaluate(() => document.body.children.length), 0);
    assert.deepEqual(await page.evaluate(() => Object.keys(window.__listeners)), []);
  } finally {
    await context.close();
  }
});

describe('every role', () => {
  test('says it listens once, after its own listener is attached', async () => {
    const roles = { prompt: ['prompt-open'], bar: ['bar-show'], highlight: ['highlight-show'], other: [] };
    for (const [ui, listening] of Object.entries(roles)) {
      const { page, context } = await small(ui);
      try {
        await page.waitForFunction(() => window.__calls.some((c) => c.command === 'ready'));
        assert.deepEqual((await calls(page, 'ready')).map((c) => c.listening), [listening], ui);
      } finally {
        await context.close();
      }
    }
  });
});
