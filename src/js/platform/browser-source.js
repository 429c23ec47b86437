// A browser file as the metadata readers take it, for reading inside a worker. Its first
// bytes come through its stream, dropped once HEAD_BYTES are in: for the browser that is one
// read, where a slice is first made a blob of its own. Reads past them are slices.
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
