#!/usr/bin/env node
// Export speed in the desktop app: 1,000 items in link mode, then the same plan in copy mode,
// against `cp` of the same files in the same run. Prints figures; asserts nothing.
// Needs a display: xvfb-run -a node bench/export.mjs [corpus-dir]
// Env: TIDEWICK_APP (the binary), TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, sharedDir } from '../test/app/driver.js';

const COUNT = 1000;
const PER_POST = 3;
const dir = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tidewick-export1000'));
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(sharedDir, 'tools/make-corpus'), [dir, '--photos', '800', '--videos', '200',
    '--photo-bytes', '800000', '--video-bytes', '2000000'], { stdio: 'inherit' });
}
const MEDIA = /\.(mp4|mov|m4v|jpg|jpeg|png|heic|heif|arw|cr2|cr3|nef|dng|raf|orf|rw2)$/i;
const rels = fs.readdirSync(dir, { recursive: true }).map(String)
  .filter((r) => MEDIA.test(r) && !r.split('/').some((p) => p.startsWith('.'))).sort().slice(0, COUNT);
const top = path.basename(dir);
let bytes = 0;
const keys = rels.map((r) => {
  const size = fs.statSync(path.join(dir, r)).size;
  bytes += size;
  return `${top}/${r}|${size}`;
});
const posts = [];
for (let i = 0; i < keys.length; i += PER_POST) {
  posts.push({ keys: keys.slice(i, i + PER_POST), done: false, date: `2027-01-${String(1 + (posts.length % 28)).padStart(2, '0')}` });
}
const MB = bytes / 1e6;
console.log(`corpus: ${rels.length} files, ${MB.toFixed(0)} MB, in ${posts.length} posts; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);

const dest = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-export-bench-'));
const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dest } });
const { driver } = app;
const status = () => driver.executeScript('return document.getElementById("status").textContent');
try {
  await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', JSON.stringify({ posts }));
  // Load the corpus by path, as a drop on the window would.
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const seen = (e) => {
      const d = e.data;
      const key = d && typeof d === 'object' && Object.keys(d).find((k) => d[k] === 'call');
      if (key) { window.__channel = key; window.removeEventListener('message', seen); }
    };
    window.addEventListener('message', seen);
    window.tidewickHost.invoke('test_log', { msg: 'x' }).then(() => done(), () => done());`);
  await driver.executeScript('window.postMessage({ [window.__channel]: "drag", event: { type: "drop", paths: [arguments[0]] } }, location.origin)', dir);
  await driver.wait(async () => /^Loaded /.test(await status()), 600000);
  await driver.executeScript('document.querySelector(\'#rail [data-go="5"]\').click()');
  // Each timed run starts with no unwritten data of an earlier run, which would otherwise be
  // written back during it and slow it down (the last run most).
  const settleDisk = () => execFileSync('sync');
  // Time from the click to the closing message, measured in the page.
  async function timedExport() {
    settleDisk();
    await driver.executeScript(`
      const el = document.getElementById('status');
      el.textContent = '';
      window.__t = { start: performance.now(), end: 0 };
      new MutationObserver((m, obs) => {
        if (/^Export(ed| stopped)/.test(el.textContent)) { window.__t.end = performance.now(); obs.disconnect(); }
      }).observe(el, { childList: true, characterData: true, subtree: true });
      document.getElementById('exportBtn').click();`);
    await driver.wait(async () => (await driver.executeScript('return window.__t.end').catch(() => 0)) > 0, 900000);
    const t = await driver.executeScript('return window.__t');
    return { sec: (t.end - t.start) / 1000, text: await status() };
  }

  // An export started at once, while thumbnails are still being made (they wait for it).
  if (process.env.EXPORT_DURING_THUMBS) {
    const early = await timedExport();
    console.log(`link mode during thumbnail making: ${early.sec.toFixed(2)} s for ${rels.length} items — ${early.text}`);
    fs.rmSync(dest, { recursive: true, force: true });
    fs.mkdirSync(dest);
  }
  // Thumbnails are made in the background after a load and share the host's pool and the
  // page's thread; measure the export once they have settled (no new one for 6 s).
  const t0 = Date.now();
  let last = -1;
  let still = 0;
  while (still < 3 && Date.now() - t0 < 900000) {
    await driver.sleep(2000);
    // A busy page sometimes answers with nothing the driver can parse: ask again.
    const n = await driver.executeScript('return document.querySelectorAll("#library .thumb img").length').catch(() => null);
    if (n === null) continue;
    still = n === last && n > 0 ? still + 1 : 0;
    last = n;
  }
  console.log(`thumbnails settled after ${((Date.now() - t0) / 1000).toFixed(0)} s (${last} shown)`);

  const link = await timedExport();
  console.log(`link mode: ${link.sec.toFixed(2)} s for ${rels.length} items (goal <= 2 s) — ${link.text}`);

  // The same calls in a bare loop in the same page: the host's share of the time.
  const bareLoop = async (mode) => {
    settleDisk();
    const sec = await driver.executeAsyncScript(`
      const [files, dest, mode, done] = arguments;
      (async () => {
        const t = performance.now();
        for (let i = 0; i < files.length; i++) {
          await window.tidewickHost.invoke('export_file', { src: files[i], destDir: dest + '/p' + Math.floor(i / 3), name: i + '_x', mode });
        }
        done((performance.now() - t) / 1000);
      })();`, rels.map((r) => path.join(dir, r)), path.join(dest, `bare-${mode}-${Date.now()}`), mode);
    return sec;
  };
  console.log(`bare export_file loop, link: ${(await bareLoop('link')).toFixed(2)} s`);

  // cp of the same files into a fresh folder.
  function timedCp() {
    const cpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-cp-bench-'));
    settleDisk();
    const c0 = process.hrtime.bigint();
    execFileSync('xargs', ['-0', 'cp', '--parents', '-t', cpDir], { cwd: dir, input: rels.join('\0') });
    const sec = Number(process.hrtime.bigint() - c0) / 1e9;
    fs.rmSync(cpDir, { recursive: true, force: true });
    return sec;
  }
  // Copy mode, the bare loop and cp take turns, ROUNDS times, each into an empty folder: on a
  // shared machine the speed of the disk changes within a minute, so one of each says little.
  await driver.findElement(By.id('linkFiles')).click();
  const ROUNDS = Number(process.env.EXPORT_ROUNDS || 3);
  const runs = { copy: [], bare: [], cp: [] };
  for (let round = 1; round <= ROUNDS; round++) {
    fs.rmSync(dest, { recursive: true, force: true });
    fs.mkdirSync(dest);
    // Each round in another order, so none of the three always follows the same one.
    let copy;
    const steps = [async () => { copy = await timedExport(); runs.copy.push(copy.sec); },
      async () => runs.bare.push(await bareLoop('copy')), async () => runs.cp.push(timedCp())];
    for (let k = 0; k < steps.length; k++) await steps[(k + round - 1) % steps.length]();
    const rate = (sec) => `${sec.toFixed(2)} s = ${(MB / sec).toFixed(0)} MB/s`;
    console.log(`round ${round}: copy mode ${rate(copy.sec)}; bare export_file loop ${rate(runs.bare.at(-1))}; ` +
      `cp ${rate(runs.cp.at(-1))}; copy mode / cp ${(runs.cp.at(-1) / copy.sec).toFixed(2)}` +
      (round === 1 ? ` — ${copy.text}` : ''));
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const total = (list) => list.reduce((a, b) => a + b, 0);
  console.log(`copy mode / cp throughput: ${(total(runs.cp) / total(runs.copy)).toFixed(2)} over all rounds, ` +
    `median of rounds ${median(runs.cp.map((c, i) => c / runs.copy[i])).toFixed(2)} (goal >= 0.8); ` +
    `bare loop / cp ${(total(runs.cp) / total(runs.bare)).toFixed(2)}`);
} finally {
  await app.quit();
  fs.rmSync(dest, { recursive: true, force: true });
}
