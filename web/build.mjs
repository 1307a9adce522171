// Builds the two pages into the seven files the program embeds:
//   /index.html, /ui.html, /assets/{main,ui,lang}-TAG.js, /assets/{main,ui}-TAG.css
// TAG is the first 8 characters of the URL-safe Base64 SHA-256 of the file's
// content, so the same sources always give the same names and bytes.
//
//   node build.mjs --out <dir>
import { createHash } from 'node:crypto';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, 'src');
const TARGET = ['chrome110'];

export function contentTag(bytes) {
  return createHash('sha256').update(bytes).digest('base64url').slice(0, 8);
}

async function bundle(entry, plugins = []) {
  const result = await esbuild.build({
    entryPoints: [path.join(src, entry)],
    bundle: true,
    write: false,
    format: 'esm',
    minify: true,
    target: TARGET,
    charset: 'utf8',
    legalComments: 'eof',
    logLevel: 'silent',
    plugins,
  });
  return Buffer.from(result.outputFiles[0].contents);
}

async function bundleCss(entry) {
  const result = await esbuild.build({
    entryPoints: [path.join(src, entry)],
    bundle: true,
    write: false,
    minify: true,
    target: TARGET,
    charset: 'utf8',
    logLevel: 'silent',
  });
  return Buffer.from(result.outputFiles[0].contents);
}

/** Both page scripts load the shared module as its own asset rather than a copy. */
function sharedModule(url) {
  return {
    name: 'shared-module',
    setup(build) {
      build.onResolve({ filter: /^\.\/lang\.js$/ }, () => ({ path: url, external: true }));
    },
  };
}

function named(stem, ext, bytes) {
  return { url: `/assets/${stem}-${contentTag(bytes)}.${ext}`, bytes };
}

export async function buildPages(outDir) {
  const lang = named('lang', 'js', await bundle('lang.js'));
  const plugin = [sharedModule(lang.url)];
  const files = {
    'main.js': named('main', 'js', await bundle('main.js', plugin)),
    'ui.js': named('ui', 'js', await bundle('ui.js', plugin)),
    'lang.js': lang,
    'main.css': named('main', 'css', await bundleCss('styles/main.css')),
    'ui.css': named('ui', 'css', await bundleCss('styles/ui.css')),
  };

  const fill = async (name) => {
    const html = await readFile(path.join(src, name), 'utf8');
    return Buffer.from(
      html.replace(/\{\{([a-z]+\.(?:js|css))\}\}/g, (_, key) => {
        if (!files[key]) throw new Error(`${name}: unknown asset ${key}`);
        return files[key].url;
      }),
    );
  };

  const out = {
    '/index.html': await fill('index.html'),
    '/ui.html': await fill('ui.html'),
  };
  for (const f of Object.values(files)) out[f.url] = f.bytes;

  await rm(path.join(outDir, 'assets'), { recursive: true, force: true });
  await mkdir(path.join(outDir, 'assets'), { recursive: true });
  for (const [url, bytes] of Object.entries(out)) {
    await writeFile(path.join(outDir, url), bytes);
  }
  return Object.keys(out);
}

const isMain = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (isMain) {
  const i = process.argv.indexOf('--out');
  const outArg = i >= 0 ? process.argv[i + 1] : undefined;
  if (!outArg) {
    console.error('usage: node build.mjs --out <dir>');
    process.exit(2);
  }
  const outDir = path.resolve(outArg);
  buildPages(outDir).then(
    (paths) => {
      for (const p of paths) console.log(p);
    },
    (err) => {
      console.error(err.message || err);
      process.exit(1);
    },
  );
}
