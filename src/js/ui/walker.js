// The browser folder walk, run in a worker: listing a big folder and opening its files on the
// page's thread holds it for seconds. The same worker reads each file's facts as it opens, so
// the loader only takes them in (readEntryFacts asks walkedFacts for them).
import { mediaBelow } from '../core/folder-walk.js';
import { now } from '../core/clock.js';
import { newFactsWorker } from './worker-source.js';
import { progressed } from '../core/read-pool.js';

const walks = new WeakMap(); // entry -> the walk whose worker is reading its facts

// Resolves to [{ file, rel }] as mediaBelow gives them; rejects with the walk's failure (its
// name and message kept). Walks on this thread where no worker can take the handle.
export function walkOffThread(dir, prefix) {
  let w;
  try {
    w = newFactsWorker();
    w.postMessage({ type: 'walk', id: 1, dir, prefix, now: now() });
  } catch {
    w?.terminate();
    return mediaBelow(dir, prefix);
  }
  return new Promise((resolve, reject) => {
    const out = [];
    const walk = new WalkedFacts(out);
    let listed = false;
    w.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'facts') {
        walk.list(m.list);
        if (m.end) {
          w.terminate();
          walk.end();
        }
      } else if (m.error) {
        w.terminate();
        const err = new Error(m.error.message);
        if (m.error.name) err.name = m.error.name;
        reject(err);
      } else if (m.end) {
        listed = true;
        for (const entry of out) walks.set(entry, walk);
        if (out.length === 0) {
          w.terminate();
          walk.end();
        }
        resolve(out);
      } else {
        for (let k = 0; k < m.rels.length; k++) out.push({ file: m.files[k], rel: m.rels[k] });
      }
    };
    w.onerror = (e) => {
      e.preventDefault?.();
      w.terminate();
      const err = new Error(e.message || 'The folder walk stopped');
      if (listed) walk.fail(err);
      else reject(err);
    };
  });
}

// The facts a walk's worker sends after its list, kept until the loader takes them and then
// handed on one answer per task, as they came, so every step of the progress is shown.
class WalkedFacts {
  constructor(entries) {
    this.entries = entries;
    this.queue = []; // lists of [index, facts] not yet handed on
    this.last = null; // 'end' or an error, once it came
    this.taker = null;
    this.busy = false;
  }

  list(l) {
    this.queue.push(l);
    this.pump();
  }

  end() {
    this.last ??= 'end';
    this.pump();
  }

  fail(err) {
    this.last ??= err;
    this.pump();
  }

  // take({ onList(list of [index, facts]), onEnd(), onFail(error) })
  take(taker) {
    this.taker = taker;
    this.pump();
  }

  pump() {
    if (!this.taker || this.busy) return;
    if (this.queue.length) {
      this.busy = true;
      this.taker.onList(this.queue.shift());
      nextTask(() => {
        this.busy = false;
        this.pump();
      });
    } else if (this.last === 'end') {
      this.taker.onEnd();
    } else if (this.last) {
      this.taker.onFail(this.last);
    }
  }
}

// A task of its own soon after this one (a chain of timers would be slowed to 4 ms a step).
const ticks = [];
let tickPort = null;
function nextTask(fn) {
  if (!tickPort) {
    const c = new MessageChannel();
    c.port1.onmessage = () => ticks.shift()();
    tickPort = c.port2;
  }
  ticks.push(fn);
  tickPort.postMessage(null);
}

// The walk reading these entries' facts (a WalkedFacts), when they are exactly the entries it
// found, in its order; else null.
export function walkedFacts(entries) {
  const walk = entries.length ? walks.get(entries[0]) : null;
  if (!walk || walk.entries.length !== entries.length) return null;
  for (let k = 0; k < entries.length; k++) if (walk.entries[k] !== entries[k]) return null;
  walks.delete(entries[0]); // its facts are taken once
  return walk;
}

// Facts that the folder walk's worker read while it walked (see walkOffThread).
export function takeWalked(walk, count, onProgress, onEach) {
  return new Promise((resolve, reject) => {
    const facts = new Array(count).fill(null);
    let done = 0;
    walk.take({
      onList(list) {
        const before = done;
        for (const [i, f] of list) {
          facts[i] = f;
          onEach?.(i, f, null);
        }
        done += list.length;
        progressed(before, done, count, onProgress);
      },
      onEnd: () => resolve({ facts, stats: new Array(count).fill(null) }),
      onFail: reject,
    });
  });
}
