#!/usr/bin/env node
// Re-dating after one clock correction: with 10,000 items loaded, a device's correction is
// changed in the Clocks panel (re-date, re-sort, re-split shoots, redraw) and the time is taken
// to the end of the handler and to the next frame. In Chromium and, with --app, in the desktop
// app. Prints figures; asserts nothing.
//   node bench/clocks.mjs [corpusDir] [--app] [--tries N]
//   (the corpus, a trip at UTC+9 from make-corpus, is made when missing)
// Env: TIDEWICK_PAGE (built page), TIDEWICK_APP (the app), TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { openPage, waitForStatus, SHARED } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const withApp = args.includes('--app');
const triesAt = args.indexOf('--tries');
const tries = triesAt >= 0 ? Number(args.splice(triesAt, 2)[1]) : 15;
const dir = path.resolve(args.filter((a) => !a.startsWith('--'))[0] || path.join(os.tmpdir(), 'tidewick-clocks-10k'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'), [dir, '--photos', '8000', '--videos', '1000', '--raw', '1000', '--utc-offset', '9'], { stdio: 'inherit' });
}
const loadavg = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

// In the page: changes the busiest device's correction `tries` times; per try the handler's
// time and the time to the next frame after it.
const MEASURE = `
  const tries = arguments[0];
  const done = arguments[arguments.length - 1];
  (async () => {
    const out = [];
    for (let i = 0; i < tries; i++) {
      const input = document.querySelector('#clockRows .clock .shift');
      input.value = i % 2 ? '+0:00:00' : '+0:07:00';
      const t0 = performance.now();
      input.dispatchEvent(new Event('change', { bubbles: true }));
      const t1 = performance.now();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      out.push([t1 - t0, performance.now() - t0]);
      await new Promise((r) => setTimeout(r, 200));
    }
    done({ out, items: document.querySelectorAll('#library .tile').length, clips: document.querySelector('#library').dataset.count || null,
      status: document.getElementById('status').textContent });
  })();
`;
// Hold thumbnail making back as a busy user would, so it does not mix into the figures.
const HOLD = "window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50);";

const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const p95 = (a) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * 0.95))];
function report(label, r, loadedMs) {
  const script = r.out.map((o) => o[0]);
  const frame = r.out.map((o) => o[1]);
  console.log(`${label}: loaded in ${(loadedMs / 1000).toFixed(2)} s; ${r.status}`);
  console.log(`  correction → handler done: median ${med(script).toFixed(1)} ms, max ${Math.max(...script).toFixed(1)} ms`);
  console.log(`  correction → next frame:   median ${med(frame).toFixed(1)} ms, p95 ${p95(frame).toFixed(1)} ms, max ${Math.max(...frame).toFixed(1)} ms (goal ≤ 150)   load ${loadavg()}`);
}

console.log(`corpus: ${dir}; ${JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'))).files.length} files; load ${loadavg()}`);
{
  const ctx = await openPage({ fakeHost: true });
  try {
    ctx.host.pick = dir;
    const t0 = Date.now();
    await ctx.page.click('#openBtn');
    await waitForStatus(ctx.page, /^Loaded /, 600000);
    const loaded = Date.now() - t0;
    await ctx.page.evaluate(HOLD);
    await ctx.page.waitForTimeout(1500);
    const r = await ctx.page.evaluate(`new Promise((resolve) => { const arguments = [${tries}, resolve]; ${MEASURE} })`);
    report('Chromium', r, loaded);
  } finally {
    await ctx.close();
  }
}
if (withApp) {
  const { startApp } = await import('../test/app/driver.js');
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  try {
    const { driver } = app;
    const t0 = Date.now();
    await driver.executeScript("document.getElementById('openBtn').click()");
    await driver.wait(async () => /^Loaded /.test(await driver.executeScript("return document.getElementById('status').textContent")), 600000);
    const loaded = Date.now() - t0;
    await driver.executeScript(HOLD);
    await new Promise((r) => setTimeout(r, 1500));
    const r = await driver.executeAsyncScript(MEASURE, tries);
    report('app (WebKitGTK)', r, loaded);
  } finally {
    await app.quit();
  }
}
