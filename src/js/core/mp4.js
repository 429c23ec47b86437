// Video metadata reader: the recording time and length from the movie header ("mvhd")
// of an MP4, M4V or MOV file. Reads box headers and the movie box only, never media data.
//
// mp4Meta(file) → Promise of { date: Date|null, duration: seconds } or null;
// rejects with ShortRead when a field it needs lies beyond the bytes read, or with the
// file source's own error. Callers treat a rejection like null.
import { u8, u32, u64, readRange, ShortRead } from './bytes.js';
import { plausibleShot } from './shot-date.js';

// Seconds from 1904-01-01 00:00:00 to 1970-01-01 00:00:00 (UTC).
export const MAC_EPOCH = 2082844800;
const MAX_TOP_LEVEL_BOXES = 64;
const MOVIE_READ_LIMIT = 64 * 1024 * 1024;

// Four bytes as four Latin-1 characters.
export function fourcc(view, pos) {
  if (!(pos >= 0 && pos + 4 <= view.byteLength)) throw new ShortRead(pos, 4, view.byteLength);
  return String.fromCharCode(view.getUint8(pos), view.getUint8(pos + 1), view.getUint8(pos + 2), view.getUint8(pos + 3));
}

// Box size and header length at p; size 0 runs to `end` (the end of the enclosing range).
function boxAt(view, p, end) {
  const declared = u32(view, p);
  if (declared === 1) return { size: u64(view, p + 8), header: 16 };
  if (declared === 0) return { size: end - p, header: 8 };
  return { size: declared, header: 8 };
}

// Walks the boxes between start and end (direct children only) for the first "mvhd".
// → { created (s since 1904), timescale, duration (timescale units) } or null.
export function findMvhd(view, start, end) {
  let p = start;
  while (p + 8 <= end) {
    const { size, header } = boxAt(view, p, end);
    if (size < 8) return null;
    if (fourcc(view, p + 4) === 'mvhd') {
      const version = u8(view, p + header);
      const base = p + header + 4;
      if (version === 1) {
        return { created: u64(view, base), timescale: u32(view, base + 16), duration: u64(view, base + 20) };
      }
      return { created: u32(view, base), timescale: u32(view, base + 8), duration: u32(view, base + 12) };
    }
    p += size;
  }
  return null;
}

export async function mp4Meta(file) {
  const fileSize = file.size;
  const read = startReader(file, fileSize);
  let pos = 0;
  for (let boxes = 0; boxes < MAX_TOP_LEVEL_BOXES && pos + 8 <= fileSize; boxes++) {
    const head = await read(pos, pos + 16);
    const { size, header } = boxAt(head, 0, fileSize - pos);
    if (size < 8) return null;
    if (fourcc(head, 4) === 'moov') return movieFacts(await movieHeader(read, pos, size, header));
    pos += size;
  }
  return null;
}

// Every ranged read costs a round trip (a bridge request in the app), and the first
// boxes, often the whole movie box too, lie in a file's first bytes: one read of them
// answers every read that falls inside. Same bytes as reading each range on its own.
const HEAD_READ = 64 * 1024;
function startReader(file, fileSize) {
  let head = null;
  return async (start, end) => {
    head ??= await readRange(file, 0, HEAD_READ);
    const to = Math.min(end, fileSize);
    if (to > head.byteLength) return readRange(file, start, end);
    return new DataView(head.buffer, head.byteOffset + start, to - start);
  };
}

async function movieHeader(read, pos, size, header) {
  const length = Math.min(size, MOVIE_READ_LIMIT);
  const movie = await read(pos, pos + length);
  return findMvhd(movie, header, length);
}

function movieFacts(mvhd) {
  if (!mvhd) return null;
  const date = mvhd.created > MAC_EPOCH ? plausibleShot((mvhd.created - MAC_EPOCH) * 1000) : null;
  const duration = mvhd.timescale === 0 ? 0 : mvhd.duration / mvhd.timescale;
  return { date, duration };
}
