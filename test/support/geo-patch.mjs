// Positions written into copies of real files: a photo's GPS IFD rewritten in place (same
// length), a movie's location added to its movie box as phones write it.
const u16 = (b, p, le) => (le ? b.readUInt16LE(p) : b.readUInt16BE(p));
const u32 = (b, p, le) => (le ? b.readUInt32LE(p) : b.readUInt32BE(p));
const w32 = (b, v, p, le) => (le ? b.writeUInt32LE(v >>> 0, p) : b.writeUInt32BE(v >>> 0, p));

function tiffStart(buf) {
  if (buf[0] === 0xff && buf[1] === 0xd8) {
    for (let p = 2; p + 10 < buf.length && buf[p] === 0xff; p += 2 + buf.readUInt16BE(p + 2)) {
      if (buf[p + 1] === 0xe1 && buf.toString('latin1', p + 4, p + 8) === 'Exif') return p + 10;
    }
    throw new Error('no EXIF block');
  }
  for (let i = 0; i < buf.length - 8; i++) {
    if ((buf[i] === 0x49 && buf[i + 1] === 0x49 && buf[i + 2] === 0x2a && buf[i + 3] === 0) || (buf[i] === 0x4d && buf[i + 1] === 0x4d && buf[i + 2] === 0 && buf[i + 3] === 0x2a)) return i;
  }
  throw new Error('no TIFF block');
}

// The entries (tag → { at, type, count, valueAt }) of the GPS IFD.
function gpsEntries(buf) {
  const t = tiffStart(buf);
  const le = buf[t] === 0x49;
  const entries = (off) => {
    const map = new Map();
    const n = u16(buf, t + off, le);
    for (let i = 0; i < n; i++) {
      const e = t + off + 2 + 12 * i;
      const type = u16(buf, e + 2, le);
      const count = u32(buf, e + 4, le);
      const size = [1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8][type] ?? 1;
      map.set(u16(buf, e, le), { at: e, type, count, valueAt: count * size > 4 ? t + u32(buf, e + 8, le) : e + 8 });
    }
    return map;
  };
  const gps = entries(u32(buf, t + 4, le)).get(0x8825);
  if (!gps) throw new Error('no GPS IFD');
  return { le, map: entries(u32(buf, gps.at + 8, le)) };
}

// Degrees as the three rationals cameras write: whole degrees, whole minutes, seconds in 1/1000.
function dms(deg) {
  const a = Math.abs(deg);
  const d = Math.floor(a);
  const m = Math.floor((a - d) * 60);
  const s = Math.round(((a - d) * 60 - m) * 60 * 1000);
  return [[d, 1], [m, 1], [s, 1000]];
}

// gps: { lat, lon } in signed degrees, or raw { latRef, lonRef, lat: [[n, d] ×3], lon } to write
// odd values; refs are one letter ('' writes a zero byte).
export function withPhotoGps(source, gps) {
  const buf = Buffer.from(source);
  const { le, map } = gpsEntries(buf);
  const put = (tag, rats) => {
    const e = map.get(tag);
    rats.forEach(([n, d], k) => {
      w32(buf, n, e.valueAt + 8 * k, le);
      w32(buf, d, e.valueAt + 8 * k + 4, le);
    });
  };
  const ref = (tag, letter) => buf.write((letter || '\0').padEnd(1, '\0'), map.get(tag).valueAt, 'latin1');
  put(0x0002, Array.isArray(gps.lat) ? gps.lat : dms(gps.lat));
  put(0x0004, Array.isArray(gps.lon) ? gps.lon : dms(gps.lon));
  ref(0x0001, gps.latRef ?? (gps.lat < 0 ? 'S' : 'N'));
  ref(0x0003, gps.lonRef ?? (gps.lon < 0 ? 'W' : 'E'));
  return buf;
}

const box = (type, ...parts) => {
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.writeUInt32BE(8 + body.length);
  head.write(type, 4, 'latin1');
  return Buffer.concat([head, body]);
};
const u32be = (v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v);
  return b;
};

// A movie box child holding the location text: in the metadata keys as iPhones write it
// ({ keys: text }) or as a user-data text entry as Android phones do ({ xyz: text }).
function locationBox({ keys, xyz }) {
  if (keys != null) {
    const key = Buffer.from('com.apple.quicktime.location.ISO6709', 'latin1');
    const hdlr = box('hdlr', Buffer.alloc(8), Buffer.from('mdta', 'latin1'), Buffer.alloc(13));
    const keysBox = box('keys', Buffer.alloc(4), u32be(1), u32be(8 + key.length), Buffer.from('mdta', 'latin1'), key);
    const data = box('data', u32be(1), u32be(0), Buffer.from(keys, 'utf8'));
    const item = Buffer.concat([u32be(8 + data.length), u32be(1), data]);
    return box('meta', hdlr, keysBox, box('ilst', item));
  }
  const text = Buffer.from(xyz, 'utf8');
  const len = Buffer.alloc(4);
  len.writeUInt16BE(text.length);
  len.writeUInt16BE(0x15c7, 2);
  return box('udta', box('\u00a9xyz', len, text));
}

// The movie with the location added at the end of its movie box; chunk offsets are moved
// when the media data comes after it, so the copy still plays.
export function withMovieLocation(source, where) {
  const buf = Buffer.from(source);
  let p = 0;
  let moov = -1;
  let mdat = -1;
  while (p + 8 <= buf.length) {
    let size = buf.readUInt32BE(p);
    const type = buf.toString('latin1', p + 4, p + 8);
    if (size === 1) size = Number(buf.readBigUInt64BE(p + 8));
    if (size === 0) size = buf.length - p;
    if (type === 'moov') moov = p;
    if (type === 'mdat' && mdat < 0) mdat = p;
    if (size < 8) break;
    p += size;
  }
  if (moov < 0) throw new Error('no movie box');
  const size = buf.readUInt32BE(moov);
  const add = locationBox(where);
  const movie = Buffer.from(buf.subarray(moov, moov + size));
  movie.writeUInt32BE(size + add.length);
  if (mdat > moov) {
    for (const type of ['stco', 'co64']) {
      for (let at = movie.indexOf(type); at > 3; at = movie.indexOf(type, at + 4)) {
        const n = movie.readUInt32BE(at + 8);
        for (let k = 0; k < n; k++) {
          if (type === 'stco') movie.writeUInt32BE(movie.readUInt32BE(at + 12 + 4 * k) + add.length, at + 12 + 4 * k);
          else movie.writeBigUInt64BE(movie.readBigUInt64BE(at + 12 + 8 * k) + BigInt(add.length), at + 12 + 8 * k);
        }
      }
    }
  }
  return Buffer.concat([buf.subarray(0, moov), movie, add, buf.subarray(moov + size)]);
}
