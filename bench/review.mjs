#!/usr/bin/env node
// Review mode's speed: stepping through 200 real-size photos (canon-dslr.jpg copies, 5184 x 3456)
// one ArrowRight every 250 ms and again at key-repeat speed (every 33 ms), and moving onto a
// preloaded video. Prints figures; asserts nothing.
//
//   node bench/review.mjs [dir]                     Chromium (TIDEWICK_PAGE, default build/page)
//   xvfb-run -a node bench/review.mjs [dir] --app   also the desktop app (TIDEWICK_APP)
//
// "key to painted": from the key event to the animation frame in which the new photo's canvas
// is first shown (measured in the page: the canvas becomes visible, then the next frame's
// callback). Keys are dispatched inside the page on a drift-free timer. "late keys" counts keys
// whose handler ran more than 16 ms after its due time (the page was busy); every key's
// position text is checked. Memory: the page's JavaScript heap (Chromium), the total resident
// memory of the browser's or app's processes, and the pixels held by canvases, after 50, 100,
// 150 and 200 photos. Videos: the fixture clips (H.264, 160 x 90) in a sub-folder; key to the
// first frame presented (requestVideoFrameCallback where the engine has it, else the next
// animation frame), for videos already loaded on the idle player. Stacks: 24 bursts of five
// frames (a 3000 x 2250 photo, 0.2 s apart, bursts a minute apart): once the quality readings
// have stacked them, review steps through the 24 stops as through the photos above, then on
// each stop ArrowDown, key to the next frame painted.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { openPage, putFolder, stubPicker, waitForStatus, FIXTURES, SHARED } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const withApp = args.includes('--app');
const dir = path.resolve(args.find((a) => !a.startsWith('--')) || path.join(os.tmpdir(), 'tidewick-review200'));
const burstDir = path.join(os.tmpdir(), 'tidewick-review-bursts');
const BURSTS = 24;
const FRAMES = 5;
const PHOTOS = 200;
const VIDEOS = ['C0001.MP4', 'C0002.MP4', 'DJI_0001.MP4', 'GX010123.MP4', 'export_0001.m4v', 'mvhd_v1.mp4',
  'PXL_20250614_184207.mp4', 'VID-20250614-WA0003.mp4'];

if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'),
    [dir, '--photos', String(PHOTOS), '--videos', '0', '--photo-template', 'photos/canon-dslr.jpg'], { stdio: 'inherit' });
}
fs.mkdirSync(path.join(dir, 'clips'), { recursive: true });
for (const v of VIDEOS) {
  const to = path.join(dir, 'clips', v);
  if (!fs.existsSync(to)) fs.copyFileSync(path.join(FIXTURES, 'video', v), to);
}

// The bursts: one screen-size-and-more copy of a real photo per frame, each burst shifted a little
// so bursts differ from each other, with the shot times written by exiftool in one run.
if (!fs.existsSync(path.join(burstDir, 'done'))) {
  fs.mkdirSync(burstDir, { recursive: true });
  const src = path.join(FIXTURES, 'photos/IMG_20180725_163423.jpg');
  const argFile = [];
  for (let b = 0; b < BURSTS; b++) {
    const base = path.join(burstDir, `burst${b}.jpg`);
    execFileSync('convert', [src, '-crop', `${3600 - b * 20}x${2700 - b * 15}+${b * 17}+${b * 11}`, '+repage',
      '-resize', '3000x2250!', ...(b % 2 ? ['-flop'] : []), '-quality', '90', base]);
    for (let f = 0; f < FRAMES; f++) {
      const name = path.join(burstDir, `IMG_${String(b * FRAMES + f).padStart(4, '0')}.jpg`);
      fs.copyFileSync(base, name);
      const ms = f * 200;
      const hh = String(10 + Math.floor(b / 60)).padStart(2, '0');
      const mm = String(b % 60).padStart(2, '0');
      argFile.push(`-DateTimeOriginal=2025:06:14 ${hh}:${mm}:0${Math.floor(ms / 1000)}`, `-SubSecTimeOriginal=${String(ms % 1000).padStart(3, '0')}`,
        '-Make=Google', '-Model=Pixel', name, '-execute');
    }
    fs.rmSync(base);
  }
  fs.writeFileSync(path.join(burstDir, 'args.txt'), argFile.join('\n') + '\n');
  execFileSync('exiftool', ['-@', path.join(burstDir, 'args.txt'), '-common_args', '-q', '-q', '-overwrite_original']);
  fs.rmSync(path.join(burstDir, 'args.txt'));
  fs.writeFileSync(path.join(burstDir, 'done'), '');
}

// Resident memory of a process tree, in MiB.
function treeRss(root) {
  const kids = new Map();
  const rss = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'));
      rss.set(Number(p), m ? Number(m[1]) : 0);
    } catch { /* gone meanwhile */ }
  }
  let total = 0;
  const stack = [...(kids.get(root) || [])];
  while (stack.length) {
    const p = stack.pop();
    total += rss.get(p) || 0;
    stack.push(...(kids.get(p) || []));
  }
  return total / 1024;
}

// In the page: counts canvases and their pixels (installed once).
const INSTRUMENT = `
  if (!window.__canvases) {
    window.__canvases = [];
    const ce = Document.prototype.createElement;
    Document.prototype.createElement = function (tag, ...r) {
      const el = ce.call(this, tag, ...r);
      if (String(tag).toLowerCase() === 'canvas') window.__canvases.push(new WeakRef(el));
      return el;
    };
  }`;

// In the page: open the Pick step with only one kind shown, review from the first item.
const START = (kind) => `
  const $ = (id) => document.getElementById(id);
  $('show').value = '${kind}';
  $('show').dispatchEvent(new Event('change'));
  document.querySelector('[data-go="3"]').click();
  $('reviewBtn').click();
  return $('rvCount').textContent;`;

// In the page: steps through the photos; resolves with per-key rows and memory checkpoints.
const STEP = `
  const [interval, keys, marks, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  const stage = document.querySelector('#review .stage');
  const total = Number($('rvCount').textContent.split(' of ')[1].split(',')[0]);
  const start = Number($('rvCount').textContent.split(' of ')[0]);
  const rows = [];
  const mem = [];
  let cur = null;
  const seen = () => {
    if (cur && cur.painted === undefined && !cur.flag && !$('rvCanvas').hidden && $('rvName').textContent === cur.name) {
      cur.flag = true;
      const row = cur;
      requestAnimationFrame(() => { row.painted = performance.now() - row.t; });
    }
  };
  const mo = new MutationObserver(seen);
  mo.observe(stage, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
  const pixels = () => window.__canvases.reduce((s, r) => { const c = r.deref(); return s + (c ? c.width * c.height : 0); }, 0);
  const t0 = performance.now() + 50;
  let k = 0;
  const tick = () => {
    const due = t0 + k * interval;
    const t = performance.now();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
    const want = Math.min(total, start + k + 1);
    const row = { t, late: t - due, name: $('rvName').textContent, textOk: $('rvCount').textContent.startsWith(want + ' of '),
      handler: performance.now() - t, poster: !document.querySelector('#review .poster').hidden };
    cur = row;
    requestAnimationFrame(() => { row.text = performance.now() - row.t; });
    rows.push(row);
    seen();
    k++;
    if (marks.includes(start + k)) mem.push({ at: start + k, heap: performance.memory ? performance.memory.usedJSHeapSize : null, pixels: pixels() });
    if (k < keys) setTimeout(tick, Math.max(0, t0 + k * interval - performance.now()));
    else setTimeout(finish, 100);
  };
  const finish = () => {
    const last = rows[rows.length - 1];
    if (last.painted === undefined && performance.now() - last.t < 5000) { setTimeout(finish, 20); return; }
    mo.disconnect();
    done({ rows: rows.map((r) => ({ late: r.late, textOk: r.textOk, text: r.text, painted: r.painted, handler: r.handler, poster: r.poster })), mem });
  };
  setTimeout(tick, 50);`;

// In the page: for each next video, wait until the idle player has its first frame, then move
// and time the key to the first presented frame.
const VIDEO_STEP = `
  const [n, done] = [arguments[0], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  const out = [];
  const vids = [$('rvVidA'), $('rvVidB')];
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  (async () => {
    for (let i = 0; i < n; i++) {
      const front = document.querySelector('#review video:not([hidden])');
      const deadline = performance.now() + 10000;
      while (performance.now() < deadline && !vids.some((v) => v !== front && v.getAttribute('src') && v.readyState >= 2)) await sleep(20);
      await sleep(200);
      const t = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
      const v = document.querySelector('#review video:not([hidden])');
      const ms = await new Promise((resolve) => {
        if (!v) { resolve(null); return; }
        if (v.requestVideoFrameCallback) v.requestVideoFrameCallback(() => resolve(performance.now() - t));
        else requestAnimationFrame(() => resolve(performance.now() - t));
        setTimeout(() => resolve(null), 3000);
      });
      out.push({ ms, atOnce: !!v, rvfc: !!(v && v.requestVideoFrameCallback) });
    }
    done(out);
  })();`;

// In the page: on each stop, once its neighbours had time to decode, ArrowDown, and the time
// from the key to the next frame's picture painted; then on to the next stop.
const FRAME_STEP = `
  const [stops, done] = [arguments[0], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  const stage = document.querySelector('#review .stage');
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const key = (k) => document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const out = [];
  (async () => {
    for (let k = 0; k < stops; k++) {
      await sleep(600);
      const before = $('rvName').textContent;
      const t = performance.now();
      key('ArrowDown');
      const name = $('rvName').textContent;
      const ms = await new Promise((resolve) => {
        const check = () => {
          if ($('rvCanvas').hidden || $('rvName').textContent !== name) return false;
          mo.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - t));
          return true;
        };
        const mo = new MutationObserver(check);
        mo.observe(stage, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
        if (!check()) setTimeout(() => { mo.disconnect(); resolve(null); }, 5000);
      });
      out.push({ ms, moved: name !== before, strip: document.querySelectorAll('#rvStrip .frame').length });
      key('ArrowRight');
    }
    done(out);
  })();`;

const q = (xs, p) => {
  const s = xs.filter((x) => x != null).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))];
};
const f = (x) => (Number.isFinite(x) ? x.toFixed(1) : 'n/a');

function report(label, paced, fast, videos, rss) {
  const pp = paced.rows.map((r) => r.painted);
  console.log(`${label}: paced (250 ms): key to painted median ${f(q(pp, 0.5))} ms, p90 ${f(q(pp, 0.9))} ms, max ${f(q(pp, 1))} ms` +
    ` (goal median <= 33, p90 <= 50); ${pp.filter((x) => x == null).length} never painted; text frame median ${f(q(paced.rows.map((r) => r.text), 0.5))} ms;` +
    ` key handler median ${f(q(paced.rows.map((r) => r.handler), 0.5))} ms`);
  const last = fast.rows[fast.rows.length - 1];
  console.log(`${label}: key repeat (33 ms): ${fast.rows.filter((r) => r.textOk).length}/${fast.rows.length} position texts right at once,` +
    ` ${fast.rows.filter((r) => r.late > 16).length} late keys (max ${f(q(fast.rows.map((r) => r.late), 1))} ms),` +
    ` text frame median ${f(q(fast.rows.map((r) => r.text), 0.5))} ms p90 ${f(q(fast.rows.map((r) => r.text), 0.9))} ms;` +
    ` key handler median ${f(q(fast.rows.map((r) => r.handler), 0.5))} ms; thumbnail shown in the key's own task ${fast.rows.filter((r) => r.poster).length}/${fast.rows.length};` +
    ` last photo's full picture painted ${f(last.painted)} ms after the last key (goal <= 250)`);
  const mem = [...paced.mem, ...fast.mem];
  console.log(`${label}: memory after N photos: ` + mem.map((m) => `${m.at}: canvases ${(m.pixels / 1e6).toFixed(1)} Mpx` +
    (m.heap ? `, JS heap ${(m.heap / 2 ** 20).toFixed(1)} MiB` : '')).join(' | '));
  console.log(`${label}: resident memory of all its processes: ${rss.map(([k, v]) => `${k} ${v.toFixed(0)} MiB`).join(', ')}`);
  const vm = videos.map((v) => v.ms);
  console.log(`${label}: preloaded video, key to first frame: median ${f(q(vm, 0.5))} ms, max ${f(q(vm, 1))} ms over ${vm.length}` +
    ` (${videos.filter((v) => v.atOnce).length} shown in the key's own task; ${videos[0]?.rvfc ? 'requestVideoFrameCallback' : 'next animation frame'})`);
}

const MARKS = [50, 100, 150, 200];

// The same async script body as WebDriver's executeAsyncScript runs it, for Playwright.
const inPage = (body, ...a) => `new Promise((d) => (function () { ${body} }).apply(null, [...${JSON.stringify(a)}, d]))`;
const CLOSE = 'document.getElementById("rvClose").click()';
// Review starts once the thumbnails are made, as after a user's first look through the library.
const THUMBS_DONE = 'return document.querySelectorAll("#library .tile").length > 0 && document.querySelectorAll("#library .tile .thumb img").length === document.querySelectorAll("#library .tile").length';
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');

async function chromium() {
  const ctx = await openPage({ pageFile: process.env.TIDEWICK_PAGE || undefined });
  try {
    const { page } = ctx;
    const files = await putFolder(ctx, dir, { name: 'review200', filter: (r) => /\.(jpe?g|mp4|m4v)$/i.test(r) });
    await stubPicker(page, 'review200');
    await page.click('#openBtn');
    console.log('chromium:', await waitForStatus(page, /^Loaded /, 600000), `(${files.length} files)`);
    await page.waitForFunction(`(() => { ${THUMBS_DONE} })()`, null, { timeout: 900000, polling: 500 });
    console.log(`chromium: thumbnails made; load average ${load()}`);
    const cdp = await ctx.context.newCDPSession(page);
    const heap = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize / 2 ** 20;
    await page.evaluate(INSTRUMENT);
    const rss = [];
    await page.evaluate(`(() => { ${START('photo')} })()`);
    rss.push(['open', treeRss(process.pid)]);
    const paced = await page.evaluate(inPage(STEP, 250, PHOTOS - 1, MARKS));
    rss.push(['after 200 (paced)', treeRss(process.pid)]);
    const heap1 = await heap();
    await page.evaluate(CLOSE);
    await page.evaluate(`(() => { ${START('photo')} })()`);
    const fast = await page.evaluate(inPage(STEP, 33, PHOTOS - 1, []));
    rss.push(['after 200 (key repeat)', treeRss(process.pid)]);
    const heap2 = await heap();
    await page.evaluate(CLOSE);
    console.log(`chromium: JS heap after each run of 200: ${heap1.toFixed(1)} MiB, ${heap2.toFixed(1)} MiB`);
    await page.evaluate(`(() => { ${START('video')} })()`);
    const videos = await page.evaluate(inPage(VIDEO_STEP, VIDEOS.length - 1));
    report('chromium', paced, fast, videos, rss);
    console.log(`chromium: load average at the end ${load()}`);
  } finally {
    await ctx.close();
  }
}

// Stacks need quality readings, which are made with the thumbnails: waits for the bursts to be
// one stop each, opening review now and then to look.
async function chromiumStacks() {
  const ctx = await openPage({ pageFile: process.env.TIDEWICK_PAGE || undefined });
  try {
    const { page } = ctx;
    const files = await putFolder(ctx, burstDir, { name: 'bursts' });
    await stubPicker(page, 'bursts');
    await page.click('#openBtn');
    console.log('chromium stacks:', await waitForStatus(page, /^Loaded /, 600000), `(${files.length} files)`);
    await page.evaluate('document.querySelector(\'[data-go="3"]\').click()');
    let count = '';
    for (const t0 = Date.now(); Date.now() - t0 < 300000;) {
      await page.waitForTimeout(2000);
      count = await page.evaluate('(() => { document.getElementById("reviewBtn").click(); const t = document.getElementById("rvCount").textContent; document.getElementById("rvClose").click(); return t; })()');
      if (count.startsWith(`1 of ${BURSTS},`)) break;
    }
    if (!count.startsWith(`1 of ${BURSTS},`)) {
      console.log(`chromium stacks: the bursts were not stacked (review said "${count}"): no quality readings in this build?`);
      return;
    }
    console.log(`chromium stacks: ${BURSTS * FRAMES} photos in ${BURSTS} stops; load average ${load()}`);
    await page.evaluate(INSTRUMENT);
    await page.evaluate(`(() => { ${START('photo')} })()`);
    const paced = await page.evaluate(inPage(STEP, 250, BURSTS - 1, []));
    await page.evaluate(CLOSE);
    await page.evaluate(`(() => { ${START('photo')} })()`);
    const frames = await page.evaluate(inPage(FRAME_STEP, BURSTS));
    await page.evaluate(CLOSE);
    const pp = paced.rows.map((r) => r.painted);
    console.log(`chromium stacks: stops paced (250 ms): key to painted median ${f(q(pp, 0.5))} ms, p90 ${f(q(pp, 0.9))} ms,`
      + ` max ${f(q(pp, 1))} ms; ${pp.filter((x) => x == null).length} never painted; key handler median ${f(q(paced.rows.map((r) => r.handler), 0.5))} ms`);
    const fm = frames.map((r) => r.ms);
    console.log(`chromium stacks: ArrowDown to the next frame painted: median ${f(q(fm, 0.5))} ms, p90 ${f(q(fm, 0.9))} ms,`
      + ` max ${f(q(fm, 1))} ms over ${frames.length}; ${frames.filter((r) => r.moved).length} moved, strips of ${[...new Set(frames.map((r) => r.strip))].join('/')} frames`);
    console.log(`chromium stacks: load average at the end ${load()}`);
  } finally {
    await ctx.close();
  }
}

async function app() {
  const { startApp } = await import('../test/app/driver.js');
  const a = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  try {
    const { driver } = a;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.executeScript('document.getElementById("openBtn").click()');
    await driver.wait(async () => /^Loaded /.test(await driver.executeScript('return document.getElementById("status").textContent')), 600000);
    console.log('desktop app:', await driver.executeScript('return document.getElementById("status").textContent'));
    await driver.wait(async () => driver.executeScript(THUMBS_DONE), 900000);
    console.log(`desktop app: thumbnails made; load average ${load()}`);
    await driver.executeScript(INSTRUMENT);
    const rss = [];
    await driver.executeScript(START('photo'));
    rss.push(['open', treeRss(process.pid)]);
    const paced = await driver.executeAsyncScript(STEP, 250, PHOTOS - 1, MARKS);
    rss.push(['after 200 (paced)', treeRss(process.pid)]);
    await driver.executeScript(CLOSE);
    await driver.executeScript(START('photo'));
    const fast = await driver.executeAsyncScript(STEP, 33, PHOTOS - 1, []);
    rss.push(['after 200 (key repeat)', treeRss(process.pid)]);
    await driver.executeScript(CLOSE);
    await driver.executeScript(START('video'));
    const videos = await driver.executeAsyncScript(VIDEO_STEP, VIDEOS.length - 1);
    report('desktop app', paced, fast, videos, rss);
    console.log(`desktop app: load average at the end ${load()}`);
  } finally {
    await a.quit();
  }
}

await chromium();
await chromiumStacks();
if (withApp) await app();
