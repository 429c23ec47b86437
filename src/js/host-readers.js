// The metadata readers as the desktop host runs them in its own JavaScript engine. The host
// reads the files itself, so a folder's bytes never travel to the page; only the facts do.
// The host provides hostReadInto(index, start, buffer): fills buffer from byte `start` of the
// batch's file `index` and gives the count read, or -1 when the file can't be read.
import { factsOf } from './core/facts.js';
import { setNow } from './core/clock.js';
import { encodeFacts } from './core/facts-wire.js';
import { headSource } from './core/head-source.js';

function read(index, start, len) {
  const buf = new ArrayBuffer(len);
  const got = len > 0 ? globalThis.hostReadInto(index, start, buf) : 0;
  if (got < 0) return Promise.reject(new Error('unreadable'));
  return Promise.resolve(got === len ? buf : buf.slice(0, got));
}

// files: JSON text of [{ name, size }]. Every read is answered at once, so the facts are all in
// by the time the engine has run its pending jobs; the returned function gives them as JSON
// text, in order, null for a file that gave none.
globalThis.readFactsOf = function readFactsOf(filesText, now) {
  const files = JSON.parse(filesText);
  setNow(now);
  const out = new Array(files.length).fill(null);
  // One file after another, so the host keeps only one of them open.
  (async () => {
    for (let i = 0; i < files.length; i++) {
      const f = files[i];
      // Nothing at hand yet: every read goes to the file (slices clamp as a Blob's do).
      const file = headSource({ name: String(f.name), size: Number(f.size) }, new ArrayBuffer(0), (s, len) => read(i, s, len));
      out[i] = encodeFacts(await factsOf(file));
    }
  })();
  return () => JSON.stringify(out);
};
