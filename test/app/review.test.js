// Review mode and the preview window inside the real app (WebKitGTK): a raw photo shown from
// its embedded preview (the host's image service, or the page's decoder), videos played from
// the media origin on the two players, and the preview window playing a video with sound and
// controls.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, sharedDir } from './driver.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const PICKS = ['raw/DNG-preview.dng', 'photos/canon-dslr.jpg', 'video/C0001.MP4', 'video/C0002.MP4', 'video/DJI_0001.MP4'];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-review-app-'));
for (const p of PICKS) fs.copyFileSync(path.join(FIXTURES, p), path.join(dir, path.basename(p)));
// HEIC, which the web view cannot decode: review shows it through the host's image service.
const heicDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-review-heic-'));
fs.copyFileSync(path.join(FIXTURES, 'photos/heic-iphone.heic'), path.join(heicDir, 'heic-iphone.heic'));

const running = [];
after(async () => {
  for (const a of running) await a.quit();
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(heicDir, { recursive: true, force: true });
});

const js = (driver, body, ...args) => driver.executeScript(body, ...args);
async function until(driver, what, body, ms = 30000) {
  await driver.wait(async () => js(driver, body), ms, what);
}
const keys = (driver, ...k) => driver.actions().sendKeys(...k).perform();

test('review in the app: a raw preview through read_range, videos on the two players', async () => {
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  running.push(app);
  const { driver } = app;
  await driver.findElement(By.id('openBtn')).click();
  await until(driver, 'the folder loaded', 'return /^Loaded /.test(document.getElementById("status").textContent)');
  await driver.findElement(By.css('[data-go="3"]')).click();
  const order = await js(driver, 'return [...document.querySelectorAll("#library .tile")].map((t) => t.title.split("/").pop())');
  assert.equal(order.length, PICKS.length);

  // The tile may sit below the fold, or be drawn a frame later on a loaded machine.
  const rawTile = await driver.findElement(By.css('.tile[title$="/DNG-preview.dng"]'));
  await js(driver, 'document.querySelector(\'.tile[title$="/DNG-preview.dng"]\').scrollIntoView({ block: "center" })');
  await driver.wait(() => rawTile.isDisplayed(), 10000, 'the raw tile is shown');
  await rawTile.click();
  await until(driver, 'the raw photo drawn', 'return !document.getElementById("rvCanvas").hidden');
  const shown = await js(driver, `const c = document.getElementById('rvCanvas');
    return { name: document.getElementById('rvName').textContent, w: c.width, h: c.height, poster: document.querySelector('#review .poster').hidden }`);
  assert.equal(shown.name, 'DNG-preview.dng');
  assert.ok(shown.w > 0 && shown.h > 0, JSON.stringify(shown));
  assert.ok(shown.poster, 'the poster gives way to the picture');

  await keys(driver, 's');
  assert.equal(await js(driver, 'return document.getElementById("rvName").textContent'), order[order.indexOf('DNG-preview.dng') + 1]);
  // Move on to each video in turn: every one plays on a visible player.
  const seen = [];
  for (let i = order.indexOf('DNG-preview.dng') + 1; i < order.length; i++) {
    const name = order[i];
    if (/\.mp4$/i.test(name)) {
      await until(driver, `${name} playing`, `const v = document.querySelector('#review video:not([hidden])');
        return !!v && v.readyState >= 2 && !v.paused && document.getElementById('rvName').textContent === ${JSON.stringify(name)}`);
      const v = await js(driver, `const v = document.querySelector('#review video:not([hidden])');
        return { id: v.id, dur: document.getElementById('rvDur').textContent, src: v.currentSrc }`);
      assert.match(v.dur, /^\d+:\d\d$/);
      assert.match(v.src, /^http:\/\/127\.0\.0\.1:\d+\//, 'played from the media origin');
      seen.push(v.id);
    }
    if (i < order.length - 1) await keys(driver, Key.ARROW_RIGHT);
  }
  assert.ok(seen.length >= 2 && new Set(seen).size === 2, `both players used: ${seen}`);
  await keys(driver, Key.SPACE);
  assert.equal(await js(driver, 'return document.querySelector("#review video:not([hidden])").paused'), true, 'Space pauses');
  await keys(driver, Key.SPACE);
  assert.equal(await js(driver, 'return document.querySelector("#review video:not([hidden])").paused'), false, 'Space resumes');

  await keys(driver, Key.ARROW_RIGHT);
  assert.match(await js(driver, 'return document.getElementById("rvEndSummary").textContent'), /^1 starred, 0 rejected, \d+ not decided yet\.$/);
  await keys(driver, Key.ENTER);
  const closed = await js(driver, `return { open: !document.getElementById('review').hidden,
    players: [...document.querySelectorAll('#review video')].map((v) => v.getAttribute('src')),
    starred: [...document.querySelectorAll('#library .tile.starred')].map((t) => t.title.split('/').pop()) }`);
  assert.deepEqual(closed, { open: false, players: [null, null], starred: ['DNG-preview.dng'] });
});

test('the preview window plays a video with sound and controls, and closes by a click outside', async () => {
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  running.push(app);
  const { driver } = app;
  await driver.findElement(By.id('openBtn')).click();
  await until(driver, 'the folder loaded', 'return /^Loaded /.test(document.getElementById("status").textContent)');
  await js(driver, 'document.querySelector(\'.tile[title$="/C0002.MP4"] .play\').click()');
  // Read in the same look that finds it playing: the clip is five seconds long, so a slow second
  // look could find it already ended.
  const m = await driver.wait(async () => js(driver, `const v = document.querySelector('#modal video');
    if (document.getElementById('modal').hidden || v.readyState < 2 || v.currentTime <= 0.2) return null;
    return { muted: v.muted, controls: v.controls, volume: v.volume, paused: v.paused, cap: document.querySelector('#modal .cap').textContent }`), 30000, 'the preview playing')
    .catch(async (e) => {
      // The player's own state says where it stopped: never loaded, an error, or a clock that stands.
      const at = await js(driver, `const v = document.querySelector('#modal video');
        return { hidden: document.getElementById('modal').hidden, hasSrc: v.hasAttribute('src'), readyState: v.readyState,
          networkState: v.networkState, currentTime: v.currentTime, paused: v.paused, error: v.error && v.error.code }`);
      throw new Error(`${e.message}: ${JSON.stringify(at)}`);
    });
  assert.deepEqual({ muted: m.muted, controls: m.controls, paused: m.paused }, { muted: false, controls: true, paused: false });
  assert.ok(m.volume > 0);
  assert.match(m.cap, /C0002\.MP4 · .+ · click outside to close$/);
  await driver.findElement(By.css('#modal video')).click();
  assert.equal(await js(driver, 'return document.getElementById("modal").hidden'), false, 'a click on the player keeps it open');
  await driver.findElement(By.css('#modal .cap')).click();
  assert.deepEqual(await js(driver, `const v = document.querySelector('#modal video');
    return [document.getElementById('modal').hidden, v.getAttribute('src'), v.paused]`), [true, null, true]);
});

test('review in the app: a HEIC photo drawn at screen width by the image service', async () => {
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: heicDir } });
  running.push(app);
  const { driver } = app;
  await driver.findElement(By.id('openBtn')).click();
  await until(driver, 'the folder loaded', 'return /^Loaded /.test(document.getElementById("status").textContent)');
  await driver.findElement(By.css('[data-go="3"]')).click();
  await driver.findElement(By.id('reviewBtn')).click();
  await until(driver, 'the HEIC photo drawn', 'return !document.getElementById("rvCanvas").hidden', 60000);
  const c = await js(driver, `const c = document.getElementById('rvCanvas');
    return { w: c.width, h: c.height, want: Math.min(2560, Math.round(innerWidth * (devicePixelRatio || 1))) }`);
  // 4032 x 3024, as wide as the window (at most 2560), height by aspect.
  assert.equal(c.w, c.want, JSON.stringify(c));
  assert.ok(Math.abs(c.h - (c.w * 3024) / 4032) <= 1, JSON.stringify(c));

  // The preview window shows it too, from the same service, and lets the picture go on closing.
  await keys(driver, Key.ESCAPE);
  await js(driver, 'document.querySelector(\'.tile[title$="/heic-iphone.heic"] .play\').click()');
  await until(driver, 'the HEIC in the preview window', `const i = document.querySelector('#modal img');
    return !document.getElementById('modal').hidden && !i.hidden && i.complete && i.naturalWidth > 0`, 60000);
  const shown = await js(driver, `const i = document.querySelector('#modal img');
    return { w: i.naturalWidth, h: i.naturalHeight, src: i.getAttribute('src') }`);
  assert.ok(Math.abs(shown.h - (shown.w * 3024) / 4032) <= 1 && /^blob:/.test(shown.src), JSON.stringify(shown));
  await driver.findElement(By.css('#modal .cap')).click();
  assert.equal(await js(driver, 'return document.querySelector("#modal img").getAttribute("src")'), null);
});
