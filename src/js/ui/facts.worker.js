// Reads files' facts off the page's thread. A batch names its files by index; each file comes
// as a browser File (read here), as its first bytes (a head, or one read_heads body for the
// whole batch), or as an error text. Reads past a head are asked of the page ('more').
// Answers go back 20 at a time: { type: 'facts', batch, list: [[index, facts], ...] }; for a
// browser file also its size and time, which the page's thread would wait for (a file from a
// folder input asks the browser for them on first use).
import { factsOf } from '../core/facts.js';
import { headSource, splitHeads } from '../core/head-source.js';
import { setNow } from '../core/clock.js';
import { readAll } from '../core/read-pool.js';

const SEND_EVERY = 20;
const asked = new Map(); // request id -> { resolve, reject }
let nextAsk = 1;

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
  if (item.file) return { name: item.name, size: item.file.size, slice: (s, e) => item.file.slice(s, e) };
  return headSource(item, item.head, (start, len) => more(item.i, start, len));
}

async function runBatch({ batch, items, body, now }) {
  setNow(now ?? null);
  if (body) {
    const heads = splitHeads(body, items.length);
    items.forEach((item, k) => Object.assign(item, heads[k]));
  }
  let list = [];
  await readAll(items.length, async (k) => {
    const item = items[k];
    const src = sourceOf(item);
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

self.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'batch') {
    runBatch(m).catch((err) => self.postMessage({ type: 'failed', batch: m.batch, error: String(err) }));
  } else if (m.type === 'bytes') {
    const call = asked.get(m.id);
    if (!call) return;
    asked.delete(m.id);
    if (m.error != null) call.reject(m.error);
    else call.resolve(m.buf);
  }
};
