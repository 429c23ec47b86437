// The media files below a browser folder handle: [{ file, rel }], depth first, each folder in
// the order the browser lists it. Names beginning with "." are skipped. Sub-folders are
// listed and files opened while the listing goes on, each reply waited for only at the end;
// a file deleted since the listing named it is left out, any other failure fails the walk.
// onOpen(entry), if given, sees each entry as soon as its file is open (any order).
import { isMedia } from './media-kinds.js';

export async function mediaBelow(dir, prefix, onOpen) {
  const out = [];
  flatten(await list(dir, prefix, onOpen), out);
  return out;
}

// A folder's parts in listing order: an entry, null (a vanished file) or a sub-folder's parts.
async function list(dir, prefix, onOpen) {
  const parts = [];
  for await (const [name, handle] of dir.entries()) {
    if (name.startsWith('.')) continue;
    let part;
    if (handle.kind === 'directory') {
      part = list(handle, prefix + name + '/', onOpen);
    } else if (isMedia(name)) {
      const rel = prefix + name;
      part = handle.getFile().then((file) => {
        const entry = { file, rel };
        onOpen?.(entry);
        return entry;
      }, (e) => {
        if (e && e.name === 'NotFoundError') return null;
        throw e;
      });
    } else {
      continue;
    }
    part.catch(() => {}); // a failure is reported through Promise.all below
    parts.push(part);
  }
  return Promise.all(parts);
}

function flatten(parts, out) {
  for (const p of parts) {
    if (Array.isArray(p)) flatten(p, out);
    else if (p) out.push(p);
  }
}
