#!/usr/bin/env node
// Thumbnail throughput: photos per second for 500 real-size JPEGs (5184 × 3456) made into
// 320-px-wide JPEG thumbnails by the page in Chromium, against vipsthumbnail on the same
// files in the same run. Prints figures; asserts nothing.
// Usage: node bench/thumbs.mjs [corpusDir]   (made with make-corpus when missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { openPage, putFolder, stubPicker, waitForStatus, SHARED } from '../test/e2e/helpers.js';

const COUNT = 500;
const dir = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tidewick-thumbs500'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'),
    [dir, '--photos', String(COUNT), '--videos', '0', '--photo-template', 'photos/canon-dslr.jpg'], { stdio: 'inherit' });
}
const files = [];
(function walk(d) {
  for (const e of fs.readdirSync(d, { withFileTypes: true })) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) walk(p);
    else if (/\.jpe?g$/i.test(e.name)) files.push(p);
  }
})(dir);
console.log(`corpus: ${dir} (${files.length} JPEG files)`);

// vipsthumbnail: one process, its own thread pool; 320 px wide, quality 75.
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-vips-'));
const v0 = process.hrtime.bigint();
for (let i = 0; i < files.length; i += 100) {
  execFileSync('vipsthumbnail', ['--size', '320x', '-o', `${out}/%s.jpg[Q=75]`, ...files.slice(i, i + 100)]);
}
const vipsSec = Number(process.hrtime.bigint() - v0) / 1e9;
const made = fs.readdirSync(out).length;
fs.rmSync(out, { recursive: true, force: true });
const vipsRate = made / vipsSec;
console.log(`vipsthumbnail: ${made} thumbnails in ${vipsSec.toFixed(2)} s = ${vipsRate.toFixed(1)} photos/s`);

// The page: the folder sits in the origin-private file system (copying it there is not timed);
// the clock runs from the end of the load to the last thumbnail on screen, with an empty cache.
const ctx = await openPage({ width: 1440, height: 900 });
const { page } = ctx;
try {
  await putFolder(ctx, dir, { name: 'thumbs', filter: (rel) => /\.jpe?g$/i.test(rel) });
  await stubPicker(page, 'thumbs');
  await page.click('#openBtn');
  await waitForStatus(page, /^Loaded /, 600000);
  const r = await page.evaluate(async (n) => {
    const t0 = performance.now();
    const shown = () => document.querySelectorAll('#library .thumb img').length;
    let longest = 0;
    let last = performance.now();
    while (shown() < n) {
      await new Promise((res) => setTimeout(res, 20));
      const now = performance.now();
      longest = Math.max(longest, now - last - 20);
      last = now;
      if (now - t0 > 600000) break;
    }
    return { ms: performance.now() - t0, shown: shown(), longest };
  }, files.length);
  const rate = r.shown / (r.ms / 1000);
  console.log(`page in Chromium: ${r.shown} thumbnails in ${(r.ms / 1000).toFixed(2)} s = ${rate.toFixed(1)} photos/s (longest stall of the page's thread about ${r.longest.toFixed(0)} ms)`);
  console.log(`ratio page / vips: ${(rate / vipsRate).toFixed(2)} (goal at least 0.5)`);
} finally {
  await ctx.close();
}
