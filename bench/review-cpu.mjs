#!/usr/bin/env node
// What one review photo costs, and whether review keeps up on a busy machine. Prints figures;
// asserts nothing.
//
//   xvfb-run -a -s '-screen 0 2048x1280x24' node bench/review-cpu.mjs [--app] [--chromium] [--width=1920]
//                                                                      [--only=cpu|latency] [--previews]
//
// CPU: review opened on 100 real-size JPEGs (canon-dslr.jpg copies, 5184 x 3456, 18 MP), one
// ArrowRight every 300 ms; CPU-seconds (user + system, from /proc) of every process of the app
// (the app, its web process, network process, image helpers) or of Chromium (browser, renderer,
// GPU, utility), and of the X server, divided by the number of photos. The same while review
// stays open and idle, per second, for comparison. --previews: the same photos carrying a
// 2400-px preview in their MPF block (as many cameras write), in a folder of their own.
// Latency: the same at 300 ms a key with a second process spinning on one core: key to the
// frame that shows the photo (median, p95), and how many were shown before the next key.
// The window is --width x (width * 5/8) CSS pixels (device pixel ratio 1), so a photo is
// decoded --width pixels wide.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SHARED = process.env.TIDEWICK_SHARED || path.resolve(root, '../shared');
const args = process.argv.slice(2);
const opt = (name, dflt) => (args.find((a) => a.startsWith(`--${name}=`)) || `=${dflt}`).split('=')[1];
const WIDTH = Number(opt('width', 1920));
const HEIGHT = Math.round(WIDTH * 5 / 8);
const ONLY = opt('only', '');
const PERF = opt('perf', ''); // a file: perf record of the app's or Chromium's processes over the 100 photos
let withApp = args.includes('--app');
let withChromium = args.includes('--chromium');
if (!withApp && !withChromium) withApp = withChromium = true;
const PHOTOS = Number(opt('photos', 100));
const KEY_MS = 300;
const LATENCY_KEYS = 60;

// --- the folders ---

function corpus(dir) {
  if (!fs.existsSync(path.join(dir, 'expected.json'))) {
    execFileSync(path.join(SHARED, 'tools/make-corpus'),
      [dir, '--photos', String(PHOTOS + 8), '--videos', '0', '--photo-template', 'photos/canon-dslr.jpg'], { stdio: 'inherit' });
  }
  return dir;
}

// Writes a copy of each photo that carries a 2400 x 1600 preview as the second image of an MPF
// (CIPA DC-007) APP2 block, right after the EXIF block, as cameras do.
function withPreviews(src, dir) {
  if (fs.existsSync(path.join(dir, 'done'))) return dir;
  fs.rmSync(dir, { recursive: true, force: true });
  const preview = path.join(os.tmpdir(), 'tidewick-mpf-preview.jpg');
  execFileSync('vipsthumbnail', [path.join(SHARED, 'fixtures/media/photos/canon-dslr.jpg'), '-s', '2400x2400', '-o', `${preview}[Q=85,strip]`]);
  const pv = fs.readFileSync(preview);
  for (const rel of fs.readdirSync(src, { recursive: true }).map(String).filter((f) => /\.jpe?g$/i.test(f))) {
    const out = path.join(dir, rel);
    fs.mkdirSync(path.dirname(out), { recursive: true });
    fs.writeFileSync(out, addMpf(fs.readFileSync(path.join(src, rel)), pv));
  }
  fs.writeFileSync(path.join(dir, 'done'), '');
  return dir;
}

function addMpf(jpeg, preview) {
  // After SOI and the APP0/APP1 segments.
  let p = 2;
  while (p + 4 <= jpeg.length && jpeg[p] === 0xff && (jpeg[p + 1] === 0xe0 || jpeg[p + 1] === 0xe1)) p += 2 + jpeg.readUInt16BE(p + 2);
  const le = (n, bytes) => { const b = Buffer.alloc(bytes); if (bytes === 2) b.writeUInt16LE(n); else b.writeUInt32LE(n); return b; };
  const entry = (tag, type, count, value) => Buffer.concat([le(tag, 2), le(type, 2), le(count, 4), value]);
  // MP header (offsets count from its first byte): "II*\0", IFD at 8 with 3 entries.
  const ifd = [entry(0xb000, 7, 4, Buffer.from('0100')), entry(0xb001, 4, 1, le(2, 4)), entry(0xb002, 7, 32, le(0, 4))];
  const ifdLen = 2 + ifd.length * 12 + 4;
  const entriesAt = 8 + ifdLen;
  ifd[2] = entry(0xb002, 7, 32, le(entriesAt, 4));
  const segLen = 2 + 4 + entriesAt + 32; // length field, "MPF\0", header + IFD, two MP entries
  const headerAt = p + 2 + 2 + 4;        // the MP header's place in the output file
  const total = jpeg.length + 2 + segLen;
  const previewOffset = total - headerAt;
  const entries = Buffer.concat([
    le(0x20030000, 4), le(total, 4), le(0, 4), le(0, 2), le(0, 2),          // primary image
    le(0x00010002, 4), le(preview.length, 4), le(previewOffset, 4), le(0, 2), le(0, 2), // large thumbnail
  ]);
  const seg = Buffer.concat([Buffer.from([0xff, 0xe2]), le(0, 2), Buffer.from('MPF\0', 'latin1'),
    Buffer.from('II*\0', 'latin1'), le(8, 4), le(ifd.length, 2), ...ifd, le(0, 4), entries]);
  seg.writeUInt16BE(segLen, 2);
  return Buffer.concat([jpeg.subarray(0, p), seg, jpeg.subarray(p), preview]);
}

// --- CPU of process trees ---

const TICK = 100; // clock ticks a second on Linux

function procs() {
  const out = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0');
      out.set(Number(p), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICK, cmd });
    } catch { /* gone meanwhile */ }
  }
  return out;
}

// CPU-seconds so far of each process below `top` (and of the X server of DISPLAY), by kind.
function cpuByKind(top, kindOf) {
  const all = procs();
  const kids = new Map();
  for (const [pid, p] of all) {
    if (!kids.has(p.ppid)) kids.set(p.ppid, []);
    kids.get(p.ppid).push(pid);
  }
  const out = {};
  const stack = [...(kids.get(top) || [])];
  while (stack.length) {
    const pid = stack.pop();
    const p = all.get(pid);
    const kind = kindOf(p.cmd);
    if (kind) out[kind] = (out[kind] || 0) + p.cpu;
    stack.push(...(kids.get(pid) || []));
  }
  const display = (process.env.DISPLAY || '').split('.')[0];
  for (const [, p] of all) {
    if (display && /Xvfb$/.test(p.cmd[0]) && p.cmd.includes(display)) out['X server'] = (out['X server'] || 0) + p.cpu;
  }
  return out;
}

const appKind = (cmd) => {
  const exe = path.basename(cmd[0] || '');
  if (cmd.includes('--image-helper')) return 'image helpers'; // started as /proc/self/exe
  if (exe === 'tidewick') return 'app';
  if (/WebKitWebProcess/.test(exe)) return 'web process';
  if (/WebKitNetworkProcess/.test(exe)) return 'network process';
  if (/WebKitGPUProcess/.test(exe)) return 'GPU process';
  return null; // the driver and anything else
};
const chromeKind = (cmd) => {
  if (!/chrom/.test(path.basename((cmd[0] || '').split(' ')[0]))) return null;
  const type = /--type=(\S+)/.exec(cmd.join(' ')); // child processes rewrite their command line as one string
  if (!type) return 'browser';
  const t = type[1];
  return t === 'renderer' ? 'renderer' : t === 'gpu-process' ? 'GPU' : t;
};

function treePids(top, kindOf) {
  const all = procs();
  const out = new Set();
  let grew = true;
  const inTree = new Set([top]);
  while (grew) {
    grew = false;
    for (const [pid, p] of all) if (inTree.has(p.ppid) && !inTree.has(pid)) { inTree.add(pid); grew = true; }
  }
  for (const pid of inTree) if (all.has(pid) && kindOf(all.get(pid).cmd)) out.add(pid);
  return out;
}

const diff = (a, b) => Object.fromEntries(Object.keys({ ...a, ...b }).map((k) => [k, (b[k] || 0) - (a[k] || 0)]));
const sum = (o) => Object.values(o).reduce((s, x) => s + x, 0);
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- in the page ---

const START = `
  const $ = (id) => document.getElementById(id);
  $('show').value = 'photo';
  $('show').dispatchEvent(new Event('change'));
  document.querySelector('[data-go="3"]').click();
  $('reviewBtn').click();
  return [$('rvCount').textContent, window.innerWidth, window.devicePixelRatio];`;
const SHOWN = `
  const done = arguments[arguments.length - 1];
  const t = performance.now();
  const check = () => (!document.getElementById('rvCanvas').hidden || performance.now() - t > 20000 ? done() : setTimeout(check, 50));
  check();`;
const CLOSE = 'document.getElementById("rvClose").click()';
const THUMBS_DONE = 'return document.querySelectorAll("#library .tile").length > 0 && document.querySelectorAll("#library .tile .thumb img").length === document.querySelectorAll("#library .tile").length';

// One ArrowRight every `interval` ms on a drift-free timer (interval 0: 100 ms after the photo
// was shown); per key: from the key to the frame in which the new photo's canvas is first shown.
const STEP = `
  const [interval, keys, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  const $ = (id) => document.getElementById(id);
  const stage = document.querySelector('#review .stage');
  const rows = [];
  let cur = null;
  const seen = () => {
    if (cur && !cur.flag && !$('rvCanvas').hidden && $('rvName').textContent === cur.name) {
      cur.flag = true;
      const row = cur;
      requestAnimationFrame(() => {
        row.painted = performance.now() - row.t;
        clearTimeout(row.giveUp);
        if (!interval && k < keys) setTimeout(tick, 100);
      });
    }
  };
  const mo = new MutationObserver(seen);
  mo.observe(stage, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
  const t0 = performance.now() + 50;
  let k = 0;
  const tick = () => {
    const t = performance.now();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
    const row = { t, late: t - (t0 + k * interval), name: $('rvName').textContent };
    cur = row;
    rows.push(row);
    seen();
    k++;
    if (!interval) {
      // A photo never shown (it failed) does not stop the run.
      if (k < keys) row.giveUp = setTimeout(() => { row.flag = true; tick(); }, 10000);
      else setTimeout(finish, 100);
    } else if (k < keys) setTimeout(tick, Math.max(0, t0 + k * interval - performance.now()));
    else setTimeout(finish, interval);
  };
  const finish = () => {
    const last = rows[rows.length - 1];
    if (last.painted === undefined && performance.now() - last.t < 5000) { setTimeout(finish, 20); return; }
    mo.disconnect();
    done(rows.map((r) => ({ late: r.late, painted: r.painted ?? null })));
  };
  setTimeout(tick, 50);`;

const q = (xs, p) => {
  const s = xs.filter((x) => x != null).sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))] : NaN;
};
const f1 = (x) => (Number.isFinite(x) ? x.toFixed(1) : 'n/a');
const f3 = (x) => x.toFixed(3);

function cpuLine(label, d, n) {
  const parts = Object.entries(d).filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1])
    .map(([k, v]) => `${k} ${f3(v / n)}`);
  const own = sum(Object.fromEntries(Object.entries(d).filter(([k]) => k !== 'X server')));
  console.log(`${label}: ${f3(own / n)} CPU-s per photo (${parts.join(', ')})`);
}

// run: an object with exec(script, ...args) and execAsync(script, ...args) in the page.
async function measure(label, run, top, kindOf) {
  const [count, iw, dpr] = await run.exec(START);
  console.log(`${label}: review open at "${count}", window ${iw} px wide, device pixel ratio ${dpr}; load average ${load()}`);
  await run.execAsync(SHOWN);
  await sleep(4000); // the photos decoded ahead
  if (ONLY !== 'latency') {
    // Idle with review open, for comparison.
    let a = cpuByKind(top, kindOf);
    await sleep(5000);
    const idle = diff(a, cpuByKind(top, kindOf));
    cpuLine(`${label}: idle, review open, per second`, idle, 5);
    let perf = null;
    if (PERF) {
      const pids = [...treePids(top, kindOf)].join(',');
      perf = spawn('perf', ['record', '-F', '997', '-g', '-o', PERF, '-p', pids], { stdio: 'ignore' });
      await sleep(1000);
    }
    a = cpuByKind(top, kindOf);
    const t = Date.now();
    const rows = await run.execAsync(STEP, 0, PHOTOS);
    await sleep(4000); // the photos decoded ahead of the last one
    if (perf) {
      perf.kill('SIGINT');
      await new Promise((r) => perf.once('exit', r));
    }
    const d = diff(a, cpuByKind(top, kindOf));
    const secs = (Date.now() - t) / 1000;
    cpuLine(`${label}: ${PHOTOS} photos, each key 100 ms after the last photo was shown`, d, PHOTOS);
    console.log(`${label}:   less the idle rate over the same ${secs.toFixed(0)} s: ${f3((sum(d) - (d['X server'] || 0) - (sum(idle) - (idle['X server'] || 0)) * secs) / PHOTOS)} CPU-s per photo;` +
      ` key to photo median ${f1(q(rows.map((r) => r.painted), 0.5))} ms (load average ${load()})`);
    await run.exec(CLOSE);
    await run.exec(START);
    await run.execAsync(SHOWN);
    await sleep(4000);
  }
  if (ONLY !== 'cpu') {
    const spin = spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' });
    try {
      await sleep(500);
      const rows = await run.execAsync(STEP, KEY_MS, LATENCY_KEYS);
      const p = rows.map((r) => r.painted);
      const before = p.filter((x) => x != null && x < KEY_MS).length;
      console.log(`${label}: with one core kept busy, ${LATENCY_KEYS} keys at ${KEY_MS} ms: key to photo median ${f1(q(p, 0.5))} ms,` +
        ` p95 ${f1(q(p, 0.95))} ms, max ${f1(q(p, 1))} ms; shown before the next key ${before}/${rows.length};` +
        ` late keys (> 16 ms) ${rows.filter((r) => r.late > 16).length}; load average ${load()}`);
    } finally {
      spin.kill('SIGKILL');
    }
  }
  await run.exec(CLOSE);
}

async function app(dir) {
  const { startApp } = await import('../test/app/driver.js');
  const a = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  try {
    const { driver } = a;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.manage().window().setRect({ width: WIDTH, height: HEIGHT }).catch((e) => console.log(`app: window not resized (${e.message})`));
    await driver.executeScript('document.getElementById("openBtn").click()');
    await driver.wait(async () => /^Loaded /.test(await driver.executeScript('return document.getElementById("status").textContent')), 600000);
    await driver.wait(async () => driver.executeScript(THUMBS_DONE), 900000);
    await sleep(2000);
    const run = {
      exec: (s, ...x) => driver.executeScript(s, ...x),
      execAsync: (s, ...x) => driver.executeAsyncScript(s, ...x),
    };
    await measure(`app ${path.basename(dir)}`, run, a.driverPid, appKind);
  } finally {
    await a.quit();
  }
}

async function chromium(dir) {
  const { openPage, putFolder, stubPicker, waitForStatus } = await import('../test/e2e/helpers.js');
  const ctx = await openPage({ width: WIDTH, height: HEIGHT });
  try {
    const { page } = ctx;
    await putFolder(ctx, dir, { name: 'photos', filter: (r) => /\.jpe?g$/i.test(r) });
    await stubPicker(page, 'photos');
    await page.click('#openBtn');
    await waitForStatus(page, /^Loaded /, 600000);
    await page.waitForFunction(`(() => { ${THUMBS_DONE} })()`, null, { timeout: 900000, polling: 500 });
    await sleep(2000);
    const inPage = (body, a) => `new Promise((d) => (function () { ${body} }).apply(null, [...${JSON.stringify(a)}, d]))`;
    const run = {
      exec: (s) => page.evaluate(`(() => { ${s} })()`),
      execAsync: (s, ...x) => page.evaluate(inPage(s, x)),
    };
    await measure(`chromium ${path.basename(dir)}`, run, process.pid, chromeKind);
  } finally {
    await ctx.close();
  }
}

const plain = corpus(path.join(os.tmpdir(), 'tidewick-review-cpu'));
const dirs = [plain];
if (args.includes('--previews')) dirs.push(withPreviews(plain, path.join(os.tmpdir(), 'tidewick-review-cpu-mpf')));
console.log(`review photo cost, ${os.cpus().length} cores, load average ${load()}`);
for (const dir of dirs) {
  if (withChromium) await chromium(dir);
  if (withApp) await app(dir);
}
