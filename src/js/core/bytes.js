// Bounds-checked reads over the bytes of one ranged read. A field that does not
// lie wholly inside the bytes at hand throws ShortRead: the readers' one
// controlled failure, which callers treat like "no facts".

export class ShortRead extends Error {
  constructor(pos, width, length) {
    super(`field of ${width} bytes at ${pos} lies outside the ${length} bytes read`);
    this.name = 'ShortRead';
    this.end = pos + width; // where the field would end: tells a first read from a full one
  }
}

function check(view, pos, width) {
  if (!(pos >= 0 && pos + width <= view.byteLength)) throw new ShortRead(pos, width, view.byteLength);
}

export function u8(view, pos) {
  check(view, pos, 1);
  return view.getUint8(pos);
}

export function u16(view, pos, littleEndian = false) {
  check(view, pos, 2);
  return view.getUint16(pos, littleEndian);
}

export function u32(view, pos, littleEndian = false) {
  check(view, pos, 4);
  return view.getUint32(pos, littleEndian);
}

// 64-bit values as a Number: exact up to 2^53, which covers every real size and time.
export function u64(view, pos, littleEndian = false) {
  check(view, pos, 8);
  const hi = view.getUint32(littleEndian ? pos + 4 : pos, littleEndian);
  const lo = view.getUint32(littleEndian ? pos : pos + 4, littleEndian);
  return hi * 0x100000000 + lo;
}

// One ranged read of [start, end) clamped to the source's size, as a DataView.
export async function readRange(file, start, end) {
  const size = file.size;
  const from = Math.max(0, Math.min(start, size));
  const to = Math.max(from, Math.min(end, size));
  const buf = await file.slice(from, to).arrayBuffer();
  return new DataView(buf);
}
