// Thumbnails in Chromium on the real fixtures: what they look like, where they come from
// (decoded or cached), and how the making of them gives way to the user and to newer loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import crypto from 'node:crypto';
import {
  openPage, putFolder, stubPicker, waitForStatus, loadFixtureFolder, tempDir, FIXTURES,
} from './helpers.js';

// Counts every decode the page starts: worker jobs, page-thread bitmaps, image elements, videos.
function countDecodes() {
  const n = { worker: 0, bitmap: 0, image: 0, video: 0 };
  window.__decodes = n;
  const post = Worker.prototype.postMessage;
  // Decode jobs only: the loader's file readers are workers too.
  Worker.prototype.postMessage = function (...a) {
    if (a[0] && typeof a[0] === 'object' && 'width' in a[0]) n.worker++;
    return post.apply(this, a);
  };
  const cib = window.createImageBitmap;
  window.createImageBitmap = function (...a) { n.bitmap++; return cib.apply(this, a); };
  window.Image = new Proxy(window.Image, { construct(t, a) { n.image++; return Reflect.construct(t, a); } });
  const ce = Document.prototype.createElement;
  Document.prototype.createElement = function (tag, ...r) {
    if (String(tag).toLowerCase() === 'video') n.video++;
    return ce.call(this, tag, ...r);
  };
}
const decodes = (page) => page.evaluate(() => ({ ...window.__decodes }));
const totalDecodes = (d) => d.worker + d.bitmap + d.image + d.video;

async function openCounting() {
  const ctx = await openPage();
  await ctx.page.addInitScript(countDecodes);
  await ctx.page.reload();
  return ctx;
}

// { path: { w, h, jpeg, src } } for every tile that shows a thumbnail.
async function thumbsShown(page) {
  return page.evaluate(async () => {
    const out = {};
    for (const tile of document.querySelectorAll('#library .tile')) {
      const img = tile.querySelector('.thumb img');
      if (!img || !img.complete || !img.naturalWidth) continue;
      const bytes = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
      out[tile.title] = {
        w: img.naturalWidth, h: img.naturalHeight, src: img.src, tall: img.classList.contains('tall'),
        jpeg: bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff,
        dur: tile.querySelector('.dur').textContent,
      };
    }
    return out;
  });
}

async function waitThumbCount(page, n, timeout = 60000) {
  await page.waitForFunction((n) => [...document.querySelectorAll('#library .tile .thumb img')]
    .filter((i) => i.complete && i.naturalWidth).length >= n, n, { timeout, polling: 100 });
}

// Records in the thumbnail cache.
const cacheKeys = (page) => page.evaluate(() => new Promise((resolve) => {
  const r = indexedDB.open('tidewick-thumbs', 1);
  r.onsuccess = () => {
    const q = r.result.transaction('t').objectStore('t').getAllKeys();
    q.onsuccess = () => { resolve(q.result); r.result.close(); };
  };
  r.onerror = () => resolve(null);
}));

const manifest = JSON.parse(await fs.readFile(path.join(FIXTURES, 'manifest.json'), 'utf8'));
const REAL_RAW_PREVIEWS = ['raw/CanonRaw-preview.cr2', 'raw/DNG-preview.dng', 'raw/Nikon-preview.nef', 'raw/FujiFilm.raf', 'raw/Panasonic.rw2'];
// No picture to take: HEIC (Chromium has no decoder), raws whose previews are text stand-ins,
// and a movie whose media data is empty.
const NO_THUMB = new Set(['photos/QuickTime.heic', 'photos/heic-iphone.heic', 'photos/heic-iphone7.heic',
  'raw/CanonRaw.cr2', 'raw/CanonRaw.cr3', 'raw/DNG.dng', 'raw/Nikon.nef', 'video/QuickTime.mov']);
const EXPECTED = manifest.files.map((f) => f.path).filter((p) => !NO_THUMB.has(p));

test('every photo, raw with a real preview and video gets a 320-px-wide JPEG thumbnail', async () => {
  const ctx = await openPage();
  try {
    assert.ok(REAL_RAW_PREVIEWS.every((p) => EXPECTED.includes(p)));
    assert.match(await loadFixtureFolder(ctx, FIXTURES, { name: 'media' }), /^Loaded 12 videos and 44 photos/);
    // Every item keeps a tile of its own, so its thumbnail stays in view: the orientation samples
    // and the copies stack once read.
    await ctx.page.uncheck('#stackOn');
    await waitThumbCount(ctx.page, EXPECTED.length);
    await ctx.page.waitForTimeout(500); // nothing more is coming for the rest
    const shown = await thumbsShown(ctx.page);
    assert.deepEqual(Object.keys(shown).map((p) => p.replace(/^media\//, '')).sort(), [...EXPECTED].sort());
    for (const [p, t] of Object.entries(shown)) {
      assert.ok(t.jpeg, `${p} is a JPEG`);
      assert.equal(t.w, 320, `${p} is 320 px wide`);
      assert.equal(t.tall, t.h > t.w, `${p} tall class`);
    }
    // A portrait video stays portrait and is shown whole; a photo the decoder turns upright likewise.
    assert.deepEqual([shown['media/video/PXL_20250614_184207.mp4'].h, shown['media/video/PXL_20250614_184207.mp4'].tall], [569, true]);
    assert.equal(shown['media/photos/orientation/f6t.jpg'].tall, true);
    assert.equal(shown['media/video/C0001.MP4'].h, 180);
    assert.equal(shown['media/photos/canon-dslr.jpg'].h, 214); // 3456 * 320 / 5184, rounded up by the decoder
    // The fragmented clip's header says 0 s; the video element taught the tile its length.
    assert.equal(shown['media/video/frag_0001.mp4'].dur, '0:03');
    // The eight orientation samples show the same upright picture once turned as EXIF says.
    const spread = await ctx.page.evaluate(async (srcs) => {
      const px = async (src) => {
        const bmp = await createImageBitmap(await (await fetch(src)).blob());
        const g = new OffscreenCanvas(bmp.width, bmp.height).getContext('2d');
        g.drawImage(bmp, 0, 0);
        return g.getImageData(0, 0, bmp.width, bmp.height).data;
      };
      const ref = await px(srcs[0]);
      const out = [];
      for (const src of srcs.slice(1)) {
        const d = await px(src);
        let sum = 0;
        for (let i = 0; i < d.length; i++) sum += Math.abs(d[i] - ref[i]);
        out.push(sum / d.length);
      }
      return out;
    }, [1, 2, 3, 4, 5, 6, 7, 8].map((n) => shown[`media/photos/orientation/f${n}t.jpg`].src));
    assert.ok(spread.every((d) => d < 8), `orientation samples differ: ${spread.map((d) => d.toFixed(1))}`);
    // Tiles without a thumbnail keep their file name.
    const names = await ctx.page.$$eval('#library .tile .thumb .fname', (els) => els.map((e) => e.textContent).sort());
    assert.deepEqual(names, [...NO_THUMB].map((p) => p.split('/').pop()).sort());
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
  }
});

// Sets the IFD0 orientation of a little-endian TIFF-based raw file.
function withOrientation(buf, value) {
  const b = Buffer.from(buf);
  assert.equal(b.toString('latin1', 0, 2), 'II');
  const ifd = b.readUInt32LE(4);
  const n = b.readUInt16LE(ifd);
  for (let i = 0; i < n; i++) {
    const e = ifd + 2 + 12 * i;
    if (b.readUInt16LE(e) === 0x0112) {
      b.writeUInt16LE(value, e + 8);
      return b;
    }
  }
  throw new Error('no orientation tag');
}

test('a raw file with orientation 6 and a landscape preview gives a portrait thumbnail, turned clockwise', async () => {
  const dir = await tempDir();
  const src = await fs.readFile(path.join(FIXTURES, 'raw/CanonRaw-preview.cr2'));
  await fs.writeFile(path.join(dir, 'plain.cr2'), src);
  await fs.writeFile(path.join(dir, 'turned.cr2'), withOrientation(src, 6));
  const ctx = await openPage();
  try {
    await loadFixtureFolder(ctx, dir, { name: 'raws' });
    await waitThumbCount(ctx.page, 2);
    const shown = await thumbsShown(ctx.page);
    const plain = shown['raws/plain.cr2'];
    const turned = shown['raws/turned.cr2'];
    assert.deepEqual([plain.w, plain.h], [320, 214]);
    assert.deepEqual([turned.w, turned.h, turned.tall], [214, 320, true]);
    // Clockwise: the turned picture's pixel (x, y) is the plain one's (y, H - 1 - x).
    const worst = await ctx.page.evaluate(async ({ a, b }) => {
      const pixels = async (src) => {
        const bmp = await createImageBitmap(await (await fetch(src)).blob());
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const g = c.getContext('2d');
        g.drawImage(bmp, 0, 0);
        return { w: bmp.width, h: bmp.height, d: g.getImageData(0, 0, bmp.width, bmp.height).data };
      };
      const p = await pixels(a);
      const t = await pixels(b);
      let sum = 0;
      let count = 0;
      for (let y = 10; y < t.h - 10; y += 7) {
        for (let x = 10; x < t.w - 10; x += 7) {
          const i = (y * t.w + x) * 4;
          const j = ((p.h - 1 - x) * p.w + y) * 4;
          for (let k = 0; k < 3; k++) sum += Math.abs(t.d[i + k] - p.d[j + k]);
          count += 3;
        }
      }
      return sum / count;
    }, { a: plain.src, b: turned.src });
    assert.ok(worst < 12, `turned thumbnail matches the plain one turned clockwise (mean difference ${worst})`);
  } finally {
    await ctx.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});

const CACHE_SET = ['photos/canon-dslr.jpg', 'photos/noexif.jpg', 'raw/DNG-preview.dng', 'video/C0001.MP4', 'video/frag_0001.mp4'];

test('reopening a folder takes every thumbnail from the cache; a changed file gets a new one', async () => {
  const ctx = await openCounting();
  const { page } = ctx;
  try {
    const files = await putFolder(ctx, FIXTURES, { name: 'trip', filter: (rel) => CACHE_SET.includes(rel) });
    assert.equal(files.length, CACHE_SET.length);
    const open = async () => {
      await stubPicker(page, 'trip');
      await page.click('#openBtn');
      await waitForStatus(page, /^Loaded /);
    };
    await open();
    await waitThumbCount(page, CACHE_SET.length);
    const first = await decodes(page);
    assert.ok(first.worker >= 3 && first.video >= 2, JSON.stringify(first));
    // The cache is written without waiting: let the writes land.
    await page.waitForFunction(async (n) => {
      const r = indexedDB.open('tidewick-thumbs', 1);
      const db = await new Promise((res) => { r.onsuccess = () => res(r.result); });
      const keys = await new Promise((res) => { const q = db.transaction('t').objectStore('t').getAllKeys(); q.onsuccess = () => res(q.result); });
      db.close();
      return keys.length >= n;
    }, CACHE_SET.length, { polling: 100, timeout: 10000 });
    const keys = await cacheKeys(page);
    assert.ok(keys.some((k) => /^2\|trip\/photos\/noexif\.jpg\|8318\|\d+$/.test(k)), keys.join('\n'));
    const before = await thumbsShown(page);

    await page.reload();
    await open();
    await waitThumbCount(page, CACHE_SET.length, 10000);
    await page.waitForTimeout(300);
    assert.deepEqual(await decodes(page), { worker: 0, bitmap: 0, image: 0, video: 0 });
    const after = await thumbsShown(page);
    assert.deepEqual(Object.keys(after).sort(), Object.keys(before).sort());
    for (const p of Object.keys(after)) assert.deepEqual([after[p].w, after[p].h], [before[p].w, before[p].h], p);
    // The length the video element found is kept with the cached thumbnail.
    assert.equal(after['trip/video/frag_0001.mp4'].dur, '0:03');

    // The same file rewritten: a new modification time, so a new thumbnail and record.
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const dir = await (await root.getDirectoryHandle('trip')).getDirectoryHandle('photos');
      const fh = await dir.getFileHandle('noexif.jpg');
      const bytes = await (await fh.getFile()).arrayBuffer();
      await new Promise((r) => setTimeout(r, 20));
      const w = await fh.createWritable();
      await w.write(bytes);
      await w.close();
    });
    await page.reload();
    await open();
    await waitThumbCount(page, CACHE_SET.length, 10000);
    await page.waitForTimeout(300);
    const third = await decodes(page);
    assert.equal(third.video, 0);
    assert.equal(totalDecodes(third), 1, JSON.stringify(third));
    await page.waitForFunction(async (n) => {
      const r = indexedDB.open('tidewick-thumbs', 1);
      const db = await new Promise((res) => { r.onsuccess = () => res(r.result); });
      const c = await new Promise((res) => { const q = db.transaction('t').objectStore('t').count(); q.onsuccess = () => res(q.result); });
      db.close();
      return c === n;
    }, CACHE_SET.length + 1, { polling: 100, timeout: 10000 });
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
  }
});

test('with the database unavailable thumbnails are still made, at every load, silently', async () => {
  const ctx = await openPage();
  const { page } = ctx;
  try {
    await page.addInitScript(() => {
      IDBFactory.prototype.open = function () {
        const req = new EventTarget();
        Object.defineProperty(req, 'error', { value: new DOMException('refused', 'UnknownError') });
        setTimeout(() => { req.dispatchEvent(new Event('error')); req.onerror?.(new Event('error')); }, 0);
        return req;
      };
    });
    await page.addInitScript(countDecodes);
    await page.reload();
    const set = ['photos/noexif.jpg', 'photos/door-knocker.jpg', 'video/C0002.MP4'];
    await putFolder(ctx, FIXTURES, { name: 'nodb', filter: (rel) => set.includes(rel) });
    for (let round = 0; round < 2; round++) {
      if (round) await page.reload();
      await stubPicker(page, 'nodb');
      await page.click('#openBtn');
      const status = await waitForStatus(page, /^Loaded /);
      await waitThumbCount(page, set.length);
      const d = await decodes(page);
      assert.ok(d.worker >= 2 && d.video >= 1, `round ${round}: ${JSON.stringify(d)}`);
      assert.equal(await page.textContent('#status'), status);
    }
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
  }
});

test('a thumbnail database damaged or deleted while the page runs: thumbnails are made again and stored anew', async () => {
  const ctx = await openCounting();
  const { page } = ctx;
  const set = ['photos/noexif.jpg', 'photos/door-knocker.jpg', 'raw/DNG-preview.dng', 'video/C0002.MP4'];
  const recordCount = () => page.evaluate(() => new Promise((resolve) => {
    const r = indexedDB.open('tidewick-thumbs', 1);
    r.onsuccess = () => {
      const q = r.result.transaction('t').objectStore('t').getAll();
      q.onsuccess = () => {
        r.result.close();
        resolve(q.result.filter((rec) => rec && rec.buf instanceof ArrayBuffer && new Uint8Array(rec.buf)[0] === 0xff).length);
      };
    };
    r.onerror = () => resolve(-1);
  }));
  const open = async () => {
    await stubPicker(page, 'dmg');
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.evaluate(() => document.getElementById('openBtn').click());
    await waitForStatus(page, /^Loaded /);
    await waitThumbCount(page, set.length);
  };
  const waitRecords = async (n) => {
    for (let i = 0; i < 200 && await recordCount() < n; i++) await page.waitForTimeout(100);
    assert.equal(await recordCount(), n);
  };
  try {
    await putFolder(ctx, FIXTURES, { name: 'dmg', filter: (rel) => set.includes(rel) });
    await open();
    await waitRecords(set.length);

    // Damaged records: bytes that are no picture, a text, a number, a length that is no number.
    await page.evaluate(() => new Promise((resolve, reject) => {
      const r = indexedDB.open('tidewick-thumbs', 1);
      r.onsuccess = () => {
        const db = r.result;
        const tx = db.transaction('t', 'readwrite');
        const store = tx.objectStore('t');
        const q = store.getAllKeys();
        q.onsuccess = () => {
          const bad = [{ buf: new Uint8Array([1, 2, 3, 4, 5]).buffer, duration: 0 }, { buf: 'not bytes', duration: 3 }, 42,
            { buf: new Uint8Array([0xff, 0xd8, 0xff, 0xe0]).buffer, duration: 'NaN' }];
          q.result.forEach((k, i) => store.put(bad[i % bad.length], k));
        };
        tx.oncomplete = () => { db.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    }));
    await page.reload();
    await open();
    const d = await decodes(page);
    assert.ok(d.worker >= 2 && d.video >= 1, `made again, not taken from the damaged records: ${JSON.stringify(d)}`);
    await waitRecords(set.length); // each damaged record replaced by a sound one

    // The database deleted while the page holds it open: the deletion goes through, and the
    // next load makes every thumbnail again and stores it in a new database.
    const deleted = await page.evaluate(() => new Promise((resolve) => {
      const r = indexedDB.deleteDatabase('tidewick-thumbs');
      r.onsuccess = () => resolve('deleted');
      r.onerror = () => resolve('failed');
      setTimeout(() => resolve('still blocked'), 10000);
    }));
    assert.equal(deleted, 'deleted');
    const before = await decodes(page);
    await open();
    const after = await decodes(page);
    assert.ok(after.worker - before.worker >= 2 && after.video - before.video >= 1, JSON.stringify([before, after]));
    await waitRecords(set.length);
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
  }
});

test('clicks and key presses hold thumbnail making back until 250 ms after the last', async () => {
  const ctx = await openCounting();
  const { page } = ctx;
  try {
    const set = ['photos/noexif.jpg', 'photos/door-knocker.jpg', 'photos/canon-dslr.jpg', 'video/C0001.MP4'];
    await putFolder(ctx, FIXTURES, { name: 'busy', filter: (rel) => set.includes(rel) });
    await stubPicker(page, 'busy');
    // A user clicking and typing every 100 ms from before the load.
    await page.evaluate(() => {
      let k = 0;
      window.__busy = setInterval(() => {
        const e = k++ % 2 ? new KeyboardEvent('keydown', { key: 'a', bubbles: true }) : new PointerEvent('pointerdown', { bubbles: true });
        document.body.dispatchEvent(e);
      }, 100);
    });
    await page.click('#openBtn');
    await waitForStatus(page, /^Loaded /);
    await page.waitForTimeout(1500);
    assert.equal(totalDecodes(await decodes(page)), 0, 'nothing made while the user is busy');
    assert.equal(await page.locator('#library .thumb img').count(), 0);
    await page.evaluate(() => clearInterval(window.__busy));
    await waitThumbCount(page, set.length, 20000);
  } finally {
    await ctx.close();
  }
});

test('a newer load stops the older run: it takes no more clips and places nothing', async () => {
  const slow = await tempDir();
  const broken = await tempDir();
  const big = await fs.readFile(path.join(FIXTURES, 'photos/canon-dslr.jpg'));
  for (let i = 0; i < 24; i++) await fs.writeFile(path.join(slow, `IMG_${1000 + i}.jpg`), big);
  // Files that cannot be decoded: any picture in their tiles would be an older run's.
  for (let i = 0; i < 4; i++) await fs.writeFile(path.join(broken, `bad${i}.jpg`), crypto.randomBytes(5000));
  const ctx = await openCounting();
  const { page } = ctx;
  try {
    await putFolder(ctx, slow, { name: 'slow' });
    await putFolder(ctx, broken, { name: 'broken' });
    await stubPicker(page, 'slow');
    await page.click('#openBtn');
    await waitForStatus(page, /^Loaded 0 videos and 24 photos/);
    await page.waitForFunction(() => window.__decodes.worker >= 2, null, { polling: 20 });
    await stubPicker(page, 'broken');
    await page.click('#reopenBtn');
    await waitForStatus(page, /^Loaded 0 videos and 4 photos/);
    const atSwitch = (await decodes(page)).worker;
    assert.ok(atSwitch < 24, `the older run was still busy (${atSwitch})`);
    await page.waitForTimeout(3000);
    const end = await decodes(page);
    // Only the newer run's own attempts (one per broken file) came after the switch.
    assert.ok(end.worker - atSwitch <= 4, `older run went on: ${atSwitch} -> ${end.worker}`);
    assert.equal(await page.locator('#library .tile').count(), 4);
    assert.equal(await page.locator('#library img').count(), 0);
    assert.equal(await page.locator('#library .fname').count(), 4);
  } finally {
    await ctx.close();
    await fs.rm(slow, { recursive: true, force: true });
    await fs.rm(broken, { recursive: true, force: true });
  }
});

test('native mode: videos through the media URL, and from memory when that URL fails', async () => {
  const dir = await tempDir();
  await fs.copyFile(path.join(FIXTURES, 'video/C0001.MP4'), path.join(dir, 'C0001.MP4'));
  await fs.copyFile(path.join(FIXTURES, 'video/C0002.MP4'), path.join(dir, 'unservable.MP4'));
  await fs.copyFile(path.join(FIXTURES, 'photos/noexif.jpg'), path.join(dir, 'noexif.jpg'));
  const ctx = await openPage({ fakeHost: true });
  const { page } = ctx;
  try {
    // The media scheme cannot deliver one of the files.
    await page.addInitScript(() => {
      const h = window.tidewickHost;
      const url = h.mediaUrl;
      h.mediaUrl = (p) => (/unservable/.test(p) ? url(p).replace('/abs?', '/gone?') : url(p));
    });
    await page.reload();
    ctx.host.pick = dir;
    await page.click('#openBtn');
    await waitForStatus(page, /^Loaded 2 videos and 1 photos/);
    await waitThumbCount(page, 3);
    const shown = await thumbsShown(page);
    const name = path.basename(dir);
    assert.deepEqual([shown[`${name}/C0001.MP4`].w, shown[`${name}/C0001.MP4`].h], [320, 180]);
    assert.deepEqual([shown[`${name}/unservable.MP4`].w, shown[`${name}/unservable.MP4`].h], [320, 180]);
    const whole = async (f) => {
      const size = (await fs.stat(path.join(dir, f))).size;
      return ctx.host.calls.filter((c) => c.command === 'read_range' && c.args.path.endsWith(`/${f}`) && c.args.start === 0 && c.args.len === size).length;
    };
    assert.equal(await whole('unservable.MP4'), 1, 'read once into memory');
    // C0001 (28 KiB) lies within the metadata reader's first 64 KiB read, which takes it whole once.
    assert.equal(await whole('C0001.MP4'), 1, 'played from its media URL');
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});

test('the tiles near the visible part of the library get their thumbnails first', async () => {
  const dir = await tempDir();
  const jpeg = await fs.readFile(path.join(FIXTURES, 'photos/noexif.jpg'));
  for (let i = 0; i < 150; i++) await fs.writeFile(path.join(dir, `IMG_${1000 + i}.jpg`), jpeg);
  const ctx = await openPage({ width: 1440, height: 700 });
  const { page } = ctx;
  try {
    await putFolder(ctx, dir, { name: 'many' });
    await stubPicker(page, 'many');
    // A busy user holds thumbnail making back while the library is scrolled to its end.
    await page.evaluate(() => {
      window.__busy = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50);
    });
    await page.click('#openBtn');
    await waitForStatus(page, /^Loaded 0 videos and 150 photos/);
    await page.waitForFunction(() => document.querySelectorAll('#library .tile').length === 150, null, { polling: 50 });
    const near = await page.evaluate(async () => {
      const lib = document.getElementById('library');
      lib.scrollTop = lib.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const box = lib.getBoundingClientRect();
      // Every tile within 300 px of the view; the placement of pictures is logged from now on.
      const ids = [...lib.querySelectorAll('.tile')].filter((t) => {
        const r = t.getBoundingClientRect();
        return r.bottom >= box.top - 300 && r.top <= box.bottom + 300;
      }).map((t) => t.dataset.id);
      window.__placed = [];
      new MutationObserver((list) => {
        for (const m of list) {
          for (const n of m.addedNodes) if (n.dataset?.tid) window.__placed.push(n.dataset.tid);
        }
      }).observe(lib, { childList: true, subtree: true });
      clearInterval(window.__busy);
      return { ids, first: lib.querySelector('.tile').dataset.id };
    });
    assert.ok(near.ids.length >= 12 && near.ids.length < 100 && !near.ids.includes(near.first), JSON.stringify(near));
    await page.waitForFunction(() => window.__placed.length >= 6, null, { timeout: 30000, polling: 50 });
    const placed = (await page.evaluate(() => window.__placed)).slice(0, 6);
    for (const id of placed) assert.ok(near.ids.includes(id), `tile ${id} is not near the view: ${placed}`);
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx.close();
    await fs.rm(dir, { recursive: true, force: true });
  }
});
