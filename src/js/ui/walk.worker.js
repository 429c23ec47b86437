// Walks a browser folder handle off the page's thread: { dir, prefix } in, the media files out
// in pieces ({ rels, files }), then { end: true }, or { error: { name, message } } for a walk
// that failed. The files come back with their size and time already taken, so handing them on
// costs the page's thread next to nothing.
import { mediaBelow } from '../core/folder-walk.js';

const PIECE = 1000;

self.onmessage = async (e) => {
  const { dir, prefix } = e.data;
  try {
    const list = await mediaBelow(dir, prefix);
    for (let k = 0; k < list.length; k += PIECE) {
      const piece = list.slice(k, k + PIECE);
      self.postMessage({ rels: piece.map((x) => x.rel), files: piece.map((x) => x.file) });
    }
    self.postMessage({ end: true });
  } catch (err) {
    self.postMessage({ error: { name: err && err.name, message: err && typeof err.message === 'string' ? err.message : String(err) } });
  }
};
