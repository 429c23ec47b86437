#!/usr/bin/env node
// Library redraw costs with 10,000 clips in Chromium: the full redraw (renderLibrary), a step
// switch (goStep → updateBadges), a regrouping (render), a filter change, stacking turned off and
// on (the library redrawn where it was), a stack opened and closed, and scrolling the
// library from top to bottom (frames, dropped frames, longest frame), once settled and once
// right after a redraw. Prints figures; asserts nothing.
// With --base, an older page is loaded beside the new one and every measure alternates
// between the two, so both see the same machine load; each line shows both.
// Usage: node bench/library.mjs [corpusDir] [--base OLD_PAGE] [--rounds N]
//   (the corpus is made with make-corpus when missing)
// Env: TIDEWICK_PAGE (built page), TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { openPage, waitForStatus, SHARED, PAGE } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const opt = (name) => {
  const i = args.indexOf(name);
  if (i < 0) return null;
  const v = args[i + 1];
  args.splice(i, 2);
  return v;
};
const basePage = opt('--base');
const rounds = Number(opt('--rounds') || 3);
const dir = path.resolve(args[0] || path.join(os.tmpdir(), 'tidewick-bench-10k'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'), [dir, '--photos', '8000', '--videos', '1000', '--raw', '1000'], { stdio: 'inherit' });
}
const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

async function loadPage(pageFile) {
  const ctx = await openPage({ width: 1440, height: 900, fakeHost: true, pageFile });
  const { page } = ctx;
  ctx.host.pick = dir;
  const t0 = Date.now();
  await page.click('#openBtn');
  const loaded = await waitForStatus(page, /^Loaded /, 600000);
  console.log(`${pageFile}: loaded in ${((Date.now() - t0) / 1000).toFixed(1)} s (fake host): ${loaded}`);
  // Hold thumbnail making back as a busy user would, so it does not mix into the figures.
  await page.evaluate(() => {
    window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50);
  });
  await page.waitForTimeout(1500);
  console.log(`  tiles: ${await page.locator('#library .tile').count()}`);
  return ctx;
}

const pages = [{ name: 'new', ctx: await loadPage(PAGE) }];
if (basePage) pages.push({ name: 'old', ctx: await loadPage(path.resolve(basePage)) });

// Script time of one handler, and the time until the next frame has been produced: 7 tries
// a round, each after a pause; per page the median of all tries and the smallest.
const tries = (page, act) => page.evaluate(async (act) => {
  const doIt = new Function(act);
  const out = [];
  for (let i = 0; i < 7; i++) {
    const t0 = performance.now();
    doIt(i);
    const t1 = performance.now();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    out.push([t1 - t0, performance.now() - t0]);
    await new Promise((r) => setTimeout(r, 150));
  }
  return out;
}, act);

const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const ms = (v) => v.toFixed(1).padStart(6);

async function measure(label, act, after = null) {
  const got = new Map(pages.map((p) => [p.name, { out: [], loads: [] }]));
  for (let r = 0; r < rounds; r++) {
    for (const p of r % 2 ? [...pages].reverse() : pages) {
      const g = got.get(p.name);
      g.out.push(...await tries(p.ctx.page, act));
      g.loads.push(load().split(' ')[0]);
      if (after) await p.ctx.page.evaluate(after);
      // Let the page finish filling in its tiles, so it does not take CPU from the other one.
      await p.ctx.page.waitForTimeout(2500);
    }
  }
  console.log(label);
  for (const p of pages) {
    const { out, loads } = got.get(p.name);
    const script = out.map((o) => o[0]);
    const frame = out.map((o) => o[1]);
    console.log(`  ${p.name}: script ${ms(med(script))} ms (min ${ms(Math.min(...script))})   to next frame ${ms(med(frame))} ms (min ${ms(Math.min(...frame))})   load ${loads.join(' ')}`);
  }
}

// 300 px a frame: a fast fling through about 1,700 rows of tiles. A frame is dropped for every
// whole 60 Hz period beyond the first between two animation frames.
const scrollOnce = (page, redrawFirst) => page.evaluate(async (redrawFirst) => {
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
  const period = 1000 / 60;
  const dropped = gaps.reduce((n, g) => n + Math.max(0, Math.round(g / period) - 1), 0);
  const slow = gaps.filter((g) => g > 1.5 * period).length;
  return { frames: gaps.length, dropped, slow, longest: Math.max(...gaps), ms: times.at(-1) - times[0], height: lib.scrollHeight };
}, redrawFirst);

async function scroll(label, redrawFirst) {
  console.log(label);
  for (let r = 0; r < Math.max(1, rounds - 1); r++) {
    for (const p of r % 2 ? [...pages].reverse() : pages) {
      const l = load().split(' ')[0];
      const s = await scrollOnce(p.ctx.page, redrawFirst);
      console.log(`  ${p.name}: ${s.frames} frames in ${(s.ms / 1000).toFixed(1)} s, ${s.dropped} dropped, ${s.slow} late`
        + ` (longest ${s.longest.toFixed(1)} ms), scroll height ${s.height} px   load ${l}`);
      await p.ctx.page.waitForTimeout(redrawFirst ? 3000 : 500);
    }
  }
}

try {
  console.log(`corpus: ${dir}; load ${load()}`);
  await measure('full redraw (renderLibrary via rateFilter)',
    "const s = document.getElementById('rateFilter'); s.dispatchEvent(new Event('change'));");
  await measure('step switch 2 <-> 3 (goStep, updateBadges)',
    "document.querySelector('#stepper .node[data-step=\"' + (arguments[0] % 2 ? 2 : 3) + '\"]').dispatchEvent(new MouseEvent('click', { bubbles: true }));");
  await measure('regrouping (groupBy change, render)',
    "const s = document.getElementById('groupBy'); s.value = ['tod', 'session', 'camera', 'folder', 'none'][arguments[0] % 5]; s.dispatchEvent(new Event('change'));",
    () => { const s = document.getElementById('groupBy'); s.value = 'session'; s.dispatchEvent(new Event('change')); });
  await measure('filter change (Show: photos only <-> all)',
    "const s = document.getElementById('show'); s.value = arguments[0] % 2 ? 'all' : 'photo'; s.dispatchEvent(new Event('change'));",
    () => { const s = document.getElementById('show'); s.value = 'all'; s.dispatchEvent(new Event('change')); });
  await measure('stacking off <-> on (tick box, redraw keeping the place)',
    "const b = document.getElementById('stackOn'); if (b) { b.checked = arguments[0] % 2 === 1; b.dispatchEvent(new Event('change')); }",
    () => { const b = document.getElementById('stackOn'); if (b) { b.checked = true; b.dispatchEvent(new Event('change')); } });
  await measure('a stack opened <-> closed (its count badge)',
    "document.querySelector('#library .tile.stack .count')?.click();");
  for (const p of pages) await p.ctx.page.waitForTimeout(2000);
  await scroll('scroll top to bottom, settled', false);
  await scroll('scroll top to bottom, right after a redraw', true);
} finally {
  for (const p of pages) await p.ctx.close();
}
