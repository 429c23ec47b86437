// Reads every file's facts in workers, so the page's thread only hands out files and takes
// finished facts back. Browser files are read by the workers themselves. The desktop host's
// files are fetched by the workers too, many heads per request, straight from the host's
// loopback origin (the workers are this page's own, so the address goes no further); a host
// without that address sends its heads through this thread.
import { NativeFile } from '../platform/files.js';
import { readHeads } from '../platform/heads.js';
import { NATIVE, hostCommandUrl } from '../platform/host.js';
import { now } from '../core/clock.js';
import { HEAD_BYTES } from '../core/head-source.js';
import { progressed } from '../core/read-pool.js';
import { newFactsWorker as newWorker } from './worker-source.js';

const BATCH = 200;
// A folder input's file learns its size and time from the browser the first time either is
// asked for (or the file is handed to a worker): a blocking call that costs this thread a
// fraction of a millisecond a file. Browser batches are therefore cut by time, not only by count.
const FILE_BATCH = 200;
const FILE_SLICE_MS = 30;
const WORKERS = 2;
// Batches in flight when the workers fetch from the host themselves.
const DIRECT_FEEDERS = 2 * WORKERS;

// The host's scan of a folder, fetched and parsed in a worker: resolves to the entries, each
// passed through make(entry) as its piece arrives; rejects with the host's text (as
// scan_folder does). Null when the host offers no address for it or no worker runs here.
export function scanOffThread(path, make) {
  const url = NATIVE && typeof Worker === 'function' ? hostCommandUrl('scan_folder') : null;
  if (!url) return Promise.resolve(null);
  let w;
  try {
    w = newWorker();
  } catch {
    return Promise.resolve(null);
  }
  return new Promise((resolve, reject) => {
    const out = [];
    const end = (fn, v) => { w.terminate(); fn(v); };
    w.onmessage = (e) => {
      const m = e.data;
      if (m.type !== 'scanned') return;
      if (m.error != null) end(reject, m.error);
      else if (m.end) end(resolve, out);
      else for (const entry of m.list) out.push(make(entry));
    };
    w.onerror = (e) => { e.preventDefault?.(); end(reject, e.message || 'The folder reader stopped'); };
    w.postMessage({ type: 'scan', id: 1, url, path });
  });
}

// Gives { facts, stats }: per entry, in entry order, its facts (null where a file gave none)
// and for browser files { name, size, lastModified } as the worker found them (the same values
// this thread took when handing the file on). Null when the files are of a kind the workers cannot
// take or no worker runs here; rejects when a worker fails midway. onProgress(done, count)
// after every 20th file; onEach(index, facts, stat) as each file's facts come in.
// Loads go through readEntryFacts (fact-source.js), which asks this after a walk's facts.
export function readFactsOffThread(entries, onProgress, onEach) {
  const files = entries.map((e) => e.file);
  const native = files.every((f) => f instanceof NativeFile);
  const browser = !native && typeof Blob === 'function' && files.every((f) => f instanceof Blob);
  if ((!native && !browser) || typeof Worker !== 'function') return Promise.resolve(null);
  let workers;
  try {
    workers = Array.from({ length: WORKERS }, newWorker);
  } catch {
    return Promise.resolve(null);
  }
  // The host's bytes go straight to the workers where the host lets them fetch.
  const direct = native && hostCommandUrl('read_heads');
  if (direct) {
    const facts = hostCommandUrl('read_facts');
    for (const w of workers) w.postMessage({ type: 'host', heads: direct, range: hostCommandUrl('read_range'), facts });
  }
  return new Promise((resolve, reject) => {
    const count = files.length;
    const facts = new Array(count).fill(null);
    const stats = new Array(count).fill(null);
    const batchEnds = new Map();
    const load = new Map(workers.map((w) => [w, 0]));
    let done = 0;
    let failed = false;
    const stop = () => { for (const w of workers) w.terminate(); };
    const fail = (err) => {
      if (failed) return;
      failed = true;
      stop();
      for (const end of batchEnds.values()) end();
      batchEnds.clear();
      reject(err);
    };

    const onMessage = (w) => (e) => {
      const m = e.data;
      if (m.type === 'facts') {
        const before = done;
        for (const [i, f, size, lastModified] of m.list) {
          facts[i] = f;
          if (size !== undefined) stats[i] = { name: files[i].name, size, lastModified };
          onEach?.(i, f, stats[i]);
        }
        done += m.list.length;
        progressed(before, done, count, onProgress);
        if (m.end) {
          load.set(w, load.get(w) - 1);
          batchEnds.get(m.batch)();
          batchEnds.delete(m.batch);
        }
      } else if (m.type === 'more') {
        files[m.index].read(m.start, m.len).then(
          (buf) => w.postMessage({ type: 'bytes', id: m.id, buf }, [buf]),
          (err) => w.postMessage({ type: 'bytes', id: m.id, error: String(err) }),
        );
      } else if (m.type === 'failed') {
        fail(new Error(m.error));
      }
    };
    for (const w of workers) {
      w.onmessage = onMessage(w);
      w.onerror = (e) => { e.preventDefault?.(); fail(new Error(e.message || 'The file reader stopped')); };
    }

    let next = 0; // the first file not yet handed out
    let batches = 0;
    async function feed() {
      while (next < count && !failed) {
        if (browser) await nextSlice();
        if (next >= count || failed) return;
        const b = batches++;
        const lo = next;
        const hi = browser ? takeSnapshots(files, lo) : Math.min(count, lo + BATCH);
        next = hi;
        const items = [];
        for (let i = lo; i < hi; i++) {
          const f = files[i];
          if (direct) items.push({ i, name: f.name, size: f.size, path: f.path });
          else items.push(native ? { i, name: f.name, size: f.size } : { i, name: f.name, file: f });
        }
        const msg = { type: 'batch', batch: b, items, now: now() };
        const transfer = [];
        if (direct) {
          msg.headLen = HEAD_BYTES;
        } else if (native) {
          const got = await readHeads(files.slice(lo, hi), HEAD_BYTES);
          if (got.body) {
            msg.body = got.body;
            transfer.push(got.body);
          } else {
            got.heads.forEach((h, k) => {
              if (h.error != null) items[k].error = h.error;
              else {
                items[k].head = h.head;
                transfer.push(h.head);
              }
            });
          }
        }
        if (failed) return;
        let w = workers[0];
        for (const x of workers) if (load.get(x) < load.get(w)) w = x;
        load.set(w, load.get(w) + 1);
        await new Promise((ended) => {
          batchEnds.set(b, ended);
          w.postMessage(msg, transfer);
        });
      }
    }
    // Host reads overlap with parsing; browser files are read by the workers, four batches each.
    const feeders = direct ? DIRECT_FEEDERS : native ? 3 : 4 * WORKERS;
    Promise.all(Array.from({ length: Math.min(feeders, count) }, feed)).then(() => {
      if (failed) return;
      stop();
      resolve({ facts, stats });
    }, fail);
  });
}

// Browser batches: this thread yields between slices of FILE_SLICE_MS, and within one slice
// takes each file's size and time before handing it on (see FILE_SLICE_MS).
let sliceStart = 0;
async function nextSlice() {
  if (performance.now() - sliceStart < FILE_SLICE_MS) return;
  await new Promise((r) => setTimeout(r, 0));
  sliceStart = performance.now();
}

// The end of the batch that starts at lo: at least one file, at most FILE_BATCH, as many as
// the slice has time for.
function takeSnapshots(files, lo) {
  const last = Math.min(files.length, lo + FILE_BATCH);
  let hi = lo;
  do {
    void files[hi].size; // the blocking call, here where it is timed, not inside postMessage
    hi++;
  } while (hi < last && performance.now() - sliceStart < FILE_SLICE_MS);
  return hi;
}
