// Quality readings of thumbnails, made by one worker off the page's thread from the thumbnail's
// JPEG (whoever made it: the host's image service, the page's decoder, the cache), so the app and
// the page alone give the same reading for the same thumbnail. Jobs wait their turn as thumbnail
// making does (review, export, a user typing) and go to the worker in batches.
//
// Benchmarks only: localStorage "tidewick-readings" set to "off" before the page starts turns
// readings off, so thumbnails alone can be timed against thumbnails with readings.
import { newQualityWorker } from './worker-source.js';
import { giveWay } from './thumbs.js';
import { cleanReading } from '../core/quality.js';

// About a tenth of a second of the worker's time: review opening waits no longer for it.
const BATCH = 24;
const MAX_STARTS = 3;

export const READINGS_SWITCH = 'tidewick-readings';

export const readingsOn = (() => {
  try {
    return localStorage.getItem(READINGS_SWITCH) !== 'off';
  } catch {
    return true;
  }
})();

let queue = []; // { blob, isStale, resolve }
let head = 0;
let pumping = false;
let worker = null;
let starts = 0;

const none = (n) => new Array(n).fill(undefined);

// The reading of a thumbnail's JPEG bytes: a reading, null when the picture can't be read, or
// undefined when none was made (readings off, the job went stale, no worker to make it).
export function readThumb(blob, isStale) {
  if (!readingsOn || starts > MAX_STARTS) return Promise.resolve(undefined);
  return new Promise((resolve) => {
    queue.push({ blob, isStale, resolve });
    if (!pumping) pump();
  });
}

function workerNow() {
  if (worker) return worker;
  if (starts >= MAX_STARTS) {
    starts = MAX_STARTS + 1; // no more: every job from now on gets no reading
    return null;
  }
  starts++;
  try {
    worker = newQualityWorker();
  } catch {
    worker = null;
  }
  return worker;
}

function readBatch(blobs) {
  const w = workerNow();
  if (!w) return Promise.resolve(none(blobs.length));
  return new Promise((resolve) => {
    const done = (list) => {
      w.onmessage = null;
      w.onerror = null;
      resolve(list);
    };
    w.onmessage = (e) => {
      const list = e.data?.readings;
      if (!Array.isArray(list) || list.length !== blobs.length) return done(none(blobs.length));
      done(list.map((r) => cleanReading(r)));
    };
    // A worker that dies (or never starts) answers nothing: its batch gets no readings and the
    // next batch gets a new worker, a few times at most.
    w.onerror = (e) => {
      if (e && e.preventDefault) e.preventDefault();
      w.terminate();
      if (worker === w) worker = null;
      done(none(blobs.length));
    };
    try {
      w.postMessage({ jobs: blobs });
    } catch {
      done(none(blobs.length));
    }
  });
}

async function pump() {
  pumping = true;
  try {
    while (head < queue.length) {
      await giveWay();
      const batch = [];
      while (batch.length < BATCH && head < queue.length) {
        const job = queue[head++];
        if (job.isStale()) job.resolve(undefined);
        else batch.push(job);
      }
      if (head === queue.length) {
        queue = [];
        head = 0;
      }
      if (!batch.length) continue;
      const list = await readBatch(batch.map((j) => j.blob));
      // Every result of the batch is handled in this one task.
      batch.forEach((job, i) => job.resolve(job.isStale() ? undefined : list[i]));
    }
  } finally {
    pumping = false;
  }
}
