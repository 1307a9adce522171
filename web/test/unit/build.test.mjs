import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildPages } from '../../build.mjs';

async function snapshot(dir) {
  const files = {};
  for (const name of ['index.html', 'ui.html', ...(await readdir(path.join(dir, 'assets'))).map((f) => `assets/${f}`)]) {
    files[`/${name}`] = await readFile(path.join(dir, name));
  }
  return files;
}

test('the build writes exactly the seven assets, the same bytes every time', async () => {
  const a = await mkdtemp(path.join(tmpdir(), 'velorin-build-'));
  const b = await mkdtemp(path.join(tmpdir(), 'velorin-build-'));
  try {
    const listed = await buildPages(a);
    await buildPages(b);
    const one = await snapshot(a);
    const two = await snapshot(b);
    const names = Object.keys(one).sort();
    assert.deepEqual(names, [...listed].sort());
    assert.deepEqual(Object.keys(two).sort(), names);
    for (const n of names) assert.ok(one[n].equals(two[n]), n);

    const patterns = [
      /^\/index\.html$/,
      /^\/ui\.html$/,
      /^\/assets\/main-[A-Za-z0-9_-]{8}\.js$/,
      /^\/assets\/ui-[A-Za-z0-9_-]{8}\.js$/,
      /^\/assets\/lang-[A-Za-z0-9_-]{8}\.js$/,
      /^\/assets\/main-[A-Za-z0-9_-]{8}\.css$/,
      /^\/assets\/ui-[A-Za-z0-9_-]{8}\.css$/,
    ];
    assert.equal(names.length, 7);
    for (const p of patterns) assert.equal(names.filter((n) => p.test(n)).length, 1, String(p));

    // Each page names its own three assets, and nothing inline.
    const asset = (re) => names.find((n) => re.test(n));
    const index = one['/index.html'].toString();
    const ui = one['/ui.html'].toString();
    for (const [html, stem] of [[index, 'main'], [ui, 'ui']]) {
      assert.ok(html.includes(`src="${asset(new RegExp(`/${stem}-.*\\.js$`))}"`));
      assert.ok(html.includes(`href="${asset(new RegExp(`/${stem}-.*\\.css$`))}"`));
      assert.ok(html.includes(`rel="modulepreload" crossorigin href="${asset(/lang-/)}"`));
      assert.doesNotMatch(html, /<script(?![^>]*src=)[^>]*>/);
    }
    // Both pages carry one policy: their own scheme (and origin) only, no network.
    const policy = (html) => html.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)"/)?.[1];
    assert.ok(policy(index), 'the overlay has a policy');
    assert.equal(policy(ui), policy(index));
    const directives = Object.fromEntries(
      policy(index).split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...values]) => [name, values]),
    );
    for (const name of ['default-src', 'script-src', 'connect-src', 'style-src'])
      assert.deepEqual(directives[name], ["'self'", 'velorin:'], name);
    for (const name of ['object-src', 'frame-src', 'base-uri', 'form-action'])
      assert.deepEqual(directives[name], ["'none'"], name);
    assert.ok(!policy(index).includes('unsafe'), 'nothing inline, nothing evaluated');
    assert.ok(!/https?:|\*/.test(policy(index)), 'no address of the network');
    assert.match(index, /<title>velorin-overlay<\/title>/);
    assert.match(ui, /<title>velorin-ui<\/title>/);
    assert.match(index, /<body>\s*<div id="stage"><\/div>\s*<div id="bubble"><\/div>\s*<\/body>/);
    assert.match(ui, /<body><\/body>/);

    // Both scripts import the one shared module instead of carrying a copy.
    const lang = asset(/lang-/);
    for (const stem of ['main', 'ui']) {
      const js = one[asset(new RegExp(`/${stem}-.*\\.js$`))].toString();
      assert.ok(js.includes(`from"${lang}"`), stem);
      assert.ok(!js.includes('ui_language'), `${stem} has no copy of the glue`);
    }
    // three.js revision 160 is inside the overlay script.
    assert.match(one[asset(/main-.*\.js$/)].toString(), /"160"/);
  } finally {
    await rm(a, { recursive: true, force: true });
    await rm(b, { recursive: true, force: true });
  }
});
