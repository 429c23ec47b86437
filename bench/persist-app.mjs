#!/usr/bin/env node
// Saving a big plan while rating at speed, in the desktop app (WebKit's storage and engine) and
// in Chromium: a folder of 10,000 photos whose saved plan holds 5,000 ratings and 1,000 posts
// (about 1 MB), then review rating one key every 120 ms for 60 keys.
// Prints: how late each key's handler ran (a key waiting), the longest gap in the page's event
// loop (its longest task), the writes of the saved plan (count and longest local-storage write)
// and the stored size. Asserts nothing.
//
//   xvfb-run -a node bench/persist-app.mjs [--app] [--chromium] [--base-app OLD_BINARY] [--base-page OLD_PAGE]
// With a base, the older build runs first in each setting, in the same run, on the same machine load.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bigPlanText } from './big-plan.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SHARED = process.env.TIDEWICK_SHARED || path.resolve(root, '../shared');
const args = process.argv.slice(2);
const optOf = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : null;
};
const baseApp = optOf('--base-app');
// Chromium only: the page's processor slowed this many times while keys are pressed (a busy
// or slower machine), through the DevTools protocol.
const throttle = Number(optOf('--throttle') || 1);
const basePage = optOf('--base-page');
let withApp = args.includes('--app');
let withChromium = args.includes('--chromium');
if (!withApp && !withChromium) withApp = withChromium = true;
const CLIPS = 10000;
const RATED = 5000;
const POSTS = 1000;
const KEY_MS = 120;
const KEYS = 60;
const dir = path.join(os.tmpdir(), 'tidewick-persist10k');
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'),
    [dir, '--photos', String(CLIPS), '--videos', '0', '--photo-template', 'photos/Canon.jpg'], { stdio: 'inherit' });
}
// Waits until the app's image helpers (thumbnails) have done nothing for 4 seconds.
async function helpersQuiet(top, limitMs = 300000) {
  const cpu = () => {
    let total = 0;
    for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
      try {
        if (!fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('--image-helper')) continue;
        const st = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
        const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
        total += Number(f[11]) + Number(f[12]);
      } catch { /* gone */ }
    }
    return total;
  };
  const end = Date.now() + limitMs;
  let last = cpu();
  let still = 0;
  while (Date.now() < end && still < 2) {
    await sleep(2000);
    const now = cpu();
    still = now === last ? still + 1 : 0;
    last = now;
  }
}

// CPU-seconds so far of the main thread of each web process below `top` (the page's thread).
function pageThreadCpu(top) {
  const all = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const st = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
      all.set(Number(p), { ppid: Number(f[1]), exe: fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0], cpu: (Number(f[11]) + Number(f[12])) / 100 });
    } catch { /* gone */ }
  }
  const inTree = new Set([top]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of all) if (inTree.has(p.ppid) && !inTree.has(pid)) { inTree.add(pid); grew = true; }
  }
  let total = 0;
  for (const pid of inTree) if (/WebKitWebProcess|chrom/.test(all.get(pid)?.exe || '') ) {
    const own = all.get(pid);
    if (/chrom/.test(own.exe) && !fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
    try {
      const st = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8'); // its main thread
      const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
      total += (Number(f[11]) + Number(f[12])) / 100;
    } catch { /* gone */ }
  }
  return total;
}

const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const planText = (keys) => bigPlanText(keys, { rated: RATED, posts: POSTS });

// In the page: counts and times local-storage writes of the saved plan (installed once).
const WATCH = `
  if (!window.__writes) {
    window.__writes = [];
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      const t = performance.now();
      try { return set.call(this, k, v); } finally {
        if (k === 'reelwright-v1') window.__writes.push({ at: t, ms: performance.now() - t, size: String(v).length });
      }
    };
  }`;

// In the page: review from the first unrated item, S and X alternately every KEY_MS on a
// drift-free timer; a message-channel loop records every gap in the event loop over 16 ms.
const RATE = `
  const [interval, keys, rate, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  document.querySelector('[data-go="3"]').click();
  $('reviewBtn').click();
  const keyName = (k) => (!rate ? 'ArrowRight' : k % 2 ? 'x' : 's');
  const start = $('rvCount').textContent;
  const gaps = [];
  let last = performance.now();
  let beating = true;
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const t = performance.now();
    if (t - last > 16) gaps.push({ at: last, ms: t - last });
    last = t;
    if (beating) ch.port2.postMessage(0);
  };
  ch.port2.postMessage(0);
  const late = [];
  const w0 = window.__writes.length;
  const t0 = performance.now() + 100;
  let k = 0;
  const tick = () => {
    const t = performance.now();
    late.push(t - (t0 + k * interval));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: keyName(k), bubbles: true, cancelable: true }));
    k++;
    if (k < keys) setTimeout(tick, Math.max(0, t0 + k * interval - performance.now()));
    else setTimeout(finish, 1000);
  };
  const finish = () => {
    beating = false;
    const writes = window.__writes.slice(w0);
    const end = $('rvCount').textContent;
    $('rvClose').click();
    done({ start, end, late, gaps, writes, t0 });
  };
  setTimeout(tick, 100);`;

function report(label, r, stored) {
  const max = (xs) => xs.reduce((m, x) => Math.max(m, x), 0);
  const lateKeys = r.late.filter((x) => x > 50).length;
  const long = r.gaps.filter((g) => g.ms > 50);
  console.log(`${label}: ${r.late.length} keys at ${KEY_MS} ms from "${r.start}" to "${r.end}"; keys waiting > 50 ms: ${lateKeys} (longest wait ${max(r.late).toFixed(1)} ms)`);
  // Which key's turn a task came in: before the first key is review opening's own work.
  const keyAt = (g) => {
    const k = Math.floor((g.at - r.t0) / KEY_MS);
    return k < 0 ? ' before the first key' : ` at key ${k + 1}`;
  };
  const withWrite = (g) => r.writes.some((w) => w.at >= g.at && w.at <= g.at + g.ms);
  console.log(`${label}: longest page task ${max(r.gaps.map((g) => g.ms)).toFixed(1)} ms; tasks over 50 ms: ${long.length}` +
    (long.length ? ` (${long.map((g) => g.ms.toFixed(0) + (withWrite(g) ? ' with a write' : '') + keyAt(g)).join(', ')} ms)` : ''));
  const withWrites = r.gaps.filter(withWrite).map((g) => g.ms);
  console.log(`${label}: longest task holding a write ${max(withWrites).toFixed(1)} ms` +
    ` (median ${(withWrites.sort((a, b) => a - b)[withWrites.length >> 1] ?? 0).toFixed(1)} ms over ${withWrites.length} tasks over 16 ms)`);
  console.log(`${label}: plan written ${r.writes.length} times; local-storage write longest ${max(r.writes.map((w) => w.ms)).toFixed(1)} ms,` +
    ` median ${(r.writes.map((w) => w.ms).sort((a, b) => a - b)[r.writes.length >> 1] ?? 0).toFixed(1)} ms; stored ${stored} characters; load average ${load()}`);
}

async function app(binary, name = 'app') {
  const { startApp } = await import('../test/app/driver.js');
  const a = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir }, binary });
  try {
    const { driver } = a;
    await driver.manage().setTimeouts({ script: 600000 });
    const keys = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.tidewickHost.invoke('scan_folder', { path: arguments[0] })
        .then((r) => done((Array.isArray(r) ? r : r.entries || r.files || []).map((e) => e.rel + '|' + e.size)), (e) => done({ error: String(e) }));`, dir);
    if (keys.error) throw new Error(keys.error);
    await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', planText(keys.sort()));
    await driver.executeScript(WATCH);
    await driver.executeScript('document.getElementById("openBtn").click()');
    await driver.wait(async () => /^Loaded /.test(await driver.executeScript('return document.getElementById("status").textContent')), 600000);
    const before = await driver.executeScript('return localStorage.getItem("reelwright-v1").length');
    await helpersQuiet();
    console.log(`${name}: thumbnails made; load average ${load()}`);
    let c = pageThreadCpu(a.driverPid);
    const m = await driver.executeAsyncScript(RATE, KEY_MS, KEYS, false);
    const moving = pageThreadCpu(a.driverPid) - c;
    report(`${name}, moving on only (nothing to save)`, m, before);
    c = pageThreadCpu(a.driverPid);
    const r = await driver.executeAsyncScript(RATE, KEY_MS, KEYS, true);
    const rating = pageThreadCpu(a.driverPid) - c;
    report(`${name}, rating (restored ${before} characters)`, r, await driver.executeScript('return localStorage.getItem("reelwright-v1").length'));
    console.log(`${name}: the page's thread used ${moving.toFixed(2)} CPU-s moving on, ${rating.toFixed(2)} CPU-s rating;` +
      ` ${((rating - moving) / Math.max(1, r.writes.length) * 1000).toFixed(0)} ms more per write of the plan`);
  } finally {
    await a.quit();
  }
}

async function chromium(pageFile, name = 'chromium') {
  const { openPage, putFolder, stubPicker, waitForStatus } = await import('../test/e2e/helpers.js');
  const ctx = await openPage(pageFile ? { pageFile } : {});
  try {
    const { page } = ctx;
    const files = await putFolder(ctx, dir, { name: 'persist10k', filter: (r) => /\.jpe?g$/i.test(r) });
    const sizes = files.map((rel) => `persist10k/${rel}|${fs.statSync(path.join(dir, rel)).size}`);
    await page.evaluate((t) => localStorage.setItem('reelwright-v1', t), planText(sizes.sort()));
    await page.evaluate(`(() => { ${WATCH} })()`);
    await stubPicker(page, 'persist10k');
    await page.click('#openBtn');
    await waitForStatus(page, /^Loaded /, 600000);
    const before = await page.evaluate('localStorage.getItem("reelwright-v1").length');
    await sleep(3000);
    if (throttle > 1) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
      name += `, processor slowed ${throttle}×`;
    }
    const m = await page.evaluate(`new Promise((d) => (function () { ${RATE} }).apply(null, [${KEY_MS}, ${KEYS}, false, d]))`);
    report(`${name}, moving on only (nothing to save)`, m, before);
    const r = await page.evaluate(`new Promise((d) => (function () { ${RATE} }).apply(null, [${KEY_MS}, ${KEYS}, true, d]))`);
    report(`${name}, rating (restored ${before} characters)`, r, await page.evaluate('localStorage.getItem("reelwright-v1").length'));
  } finally {
    await ctx.close();
  }
}

console.log(`saving a big plan while rating, ${os.cpus().length} cores, load average ${load()}`);
if (withChromium) {
  if (basePage) await chromium(basePage, 'chromium, before');
  await chromium();
}
if (withApp) {
  if (baseApp) await app(baseApp, 'app, before');
  await app();
}
