// Video metadata reader: the recording time and length from the movie header ("mvhd")
// of an MP4, M4V or MOV file. Reads box headers and the movie box only, never media data.
//
// Also, where the movie holds them, the creation date with its offset that phones write in
// the metadata keys ("com.apple.quicktime.creationdate"), a dated user-data entry or Sony's
// XML ("NonRealTimeMeta" CreationDate), and the maker and model: from the keys and user data,
// else the makers' own boxes (Canon's "uuid" with its TIFF "CMT1" and "CNMN" in user data,
// GoPro's "GPMF" model entry, DJI's "\u00a9mdl", Sony's XML Device).
//
// And where it was shot: the ISO 6709 location phones write in the metadata keys
// ("com.apple.quicktime.location.ISO6709") or the user data ("©xyz").
//
// mp4Meta(file) → Promise of { date: Date|null, duration: seconds, header: ms|null,
//   wall: ms|null, offset: minutes|null, camera: string|null, pos: [lat, lon]|null } or null;
// header is the movie header's time read as UTC; wall (ms whose UTC fields are the wall
// time) and offset come from an offset-carrying date;
// rejects with ShortRead when a field it needs lies beyond the bytes read, or with the
// file source's own error. Callers treat a rejection like null.
import { u8, u32, u64, readRange, ShortRead } from './bytes.js';
import { plausibleShot, MIN_SHOT_YEAR, FUTURE_LIMIT_MS } from './shot-date.js';
import { now } from './clock.js';
import { cameraName } from './camera.js';
import { parseOffset } from './shot-clock.js';
import { iso6709Position } from './position.js';
import { parseTiff } from './photo.js';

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
  let topMeta = null; // a top-level "meta" box (Sony's XML) met before the movie box
  for (let boxes = 0; boxes < MAX_TOP_LEVEL_BOXES && pos + 8 <= fileSize; boxes++) {
    const head = await read(pos, pos + 16);
    const { size, header } = boxAt(head, 0, fileSize - pos);
    if (size < 8) return null;
    const type = fourcc(head, 4);
    if (type === 'moov') {
      const found = await movieHeader(read, pos, size, header);
      if (found) await topLevelMeta(read, fileSize, topMeta, pos + size, found.tags);
      return movieFacts(found);
    }
    if (type === 'meta' && !topMeta) topMeta = { pos, size, header };
    pos += size;
  }
  return null;
}

// Sony writes its XML in a "meta" box beside the movie box: the one met before it, else the box
// right after it. Only tags not found inside the movie box are taken.
const TOP_META_LIMIT = 256 * 1024;
async function topLevelMeta(read, fileSize, seen, after, tags) {
  let box = seen;
  if (!box && after + 8 <= fileSize) {
    const head = await read(after, after + 16);
    const { size, header } = boxAt(head, 0, fileSize - after);
    if (size >= 8 && fourcc(head, 4) === 'meta') box = { pos: after, size, header };
  }
  if (!box) return;
  const length = Math.min(box.size, TOP_META_LIMIT, fileSize - box.pos);
  try {
    const view = await read(box.pos, box.pos + length);
    readMeta(view, box.header, length, tags);
  } catch (err) {
    if (!(err instanceof ShortRead)) throw err;
  }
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
  const mvhd = findMvhd(movie, header, length);
  if (!mvhd) return null;
  let tags = {};
  try {
    tags = movieTags(movie, header, length);
  } catch (err) {
    if (!(err instanceof ShortRead)) throw err; // a cut-off tag box just gives no tags
  }
  return { mvhd, tags };
}

function movieFacts(found) {
  if (!found) return null;
  const { mvhd, tags } = found;
  const date = mvhd.created > MAC_EPOCH ? plausibleShot((mvhd.created - MAC_EPOCH) * 1000) : null;
  const duration = mvhd.timescale === 0 ? 0 : mvhd.duration / mvhd.timescale;
  const dated = zonedDate(tags.keysDate) ?? zonedDate(tags.userDate) ?? zonedDate(tags.xmlDate);
  return {
    date,
    duration,
    header: date ? date.getTime() : null,
    wall: dated ? dated.wall : null,
    offset: dated ? dated.offset : null,
    camera: cameraName(tags.make ?? tags.makerMake, tags.model ?? tags.makerModel),
    pos: iso6709Position(tags.keysPlace) ?? iso6709Position(tags.userPlace),
  };
}

const ZONED_DATE_RE = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?\s*([+-]\d{2}:?\d{2})$/;

// "2026-07-03T19:40:30+09:00" (or +0900, with fractions of a second) → { wall, offset }; a date
// without an offset, or in UTC ("Z"), names no place and gives null.
export function zonedDate(text) {
  const m = ZONED_DATE_RE.exec(typeof text === 'string' ? text.trim() : '');
  if (!m) return null;
  const offset = parseOffset(m[8]);
  if (offset === null) return null;
  const [y, mo, d, h, mi, s] = m.slice(1, 7).map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return null;
  const t = new Date(0);
  t.setUTCFullYear(y, mo - 1, d);
  t.setUTCHours(h, mi, s, m[7] ? Math.round(Number('0.' + m[7]) * 1000) % 1000 : 0);
  const wall = t.getTime();
  if (y < MIN_SHOT_YEAR || !(wall - offset * 60_000 < now() + FUTURE_LIMIT_MS)) return null;
  return { wall, offset };
}

// --- Metadata keys and user data inside the movie box ---

const KEY_NAMES = {
  'com.apple.quicktime.creationdate': 'keysDate',
  'com.apple.quicktime.location.ISO6709': 'keysPlace',
  'com.apple.quicktime.make': 'make',
  'com.apple.quicktime.model': 'model',
  'com.android.manufacturer': 'make',
  'com.android.model': 'model',
};
const USER_NAMES = { '\u00a9day': 'userDate', '\u00a9mak': 'make', '\u00a9mod': 'model', '\u00a9xyz': 'userPlace' };
const MAX_TAG_TEXT = 256;

// Text of UTF-8 bytes (no TextDecoder where the host runs the readers).
function utf8(view, from, to) {
  let s = '';
  for (let i = from; i < to; i++) s += String.fromCharCode(view.getUint8(i));
  try {
    return decodeURIComponent(escape(s));
  } catch {
    return s;
  }
}

function* children(view, start, end) {
  let p = start;
  while (p + 8 <= end) {
    const { size, header } = boxAt(view, p, end);
    if (size < header || p + size > end) return;
    yield { type: fourcc(view, p + 4), body: p + header, end: p + size };
    p += size;
  }
}

// The text in an item's first "data" box (type 1: UTF-8), or null.
function dataText(view, start, end) {
  for (const box of children(view, start, end)) {
    if (box.type !== 'data' || box.end - box.body < 8) continue;
    if (u32(view, box.body) !== 1) return null;
    return utf8(view, box.body + 8, Math.min(box.end, box.body + 8 + MAX_TAG_TEXT)).replace(/\0+$/, '').trim();
  }
  return null;
}

// A "meta" box: QuickTime's has no version field, the MP4 one has four bytes of it.
function readMeta(view, start, end, tags) {
  let body = start;
  if (end - start >= 12 && fourcc(view, start + 4) !== 'hdlr' && fourcc(view, start + 8) === 'hdlr') body += 4;
  let keys = null;
  for (const box of children(view, body, end)) {
    if (box.type === 'keys' && box.end - box.body >= 8) {
      keys = [];
      let p = box.body + 8;
      for (let k = u32(view, box.body + 4); k > 0 && p + 8 <= box.end; k--) {
        const size = u32(view, p);
        if (size < 8 || p + size > box.end) break;
        keys.push(utf8(view, p + 8, p + size));
        p += size;
      }
    } else if (box.type === 'ilst') {
      for (const item of children(view, box.body, box.end)) {
        const index = u32(view, item.body - 4);
        const name = keys && index >= 1 && index <= keys.length ? KEY_NAMES[keys[index - 1]] : USER_NAMES[item.type];
        if (name && tags[name] == null) tags[name] = dataText(view, item.body, item.end);
      }
    } else if (box.type === 'xml ') {
      sonyXml(utf8(view, box.body, Math.min(box.end, box.body + MAX_XML)), tags);
    }
  }
}

// --- The makers' own boxes ---

const MAX_XML = 64 * 1024;
const attr = (tag, name) => {
  const m = new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`).exec(tag);
  return m ? m[1].trim() : null;
};

// Sony's NonRealTimeMeta: <CreationDate value="2026-07-03T19:40:30+09:00"/> and
// <Device manufacturer="Sony" modelName="ILCE-7M4" …/>.
function sonyXml(xml, tags) {
  if (!/<NonRealTimeMeta\b/.test(xml)) return;
  const date = /<CreationDate\b[^>]*>/.exec(xml);
  if (date && tags.xmlDate == null) tags.xmlDate = attr(date[0], 'value');
  const device = /<Device\b[^>]*>/.exec(xml);
  if (device && tags.makerModel == null) {
    tags.makerMake = attr(device[0], 'manufacturer');
    tags.makerModel = attr(device[0], 'modelName');
  }
}

const CANON_UUID = [0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48];

// Canon's box in the movie box: a TIFF block "CMT1" with Make and Model, as in its CR3 files.
function canonUuid(view, box, tags) {
  if (box.end - box.body < 16 || tags.makerModel != null) return;
  for (let i = 0; i < 16; i++) if (view.getUint8(box.body + i) !== CANON_UUID[i]) return;
  for (const child of children(view, box.body + 16, box.end)) {
    if (child.type !== 'CMT1') continue;
    const tiff = parseTiff(view, child.body);
    if (tiff?.model) {
      tags.makerMake = tiff.make;
      tags.makerModel = tiff.model;
    }
    return;
  }
}

const rawText = (view, from, to) => utf8(view, from, Math.min(to, from + MAX_TAG_TEXT)).replace(/\0[\s\S]*$/, '').trim();

// GoPro's GPMF in user data: key-length-value entries (key, type, size, count, data padded to
// four bytes); type 0 nests; "MINF" holds the model ("HERO12 Black").
function goproModel(view, start, end, depth = 0) {
  for (let p = start; p + 8 <= end;) {
    const key = fourcc(view, p);
    const type = view.getUint8(p + 4);
    const len = view.getUint8(p + 5) * view.getUint16(p + 6);
    const body = p + 8;
    if (body + len > end) return null;
    if (key === 'MINF' && type === 0x63) return rawText(view, body, body + len);
    if (type === 0 && depth < 3) {
      const inner = goproModel(view, body, body + len, depth + 1);
      if (inner) return inner;
    }
    p = body + ((len + 3) & ~3);
  }
  return null;
}

// User data: QuickTime text entries (length, language, text) or items holding "data" boxes.
function readUserData(view, start, end, tags) {
  for (const box of children(view, start, end)) {
    if (box.type === 'meta') {
      readMeta(view, box.body, box.end, tags);
      continue;
    }
    if (MAKER_ENTRY[box.type] && tags.makerModel == null) {
      const model = box.type === 'GPMF' ? goproModel(view, box.body, box.end) : makerText(view, box);
      if (model) {
        tags.makerMake = MAKER_ENTRY[box.type];
        tags.makerModel = model;
      }
      continue;
    }
    const name = USER_NAMES[box.type];
    if (!name || tags[name] != null || box.end - box.body < 4) continue;
    if (box.end - box.body >= 8 && fourcc(view, box.body + 4) === 'data') {
      tags[name] = dataText(view, box.body, box.end);
    } else {
      const len = Math.min(view.getUint16(box.body), box.end - box.body - 4, MAX_TAG_TEXT);
      tags[name] = utf8(view, box.body + 4, box.body + 4 + len).replace(/\0+$/, '').trim();
    }
  }
}

// User-data entries of the makers that name the model, and the maker they stand for.
const MAKER_ENTRY = { CNMN: 'Canon', GPMF: 'GoPro', '\u00a9mdl': 'DJI' };

// A maker's text entry: the bare text (Canon, DJI), or a QuickTime text entry's (length,
// language, text) where one was written that way.
function makerText(view, box) {
  const len = box.end - box.body;
  if (len >= 4 && view.getUint16(box.body) === len - 4) return rawText(view, box.body + 4, box.end);
  return rawText(view, box.body, box.end);
}

// { keysDate, userDate, xmlDate, keysPlace, userPlace, make, model, makerMake, makerModel }
// found among the movie box's children (texts or absent); make and model from the keys and user
// data, makerMake and makerModel from the makers' own boxes.
export function movieTags(view, start, end) {
  const tags = {};
  end = Math.min(end, view.byteLength); // a file shorter than its movie box claims
  for (const box of children(view, start, end)) {
    if (box.type === 'meta') readMeta(view, box.body, box.end, tags);
    else if (box.type === 'udta') readUserData(view, box.body, box.end, tags);
    else if (box.type === 'uuid') canonUuid(view, box, tags);
  }
  return tags;
}
