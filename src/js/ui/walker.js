// The browser folder walk, run in a worker of its own: listing a big folder and opening its
// files on the page's thread holds it for seconds.
import workerSource from './walk.worker.js?text';
import { mediaBelow } from '../core/folder-walk.js';
import { workerFactory } from './worker-source.js';

const newWorker = workerFactory(workerSource);

// Resolves to [{ file, rel }] as mediaBelow gives them; rejects with the walk's failure (its
// name and message kept). Walks on this thread where no worker can take the handle.
export function walkOffThread(dir, prefix) {
  let w;
  try {
    w = newWorker();
    w.postMessage({ dir, prefix });
  } catch {
    w?.terminate();
    return mediaBelow(dir, prefix);
  }
  return new Promise((resolve, reject) => {
    const out = [];
    const end = (fn, v) => { w.terminate(); fn(v); };
    w.onmessage = (e) => {
      const m = e.data;
      if (m.error) {
        const err = new Error(m.error.message);
        if (m.error.name) err.name = m.error.name;
        end(reject, err);
      } else if (m.end) {
        end(resolve, out);
      } else {
        for (let k = 0; k < m.rels.length; k++) out.push({ file: m.files[k], rel: m.rels[k] });
      }
    };
    w.onerror = (e) => { e.preventDefault?.(); end(reject, new Error(e.message || 'The folder walk stopped')); };
  });
}
