#!/usr/bin/env node
// Files' first 64 KiB into the desktop app's page, as loading asks for them: read_heads in
// batches of 200 with three in flight, and read_range for 2,000 files with eight in flight;
// MB/s and the page's longest stall (gap in a 0 ms timer loop) while read_heads runs, beside a
// plain loop reading the same heads in this process. Prints figures; asserts nothing.
//   xvfb-run -a node bench/heads-app.mjs FOLDER     (TIDEWICK_APP: the app, default build/tidewick)
import fs from 'node:fs';
import { startApp } from '../test/app/driver.js';
import { scanFolder } from '../test/e2e/helpers.js';

const dir = process.argv[2];
const paths = (await scanFolder(dir)).map((e) => e.path);
const buf = Buffer.alloc(64 * 1024);
let plainBytes = 0;
const t0 = process.hrtime.bigint();
for (const p of paths) {
  const fd = fs.openSync(p, 'r');
  try { plainBytes += fs.readSync(fd, buf, 0, buf.length, 0); } finally { fs.closeSync(fd); }
}
const plainMs = Number(process.hrtime.bigint() - t0) / 1e6;

const app = await startApp({});
try {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const paths = arguments[0];
    (async () => {
      const h = window.tidewickHost;
      let stall = 0, last = performance.now(), on = true;
      (function tick() { const n = performance.now(); stall = Math.max(stall, n - last); last = n; if (on) setTimeout(tick, 0); })();
      const t0 = performance.now();
      let bytes = 0, next = 0, errors = 0, firstError = '';
      async function batches() {
        while (next < paths.length) {
          const lo = next; next += 200;
          const body = await h.invoke('read_heads', { paths: paths.slice(lo, lo + 200), len: 65536 });
          bytes += body.byteLength;
          const v = new DataView(body);
          for (let p = 0; p + 4 <= body.byteLength;) {
            const n = v.getUint32(p, true);
            if (n & 0x80000000 && errors++ === 0) firstError = new TextDecoder().decode(new Uint8Array(body, p + 4, n & 0x7fffffff));
            p += 4 + (n & 0x7fffffff);
          }
        }
      }
      await Promise.all([batches(), batches(), batches()]);
      const t1 = performance.now();
      on = false;
      next = 0;
      let rangeBytes = 0;
      const n = Math.min(2000, paths.length);
      async function one() {
        while (next < n) {
          const i = next++;
          rangeBytes += (await h.invoke('read_range', { path: paths[i], start: 0, len: 65536 })).byteLength;
        }
      }
      await Promise.all(Array.from({ length: 8 }, one));
      done({ headsMs: t1 - t0, bytes, stall, errors, firstError, rangeMs: performance.now() - t1, rangeBytes, n });
    })().catch((e) => done({ error: String(e) }));
  `, paths);
  if (r.error) throw new Error(r.error);
  const mbs = (b, ms) => (b / 1e6 / (ms / 1000)).toFixed(1);
  console.log(`${dir}: ${paths.length} files`);
  console.log(`  plain loop, first 64 KiB       ${(plainMs / 1000).toFixed(2)} s, ${mbs(plainBytes, plainMs)} MB/s`);
  console.log(`  read_heads (200 a batch, 3 on)  ${(r.headsMs / 1000).toFixed(2)} s, ${mbs(r.bytes, r.headsMs)} MB/s`
    + ` (${(r.headsMs / plainMs).toFixed(1)}× plain), page's longest stall ${Math.round(r.stall)} ms`);
  if (r.errors) console.log(`  read_heads: ${r.errors} files answered an error, first: ${r.firstError}`);
  console.log(`  read_range, ${r.n} files (8 on)  ${(r.rangeMs / 1000).toFixed(2)} s, ${mbs(r.rangeBytes, r.rangeMs)} MB/s`);
} finally {
  await app.quit();
}
