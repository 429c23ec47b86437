#!/usr/bin/env node
// Loading a folder in the page: time from choosing the folder to "Loaded …" and the longest
// task that blocked the page meanwhile. Prints figures; asserts nothing.
//
//   node bench/load-page.mjs [folder ...]        (default: the fixtures and /tmp/corpus-load)
//   xvfb-run -a node bench/load-page.mjs --app   (also the desktop app; needs TIDEWICK_APP)
//   --no-picker, --no-input: leave out that Chromium way in; --no-peer: leave out exiftool
//
// Chromium, two ways in: the folder picker (a directory handle in the origin-private file
// system, copied there first, not timed) and the fallback folder input (files read from disk).
// The desktop app: its picker answered by TIDEWICK_TEST_PICK_FOLDER, files read through
// scan_folder and read_facts (the host runs the readers). "longest task" is the long-task observer's figure (Chromium only);
// "longest stall" is the largest gap between ticks of a 0 ms timer loop, in both.
// "tiles in view" counts the library's tiles inside its visible box when "Loaded" is shown,
// and "painted" is the next frame after it.
// Baseline, same folders, same run: a plain loop reading the first 64 KiB of every media file
// (what the metadata readers start with); each figure is also given as a multiple of it.
// Peer, same folders, same run: exiftool -fast2 reading the same dates.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { openPage, putFolder, stubPicker, FIXTURES, SHARED } from '../test/e2e/helpers.js';
import { isMedia } from '../src/js/core/media-kinds.js';

const args = process.argv.slice(2);
const withApp = args.includes('--app');
const CORPUS = '/tmp/corpus-load';
let folders = args.filter((a) => !a.startsWith('--'));
if (folders.length === 0) folders = [FIXTURES, CORPUS];
for (const f of folders) {
  if (f === CORPUS && !fs.existsSync(path.join(CORPUS, 'expected.json'))) {
    execFileSync(path.join(SHARED, 'tools/make-corpus'), [CORPUS, '--photos', '8000', '--videos', '1000', '--raw', '1000'], { stdio: 'inherit' });
  }
}

// Installed in the page before the folder is chosen; fills window.__bench.
const INSTRUMENT = `(() => {
  const b = window.__bench = { t0: 0, t1: 0, stall: 0, tasks: [], text: '' };
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    new PerformanceObserver((l) => { for (const e of l.getEntries()) b.tasks.push([e.startTime, e.duration]); })
      .observe({ type: 'longtask' });
  } else {
    b.noLongTasks = true;
  }
  const start = () => { if (!b.t0) b.t0 = performance.now(); };
  document.addEventListener('click', (e) => { if (e.target.closest('#openBtn')) start(); }, true);
  document.getElementById('dirInput').addEventListener('change', start, true);
  new MutationObserver(() => {
    const t = document.getElementById('status').textContent;
    if (!b.reading && b.t0 && t.startsWith('Reading')) b.reading = performance.now();
    if (!b.t1 && b.t0 && t.startsWith('Loaded')) {
      b.t1 = performance.now();
      b.text = t;
      const box = document.getElementById('library').getBoundingClientRect();
      b.inView = [...document.querySelectorAll('#library .tile')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom && r.height > 0;
      }).length;
      requestAnimationFrame(() => { b.painted = performance.now(); });
    }
  }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  let last = performance.now();
  (function tick() {
    const n = performance.now();
    if (b.t0) {
      const gap = (b.t1 ? Math.min(n, b.t1) : n) - Math.max(last, b.t0);
      if (gap > b.stall) { b.stall = gap; b.stallAt = n - b.t0; }
    }
    // The library's remaining tiles and the thumbnails go on after "Loaded": watched 5 s more.
    if (b.t1 && n > b.t1 && last >= b.t1) b.after = Math.max(b.after || 0, n - last);
    last = n;
    if (!b.t1 || n - b.t1 < 5000) setTimeout(tick, 0);
  })();
})()`;

function summary(b) {
  // Only the part of a task inside the load counts (building a 10,000-file list for the
  // folder input is the browser's own work before the change event).
  const inLoad = b.tasks.filter(([s, d]) => s + d > b.t0 && s < b.t1)
    .map(([s, d]) => Math.min(s + d, b.t1) - Math.max(s, b.t0));
  return {
    ms: b.t1 - b.t0,
    longest: b.noLongTasks ? null : Math.max(0, ...inLoad),
    longTasks: b.noLongTasks ? null : inLoad.length,
    stall: b.stall,
    stallAt: b.stallAt,
    text: b.text,
    inView: b.inView,
    reading: b.reading ? b.reading - b.t0 : null,
    painted: b.painted ? b.painted - b.t0 : null,
  };
}

let plainMs = 0;
function line(label, r) {
  const f = (v) => (v == null ? 'n/a' : `${Math.round(v)} ms`);
  console.log(`  ${label.padEnd(34)} ${(r.ms / 1000).toFixed(2).padStart(7)} s to "Loaded" (${(r.ms / plainMs).toFixed(1)}× plain)`
    + `   longest task ${f(r.longest).padStart(8)} (${r.longTasks ?? 'n/a'} long tasks)   longest stall ${f(r.stall).padStart(8)}`
    + ` (ending at ${r.stallAt == null ? 'n/a' : (r.stallAt / 1000).toFixed(2) + ' s'})`
    + `   files listed at ${r.reading == null ? 'n/a' : (r.reading / 1000).toFixed(2) + ' s'}`
    + `   ${r.inView ?? 'n/a'} tiles in view, painted at ${r.painted == null ? 'n/a' : (r.painted / 1000).toFixed(2) + ' s'}`);
}

// The first 64 KiB of every media file, one after another.
function plainHeads(dir) {
  const files = fs.readdirSync(dir, { recursive: true }).filter((r) => isMedia(path.basename(r)) && !path.basename(r).startsWith('.'));
  const buf = Buffer.alloc(64 * 1024);
  const t0 = process.hrtime.bigint();
  for (const rel of files) {
    const fd = fs.openSync(path.join(dir, rel), 'r');
    try { fs.readSync(fd, buf, 0, buf.length, 0); } finally { fs.closeSync(fd); }
  }
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, count: files.length };
}

async function chromiumPicker(dir) {
  const ctx = await openPage({ width: 1440, height: 900 });
  try {
    await putFolder(ctx, dir, { name: 'bench' });
    await stubPicker(ctx.page, 'bench');
    await ctx.page.evaluate(INSTRUMENT);
    await ctx.page.click('#openBtn');
    await ctx.page.waitForFunction(() => window.__bench.t1 > 0 && (window.__bench.painted || performance.now() - window.__bench.t1 > 3000), null, { timeout: 900000, polling: 100 });
    return summary(await ctx.page.evaluate(() => window.__bench));
  } finally {
    await ctx.close();
  }
}

async function chromiumInput(dir) {
  const ctx = await openPage({ width: 1440, height: 900 });
  try {
    await ctx.page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
    await ctx.page.evaluate(INSTRUMENT);
    const [chooser] = await Promise.all([ctx.page.waitForEvent('filechooser'), ctx.page.click('#openBtn')]);
    await ctx.page.evaluate(() => { window.__bench.t0 = 0; }); // start at the change event
    await chooser.setFiles(dir);
    await ctx.page.waitForFunction(() => window.__bench.t1 > 0 && (window.__bench.painted || performance.now() - window.__bench.t1 > 3000), null, { timeout: 900000, polling: 100 });
    return summary(await ctx.page.evaluate(() => window.__bench));
  } finally {
    await ctx.close();
  }
}

// Resident memory (MiB) of the app and its web processes: every process started with this
// home folder, apart from the WebDriver.
function appMemory(homeDir) {
  let kib = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (!env.split('\0').includes(`HOME=${homeDir}`)) continue;
      if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebDriver')) continue;
      kib += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] || 0);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return kib / 1024;
}

async function desktopApp(dir) {
  const { startApp } = await import('../test/app/driver.js');
  const { By } = await import('selenium-webdriver');
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  let peak = 0;
  const sampler = setInterval(() => { peak = Math.max(peak, appMemory(app.home.dir)); }, 500);
  try {
    const { driver } = app;
    await driver.executeScript(INSTRUMENT);
    await driver.findElement(By.id('openBtn')).click();
    await driver.wait(() => driver.executeScript('return window.__bench.t1 > 0'), 900000);
    // The library's remaining tiles and the thumbnails go on after "Loaded"; read once those 5 s
    // are over, so the frame after "Loaded" has surely come (the figures up to it stay as they were).
    await new Promise((res) => setTimeout(res, 5000));
    const r = summary(await driver.executeScript('return window.__bench'));
    r.after = await driver.executeScript('return window.__bench.after');
    r.memory = Math.max(peak, appMemory(app.home.dir));
    return r;
  } finally {
    clearInterval(sampler);
    await app.quit();
  }
}

function peer(dir) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync('exiftool', ['-fast2', '-q', '-q', '-j', '-r', '-DateTimeOriginal', '-CreateDate', '-Duration', dir],
    { maxBuffer: 1 << 30 });
  if (r.error) return null;
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const files = (dir) => fs.readdirSync(dir, { recursive: true }).length;
for (const dir of folders) {
  console.log(`\n${dir} (${files(dir)} entries)`);
  plainHeads(dir); // into the page cache
  const plain = plainHeads(dir);
  plainMs = plain.ms;
  console.log(`  ${'baseline: plain read of the heads'.padEnd(34)} ${(plain.ms / 1000).toFixed(2).padStart(7)} s (${plain.count} files × 64 KiB)`);
  let text = '';
  const ways = [['Chromium, folder picker', chromiumPicker, '--no-picker'], ['Chromium, folder input', chromiumInput, '--no-input']];
  for (const [label, run] of ways.filter((w) => !args.includes(w[2]))) {
    const r = await run(dir);
    text = r.text;
    line(label, r);
  }
  if (withApp) {
    const bin = process.env.TIDEWICK_APP || path.join(process.env.TIDEWICK_BUILD || 'build', 'tidewick');
    if (!process.env.DISPLAY || !fs.existsSync(bin)) console.log('  desktop app: skipped (needs DISPLAY and TIDEWICK_APP)');
    else {
      const r = await desktopApp(dir);
      line('desktop app (scan_folder/read_facts)', r);
      console.log(`  ${''.padEnd(34)} memory (app + web processes, PSS) peak ${Math.round(r.memory)} MiB;`
        + ` longest stall in the 5 s after "Loaded" ${r.after == null ? 'n/a' : Math.round(r.after) + ' ms'}`);
    }
  }
  const p = args.includes('--no-peer') ? undefined : peer(dir);
  if (p !== undefined) console.log(`  ${'peer: exiftool -fast2 (dates only)'.padEnd(34)} ${p == null ? 'exiftool missing' : `${(p / 1000).toFixed(2).padStart(7)} s`}`);
  console.log(`  status: ${text}`);
}
