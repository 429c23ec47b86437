// A thumbnail cache record: { buf, duration, q }: the thumbnail's JPEG bytes, the clip's length
// (0 for a photo, or a video whose length is unknown) and its quality reading, when it has one.
// Records written before readings existed have no q and are still good thumbnails.
import { cleanReading } from './quality.js';

// Anything else in the database (damaged, or written by something else) is passed over, so the
// thumbnail is made again and the record replaced.
export function isThumbRecord(rec) {
  if (!rec || !(rec.buf instanceof ArrayBuffer) || rec.buf.byteLength < 4) return false;
  const head = new Uint8Array(rec.buf, 0, 3);
  if (head[0] !== 0xff || head[1] !== 0xd8 || head[2] !== 0xff) return false;
  return typeof rec.duration === 'number' && Number.isFinite(rec.duration) && rec.duration >= 0;
}

// The record's reading, or null when it has none we can use (absent, damaged, an older kind):
// the thumbnail is then read again.
export function recordReading(rec) {
  return isThumbRecord(rec) ? cleanReading(rec.q) : null;
}

// The record for a thumbnail; q is left out when there is no reading.
export function thumbRecord(buf, duration, q) {
  return q ? { buf, duration, q } : { buf, duration };
}
