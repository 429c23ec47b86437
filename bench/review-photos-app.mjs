#!/usr/bin/env node
// Screen-size photos for review in the desktop app: the host's image service (make_thumbs at
// 1920 px, then decoded in the page) beside the page's own route (the whole file read, decoded
// and scaled in the page), on the same real-size JPEGs, one after another. Prints medians in
// ms; asserts nothing. Needs a display: xvfb-run -a node bench/review-photos-app.mjs [dir]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, sharedDir } from '../test/app/driver.js';

const COUNT = 16;
const WIDTH = 1920;
const dir = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tidewick-review-photos'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(sharedDir, 'tools/make-corpus'),
    [dir, '--photos', String(COUNT), '--videos', '0', '--photo-template', 'photos/canon-dslr.jpg'], { stdio: 'inherit' });
}
const files = fs.readdirSync(dir, { recursive: true }).map(String).filter((f) => /\.jpe?g$/i.test(f))
  .slice(0, COUNT).map((f) => path.join(dir, f));

const app = await startApp({});
try {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [files, W] = [arguments[0], arguments[1]];
    const draw = (bmp, w, h) => {
      const c = document.createElement('canvas'); c.width = w; c.height = h;
      c.getContext('2d').drawImage(bmp, 0, 0, w, h); bmp.close();
    };
    (async () => {
      const h = window.tidewickHost;
      const out = { page: [], host: [] };
      for (const path of files) {
        let t = performance.now();
        const bytes = await h.invoke('read_range', { path, start: 0, len: 1e9 });
        const bmp = await createImageBitmap(new Blob([bytes]));
        draw(bmp, W, Math.round(bmp.height * W / bmp.width));
        out.page.push(performance.now() - t);
        t = performance.now();
        const body = await h.invoke('make_thumbs', { images: [{ path, start: 0, len: 1e9, orient: 1 }], width: W });
        const b2 = await createImageBitmap(new Blob([body.slice(4)], { type: 'image/jpeg' }));
        draw(b2, b2.width, b2.height);
        out.host.push(performance.now() - t);
      }
      return out;
    })().then(done, (e) => done({ error: String(e) }));`, files, WIDTH);
  if (r.error) throw new Error(r.error);
  const med = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
  console.log(`review photo at ${WIDTH} px, ${files.length} photos (5184 x 3456 JPEG), median ms:`);
  console.log(`  page's own route (read whole, decode, scale): ${med(r.page).toFixed(0)}`);
  console.log(`  image service (make_thumbs, decode its JPEG): ${med(r.host).toFixed(0)}`);
} finally {
  await app.quit();
}
