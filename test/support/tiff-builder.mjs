// Builds small TIFF structures for reader tests.
//
// buildTiff({ order: 'II'|'MM', ifds, first = 0 }) → Uint8Array
//   ifds[k] = { entries: [{ tag, type, count?, value }], next?: k | { raw: n } }
//   value: number; text (Latin-1, stored as given: add '\0' for a terminated text);
//          { ifd: k } for the offset of IFD k; { raw: n } for a literal value field;
//          an array of numbers / { ifd: k } stored as 32-bit values (16-bit for type 3).
//   count defaults to the number of stored values (text: its length).
// Layout: 8-byte header, the IFDs in order, then the values too big for a value field.
const SIZE = { 1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1, 13: 4 };

export function buildTiff({ order = 'II', ifds, first = 0 }) {
  const le = order === 'II';
  const ifdOffsets = [];
  let at = 8;
  for (const ifd of ifds) { ifdOffsets.push(at); at += 2 + 12 * ifd.entries.length + 4; }
  const dataStart = at;

  const chunks = [];
  let dataAt = dataStart;
  const resolve = (v) => (typeof v === 'object' && v !== null && 'ifd' in v ? ifdOffsets[v.ifd] : v);
  const encode = (type, value) => {
    if (typeof value === 'string') return Uint8Array.from(value, (c) => c.charCodeAt(0));
    const list = (Array.isArray(value) ? value : [value]).map(resolve);
    const width = type === 3 ? 2 : 4;
    const out = new Uint8Array(list.length * width);
    const dv = new DataView(out.buffer);
    list.forEach((n, i) => (width === 2 ? dv.setUint16(i * 2, n, le) : dv.setUint32(i * 4, n, le)));
    return out;
  };

  const head = new Uint8Array(dataStart);
  const dv = new DataView(head.buffer);
  head.set(le ? [0x49, 0x49] : [0x4d, 0x4d]);
  dv.setUint16(2, 42, le);
  dv.setUint32(4, ifds.length ? ifdOffsets[first] : 0, le);
  ifds.forEach((ifd, k) => {
    const base = ifdOffsets[k];
    dv.setUint16(base, ifd.entries.length, le);
    ifd.entries.forEach((e, i) => {
      const p = base + 2 + 12 * i;
      dv.setUint16(p, e.tag, le);
      dv.setUint16(p + 2, e.type, le);
      if (e.value && typeof e.value === 'object' && 'raw' in e.value) {
        dv.setUint32(p + 4, e.count ?? 1, le);
        dv.setUint32(p + 8, e.value.raw, le);
        return;
      }
      const bytes = encode(e.type, e.value);
      const count = e.count ?? (typeof e.value === 'string' ? bytes.length : bytes.length / (e.type === 3 ? 2 : 4));
      dv.setUint32(p + 4, count, le);
      if (bytes.length > 4) {
        dv.setUint32(p + 8, dataAt, le);
        chunks.push(bytes);
        dataAt += bytes.length;
      } else {
        head.set(bytes, p + 8);
      }
    });
    const next = ifd.next == null ? 0 : typeof ifd.next === 'object' ? ifd.next.raw : ifdOffsets[ifd.next];
    dv.setUint32(base + 2 + 12 * ifd.entries.length, next, le);
  });
  const out = new Uint8Array(dataAt);
  out.set(head);
  let p = dataStart;
  for (const c of chunks) { out.set(c, p); p += c.length; }
  return out;
}

// A JPEG whose segments are given as [marker, payload bytes]; SOS and EOI close it.
export function buildJpeg(segments) {
  const parts = [Uint8Array.of(0xff, 0xd8)];
  for (const [marker, payload] of segments) {
    const seg = new Uint8Array(4 + payload.length);
    seg.set([0xff, marker, (payload.length + 2) >> 8, (payload.length + 2) & 0xff]);
    seg.set(payload, 4);
    parts.push(seg);
  }
  parts.push(Uint8Array.of(0xff, 0xda, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0xff, 0xd9));
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

export const exifPayload = (tiff) => {
  const out = new Uint8Array(6 + tiff.length);
  out.set([0x45, 0x78, 0x69, 0x66, 0, 0]);
  out.set(tiff, 6);
  return out;
};
