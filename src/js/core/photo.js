// Photo metadata reader: shot date, camera, orientation and embedded JPEG previews
// from the EXIF (TIFF-structured) data in the first 512 KiB of a photo or raw file.
//
// photoMeta(file) → Promise of photo facts:
//   { date: Date|null, camera: string|null, jpegs: [[fileOffset, length], …] longest first,
//     orientation: number (1 when absent or 0),
//     wall: the clock's reading as ms whose UTC fields are the wall time, or null,
//     offset: minutes east of UTC of that reading (OffsetTimeOriginal …), or null,
//     gps: the GPS date and time stamp as a UTC instant (ms), or null,
//     bias: the exposure bias in EV (ExposureBiasValue), or null when absent or invalid,
//     pos: where it was shot, [latitude, longitude] in degrees from the GPS IFD, or null }
// It rejects only when the file source's ranged read fails.
import { u16, u32, readRange, ShortRead } from './bytes.js';
import { fourcc } from './mp4.js';
import { plausibleShot, MIN_SHOT_YEAR, FUTURE_LIMIT_MS } from './shot-date.js';
import { now } from './clock.js';
import { cameraName } from './camera.js';
import { parseOffset } from './shot-clock.js';
import { position, exifCoordinate } from './position.js';

const READ_LIMIT = 512 * 1024;
// Most photos keep all their EXIF near the start, so the first read is small and the full
// window is read only when the parse of the small read touched bytes past its end.
const FIRST_READ = 64 * 1024;
const DATE_SEARCH_LIMIT = 256 * 1024;
const MAX_IFD_DEPTH = 4;
const MAX_SUB_IFDS = 4;

// Bytes per value by TIFF type; type 0 and types above 12 count 1.
const TYPE_SIZE = [1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8];

const TAG = {
  make: 0x010f, model: 0x0110, dateTime: 0x0132, orientation: 0x0112, dateOriginal: 0x9003,
  exifIfd: 0x8769, subIfds: 0x014a, previewOffset: 0x0201, previewLength: 0x0202,
  stripOffsets: 0x0111, stripByteCounts: 0x0117,
  offsetTime: 0x9010, offsetOriginal: 0x9011, offsetDigitized: 0x9012,
  subsecTime: 0x9290, subsecOriginal: 0x9291, gpsIfd: 0x8825, exposureBias: 0x9204,
};
// A bias past this many EV is a damaged value, not a setting any camera offers.
const MAX_BIAS_EV = 20;
// In the GPS IFD.
const GPS_TAG = { latRef: 0x0001, lat: 0x0002, lonRef: 0x0003, lon: 0x0004, timeStamp: 0x0007, dateStamp: 0x001d };
const TEXT_TAGS = ['make', 'model', 'dateTime', 'dateOriginal', 'offsetTime', 'offsetOriginal', 'offsetDigitized', 'subsecTime', 'subsecOriginal'];
const TEXT_BY_TAG = new Map(TEXT_TAGS.map((k) => [TAG[k], k]));

function isTiffStart(b, i) {
  return (b[i] === 0x49 && b[i + 1] === 0x49 && b[i + 2] === 0x2a && b[i + 3] === 0x00)
    || (b[i] === 0x4d && b[i + 1] === 0x4d && b[i + 2] === 0x00 && b[i + 3] === 0x2a);
}

function latin1(bytes, from, to) {
  let s = '';
  for (let i = from; i < to; i += 4096) s += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(to, i + 4096)));
  return s;
}

// The bytes at hand may be only the first part of the window a full read gives
// (`full` bytes). cut(end) answers whether a field ending at `end` lies past the bytes
// at hand, and notes when the full read would have had it: the facts of this parse
// are then not those of the full read.
export class Edge {
  constructor(length, full = length) {
    this.length = length;
    this.full = full;
    this.missed = false;
  }

  cut(end) {
    if (end <= this.length) return false;
    if (end <= this.full) this.missed = true;
    return true;
  }
}

// A text value: up to `count` bytes from pos, stopping early at a zero byte or at the
// end of the bytes read, trimmed. Cameras that store the text without its terminating
// zero (count = length) keep their last character.
function readText(bytes, pos, count, edge) {
  if (edge.cut(pos + 1)) return '';
  const limit = Math.min(bytes.length, pos + count);
  let end = pos;
  while (end < limit && bytes[end] !== 0) end++;
  if (end === bytes.length) edge.cut(Math.min(pos + count, edge.full)); // a full read may hold more of the text
  return latin1(bytes, pos, end).trim();
}

// TIFF facts from a TIFF header at t: { make, model, dateTime, dateOriginal, orientation,
// jpegs: [[offset relative to t, length], …] } (absent values are null), or null when
// the magic is not 42. Throws ShortRead when the 8-byte header lies beyond the bytes.
// edge: see Edge; by default the bytes are the whole window.
export function parseTiff(view, t, edge = new Edge(view.byteLength)) {
  if (!(t >= 0 && t + 8 <= view.byteLength)) throw new ShortRead(t, 8, view.byteLength);
  const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  const le = u16(view, t) === 0x4949;
  if (u16(view, t + 2, le) !== 42) return null;

  const facts = { make: null, model: null, dateTime: null, dateOriginal: null, orientation: null, jpegs: [] };
  for (const k of TEXT_TAGS) facts[k] = null;
  facts.gpsDate = null;
  facts.gpsTime = null;
  facts.bias = null;
  facts.gpsLat = null;
  facts.gpsLatRef = null;
  facts.gpsLon = null;
  facts.gpsLonRef = null;
  const visited = new Set();

  // Three rationals (unsigned, or signed from a few writers) at pos, or null.
  const rationals3 = (type, count, pos) => {
    if ((type !== 5 && type !== 10) || count !== 3 || edge.cut(pos + 24)) return null;
    const out = [];
    for (let k = 0; k < 3; k++) {
      const num = type === 10 ? view.getInt32(pos + 8 * k, le) : u32(view, pos + 8 * k, le);
      const den = type === 10 ? view.getInt32(pos + 8 * k + 4, le) : u32(view, pos + 8 * k + 4, le);
      out.push(den ? num / den : NaN);
    }
    return out;
  };

  // The GPS IFD's tags are numbered apart from the others: its position, date and time are read.
  const readGps = (off, depth) => {
    if (off === 0 || visited.has(off) || depth > MAX_IFD_DEPTH || edge.cut(t + off + 2)) return;
    visited.add(off);
    const base = t + off;
    const n = u16(view, base, le);
    for (let i = 0; i < n; i++) {
      const e = base + 2 + 12 * i;
      if (edge.cut(e + 12)) return;
      const tag = u16(view, e, le);
      const type = u16(view, e + 2, le);
      const count = u32(view, e + 4, le);
      const width = count * (TYPE_SIZE[type] ?? 1);
      const valuePos = width > 4 ? t + u32(view, e + 8, le) : e + 8;
      if (tag === GPS_TAG.dateStamp && type === 2 && facts.gpsDate === null) facts.gpsDate = readText(bytes, valuePos, count, edge);
      else if (tag === GPS_TAG.latRef && type === 2 && facts.gpsLatRef === null) facts.gpsLatRef = readText(bytes, valuePos, count, edge);
      else if (tag === GPS_TAG.lonRef && type === 2 && facts.gpsLonRef === null) facts.gpsLonRef = readText(bytes, valuePos, count, edge);
      else if (tag === GPS_TAG.lat && facts.gpsLat === null) facts.gpsLat = rationals3(type, count, valuePos);
      else if (tag === GPS_TAG.lon && facts.gpsLon === null) facts.gpsLon = rationals3(type, count, valuePos);
      else if (tag === GPS_TAG.timeStamp && type === 5 && count === 3 && facts.gpsTime === null && !edge.cut(valuePos + 24)) {
        const part = (k) => {
          const num = u32(view, valuePos + 8 * k, le);
          const den = u32(view, valuePos + 8 * k + 4, le);
          return den ? num / den : NaN;
        };
        facts.gpsTime = [part(0), part(1), part(2)];
      }
    }
  };

  const readIfd = (first, depth) => {
    // The next-IFD chain stays at one depth; walk it as a loop.
    for (let off = first; ;) {
      if (off === 0 || visited.has(off) || depth > MAX_IFD_DEPTH || edge.cut(t + off + 2)) return;
      visited.add(off);
      const base = t + off;
      const n = u16(view, base, le);
      let previewAt = 0, previewLen = 0, stripAt = 0, stripLen = 0;
      for (let i = 0; i < n; i++) {
        const e = base + 2 + 12 * i;
        if (edge.cut(e + 12)) return; // cut off: keep what earlier entries set, drop this IFD's pairs
        const tag = u16(view, e, le);
        const type = u16(view, e + 2, le);
        const count = u32(view, e + 4, le);
        const width = count * (TYPE_SIZE[type] ?? 1);
        const valuePos = width > 4 ? t + u32(view, e + 8, le) : e + 8;
        const number = type === 3 ? u16(view, e + 8, le) : u32(view, e + 8, le);
        const text = TEXT_BY_TAG.get(tag);
        if (text !== undefined) {
          if (facts[text] === null) facts[text] = readText(bytes, valuePos, count, edge);
          continue;
        }
        switch (tag) {
          case TAG.gpsIfd: readGps(number, depth + 1); break;
          case TAG.orientation: if (facts.orientation === null) facts.orientation = number; break;
          case TAG.exposureBias:
            // SRATIONAL (RATIONAL from a few writers); a zero denominator means no value.
            if ((type === 10 || type === 5) && count >= 1 && facts.bias === null && !edge.cut(valuePos + 8)) {
              const den = type === 10 ? view.getInt32(valuePos + 4, le) : u32(view, valuePos + 4, le);
              const num = type === 10 ? view.getInt32(valuePos, le) : u32(view, valuePos, le);
              const ev = den ? num / den : NaN;
              if (Number.isFinite(ev) && Math.abs(ev) <= MAX_BIAS_EV) facts.bias = ev;
            }
            break;
          case TAG.exifIfd: readIfd(number, depth + 1); break;
          case TAG.subIfds:
            if (count === 1) readIfd(number, depth + 1);
            else {
              for (let k = 0; k < Math.min(count, MAX_SUB_IFDS); k++) {
                const p = valuePos + 4 * k;
                if (!edge.cut(p + 4)) readIfd(u32(view, p, le), depth + 1);
              }
            }
            break;
          case TAG.previewOffset: previewAt = number; break;
          case TAG.previewLength: previewLen = number; break;
          case TAG.stripOffsets: if (count === 1) stripAt = number; break;
          case TAG.stripByteCounts: if (count === 1) stripLen = number; break;
        }
      }
      if (previewAt !== 0 && previewLen !== 0) facts.jpegs.push([previewAt, previewLen]);
      if (stripAt !== 0 && stripLen !== 0) facts.jpegs.push([stripAt, stripLen]);
      const link = base + 2 + 12 * n;
      if (edge.cut(link + 4)) return;
      off = u32(view, link, le);
    }
  };

  readIfd(u32(view, t + 4, le), 0);
  return facts;
}

const EXIF_DATE_RE = /^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2})/;

// "YYYY:MM:DD HH:MM:SS" (the camera's local clock) → Date, or null when malformed or
// implausible. Out-of-range fields carry over (month 13, day 0, hour 24).
export function exifDate(text) {
  if (typeof text !== 'string') return null;
  const m = EXIF_DATE_RE.exec(text);
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m.map(Number);
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, mo - 1, d); // not the Date constructor: it maps years 0–99 to 1900–1999
  date.setHours(h, mi, s, 0);
  return plausibleShot(date.getTime());
}

// The same text as the camera's wall clock: milliseconds whose UTC fields are the clock's
// reading (the zone is not in the text), or null when malformed or implausible.
export function exifWall(text) {
  if (typeof text !== 'string') return null;
  const m = EXIF_DATE_RE.exec(text);
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m.map(Number);
  const date = new Date(0);
  date.setUTCFullYear(y, mo - 1, d);
  date.setUTCHours(h, mi, s, 0);
  const wall = date.getTime();
  if (!(date.getUTCFullYear() >= MIN_SHOT_YEAR) || !(wall < now() + FUTURE_LIMIT_MS)) return null;
  return wall;
}

// Fractions of a second ("SubSecTime" digits) in milliseconds.
function subsecMs(text) {
  const m = /^\d+/.exec(typeof text === 'string' ? text.trim() : '');
  return m ? Math.round(Number('0.' + m[0]) * 1000) % 1000 : 0;
}

// The GPS date and time stamp as a UTC instant, or null.
function gpsInstant(date, time) {
  const m = /^(\d{4}):(\d{2}):(\d{2})/.exec(typeof date === 'string' ? date : '');
  if (!m || !time || !time.every((v) => Number.isFinite(v) && v >= 0)) return null;
  const [h, mi, s] = time;
  if (h >= 24 || mi >= 60 || s >= 61) return null;
  const t = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) + Math.round(((h * 60) + mi) * 60_000 + s * 1000);
  return Number.isFinite(t) && new Date(t).getUTCFullYear() >= MIN_SHOT_YEAR ? t : null;
}

// The shot time's fields: wall clock (with sub-seconds), its offset, and the GPS witness.
function shotTime(tiff, found) {
  let wall = exifWall(tiff?.dateOriginal);
  let subsec = tiff?.subsecOriginal;
  if (wall === null) {
    wall = exifWall(tiff?.dateTime);
    subsec = tiff?.subsecTime;
  }
  if (wall === null) {
    wall = exifWall(found);
    subsec = null;
  }
  if (wall !== null) wall += subsecMs(subsec);
  const offset = wall === null ? null
    : parseOffset(tiff?.offsetOriginal) ?? parseOffset(tiff?.offsetDigitized) ?? parseOffset(tiff?.offsetTime);
  return { wall, offset, gps: gpsInstant(tiff?.gpsDate, tiff?.gpsTime) };
}

const isDigit = (c) => c >= 0x30 && c <= 0x39;
const inRange = (c, lo, hi) => c >= lo && c <= hi;

// First "19xx:MM:DD HH:MM:SS"-shaped text (loosely checked digits) in the bytes, or null.
function findDateText(bytes, limit, edge) {
  const end = Math.min(bytes.length, limit) - 19;
  for (let i = 0; i <= end; i++) {
    const c0 = bytes[i];
    if (c0 !== 0x31 && c0 !== 0x32) continue;
    const c1 = bytes[i + 1];
    if (!((c0 === 0x31 && c1 === 0x39) || (c0 === 0x32 && c1 === 0x30))) continue;
    if (isDigit(bytes[i + 2]) && isDigit(bytes[i + 3]) && bytes[i + 4] === 0x3a
      && inRange(bytes[i + 5], 0x30, 0x31) && isDigit(bytes[i + 6]) && bytes[i + 7] === 0x3a
      && inRange(bytes[i + 8], 0x30, 0x33) && isDigit(bytes[i + 9]) && bytes[i + 10] === 0x20
      && inRange(bytes[i + 11], 0x30, 0x32) && isDigit(bytes[i + 12]) && bytes[i + 13] === 0x3a
      && inRange(bytes[i + 14], 0x30, 0x35) && isDigit(bytes[i + 15]) && bytes[i + 16] === 0x3a
      && inRange(bytes[i + 17], 0x30, 0x35) && isDigit(bytes[i + 18])) {
      return latin1(bytes, i, i + 19);
    }
  }
  edge.cut(Math.min(limit, edge.full));
  return null;
}

// Where the TIFF header starts (-1 for none) and the RAF header's preview pair, if any.
function locateTiff(view, bytes, edge) {
  const len = bytes.length;
  if (len >= 2 && bytes[0] === 0xff && bytes[1] === 0xd8) {
    for (let p = 2; !edge.cut(p + 11) && bytes[p] === 0xff;) {
      const marker = bytes[p + 1];
      if (marker === 0xe1 && fourcc(view, p + 4) === 'Exif') return { t: p + 10, jpegs: [] };
      if (marker === 0xda) break;
      p += 2 + u16(view, p + 2);
    }
    return { t: -1, jpegs: [] };
  }
  if (len >= 4 && isTiffStart(bytes, 0)) return { t: 0, jpegs: [] };
  const jpegs = len > 92 && fourcc(view, 0) === 'FUJI' ? [[u32(view, 84), u32(view, 88)]] : [];
  for (let i = 4; i < len - 8; i++) if (isTiffStart(bytes, i)) return { t: i, jpegs };
  edge.cut(len + 1);
  return { t: -1, jpegs };
}

// firstRead: the size of the first read (tests compare sizes; READ_LIMIT reads the window at once).
export async function photoMeta(file, { firstRead = FIRST_READ } = {}) {
  const full = Math.max(0, Math.min(file.size, READ_LIMIT));
  const first = await readRange(file, 0, Math.min(firstRead, READ_LIMIT));
  if (first.byteLength >= full) return photoFacts(first, new Edge(first.byteLength));
  const facts = photoFacts(first, new Edge(first.byteLength, full));
  if (facts) return facts;
  const view = await readRange(file, 0, READ_LIMIT);
  return photoFacts(view, new Edge(view.byteLength));
}

// The facts of one read, or null when their parse missed bytes that the full read has.
function photoFacts(view, edge) {
  const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  const { t, jpegs } = locateTiff(view, bytes, edge);
  let tiff = null;
  if (t >= 0) {
    try {
      tiff = parseTiff(view, t, edge);
    } catch (err) {
      if (!(err instanceof ShortRead)) throw err;
      edge.cut(err.end);
    }
  }
  if (edge.missed) return null;
  let found = null;
  let date = exifDate(tiff?.dateOriginal) ?? exifDate(tiff?.dateTime);
  if (!date) {
    found = findDateText(bytes, DATE_SEARCH_LIMIT, edge);
    date = exifDate(found);
  }
  if (edge.missed) return null;
  const shot = shotTime(tiff, found);
  // Offsets in the TIFF facts are file offsets only when the TIFF starts at byte 0.
  const previews = t === 0 && tiff ? tiff.jpegs.slice() : jpegs;
  previews.sort((a, b) => b[1] - a[1]);
  return {
    date,
    camera: cameraName(tiff?.make, tiff?.model),
    jpegs: previews,
    orientation: tiff?.orientation ? tiff.orientation : 1,
    wall: shot.wall,
    offset: shot.offset,
    gps: shot.gps,
    bias: tiff?.bias ?? null,
    pos: tiff ? position(exifCoordinate(tiff.gpsLat, tiff.gpsLatRef, 'S'), exifCoordinate(tiff.gpsLon, tiff.gpsLonRef, 'W')) : null,
  };
}
