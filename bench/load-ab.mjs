#!/usr/bin/env node
// Two or more builds of the page loading the same folder in Chromium, taken in turns in one
// browser: time from choosing the folder to "Loaded …", the CPU seconds the whole browser spent
// meanwhile (all its processes, by process type) and the longest task. CPU time is steadier
// than wall time on a shared machine. The picker's folder is copied into the origin-private
// file system once and loaded by every page (all pages share one origin). Prints figures;
// asserts nothing.
//
//   node bench/load-ab.mjs DIR OLD.html NEW.html[,MORE.html …] [rounds=3] [picker|input]
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { startServer, putFolder, stubPicker } from '../test/e2e/helpers.js';

const [dir, firstPage, otherPages, rounds = '3', route = 'picker'] = process.argv.slice(2);
if (!dir || !firstPage || !otherPages) {
  console.error('usage: node bench/load-ab.mjs DIR OLD.html NEW.html[,MORE.html …] [rounds] [picker|input]');
  process.exit(2);
}
const pages = [firstPage, ...otherPages.split(',')];
const server = await startServer(firstPage);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
for (const [k, p] of pages.entries()) {
  const body = fs.readFileSync(p);
  await page.route(`**/page${k}.html`, (r) => r.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body }));
}

// CPU seconds so far of every process below this one, summed by Chromium process type.
function browserCpu() {
  const procs = new Map();
  for (const p of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const st = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
      procs.set(Number(p), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100 });
    } catch {
      // gone meanwhile
    }
  }
  const mine = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of procs) if (!mine.has(pid) && mine.has(p.ppid)) { mine.add(pid); grew = true; }
  }
  const by = { all: 0 };
  for (const pid of mine) {
    if (pid === process.pid) continue;
    let type = 'browser';
    try { type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1] ?? 'browser'; } catch { /* gone */ }
    by[type] = (by[type] || 0) + procs.get(pid).cpu;
    by.all += procs.get(pid).cpu;
  }
  return by;
}

await page.goto(`${server.origin}/page0.html`);
if (route === 'picker') await putFolder({ page, server }, dir, { name: 'bench' });
console.log(`${dir}, ${route}; pages: ${pages.map((p, k) => `${k} = ${p}`).join(', ')}`);
for (let r = 0; r < Number(rounds); r++) {
  for (let k = 0; k < pages.length; k++) {
    await page.goto(`${server.origin}/page${k}.html`);
    let chooser;
    if (route === 'picker') await stubPicker(page, 'bench');
    else {
      await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
      [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
    }
    await page.evaluate(() => {
      const b = window.__b = { t0: 0, t1: 0, tasks: [] };
      new PerformanceObserver((l) => { for (const e of l.getEntries()) b.tasks.push([e.startTime, e.duration]); }).observe({ type: 'longtask' });
      document.getElementById('dirInput').addEventListener('change', () => { b.t0 = performance.now(); }, true);
      document.addEventListener('click', (e) => { if (e.target.closest('#openBtn')) b.t0 = performance.now(); }, true);
      new MutationObserver(() => {
        const t = document.getElementById('status').textContent;
        if (!b.t1 && b.t0 && t.startsWith('Loaded')) { b.t1 = performance.now(); b.text = t; }
      }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
    });
    const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
    const c0 = browserCpu();
    if (route === 'picker') await page.click('#openBtn');
    else await chooser.setFiles(dir);
    await page.waitForFunction(() => window.__b.t1 > 0, null, { timeout: 900000, polling: 200 });
    const c1 = browserCpu();
    const b = await page.evaluate(() => window.__b);
    const longest = Math.max(0, ...b.tasks.filter(([s, d]) => s + d > b.t0 && s < b.t1).map(([s, d]) => Math.min(s + d, b.t1) - Math.max(s, b.t0)));
    const cpu = Object.keys(c1).map((t) => `${t} ${(c1[t] - (c0[t] || 0)).toFixed(1)}`).join(', ');
    console.log(`  page ${k}: ${((b.t1 - b.t0) / 1000).toFixed(2).padStart(6)} s to "Loaded"   CPU s: ${cpu}   longest task ${Math.round(longest)} ms   load ${load}   ${b.text}`);
  }
}
await browser.close();
await server.close();
