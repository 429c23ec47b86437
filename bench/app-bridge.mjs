// Figures for the desktop app: start-up, memory, bridge round trips, read_range and media
// throughput, each beside a peer measured in the same run (Node reading the same files).
//   xvfb-run -a -s "-screen 0 1920x1200x24" node bench/app-bridge.mjs [BUILD/tidewick]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, openSync, readFileSync, readdirSync, readSync, closeSync, writeFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

if (process.argv[2]) process.env.TIDEWICK_APP = path.resolve(process.argv[2]);
const { startApp, inPage } = await import('../test/app/driver.js');
const { makeBigVideo } = await import('../test/app/support/big-video.mjs');
const here = path.dirname(fileURLToPath(import.meta.url));
const shared = process.env.TIDEWICK_SHARED || path.resolve(here, '../../shared');

const FILES = 500, FILE_SIZE = 512 * 1024, IN_FLIGHT = 8, CALLS = 2000, RANGE = 4 * 1024 * 1024;
const fmt = (n, d = 1) => n.toFixed(d);
const line = (label, value) => console.log(`${label.padEnd(52)} ${value}`);

// Epoch milliseconds at which a process started (from /proc).
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[19]);
  const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  const btime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  return btime * 1000 + (ticks / hz) * 1000;
}

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch { /* gone */ }
  }
  return out;
}

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (re, text) => Number((re.exec(text) || [0, 0])[1]);
  return { name: /Name:\s+(\S+)/.exec(status)[1], rss: kb(/VmRSS:\s+(\d+)/, status), pss: kb(/Pss:\s+(\d+)/, rollup) };
}

const work = path.join(os.tmpdir(), `tidewick-bench-${process.pid}`);
mkdirSync(work, { recursive: true });
try {
  // 500 files of 512 KiB, and one video above 64 MiB.
  const block = Buffer.alloc(FILE_SIZE);
  for (let i = 0; i < FILE_SIZE; i += 4) block.writeUInt32LE((i * 2654435761) >>> 0, i);
  const files = [];
  for (let i = 0; i < FILES; i++) {
    const file = path.join(work, `IMG_${String(i).padStart(4, '0')}.JPG`);
    writeFileSync(file, block);
    files.push(file);
  }
  const big = path.join(work, 'big.mp4');
  const bigSize = makeBigVideo(path.join(shared, 'fixtures/media/video/C0002.MP4'), big);

  // A plain start, as from the desktop: until the window is on screen.
  const windowTool = path.join(path.dirname(process.env.TIDEWICK_APP || 'build/tidewick'), 'test-tools', 'tidewick-x-window');
  let plainStart = null;
  try {
    const home = path.join(work, 'plain-home');
    const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') };
    delete env.WEBKIT_INSPECTOR_SERVER;
    const t0 = performance.now();
    const plain = spawn(process.env.TIDEWICK_APP || 'build/tidewick', [], { env, stdio: 'ignore' });
    const seen = spawnSync(windowTool, ['--wait', 'Tidewick'], { timeout: 60000 });
    if (seen.status === 0) plainStart = performance.now() - t0;
    spawnSync(windowTool, ['--close', 'Tidewick']);
    await new Promise((r) => (plain.exitCode !== null ? r() : plain.once('exit', r)));
  } catch { /* the tool is optional */ }

  const app = await startApp();
  const d = app.driver;
  await d.manage().setTimeouts({ script: 600000 });
  try {
    const appPid = Number(execFileSync('pgrep', ['-n', '-f', process.env.TIDEWICK_APP || 'tidewick'], { encoding: 'utf8' }));
    const loadEnd = await d.executeScript('return performance.timing.loadEventEnd');
    const navStart = await d.executeScript('return performance.timeOrigin');
    const started = processStartMs(appPid);
    console.log(`Tidewick desktop app (${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)})`);
    line('start to page loaded (process start → load event)', `${fmt(loadEnd - started, 0)} ms`);
    line('  of which: process start → navigation start', `${fmt(navStart - started, 0)} ms (includes WebDriver's session set-up)`);
    line('  of which: navigation start → load event', `${fmt(loadEnd - navStart, 0)} ms`);
    if (plainStart !== null) line('plain start (no WebDriver) to window on screen', `${fmt(plainStart, 0)} ms`);

    const procs = [appPid, ...children(appPid)].map(memory);
    for (const p of procs) line(`  memory ${p.name}`, `RSS ${fmt(p.rss / 1024)} MiB, PSS ${fmt(p.pss / 1024)} MiB`);
    line('memory of the app\'s processes (sum)', `RSS ${fmt(procs.reduce((a, p) => a + p.rss, 0) / 1024)} MiB, PSS ${fmt(procs.reduce((a, p) => a + p.pss, 0) / 1024)} MiB`);

    const trips = await inPage(d, `async (h, calls, dir) => {
      await h.invoke('path_exists', { path: dir });
      let t = performance.now();
      for (let i = 0; i < calls; i++) await h.invoke('path_exists', { path: dir });
      const serial = performance.now() - t;
      t = performance.now();
      await Promise.all(Array.from({ length: calls }, () => h.invoke('path_exists', { path: dir })));
      return { serial, parallel: performance.now() - t };
    }`, CALLS, work);
    line(`bridge round trip, ${CALLS} path_exists one after another`, `${fmt(trips.value.serial, 0)} ms (${fmt(trips.value.serial / CALLS * 1000, 0)} µs a call)`);
    line(`bridge, ${CALLS} path_exists all in flight`, `${fmt(trips.value.parallel, 0)} ms`);

    const readRange = `async (h, files, size, inFlight) => {
      let next = 0, bytes = 0;
      const worker = async () => {
        while (next < files.length) {
          const file = files[next++];
          const buf = await h.invoke('read_range', { path: file, start: 0, len: size });
          bytes += buf.byteLength;
        }
      };
      const t = performance.now();
      await Promise.all(Array.from({ length: inFlight }, worker));
      return { bytes, ms: performance.now() - t };
    }`;
    await inPage(d, readRange, files.slice(0, 50), FILE_SIZE, IN_FLIGHT);  // warm-up
    const rr = (await inPage(d, readRange, files, FILE_SIZE, IN_FLIGHT)).value;
    let t = performance.now(), peerBytes = 0;
    const chunk = Buffer.alloc(FILE_SIZE);
    for (const file of files) {
      const fd = openSync(file, 'r');
      peerBytes += readSync(fd, chunk, 0, FILE_SIZE, 0);
      closeSync(fd);
    }
    const peerMs = performance.now() - t;
    line(`read_range, ${FILES} × 512 KiB, ${IN_FLIGHT} in flight (goal ≥ 500 MB/s)`, `${fmt(rr.bytes / 1e6 / (rr.ms / 1000))} MB/s (${fmt(rr.ms, 0)} ms)`);
    line('  peer: Node reading the same files (page cache)', `${fmt(peerBytes / 1e6 / (peerMs / 1000))} MB/s`);

    const media = (await inPage(d, `async (h, file, size, range) => {
      const url = h.mediaUrl(file);
      let bytes = 0;
      const t = performance.now();
      for (let first = 0; first < size; first += range) {
        const r = await fetch(url, { headers: { Range: 'bytes=' + first + '-' + (first + range - 1) } });
        bytes += (await r.arrayBuffer()).byteLength;
      }
      return { bytes, ms: performance.now() - t };
    }`, big, bigSize, RANGE)).value;
    line(`media origin, 4 MiB ranges over a ${fmt(bigSize / 1048576, 0)} MiB file, in the page`, `${fmt(media.bytes / 1e6 / (media.ms / 1000))} MB/s`);
    const base = await d.executeScript('return window.tidewickHost.mediaUrl("")');
    t = performance.now();
    let outside = 0;
    for (let first = 0; first < bigSize; first += RANGE) {
      const r = await fetch(base + encodeURIComponent(big), { headers: { Range: `bytes=${first}-${first + RANGE - 1}` } });
      outside += (await r.arrayBuffer()).byteLength;
    }
    const outsideMs = performance.now() - t;
    line('  the same from Node over loopback', `${fmt(outside / 1e6 / (outsideMs / 1000))} MB/s`);
    t = performance.now();
    const whole = readFileSync(big);
    line('  peer: Node reading the file', `${fmt(whole.length / 1e6 / ((performance.now() - t) / 1000))} MB/s`);
  } finally {
    await app.quit();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
