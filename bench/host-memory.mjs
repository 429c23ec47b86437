#!/usr/bin/env node
// The desktop app's own process (not its web processes) over many folder loads in one run:
// folders dropped one after another, each followed by a wait until the app's threads go quiet
// (thumbnails made), then its resident memory and where it sits (malloc heap and arenas, other
// anonymous mappings, files), its threads and mappings. A leak shows as a climbing column.
// Prints figures; asserts nothing.
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" node bench/host-memory.mjs DIR... [--loads 12] [--trim]
//
// DIR: folders to load in turn (make-corpus folders; default the long-use bench's trip01..04).
// --trim: at the end, gdb calls malloc_trim(0) in the app; what that gives back is free malloc
// memory the app held (fragmentation, idle arenas), the rest is live or outside malloc.
// HOST_MEM_SMAPS=PREFIX keeps the app's smaps after each load as PREFIX.N.
// TIDEWICK_APP may name a wrapper script (e.g. one that runs the app under heaptrack).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, freshHome, learnChannel, shellDrag } from '../test/app/driver.js';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const LOADS = opt('loads', 12);
let folders = args.filter((a, i) => !a.startsWith('--') && !(i && args[i - 1].startsWith('--'))).map((a) => path.resolve(a));
if (!folders.length) folders = [1, 2, 3, 4].map((i) => path.join(os.tmpdir(), 'tidewick-long-use', `trip0${i}`));

function children(pid) {
  const out = [];
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.push({ pid: Number(p), ppid: Number(rest[1]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch { /* gone meanwhile */ }
  }
  return out.filter((p) => p.ppid === pid);
}

// The app: the process named tidewick below the driver (possibly below a wrapper).
function findApp(driverPid) {
  const queue = [driverPid];
  while (queue.length) {
    for (const c of children(queue.shift())) {
      if (c.comm === 'tidewick' && !fs.readFileSync(`/proc/${c.pid}/cmdline`, 'utf8').includes('--image-helper')) return c.pid;
      queue.push(c.pid);
    }
  }
  return null;
}

function cpuTicks(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);
}

// Resident kB by kind of mapping.
function smaps(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
  const kinds = { heap: 0, anon: 0, file: 0, other: 0 };
  let mappings = 0, kind = 'other', anonBig = 0;
  for (const line of text.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      mappings++;
      const name = head[1];
      kind = name === '[heap]' ? 'heap' : name === '' ? 'anon' : name.startsWith('/') ? 'file' : 'other';
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss) {
      kinds[kind] += Number(rss[1]);
      if (kind === 'anon' && Number(rss[1]) > 16 * 1024) anonBig++;
    }
  }
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const threads = Number(/Threads:\s+(\d+)/.exec(status)[1]);
  const rss = Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  return { rss, ...kinds, mappings, anonBig, threads };
}

// Until the app's CPU time stands still for two seconds (thumbnails done), at most two minutes.
async function quiet(pid) {
  const end = Date.now() + 120000;
  let last = cpuTicks(pid), still = 0;
  while (Date.now() < end && still < 4) {
    await new Promise((r) => setTimeout(r, 500));
    const now = cpuTicks(pid);
    still = now - last <= 2 ? still + 1 : 0;
    last = now;
  }
}

const mib = (kb) => (kb / 1024).toFixed(0).padStart(6);
const home = freshHome();
const app = await startApp({ home });
try {
  const { driver } = app;
  await learnChannel(driver);
  const pid = findApp(app.driverPid);
  console.log(`app pid ${pid}; ${LOADS} loads over ${folders.length} folders; load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
  console.log('load  ms      RSS   heap   anon   file  other  MiB | mappings  big-anon  threads');
  const show = (label, ms) => {
    const m = smaps(pid);
    console.log(`${label.padStart(4)} ${String(ms).padStart(6)} ${mib(m.rss)} ${mib(m.heap)} ${mib(m.anon)} ${mib(m.file)} ${mib(m.other)}      |` +
      ` ${String(m.mappings).padStart(8)}  ${String(m.anonBig).padStart(8)}  ${String(m.threads).padStart(7)}`);
    return m;
  };
  const first = show('0', 0);
  const after = [];
  for (let i = 0; i < LOADS; i++) {
    await driver.executeScript('document.getElementById("status").textContent = ""');
    const t = Date.now();
    await shellDrag(driver, { type: 'drop', paths: [folders[i % folders.length]] });
    await driver.wait(async () => /^Loaded /.test(await driver.executeScript('return document.getElementById("status").textContent')),
      600000, 'the folder never loaded');
    const ms = Date.now() - t;
    await quiet(pid);
    after.push(show(String(i + 1), ms));
    if (process.env.HOST_MEM_SMAPS) fs.writeFileSync(`${process.env.HOST_MEM_SMAPS}.${i + 1}`, fs.readFileSync(`/proc/${pid}/smaps`));
  }
  const k = Math.min(4, after.length) - 1;
  const per = (after.at(-1).rss - after[k].rss) / 1024 / Math.max(1, after.length - 1 - k);
  console.log(`RSS before any load ${mib(first.rss).trim()} MiB; after load ${k + 1} ${mib(after[k].rss).trim()}, ` +
    `after load ${after.length} ${mib(after.at(-1).rss).trim()} MiB: ${per.toFixed(1)} MiB per load since load ${k + 1}; ` +
    `load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
  if (args.includes('--trim')) {
    execFileSync('gdb', ['-p', String(pid), '-batch', '-ex', 'call (int) malloc_trim(0)'], { stdio: 'ignore' });
    const m = smaps(pid);
    console.log(`after malloc_trim(0): RSS ${mib(m.rss).trim()} MiB (heap ${mib(m.heap).trim()}, anon ${mib(m.anon).trim()})`);
  }
} finally {
  await app.quit();
  await home.remove();
}
