// Quality readings in the real app (WebKitGTK): made in the page's worker from the thumbnails the
// host's image service makes (HEIC too), kept in the thumbnail cache, and taken from there after
// a restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir } from './driver.js';
import { cleanReading, hashParts, hashDistance } from '../../src/js/core/quality.js';

const PHOTOS = path.join(sharedDir, 'fixtures/media/photos');
const COUNT = 34; // every photo but QuickTime.heic, which has no picture the host can make
const home = freshHome();
const running = new Set();
after(async () => {
  for (const a of running) await a.quit();
  await home.remove();
});

// Counts the thumbnails sent to the quality worker (its requests carry `jobs`).
const COUNT_JOBS = `window.__readingJobs = 0;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (...a) {
    if (a[0] && typeof a[0] === 'object' && Array.isArray(a[0].jobs)) window.__readingJobs += a[0].jobs.length;
    return post.apply(this, a);
  };`;

// Every record of the thumbnail cache: { key: q or null }.
const records = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const r = indexedDB.open('tidewick-thumbs', 1);
  r.onerror = () => done(null);
  r.onsuccess = () => {
    const out = {};
    const tx = r.result.transaction('t');
    tx.objectStore('t').openCursor().onsuccess = (e) => {
      const c = e.target.result;
      if (!c) return;
      out[c.key] = c.value.q ?? null;
      c.continue();
    };
    tx.oncomplete = () => { r.result.close(); done(out); };
  };
`);

async function loadPhotos() {
  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: PHOTOS } });
  running.add(app);
  const { driver } = app;
  await driver.executeScript(COUNT_JOBS);
  await driver.findElement(By.id('openBtn')).click();
  await driver.wait(async () => /^Loaded /.test(await driver.executeScript('return document.getElementById("status").textContent')), 60000);
  let got = {};
  await driver.wait(async () => {
    got = (await records(driver)) || {};
    return Object.values(got).filter((q) => cleanReading(q)).length === COUNT;
  }, 120000, 'every photo read').catch(() => assert.fail(`readings: ${Object.values(got).filter((q) => cleanReading(q)).length} of ${COUNT}`));
  return { app, got };
}

test('every photo thumbnail the host makes gets a reading, kept in the cache; after a restart none is read again', async () => {
  let { app, got } = await loadPhotos();
  assert.equal(await app.driver.executeScript('return window.__readingJobs'), COUNT, 'each thumbnail read once');
  const byName = Object.fromEntries(Object.entries(got).map(([k, q]) => [k.split('|')[1].replace(/^photos\//, ''), q]));
  assert.equal(byName['heic-iphone.heic'].w, 320, 'a HEIC file is read from the host\'s thumbnail');
  const upright = hashParts(byName['orientation/f1t.jpg'].hash);
  for (let n = 2; n <= 8; n++) {
    assert.ok(hashDistance(upright, hashParts(byName[`orientation/f${n}t.jpg`].hash)) <= 4, `f${n}t.jpg looks like f1t.jpg`);
  }
  running.delete(app);
  await app.quit();

  let again;
  ({ app, got: again } = await loadPhotos());
  await app.driver.sleep(500); // nothing more is coming
  assert.equal(await app.driver.executeScript('return window.__readingJobs'), 0);
  assert.deepEqual(again, got);
});
