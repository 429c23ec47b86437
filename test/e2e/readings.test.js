// Quality readings in Chromium on the real photos: made in the background from each thumbnail,
// kept with it in the thumbnail cache, and taken from there by the next load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openPage, loadFixtureFolder, stubPicker, waitForStatus, FIXTURES } from './helpers.js';
import { cleanReading, hashParts, hashDistance } from '../../src/js/core/quality.js';

// Counts the thumbnails sent to the quality worker (its requests carry `jobs`).
function countReadingJobs() {
  window.__readingJobs = 0;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (...a) {
    if (a[0] && typeof a[0] === 'object' && Array.isArray(a[0].jobs)) window.__readingJobs += a[0].jobs.length;
    return post.apply(this, a);
  };
}
const jobsSent = (page) => page.evaluate(() => window.__readingJobs);

// Every record of the thumbnail cache: { key: q or null }; with `edit`, first rewrites the
// records it names: { key: 'drop' } takes the reading out, { key: value } puts value in its place.
const records = (page, edit = {}) => page.evaluate((edit) => new Promise((resolve, reject) => {
  const r = indexedDB.open('tidewick-thumbs', 1);
  r.onerror = () => reject(new Error('no cache'));
  r.onsuccess = () => {
    const db = r.result;
    const tx = db.transaction('t', 'readwrite');
    const store = tx.objectStore('t');
    const out = {};
    store.openCursor().onsuccess = (e) => {
      const c = e.target.result;
      if (!c) return;
      const rec = c.value;
      if (c.key in edit) {
        if (edit[c.key] === 'drop') delete rec.q;
        else rec.q = edit[c.key];
        c.update(rec);
      }
      out[c.key] = rec.q ?? null;
      c.continue();
    };
    tx.oncomplete = () => { db.close(); resolve(out); };
  };
}), edit);

// The photos Chromium makes thumbnails of: all but the HEIC files.
const THUMBS = 32;

async function waitForReadings(page, n) {
  let got = {};
  for (let i = 0; i < 600; i++) {
    got = await records(page);
    const read = Object.values(got).filter((q) => cleanReading(q));
    if (Object.keys(got).length === n && read.length === n) return got;
    await page.waitForTimeout(100);
  }
  assert.fail(`readings: ${Object.values(got).filter((q) => cleanReading(q)).length} of ${n}`);
}

test('every photo thumbnail gets a reading kept in the cache; the next load reads only what lacks one', async () => {
  const ctx = await openPage();
  const { page } = ctx;
  try {
    await page.addInitScript(countReadingJobs);
    await page.reload();
    assert.match(await loadFixtureFolder(ctx, path.join(FIXTURES, 'photos'), { name: 'photos' }), /^Loaded 0 videos and 35 photos/);
    const first = await waitForReadings(page, THUMBS);
    assert.equal(await jobsSent(page), THUMBS, 'each thumbnail read once');
    const byName = Object.fromEntries(Object.entries(first).map(([k, q]) => [k.split('|')[1].replace(/^photos\//, ''), q]));
    for (const [name, q] of Object.entries(byName)) assert.equal(q.w, 320, `${name} read at thumbnail size`);
    // The eight orientation samples are one picture once turned upright: their fingerprints agree.
    const upright = hashParts(byName['orientation/f1t.jpg'].hash);
    for (let n = 2; n <= 8; n++) {
      assert.ok(hashDistance(upright, hashParts(byName[`orientation/f${n}t.jpg`].hash)) <= 4, `f${n}t.jpg looks like f1t.jpg`);
    }
    // A different picture does not.
    assert.ok(hashDistance(upright, hashParts(byName['canon-dslr.jpg'].hash)) > 10);

    // As a cache written before readings, and one damaged: those are read again, nothing else.
    const keys = Object.keys(first).sort();
    const edit = { [keys[0]]: 'drop', [keys[1]]: 'drop', [keys[2]]: 'drop', [keys[3]]: { v: 1, focus: 'x' } };
    await records(page, edit);
    await page.reload();
    await stubPicker(page, 'photos'); // the same files as before: the cache knows them by name, size and time
    await page.click('#openBtn');
    assert.match(await waitForStatus(page, /^Loaded /), /^Loaded 0 videos and 35 photos/);
    const second = await waitForReadings(page, THUMBS);
    await page.waitForTimeout(500); // nothing more is coming
    assert.equal(await jobsSent(page), 4);
    for (const k of keys.slice(4)) assert.deepEqual(second[k], first[k]);
    for (const k of keys.slice(0, 4)) assert.deepEqual(second[k], first[k], `${k} read again alike`);
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
  }
});
