#!/usr/bin/env node
// What place names cost the page: its size, its start in Chromium, when the gazetteer is ready,
// and naming 10,000 items once it is. Prints figures; asserts nothing.
//
//   node bench/places.mjs [--rounds N]     (needs build/page/index.html: make page)
//
// Baselines, same run, opened the same way, rounds rotating: the page as it was before places
// (built from the commit before the one that added the gazetteer, or from --today REV) and this page built
// without its place data (TIDEWICK_NO_PLACES=1). Start: the navigation's first contentful paint, DOM content
// loaded and load end (medians). Ready: the places worker's own time to unpack and index the
// data, and when it said so after the load ended. Lookups: 10,000 positions sent to the page's
// places worker as the loader sends them (one batch), the worker's time and the round trip;
// a trip (10,000 positions within a few km of 20 city centres) and the worst case (10,000 anywhere on the globe,
// mostly far from any place). Page sizes also as Brotli (the app embeds the page so).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { brotliCompressSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { startServer, ROOT, PAGE } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const rounds = Number(args[args.indexOf('--rounds') + 1]) || 9;
const added = execFileSync('git', ['-C', ROOT, 'log', '--diff-filter=A', '--format=%h', '--', 'src/js/core/gazetteer.js']).toString().trim().split('\n').pop();
const today = args.includes('--today') ? args[args.indexOf('--today') + 1] : `${added}^`;
const base = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-places-bench-'));
execFileSync(process.execPath, [path.join(ROOT, 'tools/build-page.mjs'), path.join(base, 'bare')], { env: { ...process.env, TIDEWICK_NO_PLACES: '1' }, stdio: 'ignore' });
// The page before: that commit's sources, built with this tree's packages.
const old = path.join(base, 'today');
fs.mkdirSync(old);
execFileSync('bash', ['-c', `git -C "${ROOT}" archive "${today}" src tools | tar -x -C "${old}"`]);
fs.symlinkSync(path.join(ROOT, 'node_modules'), path.join(old, 'node_modules'));
execFileSync(process.execPath, [path.join(old, 'tools/build-page.mjs'), path.join(old, 'page')], { cwd: old, stdio: 'ignore' });
const pages = { [`today (${today})`]: path.join(old, 'page/index.html'), 'without place data': path.join(base, 'bare/index.html'), 'with places': PAGE };

const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
for (const [name, file] of Object.entries(pages)) {
  const bytes = fs.readFileSync(file);
  console.log(`page ${name}: ${kb(bytes.length)} (Brotli ${kb(brotliCompressSync(bytes).length)})`);
}

// Finds the places worker (the one sent the data) and times what it says.
const INSTRUMENT = `(() => {
  const b = window.__places = { worker: null, readyAt: 0, openMs: 0 };
  const Real = window.Worker;
  window.Worker = class extends Real {
    postMessage(m, t) {
      if (m && m.type === 'data' && !b.worker) {
        b.worker = this;
        this.addEventListener('message', (e) => {
          if (e.data.type === 'ready') { b.readyAt = performance.now(); b.openMs = e.data.ms; }
        });
      }
      return super.postMessage(m, t);
    }
  };
})()`;

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[s.length >> 1];
};
const fmt = (v) => `${v.toFixed(1)} ms`;

function positions(kind) {
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  // A trip's worth of places: city centres, items spread a few km around each.
  const cities = [
    [35.6595, 139.7005], [35.0116, 135.7681], [34.6937, 135.5023], [43.4633, 11.8796], [41.9028, 12.4964],
    [48.8566, 2.3522], [51.5072, -0.1276], [59.9139, 10.7522], [40.4168, -3.7038], [38.7223, -9.1393],
    [40.7128, -74.006], [37.7749, -122.4194], [-33.8688, 151.2093], [-22.9068, -43.1729], [13.7563, 100.5018],
    [1.3521, 103.8198], [28.6139, 77.209], [-33.9249, 18.4241], [64.1466, -21.9426], [19.4326, -99.1332],
  ];
  const out = new Float64Array(20000);
  for (let k = 0; k < 10000; k++) {
    if (kind === 'trip') {
      const c = cities[k % 20];
      out[2 * k] = c[0] + (rand() - 0.5) * 0.1;
      out[2 * k + 1] = c[1] + (rand() - 0.5) * 0.1;
    } else {
      out[2 * k] = -60 + rand() * 130;
      out[2 * k + 1] = -180 + rand() * 360;
    }
  }
  return [...out];
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
const servers = {};
for (const [name, file] of Object.entries(pages)) servers[name] = await startServer(file);
const figures = Object.fromEntries(Object.keys(pages).map((n) => [n, { fcp: [], dcl: [], load: [], open: [], readyAfterLoad: [], trip: [], tripTrip: [], world: [], worldTrip: [] }]));

for (let r = 0; r < rounds; r++) {
  const names = Object.keys(pages);
  for (const name of [...names.slice(r % names.length), ...names.slice(0, r % names.length)]) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(INSTRUMENT);
    await page.goto(`${servers[name].origin}/index.html`, { waitUntil: 'load' });
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length, null, { timeout: 10000 }).catch(() => {});
    const nav = await page.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      return { dcl: n.domContentLoadedEventEnd, load: n.loadEventEnd, fcp: fcp ? fcp.startTime : NaN };
    });
    const f = figures[name];
    f.fcp.push(nav.fcp);
    f.dcl.push(nav.dcl);
    f.load.push(nav.load);
    if (name === 'with places') {
      await page.waitForFunction(() => window.__places.readyAt > 0, null, { timeout: 30000 });
      const ready = await page.evaluate(() => window.__places);
      f.open.push(ready.openMs);
      f.readyAfterLoad.push(ready.readyAt - nav.load);
      for (const kind of ['trip', 'world']) {
        const coords = positions(kind);
        const got = await page.evaluate((list) => new Promise((resolve) => {
          const w = window.__places.worker;
          const t0 = performance.now();
          const on = (e) => {
            if (e.data.type !== 'names' || e.data.id !== 1e9) return;
            w.removeEventListener('message', on);
            resolve({ ms: e.data.ms, trip: performance.now() - t0, named: e.data.labels.filter(Boolean).length });
          };
          w.addEventListener('message', on);
          w.postMessage({ type: 'names', id: 1e9, coords: Float64Array.from(list) });
        }), coords);
        f[kind].push(got.ms);
        f[`${kind}Trip`].push(got.trip);
        if (r === 0) console.log(`  (${kind}: ${got.named} of 10000 positions named)`);
      }
    }
    await context.close();
  }
}
await browser.close();
for (const s of Object.values(servers)) await s.close();
fs.rmSync(base, { recursive: true, force: true });

console.log(`\nChromium, medians of ${rounds} rounds:`);
const t = figures[`today (${today})`];
const b = figures['without place data'];
const w = figures['with places'];
for (const [key, label] of [['fcp', 'first contentful paint'], ['dcl', 'DOM content loaded'], ['load', 'load end']]) {
  const x = median(t[key]);
  const y = median(w[key]);
  console.log(`  ${label}: ${fmt(x)} today, ${fmt(median(b[key]))} without the place data, ${fmt(y)} with places (${((y / x - 1) * 100).toFixed(1)} % on today)`);
}
console.log(`  gazetteer unpacked and indexed in the worker: ${fmt(median(w.open))}; ready ${fmt(median(w.readyAfterLoad))} after load end`);
console.log(`  naming 10,000 trip positions: ${fmt(median(w.trip))} in the worker, ${fmt(median(w.tripTrip))} round trip`);
console.log(`  naming 10,000 positions anywhere: ${fmt(median(w.world))} in the worker, ${fmt(median(w.worldTrip))} round trip`);
