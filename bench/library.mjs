#!/usr/bin/env node
// Library redraw costs with 10,000 clips in Chromium: the full redraw (renderLibrary), a step
// switch (goStep → updateBadges), a regrouping (render), a filter change, and scrolling the
// library from top to bottom (frames, dropped frames, longest frame), once right after a
// redraw (tiles still being filled in) and once settled. Prints figures; asserts nothing.
// Usage: node bench/library.mjs [corpusDir]   (made with make-corpus when missing)
// Env: TIDEWICK_PAGE (built page), TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { openPage, waitForStatus, SHARED } from '../test/e2e/helpers.js';

const dir = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tidewick-bench-10k'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'), [dir, '--photos', '8000', '--videos', '1000', '--raw', '1000'], { stdio: 'inherit' });
}

const ctx = await openPage({ width: 1440, height: 900, fakeHost: true });
const { page } = ctx;
try {
  ctx.host.pick = dir;
  const t0 = Date.now();
  await page.click('#openBtn');
  const loaded = await waitForStatus(page, /^Loaded /, 600000);
  console.log(`corpus: ${dir}\nloaded in ${((Date.now() - t0) / 1000).toFixed(1)} s (fake host): ${loaded}`);

  // Hold thumbnail making back as a busy user would, so it does not mix into the figures.
  await page.evaluate(() => {
    window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50);
  });
  await page.waitForTimeout(1500);

  const tiles = await page.locator('#library .tile').count();
  // Script time of one handler, and the time until the next frame has been produced.
  const measure = (label, act) => page.evaluate(async (act) => {
    const doIt = new Function(act);
    const script = [];
    const frame = [];
    for (let i = 0; i < 7; i++) {
      const t0 = performance.now();
      doIt(i);
      const t1 = performance.now();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      script.push(t1 - t0);
      frame.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 100));
    }
    const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
    return { script: med(script), frame: med(frame), min: Math.min(...script) };
  }, act).then((r) => console.log(`${label.padEnd(44)} script ${r.script.toFixed(1).padStart(7)} ms (min ${r.min.toFixed(1)})   to next frame ${r.frame.toFixed(1).padStart(7)} ms`));

  console.log(`tiles: ${tiles}`);
  await measure('full redraw (renderLibrary via rateFilter)',
    "const s = document.getElementById('rateFilter'); s.dispatchEvent(new Event('change'));");
  await measure('step switch 2 <-> 3 (goStep, updateBadges)',
    "document.querySelector('#stepper .node[data-step=\"' + (arguments[0] % 2 ? 2 : 3) + '\"]').dispatchEvent(new MouseEvent('click', { bubbles: true }));");
  await measure('regrouping (groupBy change, render)',
    "const s = document.getElementById('groupBy'); s.value = ['tod', 'session', 'camera', 'folder', 'none'][arguments[0] % 5]; s.dispatchEvent(new Event('change'));");
  await measure('filter change (Show: photos only <-> all)',
    "const s = document.getElementById('show'); s.value = arguments[0] % 2 ? 'all' : 'photo'; s.dispatchEvent(new Event('change'));");
  await page.evaluate(() => { const s = document.getElementById('show'); s.value = 'all'; s.dispatchEvent(new Event('change')); });
  await page.waitForTimeout(2000);

  // 300 px a frame: a fast fling through about 1,700 rows of tiles.
  const scroll = (label, redrawFirst) => page.evaluate(async (redrawFirst) => {
    const lib = document.getElementById('library');
    lib.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    if (redrawFirst) document.getElementById('rateFilter').dispatchEvent(new Event('change'));
    const times = [];
    await new Promise((done) => {
      const step = (t) => {
        times.push(t);
        if (lib.scrollTop + lib.clientHeight >= lib.scrollHeight - 1) return done();
        lib.scrollTop += 300;
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    const frame = Math.min(...gaps);
    const dropped = gaps.reduce((n, g) => n + Math.max(0, Math.round(g / frame) - 1), 0);
    return { frames: gaps.length, dropped, longest: Math.max(...gaps), period: frame, ms: times.at(-1) - times[0], height: lib.scrollHeight };
  }, redrawFirst).then((r) => console.log(`${label.padEnd(44)} ${r.frames} frames in ${(r.ms / 1000).toFixed(1)} s, ${r.dropped} dropped`
    + ` (frame ${r.period.toFixed(1)} ms, longest ${r.longest.toFixed(1)} ms), scroll height ${r.height} px`));
  await scroll('scroll top to bottom, settled', false);
  await scroll('scroll top to bottom, right after a redraw', true);
  await page.evaluate(() => clearInterval(window.__hold));
} finally {
  await ctx.close();
}
