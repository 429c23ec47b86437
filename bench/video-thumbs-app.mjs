#!/usr/bin/env node
// Video thumbnails in the desktop app: after "Loaded", the time until every tile shows its
// thumbnail, and the page's longest stall meanwhile (largest gap between ticks of a 0 ms timer
// loop started before the folder is opened). Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1200x24" node bench/video-thumbs-app.mjs [folder] [runs]
// Default folder: /tmp/c-videos (make-corpus --photos 0 --videos 300 --raw 0). Env: TIDEWICK_APP.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, sharedDir } from '../test/app/driver.js';

const dir = path.resolve(process.argv[2] || '/tmp/c-videos');
const runs = Number(process.argv[3] || 1);
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(sharedDir, 'tools/make-corpus'), [dir, '--photos', '0', '--videos', '300', '--raw', '0'], { stdio: 'inherit' });
}

const INSTRUMENT = `(() => {
  const b = window.__vb = { loaded: 0, last: performance.now(), stall: 0, stalls: [], when: [] };
  const tick = () => {
    const now = performance.now();
    if (b.loaded) {
      const gap = now - b.last;
      if (gap > b.stall) { b.stall = gap; b.stallAt = b.last - b.loaded; }
      if (gap > 50) b.stalls.push(Math.round(gap)), b.when.push(Math.round(b.last - b.loaded));
    }
    b.last = now;
    if (!b.stop) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  new MutationObserver(() => {
    if (!b.loaded && document.getElementById('status').textContent.startsWith('Loaded')) b.loaded = performance.now();
  }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
})()`;

for (let run = 1; run <= runs; run++) {
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  try {
    const { driver } = app;
    await driver.executeScript(INSTRUMENT);
    await driver.findElement(By.id('openBtn')).click();
    await driver.wait(async () => driver.executeScript('return window.__vb.loaded > 0'), 600000);
    let last = { shown: -1 };
    let steady = Date.now();
    for (;;) {
      await driver.sleep(100);
      const r = await driver.executeScript(`const b = window.__vb;
        return { tiles: document.querySelectorAll('#library .tile').length,
          shown: document.querySelectorAll('#library .thumb img').length, ms: performance.now() - b.loaded };`);
      if (r.shown !== last.shown) { last = r; steady = Date.now(); }
      if (r.shown >= r.tiles || Date.now() - steady > 30000) break;
    }
    const b = await driver.executeScript('window.__vb.stop = true; return window.__vb');
    const over = (ms) => b.stalls.filter((s) => s > ms).length;
    if (process.env.STALLS) console.log(b.stalls.map((s, i) => `${s} ms at ${b.when[i]}`).join(', '));
    console.log(`run ${run}: ${last.shown}/${last.tiles} thumbnails ${(last.ms / 1000).toFixed(2)} s after Loaded; `
      + `longest stall ${Math.round(b.stall)} ms (from ${Math.round(b.stallAt)} ms after Loaded); stalls >50 ms: ${b.stalls.length}, >100 ms: ${over(100)}, >200 ms: ${over(200)}`);
  } finally {
    await app.quit();
  }
}
