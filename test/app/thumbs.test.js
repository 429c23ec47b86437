// Thumbnails inside the real app (WebKitGTK): videos and photos (HEIC too, which the web view
// can't decode) through the host's image service, a clip whose length only a player learns
// through the media origin, and the IndexedDB cache across a restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir } from './driver.js';
import { makeBigVideo } from './support/big-video.mjs';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const PICKS = ['video/C0001.MP4', 'video/frag_0001.mp4', 'photos/canon-dslr.jpg', 'photos/noexif.jpg', 'raw/DNG-preview.dng',
  'photos/heic-iphone.heic'];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-thumbs-app-'));
for (const p of PICKS) fs.copyFileSync(path.join(FIXTURES, p), path.join(dir, path.basename(p)));
// Larger than the 300 MiB that may be read into memory: only the media origin can show it.
const BIG = 'big clip.mp4';
makeBigVideo(path.join(FIXTURES, 'video/C0002.MP4'), path.join(dir, BIG), 310 * 1024 * 1024);
const COUNT = PICKS.length + 1;

const home = freshHome();
const running = [];
after(async () => {
  for (const a of running) await a.quit();
  await home.remove();
  fs.rmSync(dir, { recursive: true, force: true });
});

const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
async function waitFor(driver, what, fn, ms = 60000) {
  await driver.wait(async () => fn(), ms, what);
}

// { name: { w, h, jpeg, dur } } for every tile that shows a thumbnail.
const shown = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  (async () => {
    const out = {};
    for (const tile of document.querySelectorAll('#library .tile')) {
      const img = tile.querySelector('.thumb img');
      if (!img || !img.complete || !img.naturalWidth) continue;
      const b = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
      out[tile.title.split('/').pop()] = { w: img.naturalWidth, h: img.naturalHeight,
        jpeg: b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff, dur: tile.querySelector('.dur').textContent };
    }
    return out;
  })().then(done, (e) => done({ error: String(e) }));
`);

// A user clicking and typing without pause: thumbnail making waits, the cache fill does not.
const busy = (driver, on) => driver.executeScript(on
  ? 'window.__busy = setInterval(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true })), 60);'
  : 'clearInterval(window.__busy);');

async function openFolder(driver) {
  await driver.findElement(By.id('openBtn')).click();
  await waitFor(driver, 'the folder loaded', async () => /^Loaded /.test(await status(driver)));
}

test('thumbnails are made in the app, videos by the host, and come from the cache after a restart', async () => {
  let app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  running.push(app);
  let { driver } = app;
  // Counts the players the page builds for thumbnails.
  await driver.executeScript(`const make = document.createElement.bind(document); window.__players = [];
    document.createElement = (tag, ...rest) => { const el = make(tag, ...rest);
      if (String(tag).toLowerCase() === 'video') el.addEventListener('loadstart', () => window.__players.push(el.src)); return el; };`);
  await busy(driver, true);
  await openFolder(driver);
  assert.match(await status(driver), /^Loaded 3 videos and 4 photos/);
  await driver.sleep(1500);
  assert.deepEqual(await shown(driver), {}, 'nothing is made while the user is busy');
  await busy(driver, false);

  let got;
  await waitFor(driver, 'every thumbnail made', async () => Object.keys(got = await shown(driver)).length === COUNT, 120000);
  for (const [name, t] of Object.entries(got)) {
    assert.ok(t.jpeg, `${name} is a JPEG`);
    assert.equal(t.w, 320, `${name} is 320 px wide`);
  }
  assert.equal(got['C0001.MP4'].h, 180);
  assert.equal(got[BIG].h, 180);
  // Only the fragmented clip, whose header gives no length, went to a player in the page.
  const players = await driver.executeScript('return window.__players');
  assert.equal(players.length, 1, players.join(', '));
  assert.match(decodeURIComponent(players[0]), /frag_0001\.mp4/);
  // The header says 0; the length comes from the player. WebKitGTK streaming a fragmented file
  // sometimes reports only the fragments parsed so far (2.x s of the 3 s clip), so any real
  // length counts here.
  assert.match(got['frag_0001.mp4'].dur, /^0:0[23]$/);
  // Height by aspect (5184 x 3456): the host's image service rounds 213.3 to 213, the page's decoder up to 214.
  assert.ok(Math.abs(got['canon-dslr.jpg'].h - 213.33) < 1, `canon-dslr.jpg is ${got['canon-dslr.jpg'].h} high`);
  assert.equal(got['heic-iphone.heic'].h, 240);

  // Let the cache writes land before the app goes.
  await waitFor(driver, 'cache records written', async () => (await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const r = indexedDB.open('tidewick-thumbs', 1);
    r.onsuccess = () => { const q = r.result.transaction('t').objectStore('t').count(); q.onsuccess = () => { done(q.result); r.result.close(); }; };
    r.onerror = () => done(-1);
  `)) === COUNT, 20000);
  running.splice(running.indexOf(app), 1);
  await app.quit();

  // After a restart, with the user busy all along: only the cache can fill the tiles.
  app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  running.push(app);
  driver = app.driver;
  await busy(driver, true);
  await openFolder(driver);
  await waitFor(driver, 'every thumbnail from the cache', async () => Object.keys(got = await shown(driver)).length === COUNT, 20000);
  await busy(driver, false);
  // The header says 0; the length comes from the player. WebKitGTK streaming a fragmented file
  // sometimes reports only the fragments parsed so far (2.x s of the 3 s clip), so any real
  // length counts here.
  assert.match(got['frag_0001.mp4'].dur, /^0:0[23]$/);
  assert.equal(got[BIG].w, 320);
});
