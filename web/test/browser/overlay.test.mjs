// The overlay page, built and served as the program embeds it, driven through
// a recording stand-in for the native bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, emit, frames, ghostAtRest, openPage, shot, startSite } from './harness.mjs';
import { createOverlayEvents } from '../../src/lib/events.js';

const VIEW = { viewport: { width: 900, height: 760 }, screen: { width: 1920, height: 1080 } };
let site;

before(async () => {
  site = await startSite();
});
after(async () => {
  await site?.close();
});

async function overlay(options = {}) {
  const opened = await openPage(site, 'index.html', { ...VIEW, ...options });
  await opened.page.waitForFunction(() => window.velorin && document.querySelector('#stage canvas'));
  return opened;
}

// The page is up and running: its frame loop has placed the window once.
const running = (page) => page.waitForFunction(() => window.__calls.some((c) => c.command === 'place'));

const lastPlace = async (page) => (await calls(page, 'place')).at(-1)?.args;
const bubbleText = (page) => page.$eval('#bubble', (b) => b.textContent);

describe('overlay page', () => {
  test('reaches nothing outside its own origin, and still draws the ghost', async () => {
    // Another origin on this machine, standing in for any address of the network.
    const { createServer } = await import('node:http');
    let reached = 0;
    const other = createServer((req, res) => {
      reached++;
      res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
      res.end('leak');
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const { page, context, errors } = await overlay();
    try {
      const target = `http://127.0.0.1:${other.address().port}/x`;
      const outcome = await page.evaluate(async (url) => {
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
        const fetched = await fetch(url).then(() => 'fetched', () => 'refused');
        const img = await new Promise((resolve) => {
          const i = new Image();
          i.onload = () => resolve('loaded');
          i.onerror = () => resolve('refused');
          i.src = url + '.png';
        });
        return { fetched, img };
      }, target);
      assert.equal(outcome.fetched, 'refused');
      assert.equal(outcome.img, 'refused');
      // The reports arrive as events of their own, after the refusals.
      await page.waitForFunction(() => window.__violations.some((v) => v.startsWith('connect-src')));
      const violations = await page.evaluate(() => window.__violations);
      assert.ok(violations.some((v) => v.startsWith('connect-src')), JSON.stringify(violations));
      assert.equal(reached, 0);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await new Promise((resolve) => other.close(resolve));
    }
  });

  test('loads its settings, subscribes to its events and settles beside the pointer', async () => {
    const { page, context, errors } = await overlay();
    try {
      const names = (await calls(page)).map((c) => c.command);
      for (const c of ['ui_language', 'appearance', 'power_saver']) assert.ok(names.includes(c), c);
      const listened = await page.evaluate(() => Object.keys(window.__listeners).sort());
      // Every member of the page's own handler table, the table the program's event
      // table is held to.
      const { handlers } = createOverlayEvents({ ghost: {}, invoke: () => {}, pick: (fr) => fr, screen: () => [0, 0] });
      assert.deepEqual(listened, Object.keys(handlers).sort());
      // It says it listens once, with every listener attached by then.
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'ready'));
      assert.deepEqual((await calls(page, 'ready')).map((c) => c.listening), [listened]);
      // The pointer starts at the screen centre; the ghost rests at +(90, 75),
      // so the window's top-left is (960 + 90 - 450, 540 + 75 - 380).
      await ghostAtRest(page);
      assert.deepEqual(await lastPlace(page), { x: 600, y: 235 });

      await emit(page, 'pointer', [100, 200]);
      await page.waitForFunction(() => {
        const p = window.__calls.filter((c) => c.command === 'place').at(-1).args;
        return p.x === 100 + 90 - 450 && p.y === 200 + 75 - 380;
      });
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('the ghost shows its colours in each of the six moods', async () => {
    const { page, context } = await overlay();
    try {
      await ghostAtRest(page);
      // Two shots 12 frames apart (200 ms at the 60 Hz the frames come at most):
      // a blink (130 ms) can spoil at most one.
      // A mood holds 8 s of real time: on a loaded machine the frames waited for can take
      // longer, so the mood is set again (the same word only extends its hold) before each shot.
      const measure = async (mood) => {
        let best = null;
        for (let i = 0; i < 2; i++) {
          if (i) await frames(page, 12);
          if (mood) await page.evaluate((m) => window.velorin.setMood(m), mood);
          // Page area (330, 290)-(570, 460): the ghost and some clear room around it.
          const img = await shot(page, { clip: { x: 330, y: 290, width: 240, height: 170 } });
          const px = (x, y) => img.px(x - 330, y - 290);
          let ink = 0;
          let pink = 0;
          let glow = 0;
          for (let y = 320; y < 450; y++) {
            for (let x = 390; x < 510; x++) {
              const [r, g, b, a] = px(x, y);
              if (a > 200 && r + g + b < 250) ink++;
              if (a > 100 && r - g > 12) pink += r - g;
              if (a > 60 && b > r + 30 && b > g + 30) glow++;
            }
          }
          // The body is read at the most lavender of a few points around the ghost's centre:
          // the bob (4 px up and down), a mood's turned head and its mouth bring a cheek or
          // the mouth onto any one fixed point in some frames.
          const lavender = (c) => (c[3] > 200 && c[0] > 150 && c[1] > 150 ? c[2] - Math.max(c[0], c[1]) : -Infinity);
          let centre = px(450, 395);
          for (let y = 385; y <= 415; y += 5) {
            for (let x = 440; x <= 460; x += 5) {
              if (lavender(px(x, y)) > lavender(centre)) centre = px(x, y);
            }
          }
          const m = { ink, pink, glow, centre, see: px(450, 395)[3], corners: [px(450, 300), px(340, 380), px(560, 380)] };
          if (!best || m.ink > best.ink) best = m;
        }
        return best;
      };
      const plain = await measure();
      const seen = {};
      for (const mood of ['joie', 'surprise', 'gene', 'triste', 'fier', 'pensif']) {
        await page.evaluate((m) => window.velorin.setMood(m), mood);
        // The head turns a tenth of the way to the mood's tilt each frame, and the
        // surprise hop is over 0.4 s after the mood starts: 42 frames cover both.
        await frames(page, 42);
        await page.evaluate((m) => window.velorin.setMood(m), mood);
        assert.equal(await page.evaluate(() => window.velorin.mood), mood);
        seen[mood] = await measure(mood);
        await page.evaluate(() => window.velorin.release());
      }
      for (const [mood, m] of [['none', plain], ...Object.entries(seen)]) {
        const [r, g, b, a] = m.centre;
        // The body: pale lavender, blue above red and green, nearly opaque.
        assert.ok(r > 150 && g > 150 && b > r + 8 && b > g + 8 && a > 230, `${mood} body ${m.centre}`);
        for (const c of m.corners) assert.equal(c[3], 0, `${mood}: nothing drawn away from the ghost`);
        assert.ok(m.ink > 40, `${mood}: eyes and mouth are drawn`);
      }
      const ratio = (mood, key) => seen[mood][key] / plain[key];
      assert.ok(ratio('surprise', 'ink') > 1.4, 'surprise opens the eyes wide');
      for (const mood of ['joie', 'fier']) {
        assert.ok(ratio(mood, 'ink') < 0.85, `${mood} narrows the eyes`);
        assert.ok(ratio(mood, 'pink') > 1.2, `${mood} blushes`);
        assert.ok(ratio(mood, 'glow') > 1, `${mood} glows brighter`);
      }
      assert.ok(ratio('gene', 'pink') > 1.8, 'gene blushes most');
      assert.ok(seen.triste.see < 248 && plain.see >= 250, 'triste is see-through');
      assert.ok(ratio('triste', 'glow') < 0.7, 'triste glows less');
      assert.ok(ratio('pensif', 'ink') > 0.6 && ratio('pensif', 'ink') < 1.2, 'pensif keeps a plain face');
      assert.ok(Math.abs(ratio('pensif', 'pink') - 1) < 0.25, 'pensif does not blush');
    } finally {
      await context.close();
    }
  });

  test('model text reaches the bubble as text, and the bar is asked for under it', async () => {
    const { page, context } = await overlay();
    try {
      await running(page);
      const text = '<b>x</b> <img src=x onerror="window.__pwned=1">';
      await emit(page, 'answer', { confirm: 'Oui\tToujours', height: 1, monitor: null, mood: 'joie', point: null, text, width: 1 });
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'follow_up'));
      assert.equal(await bubbleText(page), text);
      assert.equal(await page.$eval('#bubble', (b) => b.children.length), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      const follow = (await calls(page, 'follow_up'))[0].args;
      const expected = await page.evaluate(() => {
        const r = document.getElementById('bubble').getBoundingClientRect();
        const R = window.velorin.position;
        return [Math.round(R.x - 450 + r.left), Math.round(R.y - 380 + r.bottom + 8)];
      });
      assert.deepEqual(follow, { at: expected, confirm: 'Oui\tToujours', text });
      assert.equal(await page.evaluate(() => window.velorin.state), 'idle');
      assert.equal(await page.evaluate(() => window.velorin.mode), 'waiting');
      // A short answer does not overflow, so it reports no area.
      const areas = (await calls(page, 'bubble_area')).map((c) => c.args);
      assert.ok(areas.every((a) => a.width === 0 && a.height === 0));
      // Where it shows is reported all the same, for a desktop without a compositor.
      const shown = await page.$eval('#bubble', (b) => {
        const r = b.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map((n) => Math.floor(n + 0.5));
      });
      assert.deepEqual(areas.at(-1).shown, shown);

      await emit(page, 'feedback', 'close');
      await page.waitForFunction(() => !document.getElementById('bubble').classList.contains('show'));
      assert.equal(await page.evaluate(() => window.velorin.mode), 'follow');
    } finally {
      await context.close();
    }
  });

  test('an answer with a point flies the ghost there and points', async () => {
    const { page, context } = await overlay();
    try {
      await running(page);
      await emit(page, 'answer', { confirm: null, height: 1080, monitor: [0, 0, 1920, 1080], mood: null, point: [1500, 300, 'OK'], text: 'Ici.', width: 1920 });
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'follow_up'));
      assert.equal(await page.evaluate(() => window.velorin.mode), 'pointing');
      // Settles up and to the right of the spot: (1546, 248).
      assert.deepEqual(await lastPlace(page), { x: 1546 - 450, y: 248 - 380 });
      assert.ok((await calls(page, 'monitor_at')).some((c) => c.args.x === 1546 && c.args.y === 248));
      // No room on the right of that spot: the bubble sits on the left, below.
      const style = await page.$eval('#bubble', (b) => [b.style.right, b.style.left, b.style.top]);
      assert.deepEqual(style, ['494px', 'auto', '430px']);
    } finally {
      await context.close();
    }
  });

  test('a bubble widened by a command to type opens on the side where it stays inside the monitor', async () => {
    const { page, context, errors } = await overlay();
    try {
      await running(page);
      // The ghost settles at (1510, 248): room on its right for a plain bubble, not for one
      // that holds a long command.
      const rows = [
        ['Ici.', 'right'],
        ['Type /home/someone/.local/share/velorin-build/bin/velorin --menu to open the menu.', 'left'],
      ];
      for (const [text, side] of rows) {
        await emit(page, 'answer', { confirm: null, height: 1080, monitor: [0, 0, 1920, 1080], mood: null, point: [1464, 300, 'OK'], text, width: 1920 });
        await page.waitForFunction((t) => document.getElementById('bubble').textContent === t, text);
        // Right of the ghost, its left edge is set; left of it, its right edge.
        await page.waitForFunction(
          (want) => document.getElementById('bubble').style[want === 'right' ? 'left' : 'right'].endsWith('px'),
          side,
        );
        await page.waitForFunction(() => window.velorin.mode === 'pointing');
        const at = await lastPlace(page);
        // The layout box, free of the pop-in's scaling.
        const box = await page.$eval('#bubble', (b) => ({ left: b.offsetLeft, width: b.offsetWidth }));
        assert.ok(at.x + box.left >= 0 && at.x + box.left + box.width <= 1920, `${text}: ${JSON.stringify({ at, box })}`);
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('partial text is cleaned and sets the mood', async () => {
    const { page, context } = await overlay();
    try {
      await emit(page, 'partial', 'Bonjour [HUMEUR:Joie] voi');
      await emit(page, 'partial', 'Bonjour [HUMEUR:Joie] voici [POINT:1,2,OK] plus');
      await page.waitForFunction(() => document.getElementById('bubble').textContent === 'Bonjour voici');
      assert.equal(await page.evaluate(() => window.velorin.mood), 'joie');
    } finally {
      await context.close();
    }
  });

  test('an overflowing bubble reports its area, scrolls with the wheel and clears the area when closed', async () => {
    // A short monitor leaves room for two lines at most under the ghost.
    const { page, context } = await overlay({ replies: { monitor_at: [0, 540, 1920, 150] } });
    try {
      await running(page);
      const text = 'Une réponse un peu longue qui ne tient pas dans la bulle. '.repeat(2);
      await emit(page, 'answer', { confirm: null, height: 1, monitor: null, mood: null, point: null, text, width: 1 });
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'follow_up'));
      assert.ok(await page.$eval('#bubble', (b) => b.classList.contains('overflowing')));
      const rect = await page.$eval('#bubble', (b) => {
        const r = b.getBoundingClientRect();
        return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
      });
      assert.deepEqual((await calls(page, 'bubble_area')).at(-1).args, {
        ...rect,
        shown: [rect.x, rect.y, rect.width, rect.height],
      });

      await page.mouse.move(rect.x + 20, rect.y + 20);
      await page.mouse.wheel(0, 100);
      // 40 px per 100 of wheel delta, as far as the content goes.
      await page.waitForFunction(() => {
        const b = document.getElementById('bubble');
        return b.scrollTop > 0 && b.scrollTop === Math.min(40, b.scrollHeight - b.clientHeight);
      });

      await emit(page, 'feedback', 'close');
      await page.waitForFunction(() => {
        const a = window.__calls.filter((c) => c.command === 'bubble_area').at(-1).args;
        return a.x === 0 && a.y === 0 && a.width === 0 && a.height === 0 && a.shown.every((n) => n === 0);
      });
    } finally {
      await context.close();
    }
  });

  test('whirling the pointer makes the ghost dizzy and say so', async () => {
    const { page, context } = await overlay();
    try {
      await page.evaluate(() => {
        for (let i = 0; i <= 300; i++) {
          const a = (i / 60) * 2 * Math.PI;
          window.__emit('pointer', [960 + 150 * Math.cos(a), 540 + 150 * Math.sin(a)]);
        }
      });
      await page.waitForFunction(() => document.getElementById('bubble').textContent === "Whoa… I'm dizzy!");
    } finally {
      await context.close();
    }
  });

  test('full screen hides the page and stops drawing and placing', async () => {
    const { page, context } = await overlay();
    try {
      await running(page);
      await emit(page, 'fullscreen', true);
      assert.equal(await page.evaluate(() => document.body.style.visibility), 'hidden');
      const before = (await calls(page, 'place')).length;
      await emit(page, 'pointer', [300, 300]);
      // A running loop places within a few frames of a pointer move, even at rest.
      await frames(page, 24);
      assert.equal((await calls(page, 'place')).length, before);
      await emit(page, 'fullscreen', false);
      assert.equal(await page.evaluate(() => document.body.style.visibility), '');
      await page.waitForFunction((n) => window.__calls.filter((c) => c.command === 'place').length > n, before);
    } finally {
      await context.close();
    }
  });
  test('starts beside where the pointer is when it loads, on the side that keeps it on the monitor', async () => {
    // The pointer stands still near the bottom-right corner: no "pointer" event ever comes.
    const { page, context, errors } = await overlay({ replies: { pointer: [1880, 1040] } });
    try {
      const want = { x: 1880 - 90 - 450, y: 1040 - 75 - 380 };
      await page.waitForFunction(
        (w) => window.__calls.some((c) => c.command === 'place' && c.args.x === w.x && c.args.y === w.y),
        want,
      );
      // Straight there: never first at the middle of the screen.
      const places = (await calls(page, 'place')).map((c) => c.args);
      assert.deepEqual(places[0], want);
      assert.ok((await calls(page, 'monitor_at')).length > 0, 'asks for the pointer\'s monitor');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('a line said before the pointer is known still starts beside the pointer, its bubble with it', async () => {
    // The notice of a desktop without a tray comes as soon as the page asks where the pointer is.
    const { page, context, errors } = await overlay({ replies: { pointer: { __held: [1880, 1040] } } });
    try {
      await page.waitForFunction(() => window.__held?.pointer);
      const text = 'I can\'t find a system tray.';
      await emit(page, 'answer', { confirm: null, height: 1, monitor: null, mood: null, point: null, text, width: 1 });
      await page.evaluate(() => window.__release('pointer'));
      const want = { x: 1880 - 90 - 450, y: 1040 - 75 - 380 };
      await page.waitForFunction(
        (w) => window.__calls.some((c) => c.command === 'place' && c.args.x === w.x && c.args.y === w.y),
        want,
      );
      assert.deepEqual((await calls(page, 'place')).map((c) => c.args), [want], 'never placed at the middle first');
      // Left of and above the ghost, inside the monitor.
      await page.waitForFunction(() => document.querySelector('#bubble').style.right.endsWith('px'));
      const box = await page.$eval('#bubble', (b) => {
        const r = b.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      });
      assert.ok(want.x + box.left >= 0 && want.x + box.right <= 1920, JSON.stringify(box));
      assert.ok(want.y + box.top >= 0 && want.y + box.bottom <= 1080, JSON.stringify(box));
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('at each edge of the pointer\'s monitor the ghost rests on the side that keeps it whole', async () => {
    // A second monitor right of the first.
    const { page, context } = await overlay({ replies: { monitor_at: [1920, 0, 1280, 1024] } });
    try {
      const cases = [
        [[2400, 500], [2490, 575]],
        [[3190, 500], [3100, 575]],
        [[2400, 1020], [2490, 945]],
        [[3195, 1020], [3105, 945]],
        [[1925, 4], [2015, 79]],
      ];
      for (const [[px, py], [gx, gy]] of cases) {
        await emit(page, 'pointer', [px, py]);
        await page.waitForFunction(
          ([x, y]) => {
            const p = window.__calls.filter((c) => c.command === 'place').at(-1)?.args;
            return p && p.x === x && p.y === y;
          },
          [gx - 450, gy - 380],
        );
        const { x, y } = await page.evaluate(() => window.velorin.position);
        assert.ok(x - 64 >= 1920 && x + 64 <= 3200 && y - 64 >= 0 && y + 64 <= 1024, `${px},${py}: ${x},${y}`);
      }
    } finally {
      await context.close();
    }
  });
});
