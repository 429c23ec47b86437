#!/usr/bin/env node
// Where the page's thread spends a folder load: a CPU profile of the page (not its workers)
// from the folder input's change event to "Loaded …", summed by function (self time).
//   TIDEWICK_PAGE_DEBUG=1 node tools/build-page.mjs /tmp/page-debug   (readable names)
//   TIDEWICK_PAGE=/tmp/page-debug/index.html node bench/profile-load.mjs FOLDER [top] [--picker]
// Also prints when the first "Reading files…" came (the folder walk's end).
import { openPage, waitForStatus, putFolder, stubPicker } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const picker = args.includes('--picker');
const [dir, top = '25'] = args.filter((a) => !a.startsWith('--'));
const ctx = await openPage({ width: 1440, height: 900 });
try {
  const { page } = ctx;
  let chooser;
  if (picker) {
    await putFolder(ctx, dir, { name: 'bench' });
    await stubPicker(page, 'bench');
  } else {
    await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
    [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  }
  await page.evaluate(() => {
    const t0 = performance.now();
    new MutationObserver(() => {
      if (!window.__walked && document.getElementById('status').textContent.startsWith('Reading')) window.__walked = performance.now() - t0;
    }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');
  const t0 = Date.now();
  if (picker) await page.click('#openBtn');
  else await chooser.setFiles(dir);
  await waitForStatus(page, /^Loaded /, 900000);
  console.log(`first "Reading files…" after ${((await page.evaluate(() => window.__walked)) / 1000).toFixed(1)} s`);
  const { profile } = await cdp.send('Profiler.stop');
  const ms = Date.now() - t0;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url ? f.url.split('/').pop() : ''}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) || 0) + (dt[i] || 0) / 1000);
  });
  const rows = [...self].sort((a, b) => b[1] - a[1]);
  const busy = rows.filter(([k]) => !/^\(idle\)|^\(program\)/.test(k)).reduce((s, [, v]) => s + v, 0);
  console.log(`${dir}: ${(ms / 1000).toFixed(1)} s to "Loaded", page thread busy ${(busy / 1000).toFixed(2)} s (sampled)`);
  for (const [k, v] of rows.slice(0, Number(top))) console.log(`${v.toFixed(0).padStart(8)} ms  ${k}`);

  // Stretches of the page's thread busy for over 50 ms, with the functions most on the stack.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const name = (id) => byId.get(id).callFrame.functionName || '(anonymous)';
  let run = null;
  const runs = [];
  profile.samples.forEach((id, i) => {
    const ms = (dt[i] || 0) / 1000;
    if (name(id) === '(idle)') {
      if (run && run.ms > 50) runs.push(run);
      run = null;
      return;
    }
    run ??= { ms: 0, at: 0, names: new Map() };
    run.ms += ms;
    const seen = new Set();
    for (let n = id; n != null; n = parent.get(n)) seen.add(name(n));
    for (const k of seen) run.names.set(k, (run.names.get(k) || 0) + ms);
  });
  if (run && run.ms > 50) runs.push(run);
  console.log(`\n${runs.length} busy stretches over 50 ms:`);
  for (const r of runs.sort((a, b) => b.ms - a.ms).slice(0, 8)) {
    const names = [...r.names].filter(([k]) => !/^\((root|program|anonymous)\)$/.test(k)).sort((a, b) => b[1] - a[1]).slice(0, 8);
    console.log(`${r.ms.toFixed(0).padStart(6)} ms: ${names.map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}`);
  }
} finally {
  await ctx.close();
}
