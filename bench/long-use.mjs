#!/usr/bin/env node
// Long use of one run of the desktop app: folders dropped one after another, review of photos
// and videos in each, auto-plan and export every other folder. After each folder it samples the
// resident memory of the app and its web processes, the object URLs, canvases and player
// sources the page still holds, and the time of a few actions, so a leak or a slowdown shows as
// a curve. Prints figures; asserts nothing.
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" node bench/long-use.mjs [DIR] [--folders 20]
//     [--photos 800 --videos 80 --raw 40] [--review-photos 100 --review-videos 10] [--plans 10]
//
// DIR holds the folders (made with make-corpus, a different seed each, when missing).
// "regroup": the full redraw of the library after "Group each day by" changes, to the next
// frame. "key": one review key to the next frame. "auto-plan" (from the starred picks): the click
// to the next frame.
// "export": the click to "Exported …" (files linked, into a folder emptied before each run), with
// median host round trips just before it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, freshHome, sharedDir, learnChannel, shellDrag } from '../test/app/driver.js';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const dir = path.resolve(args.find((a, i) => !a.startsWith('--') && !(i && args[i - 1].startsWith('--'))) ||
  path.join(os.tmpdir(), 'tidewick-long-use'));
const FOLDERS = opt('folders', 20);
const PHOTOS = opt('photos', 800);
const VIDEOS = opt('videos', 80);
const RAW = opt('raw', 40);
const REVIEW_PHOTOS = opt('review-photos', 100);
const REVIEW_VIDEOS = opt('review-videos', 10);
const PLANS = opt('plans', 10);
const planEvery = Math.max(1, Math.floor(FOLDERS / PLANS));

const folders = [];
for (let i = 1; i <= FOLDERS; i++) {
  const f = path.join(dir, `trip${String(i).padStart(2, '0')}`);
  if (!fs.existsSync(path.join(f, 'expected.json'))) {
    execFileSync(path.join(sharedDir, 'tools/make-corpus'), [f, '--photos', String(PHOTOS), '--videos', String(VIDEOS),
      '--raw', String(RAW), '--seed', String(i), '--start', `2026-0${1 + (i % 9)}-01`], { stdio: 'ignore' });
  }
  folders.push(f);
}
const files = JSON.parse(fs.readFileSync(path.join(folders[0], 'expected.json'), 'utf8')).files.length;
const dest = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-long-dest-'));

function processes() {
  const out = [];
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'));
      out.push({ pid: Number(p), ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]),
        comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), rss: rss ? Number(rss[1]) : 0 });
    } catch { /* gone meanwhile */ }
  }
  return out;
}
// Resident memory of the app and its web processes, in MiB, and each part.
function memory(appPid) {
  const all = processes();
  const tree = [all.find((p) => p.pid === appPid), ...all.filter((p) => p.ppid === appPid)].filter(Boolean);
  const part = (re) => tree.filter((p) => re.test(p.comm)).reduce((s, p) => s + p.rss, 0) / 1024;
  return { total: tree.reduce((s, p) => s + p.rss, 0) / 1024, app: part(/^tidewick$/), web: part(/^WebKitWebProc/),
    net: part(/^WebKitNetwork/) };
}

// In the page, once: object URLs alive (made and not revoked), canvases made, media sources set.
const INSTRUMENT = `
  const live = new Map();
  window.__live = live;
  const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
  URL.createObjectURL = function (o) { const u = make.call(URL, o); live.set(u, (o && o.type) || '?'); return u; };
  URL.revokeObjectURL = function (u) { live.delete(u); return revoke.call(URL, u); };
  window.__canvases = [];
  const ce = Document.prototype.createElement;
  Document.prototype.createElement = function (tag, ...rest) {
    const el = ce.call(this, tag, ...rest);
    const t = String(tag).toLowerCase();
    if (t === 'canvas' || t === 'video' || t === 'img') window.__canvases.push(new WeakRef(el));
    return el;
  };`;

// In the page: what is held now. Canvases and players are counted in the document and among
// those made since the start that are still reachable (the engine may not have collected the
// rest yet, so a count that grows without bound is what matters, and their pixels).
const HELD = `
  const byType = {};
  for (const t of window.__live.values()) byType[t] = (byType[t] || 0) + 1;
  let pixels = 0, canvases = 0, players = 0, imgs = 0;
  for (const r of window.__canvases) {
    const el = r.deref();
    if (!el) continue;
    if (el.tagName === 'CANVAS') { canvases++; pixels += el.width * el.height; }
    else if (el.tagName === 'VIDEO' && el.getAttribute('src')) players++;
    else if (el.tagName === 'IMG' && el.src.startsWith('blob:') && !el.isConnected) imgs++;
  }
  const inDoc = [...document.querySelectorAll('canvas')];
  return {
    urls: window.__live.size, byType,
    docCanvases: inDoc.length, docPixels: inDoc.reduce((s, c) => s + c.width * c.height, 0),
    canvases, pixels,
    docPlayers: [...document.querySelectorAll('video, audio')].filter((v) => v.getAttribute('src')).length,
    players, detachedBlobImgs: imgs,
    tiles: document.querySelectorAll('#library .tile').length,
  };`;

// In the page: review `n` items of one kind; the time from each key to the next frame.
const REVIEW = `
  const [kind, n, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  (async () => {
    $('show').value = kind;
    $('show').dispatchEvent(new Event('change'));
    document.querySelector('#rail [data-go="3"]').click();
    $('reviewBtn').click();
    const until = async (ok, ms) => { const end = performance.now() + ms; while (!ok() && performance.now() < end) await sleep(20); return ok(); };
    await until(() => $('rvName').textContent, 10000);
    const times = [];
    let stalled = 0;
    for (let i = 0; i < n; i++) {
      if (kind === 'video') {
        const front = () => document.querySelector('#review video:not([hidden])');
        if (!(await until(() => front() && front().readyState >= 2, 8000))) stalled++;
      } else {
        await sleep(60);
      }
      const key = ['s', 'x', 'ArrowRight'][i % 3];
      const t = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      await frame();
      times.push(performance.now() - t);
    }
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    if (!$('rvEnd').hidden) document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    $('show').value = 'all';
    $('show').dispatchEvent(new Event('change'));
    done({ times, stalled, open: !$('review').hidden });
  })();`;

// In the page: one action, from the call to the next frame.
const TIMED = `
  const [what, done] = [arguments[0], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  const t = performance.now();
  if (what === 'regroup') {
    $('groupBy').value = $('groupBy').value === 'session' ? 'tod' : 'session';
    $('groupBy').dispatchEvent(new Event('change'));
  } else if (what === 'autoplan') {
    // Planned from the starred picks, as after a review.
    $('planFrom').value = 'starred';
    $('planFrom').dispatchEvent(new Event('change'));
    document.querySelector('#rail [data-go="4"]').click();
    $('autoBtn').click();
  }
  requestAnimationFrame(() => done(performance.now() - t));`;

// In the page: median round trips of the smallest host command run on the host's main thread
// (path_exists) and of one that queues with the file work (a one-byte read_range).
const PING = `
  const [file, done] = [arguments[0], arguments[arguments.length - 1]];
  (async () => {
    const median = async (name, args) => {
      const times = [];
      for (let i = 0; i < 10; i++) {
        const t = performance.now();
        await window.tidewickHost.invoke(name, args);
        times.push(performance.now() - t);
      }
      return times.sort((a, b) => a - b)[5];
    };
    done({ small: await median('path_exists', { path: '/' }), heavy: await median('read_range', { path: file, start: 0, len: 1 }) });
  })();`;

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const p95 = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] : NaN; };
const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
async function waitForStatus(driver, re, ms) {
  let text = '';
  await driver.wait(async () => re.test(text = await status(driver)), ms, `status never matched ${re}`);
  return text;
}

const home = freshHome();
const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dest } });
const started = Date.now();
const rows = [];
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  const appPid = processes().find((p) => p.ppid === app.driverPid && p.comm === 'tidewick').pid;
  await driver.executeScript(INSTRUMENT);
  await learnChannel(driver);
  const fresh = memory(appPid);
  console.log(`long use: ${FOLDERS} folders of ${files} files (${PHOTOS} photos, ${VIDEOS} videos, ${RAW} raw), ` +
    `review ${REVIEW_PHOTOS} photos + ${REVIEW_VIDEOS} videos each, auto-plan and export every ${planEvery}. folder`);
  console.log(`app + web processes before the first folder: ${fresh.total.toFixed(0)} MiB RSS`);
  console.log('folder  load ms  regroup ms  key med/p95 ms  video key med  auto-plan ms  export ms   RSS MiB (app/web/net)' +
    '   URLs  canvases doc/alive (Mpx)  players doc/alive');
  let plans = 0;
  for (let i = 0; i < folders.length; i++) {
    const row = { folder: i + 1 };
    await driver.executeScript('document.getElementById("status").textContent = ""');
    let t = Date.now();
    await shellDrag(driver, { type: 'drop', paths: [folders[i]] });
    row.status = await waitForStatus(driver, /^Loaded /, 600000);
    row.load = Date.now() - t;
    row.regroup = await driver.executeAsyncScript(TIMED, 'regroup');
    const photos = await driver.executeAsyncScript(REVIEW, 'photo', REVIEW_PHOTOS);
    const videos = await driver.executeAsyncScript(REVIEW, 'video', REVIEW_VIDEOS);
    row.key = photos.times;
    row.videoKey = videos.times;
    row.stalled = videos.stalled;
    if (plans < PLANS && (i + 1) % planEvery === 0) {
      plans++;
      row.autoplan = await driver.executeAsyncScript(TIMED, 'autoplan');
      row.ping = await driver.executeAsyncScript(PING, path.join(folders[i], 'expected.json'));
      await driver.executeScript('document.querySelector(\'#rail [data-go="5"]\').click(); document.getElementById("status").textContent = ""');
      for (const e of fs.readdirSync(dest)) fs.rmSync(path.join(dest, e), { recursive: true, force: true });
      t = Date.now();
      await driver.executeScript('document.getElementById("exportBtn").click()');
      row.exported = await waitForStatus(driver, /^Export(ed| stopped)/, 600000);
      row.export = Date.now() - t;
      row.exportedDirs = fs.readdirSync(dest).filter((n) => !n.endsWith('.csv')).length;
    }
    row.mem = memory(appPid);
    row.held = await driver.executeScript(HELD);
    rows.push(row);
    const h = row.held;
    console.log(`${String(row.folder).padStart(6)}  ${String(row.load).padStart(7)}  ${row.regroup.toFixed(0).padStart(10)}  ` +
      `${`${median(row.key).toFixed(0)}/${p95(row.key).toFixed(0)}`.padStart(14)}  ${median(row.videoKey).toFixed(0).padStart(13)}  ` +
      `${(row.autoplan === undefined ? '-' : row.autoplan.toFixed(0)).padStart(12)}  ${String(row.export ?? '-').padStart(9)}  ` +
      `${row.mem.total.toFixed(0).padStart(8)} (${row.mem.app.toFixed(0)}/${row.mem.web.toFixed(0)}/${row.mem.net.toFixed(0)})` +
      `   ${String(h.urls).padStart(4)}  ${h.docCanvases}/${h.canvases} (${(h.docPixels / 1e6).toFixed(1)}/${(h.pixels / 1e6).toFixed(1)})` +
      `   ${h.docPlayers}/${h.players}${videos.stalled ? `  (${videos.stalled} videos not ready in 8 s)` : ''}`);
    if (row.exported) {
      console.log(`        export: ${row.exportedDirs} folders; ${row.exported.split('. ')[0]}; ` +
        `host round trips before it: path_exists ${row.ping.small.toFixed(1)} ms, read_range ${row.ping.heavy.toFixed(1)} ms`);
    }
  }
  const at = (n) => rows[Math.min(n, rows.length) - 1];
  if (rows.length >= 5) {
    const a = at(5).mem.total, b = at(rows.length).mem.total;
    console.log(`RSS growth from folder 5 to folder ${rows.length}: ${(b - a).toFixed(0)} MiB (${((b / a - 1) * 100).toFixed(1)} %)`);
  }
  const first = rows[0], last = rows[rows.length - 1];
  const planned = rows.filter((r) => r.export !== undefined);
  console.log(`fresh vs late: load ${first.load} / ${last.load} ms, regroup ${first.regroup.toFixed(0)} / ${last.regroup.toFixed(0)} ms, ` +
    `photo key median ${median(first.key).toFixed(0)} / ${median(last.key).toFixed(0)} ms, ` +
    `auto-plan ${planned[0]?.autoplan.toFixed(0)} / ${planned.at(-1)?.autoplan.toFixed(0)} ms, ` +
    `export ${planned[0]?.export} / ${planned.at(-1)?.export} ms`);
  console.log(`live object URLs by type at the end: ${JSON.stringify(last.held.byType)}`);
  console.log(`whole run: ${((Date.now() - started) / 60000).toFixed(1)} min, load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
} catch (e) {
  console.log(`stopped: ${e.message}\n--- app log (end) ---\n${app.log().slice(-3000)}`);
  process.exitCode = 1;
} finally {
  await app.quit();
  await home.remove();
  fs.rmSync(dest, { recursive: true, force: true });
}
