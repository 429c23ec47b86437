#!/usr/bin/env node
// Thumbnail throughput in the desktop app (WebKitGTK): photos per second for the same 500
// real-size JPEGs as bench/thumbs.mjs, made by the host's image service (libvips in helper
// processes), against vipsthumbnail --size 320x on the same files in the same run.
// Prints figures; asserts nothing. Needs a display: xvfb-run -a node bench/thumbs-app.mjs [dir]
// Env: TIDEWICK_APP (the binary), TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { By } from 'selenium-webdriver';
import { startApp, sharedDir } from '../test/app/driver.js';

const COUNT = 500;
const dir = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tidewick-thumbs500'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(sharedDir, 'tools/make-corpus'),
    [dir, '--photos', String(COUNT), '--videos', '0', '--photo-template', 'photos/canon-dslr.jpg'], { stdio: 'inherit' });
}
const files = fs.readdirSync(dir, { recursive: true }).map(String).filter((f) => /\.jpe?g$/i.test(f)).map((f) => path.join(dir, f));

const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-vips-'));
const v0 = process.hrtime.bigint();
for (let i = 0; i < files.length; i += 100) {
  execFileSync('vipsthumbnail', ['--size', '320x', '-o', `${out}/%s.jpg[Q=75]`, ...files.slice(i, i + 100)]);
}
const vipsSec = Number(process.hrtime.bigint() - v0) / 1e9;
const vipsRate = fs.readdirSync(out).length / vipsSec;
fs.rmSync(out, { recursive: true, force: true });
console.log(`vipsthumbnail: ${files.length} thumbnails in ${vipsSec.toFixed(2)} s = ${vipsRate.toFixed(1)} photos/s`);

const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
try {
  const { driver } = app;
  await driver.findElement(By.id('openBtn')).click();
  await driver.wait(async () => /^Loaded /.test(await driver.executeScript('return document.getElementById("status").textContent')), 600000);
  const t0 = Date.now();
  const r = { shown: 0, ms: 0 };
  while (r.shown < files.length && Date.now() - t0 < 900000) {
    await driver.sleep(200);
    r.shown = await driver.executeScript('return document.querySelectorAll("#library .thumb img").length');
    r.ms = Date.now() - t0;
  }
  const rate = r.shown / (r.ms / 1000);
  console.log(`desktop app: ${r.shown} thumbnails in ${(r.ms / 1000).toFixed(2)} s = ${rate.toFixed(1)} photos/s`);
  console.log(`ratio app / vips: ${(rate / vipsRate).toFixed(2)} (goal at least 1.0)`);
} finally {
  await app.quit();
}
