#!/usr/bin/env node
// What quality readings cost: a 10,000-item folder (make-corpus: photos from a real 1012 x 759
// phone JPEG, and its videos) loaded with an empty thumbnail cache, once with readings off (the
// baseline: thumbnails alone) and once with them on, in Chromium (the page alone) and in the
// desktop app. Prints figures; asserts nothing.
//
//   node bench/quality.mjs [dir] [--photos N] [--videos M]      Chromium (TIDEWICK_PAGE)
//   xvfb-run -a node bench/quality.mjs [dir] --app              also the desktop app (TIDEWICK_APP)
//   --no-chromium leaves Chromium out.
//
// Readings off: localStorage "tidewick-readings" = "off" before the page starts (see
// src/js/ui/readings.js). Times run from "Loaded" to the last thumbnail cache write: with readings
// off each thumbnail is written as it is made, with readings on once its reading is made too.
// "CPU": seconds of CPU the browser's or app's processes used meanwhile, which neighbours on a
// shared machine do not inflate as they do the times. "longest task": the long-task observer's
// figure (Chromium); "longest stall": the largest gap between ticks of a 0 ms timer loop on the
// page's thread, in both. buildStacks: the page's own
// stacking code (src/js/core/stacks.js, bundled here) timed in the page on the run's 10,000
// readings, with the shot times and cameras make-corpus gave.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { build } from 'esbuild';
import { openPage, SHARED, ROOT } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const flag = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const PHOTOS = flag('--photos', 9500);
const VIDEOS = flag('--videos', 500);
const withApp = args.includes('--app');
const withChromium = !args.includes('--no-chromium');
const positional = args.filter((a, i) => !a.startsWith('--') && !['--photos', '--videos'].includes(args[i - 1]));
const dir = path.resolve(positional[0] || path.join(os.tmpdir(), `tidewick-quality-${PHOTOS}-${VIDEOS}`));
const TEMPLATE = 'photos/IMG_20180725_163423-tiny.jpg';

if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'),
    [dir, '--photos', String(PHOTOS), '--videos', String(VIDEOS), '--photo-template', TEMPLATE], { stdio: 'inherit' });
}
const expected = JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'), 'utf8'));
const COUNT = expected.files.length;
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`corpus: ${dir} (${COUNT} items: ${PHOTOS} photos from ${TEMPLATE}, ${VIDEOS} videos)`);

// Installed before the folder is chosen; fills window.__q.
const INSTRUMENT = `(() => {
  const b = window.__q = { loaded: 0, puts: 0, withQ: 0, last: 0, q: {}, tasks: [], stall: 0, done: false };
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    new PerformanceObserver((l) => { for (const e of l.getEntries()) b.tasks.push([e.startTime, e.duration]); })
      .observe({ type: 'longtask' });
  } else {
    b.noLongTasks = true;
  }
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (value, key) {
    if (this.name === 't' && value && value.buf) {
      b.puts++;
      b.last = performance.now();
      if (value.q) { b.withQ++; b.q[key] = value.q; }
    }
    return put.apply(this, arguments);
  };
  const status = document.getElementById('status');
  new MutationObserver(() => {
    if (!b.loaded && status.textContent.startsWith('Loaded')) { b.loaded = performance.now(); b.text = status.textContent; }
  }).observe(status, { childList: true, characterData: true, subtree: true });
  let last = performance.now();
  (function tick() {
    const n = performance.now();
    if (b.loaded && last >= b.loaded) b.stall = Math.max(b.stall, n - last);
    last = n;
    if (!b.done) setTimeout(tick, 0);
  })();
})()`;

const PROGRESS = 'return (({ loaded, puts, withQ, last }) => ({ loaded, puts, withQ, last, now: performance.now() }))(window.__q)';
// Summary once done; the readings only when asked (10,000 small objects).
const SUMMARY = `const b = window.__q; b.done = true;
  const during = b.tasks.filter(([s, d]) => s + d > b.loaded && s < b.last).map(([s, d]) => d);
  return { ms: b.last - b.loaded, puts: b.puts, withQ: b.withQ, text: b.text, stall: b.stall,
    longest: b.noLongTasks ? null : Math.max(0, ...during), longTasks: b.noLongTasks ? null : during.filter((d) => d > 100).length,
    q: arguments[0] ? b.q : null };`;

// CPU seconds used so far by this process's descendants (the browser's or the app's processes),
// those that ended included: a figure the other work on a shared machine does not inflate.
const TICK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
function treeCpu() {
  const kids = new Map();
  const used = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(f[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
      used.set(Number(p), (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / TICK);
    } catch { /* gone meanwhile */ }
  }
  let total = 0;
  const stack = [...(kids.get(process.pid) || [])];
  while (stack.length) {
    const p = stack.pop();
    total += used.get(p) || 0;
    stack.push(...(kids.get(p) || []));
  }
  return total;
}

// Polls until every item's record is written, or nothing is written for a minute. Gives the CPU
// seconds used from "Loaded" (to within the first poll after it) to the end.
async function waitDone(run, label) {
  let p;
  let cpu0 = null;
  for (;;) {
    await new Promise((r) => setTimeout(r, 1000));
    p = await run(PROGRESS);
    if (p.loaded && cpu0 === null) cpu0 = treeCpu();
    if (p.loaded && p.puts >= COUNT) break;
    if (p.loaded && p.now - Math.max(p.last, p.loaded) > 60000) {
      console.log(`  ${label}: no cache write for a minute; ${p.puts} of ${COUNT} written`);
      break;
    }
  }
  return treeCpu() - cpu0;
}

const stacksSource = (await build({
  stdin: { contents: "import { buildStacks } from './src/js/core/stacks.js'; globalThis.__buildStacks = buildStacks;", resolveDir: ROOT },
  bundle: true, write: false, format: 'iife', target: 'es2022',
})).outputFiles[0].text;

// Items as the page stacks them, from the run's readings (cache key "2|rel|size|time").
function itemsFrom(q) {
  const byRel = new Map(expected.files.map((f) => [f.path, f]));
  const items = [];
  for (const [key, reading] of Object.entries(q)) {
    const rel = key.split('|')[1].split('/').slice(1).join('/'); // less the chosen folder's name
    const f = byRel.get(rel);
    if (!f) continue;
    items.push({
      id: items.length, kind: f.kind, name: path.basename(rel), device: f.camera, t: Date.parse(f.shot_time_utc),
      dated: true, fileTime: 0, size: f.bytes, bias: null, q: reading,
    });
  }
  return items.sort((a, b) => a.t - b.t);
}

const TIME_STACKS = `${stacksSource};
  const items = arguments[0];
  const runs = [];
  let stacks = 0;
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    stacks = globalThis.__buildStacks(items, new Map()).stacks.length;
    runs.push(performance.now() - t);
  }
  runs.sort((a, b) => a - b);
  return { median: runs[2], max: runs[4], stacks, items: items.length };`;

const ms = (v) => (v == null ? 'n/a' : `${Math.round(v)} ms`);
function report(label, off, on, stacks) {
  const line = (what, r, extra) => console.log(`  ${what.padEnd(34)} ${(r.ms / 1000).toFixed(1).padStart(6)} s, CPU ${r.cpu.toFixed(0).padStart(4)} s`
    + ` for ${r.puts} thumbnails${extra}   longest task ${ms(r.longest)} (${r.longTasks ?? 'n/a'} over 100 ms),`
    + ` longest stall ${ms(r.stall)}; load average at the end ${r.load}`);
  console.log(`${label}:`);
  line('thumbnails alone (readings off):', off, '');
  line('thumbnails and readings:', on, `, ${on.withQ} readings`);
  console.log(`  added by readings:                 ${((on.ms / off.ms - 1) * 100).toFixed(1)} % of the time,`
    + ` ${((on.cpu / off.cpu - 1) * 100).toFixed(1)} % of the CPU time (goal at most 20 %)`);
  console.log(`  buildStacks on ${stacks.items} readings:     median ${stacks.median.toFixed(1)} ms, slowest ${stacks.max.toFixed(1)} ms`
    + ` of 5 (goal at most 200 ms); ${stacks.stacks} stacks`);
  console.log(`  status: ${on.text}`);
}

async function chromiumRun(readings) {
  const ctx = await openPage({ width: 1440, height: 900 });
  try {
    const { page } = ctx;
    if (!readings) {
      await page.evaluate(() => localStorage.setItem('tidewick-readings', 'off'));
      await page.reload();
    }
    await page.evaluate(INSTRUMENT);
    const run = (body, ...a) => page.evaluate(`(function () { ${body} })(...${JSON.stringify(a)})`);
    // The folder input: files read from disk, nothing copied first.
    await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
    await chooser.setFiles(dir);
    const cpu = await waitDone(run, 'chromium');
    const r = { ...(await run(SUMMARY, readings)), cpu, load: load() };
    if (readings) r.stacks = await run(TIME_STACKS, itemsFrom(r.q));
    return r;
  } finally {
    await ctx.close();
  }
}

async function appRun(readings) {
  const { startApp, waitUntilLoaded } = await import('../test/app/driver.js');
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600000 });
    if (!readings) {
      await driver.executeScript("localStorage.setItem('tidewick-readings', 'off'); location.reload();");
      await driver.sleep(500);
      await waitUntilLoaded(driver);
    }
    await driver.executeScript(INSTRUMENT);
    const run = (body, ...a) => driver.executeScript(body, ...a);
    await driver.executeScript('document.getElementById("openBtn").click()');
    const cpu = await waitDone(run, 'desktop app');
    const r = { ...(await run(SUMMARY, readings)), cpu, load: load() };
    if (readings) r.stacks = await run(TIME_STACKS, itemsFrom(r.q));
    return r;
  } finally {
    await app.quit();
  }
}

if (withChromium) {
  const off = await chromiumRun(false);
  const on = await chromiumRun(true);
  report('Chromium (page alone)', off, on, on.stacks);
}
if (withApp) {
  const bin = process.env.TIDEWICK_APP || path.join(process.env.TIDEWICK_BUILD || 'build', 'tidewick');
  if (!process.env.DISPLAY || !fs.existsSync(bin)) console.log('desktop app: skipped (needs DISPLAY and TIDEWICK_APP)');
  else {
    const off = await appRun(false);
    const on = await appRun(true);
    report('desktop app (WebKitGTK)', off, on, on.stacks);
  }
}
