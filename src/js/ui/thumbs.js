// Thumbnails: made in the background after each load, visible tiles first, giving way to the user,
// each then given its quality reading (readings.js), and kept with it in the page's IndexedDB cache
// so a reopened folder shows them, and knows their readings, at once.
import { state } from './state.js';
import { reviewOpen } from './review.js';
import { exportRunning } from './export.js';
import { tileEls } from './library.js';
import { photoCanvas } from './decoder.js';
import { thumbCache } from './thumb-cache.js';
import { NATIVE } from '../platform/host.js';
import { asBlob, mediaUrl, NativeFile } from '../platform/files.js';
import { hostCanDecode, hostPicture } from '../platform/images.js';
import { fmtDur } from '../core/format.js';
import {
  THUMB_WIDTH, DIRECT_LIMIT, RAW_SCAN_BYTES, cacheKey, previewRanges, rawScanRanges,
} from '../core/thumb-sources.js';
import { thumbInner } from '../core/library-view.js';
import { isThumbRecord, recordReading, thumbRecord } from '../core/thumb-record.js';
import { readThumb, readingsOn } from './readings.js';
import { readingArrived } from './stacks.js';

export { DIRECT_LIMIT, cacheKey, thumbCache };

const VIDEO_TIMEOUT_MS = 15000;
const QUIET_MS = 250;
const POLL_MS = 80;
const LOOPS = 3;

export const thumbBlobs = new Map(); // thumbnail URL -> JPEG bytes, until handed to the cache
export const onScreen = new Set();
let lastInput = -Infinity;

// Caught before anything else sees them; scrolling deliberately does not count.
const noteInput = () => { lastInput = performance.now(); };
addEventListener('pointerdown', noteInput, true);
addEventListener('keydown', noteInput, true);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function giveWay() {
  await sleep(0);
  while (reviewOpen() || exportRunning() || performance.now() - lastInput < QUIET_MS) await sleep(POLL_MS);
}

let watcher = null;

function tileWatcher() {
  if (!watcher) {
    watcher = new IntersectionObserver((entries) => {
      for (const e of entries) {
        const id = Number(e.target.dataset.id);
        if (e.isIntersecting) onScreen.add(id);
        else onScreen.delete(id);
      }
    }, { root: document.getElementById('library'), rootMargin: '300px 0px' });
  }
  return watcher;
}

// At every library redraw: stop watching before the old tiles go (cheaper removal),
// then watch the new ones.
export function unwatchTiles() {
  if (watcher) watcher.disconnect();
  onScreen.clear();
}

// A tile taken out of a big library as the view moves away from it.
export function unwatchTile(tile) {
  watcher?.unobserve(tile);
  onScreen.delete(Number(tile.dataset.id));
}

export function watchTiles(tiles) {
  const w = tileWatcher();
  for (const t of tiles) w.observe(t);
}

export function thumbUrl(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob || !blob.size) return reject(new Error('encode failed'));
      const url = URL.createObjectURL(blob);
      thumbBlobs.set(url, blob);
      resolve(url);
    }, 'image/jpeg', 0.75);
  });
}

// A JPEG thumbnail made elsewhere (the host's image service), kept like one encoded here.
function jpegThumbUrl(jpeg) {
  const url = URL.createObjectURL(jpeg);
  thumbBlobs.set(url, jpeg);
  return url;
}

function dropThumb(url) {
  thumbBlobs.delete(url);
  URL.revokeObjectURL(url);
}

function imagesById() {
  const map = new Map();
  for (const img of document.querySelectorAll('img[data-tid]')) {
    const id = Number(img.dataset.tid);
    if (!map.has(id)) map.set(id, []);
    map.get(id).push(img);
  }
  return map;
}

function placeThumb(clip, images) {
  if (clip.thumb) for (const img of images) img.src = clip.thumb;
  const tile = tileEls.get(clip.id);
  if (!tile) return;
  if (clip.thumb) tile.querySelector('.thumb').innerHTML = thumbInner(clip);
  if (clip.kind === 'video') tile.querySelector('.dur').textContent = fmtDur(clip.duration);
}

export function showThumb(clip) {
  placeThumb(clip, clip.thumb ? document.querySelectorAll(`img[data-tid="${clip.id}"]`) : []);
}

export function canLoadDirect(file) {
  return file instanceof NativeFile && file.size <= DIRECT_LIMIT;
}

export function directFallback(el, file, isCurrent) {
  if (!canLoadDirect(file)) return;
  el.addEventListener('error', async () => {
    if (!isCurrent()) return;
    let url;
    try {
      url = URL.createObjectURL(await asBlob(file));
    } catch {
      return;
    }
    if (!isCurrent()) {
      URL.revokeObjectURL(url);
      return;
    }
    el.dataset.direct = url;
    el.src = url;
    el.load();
  }, { once: true });
}

export function freeDirect(el) {
  const url = el.dataset.direct;
  if (url) {
    URL.revokeObjectURL(url);
    delete el.dataset.direct;
  }
}

function videoFrame(clip, direct) {
  return new Promise((resolve) => {
    const v = document.createElement('video');
    v.muted = true;
    // The desktop app's media engine (WebKitGTK) does not complete a seek in a fragmented
    // file, and refuses a large file outright, while it loads metadata only.
    v.preload = NATIVE ? 'auto' : 'metadata';
    let done = false;
    let releaseSrc = () => {};
    const finish = (url) => {
      if (done) {
        if (url) dropThumb(url);
        return;
      }
      done = true;
      clearTimeout(timer);
      releaseSrc();
      v.removeAttribute('src');
      v.load();
      resolve(url);
    };
    const timer = setTimeout(() => finish(null), VIDEO_TIMEOUT_MS);
    // A length the header lacked (fragmented files) is learned here; the engine may first give
    // only what it has parsed so far, so a longer one learned before the frame is taken wins.
    let learned = false;
    const learn = () => {
      const d = v.duration;
      if (done || !Number.isFinite(d) || d <= 0) return;
      if (!clip.duration) learned = true;
      if (learned && d > (clip.duration || 0)) clip.duration = d;
    };
    v.ondurationchange = learn;
    v.onloadedmetadata = () => {
      learn();
      const d = v.duration;
      const len = Number.isFinite(d) && d > 0 ? d : 2;
      v.currentTime = Math.min(1, len / 3);
    };
    v.onseeked = () => {
      if (done) return;
      learn();
      const canvas = document.createElement('canvas');
      canvas.width = THUMB_WIDTH;
      const h = Math.round((THUMB_WIDTH * v.videoHeight) / v.videoWidth);
      canvas.height = Number.isFinite(h) && h > 0 ? h : 180;
      try {
        canvas.getContext('2d').drawImage(v, 0, 0, canvas.width, canvas.height);
      } catch {
        finish(null);
        return;
      }
      thumbUrl(canvas).then(finish, () => finish(null));
    };
    v.onerror = () => finish(null);
    if (direct) {
      Promise.resolve(asBlob(clip.file)).then((blob) => {
        if (done) return; // too late: the attempt already ended
        const url = URL.createObjectURL(blob);
        releaseSrc = () => URL.revokeObjectURL(url);
        v.src = url;
      }, () => finish(null));
    } else {
      try {
        const m = mediaUrl(clip.file);
        releaseSrc = m.release || releaseSrc;
        if (NATIVE) v.crossOrigin = 'anonymous';
        v.src = m.url;
      } catch {
        finish(null);
      }
    }
  });
}

// One video element at a time: setting a video's source holds the page's thread while WebKit
// builds its player (60-150 ms here), and tearing it down again 10-85 ms. Two or three at once
// stacked those into stalls of 250-300 ms.
let videoTurn = Promise.resolve();
function oneVideo(clip, direct) {
  const mine = videoTurn.then(() => videoFrame(clip, direct));
  videoTurn = mine.then(() => {}, () => {});
  return mine;
}

// The host's image service takes a video's frame in its helper process, away from the page's
// thread. A clip whose length the header lacked goes to the page's player, which learns it.
async function hostVideoFrame(clip) {
  if (!(clip.duration > 0)) return null;
  const jpeg = await hostPicture(clip.file, 0, clip.file.size, 1, THUMB_WIDTH, true).catch(() => null);
  return jpeg ? jpegThumbUrl(jpeg) : null;
}

export async function makeThumb(clip, direct = false) {
  if (!direct) {
    const hosted = await hostVideoFrame(clip);
    if (hosted) return hosted;
  }
  const url = await oneVideo(clip, direct);
  if (!url && NATIVE && !direct && canLoadDirect(clip.file)) return makeThumb(clip, true);
  return url;
}

async function sliceBlob(file, start, end) {
  const part = file.slice(start, end);
  if (part instanceof Blob) return part;
  return part.blob();
}

async function photoTry(clip, getBytes, orientation) {
  try {
    const bytes = await getBytes();
    if (!bytes) return null;
    const picture = await photoCanvas(bytes, THUMB_WIDTH, orientation);
    const flat = document.createElement('canvas');
    flat.width = picture.width;
    flat.height = picture.height;
    flat.getContext('2d').drawImage(picture, 0, 0);
    picture.width = 0;
    picture.height = 0;
    clip.previewBlob = bytes;
    return await thumbUrl(flat);
  } catch {
    return null;
  }
}

// In the desktop app the host's image service makes the thumbnail first; the page's own
// decoder is the fallback for anything it can't make.
async function hostTry(clip, start, end, orientation) {
  if (!hostCanDecode(clip.file)) return null;
  try {
    const jpeg = await hostPicture(clip.file, start, end, orientation, THUMB_WIDTH);
    if (!jpeg) return null;
    // Review and the preview window show a raw file's photo from its preview's bytes.
    if (clip.raw) {
      clip.previewRange = [start, end]; // so review asks the host for it by place
      sliceBlob(clip.file, start, end).then((b) => { if (!clip.previewBlob) clip.previewBlob = b; }, () => {});
    }
    return jpegThumbUrl(jpeg);
  } catch {
    return null;
  }
}

async function sourceTry(clip, start, end, orientation) {
  return (await hostTry(clip, start, end, orientation))
    || photoTry(clip, () => (start === 0 && end === clip.file.size ? asBlob(clip.file) : sliceBlob(clip.file, start, end)), orientation);
}

export async function makePhotoThumb(clip) {
  const file = clip.file;
  const orientation = clip.raw ? clip.orient || 1 : 1;
  let url = null;
  if (!clip.raw) {
    url = await sourceTry(clip, 0, file.size, orientation);
    if (url) return url;
  }
  for (const [start, end] of previewRanges(clip.jpegs, file.size)) {
    url = await sourceTry(clip, start, end, orientation);
    if (url) return url;
  }
  if (!clip.raw) return null;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, RAW_SCAN_BYTES).arrayBuffer());
  } catch {
    return null;
  }
  for (const [start, end] of rawScanRanges(head, file.size)) {
    url = await sourceTry(clip, start, end, orientation);
    if (url) return url;
  }
  return null;
}

// Cache writes made in one task go to the database in one transaction.
let puts = null;
function putLater(key, record) {
  if (!puts) {
    puts = [];
    setTimeout(() => {
      const batch = puts;
      puts = null;
      thumbCache.putMany(batch);
    }, 0);
  }
  puts.push([key, record]);
}

// Stored as plain bytes: some engines keep Blobs in IndexedDB poorly.
function storeRecord(key, blob, duration, q) {
  blob.arrayBuffer().then((buf) => putLater(key, thumbRecord(buf, duration, q)), () => {});
}

// A clip's reading came (a reading, or null: its picture can't be read).
function takeReading(clip, q) {
  clip.quality = q;
  if (q) readingArrived();
}

// The thumbnail goes to the cache with its reading, once that is made (without one for a clip of
// an earlier load, or when readings are off).
function storeThumb(clip, url, isStale) {
  const blob = thumbBlobs.get(url);
  if (!blob) return;
  thumbBlobs.delete(url);
  const key = cacheKey(clip);
  if (!readingsOn || isStale()) {
    storeRecord(key, blob, clip.duration || 0, null);
    return;
  }
  readThumb(blob, isStale).then((q) => {
    if (q !== undefined && !isStale()) takeReading(clip, q);
    storeRecord(key, blob, clip.duration || 0, q);
  });
}

// A thumbnail from the cache whose record has no reading: read now, and the record completed.
function readCached(clip, blob, duration, isStale) {
  readThumb(blob, isStale).then((q) => {
    if (q === undefined || isStale()) return;
    takeReading(clip, q);
    if (q) storeRecord(cacheKey(clip), blob, duration, q);
  });
}

// Asked for in slices: ten thousand reads queued in one go held the page for most of a second.
const CACHE_SLICE = 250;

async function fillFromCache(run, isStale) {
  try {
    for (let from = 0; from < run.length; from += CACHE_SLICE) {
      if (from > 0) await sleep(0);
      if (isStale()) return;
      const slice = run.slice(from, from + CACHE_SLICE);
      const found = await thumbCache.getMany(slice.map(cacheKey));
      if (!found || isStale()) return;
      const hits = [];
      let readings = 0;
      for (const clip of slice) {
        const rec = found.get(cacheKey(clip));
        if (!isThumbRecord(rec) || clip.thumb) continue;
        const blob = new Blob([rec.buf], { type: 'image/jpeg' });
        clip.thumb = URL.createObjectURL(blob);
        if (rec.duration > 0 && !clip.duration) clip.duration = rec.duration;
        hits.push(clip);
        const q = recordReading(rec);
        if (q) {
          clip.quality = q;
          readings++;
        } else if (readingsOn) {
          readCached(clip, blob, rec.duration, isStale);
        }
      }
      if (readings) readingArrived();
      // One look through the page for all hits instead of one per clip.
      const images = hits.length ? imagesById() : new Map();
      for (const clip of hits) placeThumb(clip, images.get(clip.id) || []);
    }
  } catch {
    // A cache that fails only means the thumbnails are made again.
  }
}

function takeNext(queue) {
  let i = queue.findIndex((c) => onScreen.has(c.id));
  if (i < 0) i = 0;
  return queue.splice(i, 1)[0];
}

export async function queueThumbs() {
  const run = state.clips;
  const isStale = () => state.clips !== run;
  await fillFromCache(run, isStale);
  if (isStale()) return;
  const queue = run.filter((c) => !c.thumb);
  const loop = async () => {
    while (queue.length) {
      if (isStale()) return;
      await giveWay();
      if (isStale() || !queue.length) return;
      const clip = takeNext(queue);
      let url = null;
      try {
        url = clip.kind === 'video' ? await makeThumb(clip) : await makePhotoThumb(clip);
      } catch {
        url = null;
      }
      if (isStale()) {
        // Still worth caching, but the clip is no longer on the page: free its URL.
        if (url) {
          storeThumb(clip, url, isStale);
          URL.revokeObjectURL(url);
        }
        return;
      }
      clip.thumb = url;
      showThumb(clip);
      if (url) storeThumb(clip, url, isStale);
      else if (readingsOn) clip.quality = null; // no picture to read
    }
  };
  await Promise.all(Array.from({ length: LOOPS }, loop));
}
