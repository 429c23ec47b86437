// Browser files as the metadata readers take them, for reading inside a worker. A lone file's
// first bytes come through its stream, dropped once HEAD_BYTES are in: for the browser that is
// one read, where a slice is first made a blob of its own. Reads past them are slices.
import { HEAD_BYTES, headSource } from '../core/head-source.js';

// name: the name that decides the reader (the one the page sent, whatever a copied file kept).
// Null when the file cannot be read at all (as a failed reader would give).
export async function browserSource(file, name = file.name) {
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
  return headSource({ name, size: file.size }, head.buffer, (start, len) => file.slice(start, start + len).arrayBuffer());
}

// Many browser files as sources, their first bytes taken in one read of one blob made of their
// heads: the browser then opens and reads them in one request, not one request each. Where
// that read fails or comes back short (a file changed or went away meanwhile), each file is
// read on its own, as browserSource does, so a failure stays with its file.
export async function browserSources(files, names = files.map((f) => f.name)) {
  const lens = files.map((f) => Math.min(f.size, HEAD_BYTES));
  const total = lens.reduce((a, b) => a + b, 0);
  let buf = null;
  try {
    buf = await new Blob(files.map((f, k) => f.slice(0, lens[k]))).arrayBuffer();
  } catch {
    buf = null;
  }
  if (!buf || buf.byteLength !== total) return Promise.all(files.map((f, k) => browserSource(f, names[k])));
  let at = 0;
  return files.map((f, k) => {
    const head = buf.slice(at, at + lens[k]);
    at += lens[k];
    return headSource({ name: names[k], size: f.size }, head, (start, len) => f.slice(start, start + len).arrayBuffer());
  });
}
