// Reads files' facts off the page's thread. A batch names its files by index; each file comes
// as a browser File (read here), as its first bytes (a head, or one read_heads body for the
// whole batch), as an error text, or as a host path whose first `headLen` bytes this worker
// fetches itself from the host's loopback origin (once the page has sent { type: 'host' }).
// Reads past a head go to the host the same way, or else are asked of the page ('more'). A
// host that runs these readers itself is asked for a batch's facts first (no bytes then).
// Also fetches a folder's scan list for the page ({ type: 'scan' }, answered by 'scanned'),
// and walks a browser folder handle, reading each file's facts as it opens ({ type: 'walk' }).
// Browser files are read in groups, their first bytes in one read per group (browserSources).
// Answers go back 20 at a time: { type: 'facts', batch, list: [[index, facts], ...] }; for a
// browser file also its size and time, which the page's thread would wait for (a file from a
// folder input asks the browser for them on first use).
import { factsOf } from '../core/facts.js';
import { headSource, splitHeads } from '../core/head-source.js';
import { setNow } from '../core/clock.js';
import { readAll } from '../core/read-pool.js';
import { fetchBytes } from '../platform/host-fetch.js';
import { decodeFacts } from '../core/facts-wire.js';
import { browserSource, browserSources } from '../platform/browser-source.js';
import { mediaBelow } from '../core/folder-walk.js';

const SEND_EVERY = 20;
const asked = new Map(); // request id -> { resolve, reject }
let nextAsk = 1;
let host = null; // { heads, range, facts }: the host's command URLs

function more(index, start, len) {
  return new Promise((resolve, reject) => {
    const id = nextAsk++;
    asked.set(id, { resolve, reject });
    self.postMessage({ type: 'more', id, index, start, len });
  });
}

function sourceOf(item) {
  if (item.error != null) return null;
  // The name sent along decides the reader, whatever the copied file object kept.
  if (item.file) return browserSource(item.file, item.name);
  const rest = host && item.path != null
    ? (start, len) => fetchBytes(host.range, { path: item.path, start, len: Math.max(0, len) })
    : (start, len) => more(item.i, start, len);
  return headSource(item, item.head, rest);
}

// Many files' heads in one read_heads answer; should that fail as a whole, one read per file,
// each failing on its own.
async function fetchHeads(items, len) {
  try {
    const body = await fetchBytes(host.heads, { paths: items.map((it) => it.path), len });
    const heads = splitHeads(body, items.length);
    items.forEach((item, k) => Object.assign(item, heads[k]));
  } catch {
    await readAll(items.length, async (k) => {
      const item = items[k];
      try {
        item.head = await fetchBytes(host.range, { path: item.path, start: 0, len: Math.min(len, item.size) });
      } catch (e) {
        item.error = String(e);
      }
    }, { limit: 8 });
  }
}

// The facts as the host read them itself, running these same readers; null where the host
// can't (then the batch is read here, from its heads).
async function hostFacts(items, now) {
  try {
    const files = items.map((it) => ({ path: it.path, size: it.size }));
    const body = await fetchBytes(host.facts, { files, now: Math.max(0, Math.floor(now ?? Date.now())) });
    const list = JSON.parse(new TextDecoder().decode(body));
    return Array.isArray(list) && list.length === items.length ? list.map(decodeFacts) : null;
  } catch {
    return null;
  }
}

// Browser files are read JOINT at a time, their heads in one read (see browserSources).
const JOINT = 50;
function jointSources(items) {
  const groups = new Map();
  return (k) => {
    const g = Math.floor(k / JOINT);
    if (!groups.has(g)) {
      const part = items.slice(g * JOINT, (g + 1) * JOINT);
      groups.set(g, browserSources(part.map((it) => it.file), part.map((it) => it.name)));
    }
    return groups.get(g).then((srcs) => srcs[k % JOINT]);
  };
}

async function runBatch({ batch, items, body, headLen, now }) {
  setNow(now ?? null);
  if (headLen && host?.facts) {
    const facts = await hostFacts(items, now);
    if (facts) {
      for (let k = 0; k < items.length; k += SEND_EVERY) {
        const list = items.slice(k, k + SEND_EVERY).map((item, j) => [item.i, facts[k + j]]);
        self.postMessage({ type: 'facts', batch, list, end: k + SEND_EVERY >= items.length });
      }
      return;
    }
  }
  if (headLen && host) await fetchHeads(items, headLen);
  else if (body) {
    const heads = splitHeads(body, items.length);
    items.forEach((item, k) => Object.assign(item, heads[k]));
  }
  let list = [];
  const joint = items.every((item) => item.file) ? jointSources(items) : null;
  await readAll(items.length, async (k) => {
    const item = items[k];
    const src = await (joint ? joint(k) : sourceOf(item));
    const facts = src ? await factsOf(src) : null;
    // after the await: `list` may have been sent meanwhile
    if (item.file) list.push([item.i, facts, item.file.size, item.file.lastModified]);
    else list.push([item.i, facts]);
    if (list.length >= SEND_EVERY) {
      self.postMessage({ type: 'facts', batch, list });
      list = [];
    }
  });
  self.postMessage({ type: 'facts', batch, list, end: true });
}

// A folder's scan list from the host, parsed here and handed on in pieces, so that neither the
// parse of a big folder's list nor taking it in holds the page's thread for long.
const SCAN_PIECE = 2000;
async function scan({ id, url, path }) {
  try {
    const list = JSON.parse(new TextDecoder().decode(await fetchBytes(url, { path })));
    for (let k = 0; k < list.length; k += SCAN_PIECE) self.postMessage({ type: 'scanned', id, list: list.slice(k, k + SCAN_PIECE) });
    self.postMessage({ type: 'scanned', id, end: true });
  } catch (err) {
    self.postMessage({ type: 'scanned', id, error: String(err) });
  }
}

// A browser folder walked here (see mediaBelow), each file's facts read as soon as it is open,
// so no file object travels between threads before its facts are known. Answers, all with the
// walk's id: { type: 'walked', rels, files } in listing order, in pieces, then { type: 'walked',
// end: true }; after that { type: 'facts', list: [[index, facts], ...] } as they come, up to
// SEND_EVERY at a time, the last with end: true. A failed walk answers { type: 'walked', error:
// { name, message } } instead.
const WALK_PIECE = 1000;
// Joint reads in flight while the walk goes on; files opened meanwhile wait and go together
// in the next one, up to JOINT.
const WALK_READS = 4;
async function walkFolder({ id, dir, prefix, now }) {
  setNow(now ?? null);
  const waiting = []; // [entry, resolve]
  let reading = 0;
  const pump = () => {
    while (reading < WALK_READS && waiting.length) {
      const group = waiting.splice(0, JOINT);
      reading++;
      browserSources(group.map(([entry]) => entry.file)).then(async (srcs) => {
        for (let k = 0; k < group.length; k++) group[k][1](srcs[k] ? await factsOf(srcs[k]) : null);
      }).catch(() => {
        for (const [, resolve] of group) resolve(null);
      }).finally(() => {
        reading--;
        pump();
      });
    }
  };
  const reads = new Map(); // entry -> promise of its facts
  const read = (entry) => new Promise((resolve) => {
    waiting.push([entry, resolve]);
    pump();
  });
  let list;
  try {
    list = await mediaBelow(dir, prefix, (entry) => reads.set(entry, read(entry)));
  } catch (err) {
    self.postMessage({ type: 'walked', id, error: { name: err && err.name, message: err && typeof err.message === 'string' ? err.message : String(err) } });
    return;
  }
  for (let k = 0; k < list.length; k += WALK_PIECE) {
    const piece = list.slice(k, k + WALK_PIECE);
    self.postMessage({ type: 'walked', id, rels: piece.map((x) => x.rel), files: piece.map((x) => x.file) });
  }
  self.postMessage({ type: 'walked', id, end: true });
  let out = [];
  let left = list.length;
  list.forEach((entry, i) => reads.get(entry).then((facts) => {
    out.push([i, facts]);
    left--;
    if (out.length >= SEND_EVERY || left === 0) {
      self.postMessage({ type: 'facts', walk: id, list: out, end: left === 0 });
      out = [];
    }
  }));
}

self.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'scan') {
    scan(m);
  } else if (m.type === 'walk') {
    walkFolder(m);
  } else if (m.type === 'host') {
    host = { heads: m.heads, range: m.range, facts: m.facts };
  } else if (m.type === 'batch') {
    runBatch(m).catch((err) => self.postMessage({ type: 'failed', batch: m.batch, error: String(err) }));
  } else if (m.type === 'bytes') {
    const call = asked.get(m.id);
    if (!call) return;
    asked.delete(m.id);
    if (m.error != null) call.reject(m.error);
    else call.resolve(m.buf);
  }
};
