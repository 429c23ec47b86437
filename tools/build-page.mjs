#!/usr/bin/env node
// Builds the one self-contained page: src/index.html with the bundled script,
// the style sheets and the embedded typeface inlined.
// Usage: node tools/build-page.mjs [outDir]   (default build/page)
import { build } from 'esbuild';
import { readFile, writeFile, mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gazetteerText } from './gazetteer-data.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.resolve(process.argv[2] || path.join(root, 'build/page'));

// `import src from './x.js?text'` gives the file's text (worker sources built into the page).
const textPlugin = {
  name: 'text',
  setup(b) {
    b.onResolve({ filter: /\?text$/ }, (a) => ({
      path: path.resolve(a.resolveDir, a.path.slice(0, -5)),
      namespace: 'text',
    }));
    b.onLoad({ filter: /.*/, namespace: 'text' }, async (a) => {
      // Bundle the worker source too, so it may import shared core modules.
      const r = await build({ entryPoints: [a.path], bundle: true, write: false, format: 'iife', minify: true, target: 'es2022' });
      return { contents: r.outputFiles[0].text, loader: 'text' };
    });
  },
};

async function fontFaces() {
  const dir = path.join(root, 'node_modules/@fontsource/schibsted-grotesk/files');
  const files = await readdir(dir);
  let css = '';
  for (const w of [400, 500, 600, 700]) {
    for (const sub of ['latin', 'latin-ext']) {
      const f = `schibsted-grotesk-${sub}-${w}-normal.woff2`;
      if (!files.includes(f)) continue;
      const data = (await readFile(path.join(dir, f))).toString('base64');
      const range = sub === 'latin'
        ? 'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD'
        : 'U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF';
      css += `@font-face{font-family:'Schibsted Grotesk';font-style:normal;font-display:swap;font-weight:${w};src:url(data:font/woff2;base64,${data}) format('woff2');unicode-range:${range}}\n`;
    }
  }
  return css;
}

async function exists(p) {
  try { await readFile(p); return true; } catch { return false; }
}

const minify = process.env.TIDEWICK_PAGE_DEBUG ? false : true;
let script = '';
const mainJs = path.join(root, 'src/js/main.js');
if (await exists(mainJs)) {
  const r = await build({
    entryPoints: [mainJs], bundle: true, write: false, format: 'iife', minify,
    target: 'es2022', plugins: [textPlugin], legalComments: 'none',
  });
  script = r.outputFiles[0].text;
}
let style = '';
const mainCss = path.join(root, 'src/styles/main.css');
if (await exists(mainCss)) {
  const r = await build({ entryPoints: [mainCss], bundle: true, write: false, minify, loader: { '.css': 'css' } });
  style = r.outputFiles[0].text;
}
style = (await fontFaces()) + style;

let html = await readFile(path.join(root, 'src/index.html'), 'utf8');
const put = (marker, text) => {
  if (!html.includes(marker)) throw new Error(`src/index.html lacks ${marker}`);
  // A function replacement keeps "$" sequences in the text as they are.
  html = html.replace(marker, () => text);
};
put('<!--STYLE-->', `<style>\n${style}</style>`);
// "</script" inside the bundle would end the element early.
put('<!--SCRIPT-->', `<script>\n${script.replace(/<\/script/gi, '<\\/script')}</script>`);
await mkdir(outDir, { recursive: true });
// The place names' data, after the script: the page paints without waiting for it, and a
// worker unpacks it (ui/places.js). TIDEWICK_NO_PLACES=1 builds the page without it (benchmarks).
// It comes in pieces: the parser takes many short elements faster than one long one.
const PLACE_PIECE = 64 * 1024;
let places = '';
if (!process.env.TIDEWICK_NO_PLACES) {
  const { text } = await gazetteerText(root, outDir);
  for (let k = 0; k < text.length; k += PLACE_PIECE) places += `<script type="application/octet-stream" class="placeData">${text.slice(k, k + PLACE_PIECE)}</script>`;
}
put('<!--PLACES-->', places);
await writeFile(path.join(outDir, 'index.html'), html);

// The metadata readers for the desktop host's own JavaScript engine (a classic script).
const readersJs = path.join(root, 'src/js/host-readers.js');
if (await exists(readersJs)) {
  const r = await build({ entryPoints: [readersJs], bundle: true, write: false, format: 'iife', minify, target: 'es2022', legalComments: 'none' });
  await writeFile(path.join(outDir, 'host-readers.js'), r.outputFiles[0].text);
}
console.log(`page: ${path.relative(process.cwd(), path.join(outDir, 'index.html'))} (${html.length} bytes)`);
