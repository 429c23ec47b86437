// Both metadata readers begin with one read of a file's first 64 KiB.
export const HEAD_BYTES = 64 * 1024;

// A file source whose first bytes are already at hand: reads inside them are answered from
// memory, any other read goes to `more(start, len)` (a promise of an ArrayBuffer).
// Shaped like the page's file sources, so the metadata readers take it as they are.
export function headSource({ name, size }, head, more) {
  const have = head ? head.byteLength : 0;
  return {
    name,
    size,
    slice(start = 0, end = size) {
      const s = Math.max(0, Math.min(start, size));
      const e = Math.max(s, Math.min(end, size));
      return {
        arrayBuffer() {
          if (e <= have) return Promise.resolve(s === 0 && e === have ? head : head.slice(s, e));
          return more(s, e - s);
        },
      };
    },
  };
}

// read_heads answers one body for a list of paths: per path, in order, a 4-byte little-endian
// header n; with the top bit clear n bytes of the file's start follow, with it set
// (n & 0x7fffffff) bytes of the read's error text (UTF-8). Gives [{ head } | { error }].
export function splitHeads(body, count) {
  const view = new DataView(body);
  const out = [];
  const text = new TextDecoder();
  let p = 0;
  for (let k = 0; k < count; k++) {
    if (p + 4 > body.byteLength) {
      out.push({ error: 'The host sent fewer files than asked for' });
      continue;
    }
    const n = view.getUint32(p, true);
    const len = n & 0x7fffffff;
    p += 4;
    if (p + len > body.byteLength) {
      out.push({ error: 'The host sent a cut-off answer' });
      p = body.byteLength;
      continue;
    }
    if (n & 0x80000000) out.push({ error: text.decode(new Uint8Array(body, p, len)) });
    else out.push({ head: body.slice(p, p + len) });
    p += len;
  }
  return out;
}
