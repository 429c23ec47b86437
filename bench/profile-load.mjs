#!/usr/bin/env node
// Where the page's thread spends a folder load: a CPU profile of the page (not its workers)
// from the folder input's change event to "Loaded …", summed by function (self time).
//   TIDEWICK_PAGE_DEBUG=1 node tools/build-page.mjs /tmp/page-debug   (readable names)
//   TIDEWICK_PAGE=/tmp/page-debug/index.html node bench/profile-load.mjs FOLDER [top]
import { openPage, waitForStatus } from '../test/e2e/helpers.js';

const [dir, top = '25'] = process.argv.slice(2);
const ctx = await openPage({ width: 1440, height: 900 });
try {
  const { page } = ctx;
  await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  await cdp.send('Profiler.start');
  const t0 = Date.now();
  await chooser.setFiles(dir);
  await waitForStatus(page, /^Loaded /, 900000);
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
} finally {
  await ctx.close();
}
