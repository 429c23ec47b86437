// Reads files' facts off the page's thread. A batch names its files by index; each file comes
// as a browser File (read here), as its first bytes (a head, or one read_heads body for the
// whole batch), as an error text, or as a host path whose first `headLen` bytes this worker
// fetches itself from the host's loopback origin (once the page has sent { type: 'host' }).
// Reads past a head go to the host the same way, or else are asked of the page ('more'). A
// host that runs these readers itself is asked for a batch's facts first (no bytes then).
// Also fetches a folder's scan list for the page ({ type: 'scan' }, answered by 'scanned').
// Answers go back 20 at a time: { type: 'facts', batch, list: [[index, facts], ...] }; for a
// browser file also its size and time, which the page's thread would wait for (a file from a
// folder input asks the browser for them on first use).
import { factsOf } from '../core/facts.js';
import { HEAD_BYTES, headSource, splitHeads } from '../core/head-source.js';
import { setNow } from '../core/clock.js';
import { readAll } from '../core/read-pool.js';
import { fetchBytes } from '../platform/host-fetch.js';
import { decodeFacts } from '../core/facts-wire.js';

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
  if (item.file) return browserSource(item);
  const rest = host && item.path != null
    ? (start, len) => fetchBytes(host.range, { path: item.path, start, len: Math.max(0, len) })
    : (start, len) => more(item.i, start, len);
  return headSource(item, item.head, rest);
}

// A browser file's first bytes come through its stream, dropped once HEAD_BYTES are in: for
// the browser that is one read, where a slice is first made a blob of its own. Reads past them
// are slices. Null when the file cannot be read at all (as a failed reader would give).
async function browserSource(item) {
  const { file } = item;
  const reader = file.stream().getReader();
  const parts = [];
  let got = 0;
  try {
    while (got < HEAD_BYTES) {
      const { value, done } = await reader.read();
      if (done) break;
      parts.push(value);
      got += value.byteLength;
    }
  } catch {
    return null;
  } finally {
    reader.cancel().catch(() => {});
  }
  const head = new Uint8Array(Math.min(got, HEAD_BYTES));
  let at = 0;
  for (const p of parts) {
    head.set(p.subarray(0, head.length - at), at);
    at += Math.min(p.byteLength, head.length - at);
  }
  return headSource({ name: item.name, size: file.size }, head.buffer, (start, len) => file.slice(start, start + len).arrayBuffer());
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
  await readAll(items.length, async (k) => {
    const item = items[k];
    const src = await sourceOf(item);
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

self.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'scan') {
    scan(m);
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
