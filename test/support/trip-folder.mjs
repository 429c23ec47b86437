// Writes a trip folder of real camera files (copies of the media fixtures) with their shot
// times set as each device writes them: EXIF local time (with its offset where the phone
// records one), movie headers in UTC or on the camera's own clock, iPhone creation dates with
// their offset. Same-length patches, so every file stays valid.
import fs from 'node:fs';
import path from 'node:path';
import { withPhotoGps, withMovieLocation } from './geo-patch.mjs';

const MAC_EPOCH = 2082844800;
const EXIF_DATE = /\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/g;
const KEYS_DATE = /\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}/g;

const pad = (n, w = 2) => String(n).padStart(w, '0');
const exifText = (ms) => {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}:${pad(d.getUTCMonth() + 1)}:${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
};
const offsetText = (min, colon) => `${min < 0 ? '-' : '+'}${pad(Math.floor(Math.abs(min) / 60))}${colon ? ':' : ''}${pad(Math.abs(min) % 60)}`;

function replaceAll(buf, re, text) {
  const s = buf.toString('latin1');
  for (const m of s.matchAll(re)) buf.write(text, m.index, 'latin1');
}

// Creation and modification times of every mvhd, tkhd and mdhd box (version 0 or 1).
function setMovieTimes(buf, secs1904) {
  for (const type of ['mvhd', 'tkhd', 'mdhd']) {
    for (let at = buf.indexOf(type); at > 3; at = buf.indexOf(type, at + 4)) {
      const version = buf[at + 4];
      const p = at + 8;
      if (version === 1) {
        buf.writeBigUInt64BE(BigInt(secs1904), p);
        buf.writeBigUInt64BE(BigInt(secs1904), p + 8);
      } else {
        buf.writeUInt32BE(secs1904, p);
        buf.writeUInt32BE(secs1904, p + 4);
      }
    }
  }
}

// items: [{ template (relative to the fixtures folder), name (relative path in the trip),
//   local: 'YYYY-MM-DDTHH:MM:SS' (the clock where it was shot), offset: minutes of that place,
//   clock: 'utc' | 'local' for videos (what the header holds; default utc),
//   writeOffset: whether a photo records its offset (OffsetTime* texts of the template),
//   pos: [lat, lon] where it was shot, written into a photo template's GPS IFD or added to a
//     movie as phones write it (an iPhone MOV in its metadata keys, others as "©xyz") }]
// Photo templates keep the position they have unless given one.
const iso6709 = ([lat, lon]) => `${lat < 0 ? '-' : '+'}${Math.abs(lat).toFixed(4).padStart(7, '0')}${lon < 0 ? '-' : '+'}${Math.abs(lon).toFixed(4).padStart(8, '0')}/`;

export function writeTrip(fixtures, dir, items) {
  for (const it of items) {
    let buf = Buffer.from(fs.readFileSync(path.join(fixtures, it.template)));
    if (it.pos) {
      buf = /\.(mp4|mov|m4v)$/i.test(it.template)
        ? withMovieLocation(buf, /\.mov$/i.test(it.template) ? { keys: iso6709(it.pos) } : { xyz: iso6709(it.pos) })
        : withPhotoGps(buf, { lat: it.pos[0], lon: it.pos[1] });
    }
    const wall = Date.parse(it.local + 'Z');
    const utc = wall - it.offset * 60_000;
    if (/\.(mp4|mov|m4v)$/i.test(it.template)) {
      const header = it.clock === 'local' ? wall : utc;
      setMovieTimes(buf, Math.round(header / 1000) + MAC_EPOCH);
      replaceAll(buf, KEYS_DATE, it.local + offsetText(it.offset, false));
    } else {
      replaceAll(buf, EXIF_DATE, exifText(wall));
      // A template that records an offset ("+02:00" in OffsetTime*) gets this place's.
      for (let at = buf.indexOf('+02:00\0'); at >= 0; at = buf.indexOf('+02:00\0', at + 1)) {
        buf.write(it.writeOffset === false ? '\0\0\0\0\0\0' : offsetText(it.offset, true), at, 'latin1');
      }
    }
    const out = path.join(dir, it.name);
    fs.mkdirSync(path.dirname(out), { recursive: true });
    fs.writeFileSync(out, buf);
  }
}

// The Tokyo sunset: six devices, one minute. Phone photo with its offset, iPhone video (UTC
// header, creation date with offset), Android video (UTC only), action cam and drone (their
// own clock), camera photo (no offset). The phone photo was taken at Shibuya.
export const TOKYO_SUNSET = [
  { template: 'photos/Google.jpg', name: 'Phone/IMG_20260703_194000.jpg', local: '2026-07-03T19:40:00', offset: 540, pos: [35.6591, 139.7062] },
  { template: 'video/IMG_1234.MOV', name: 'iPhone/IMG_0042.MOV', local: '2026-07-03T19:40:30', offset: 540 },
  { template: 'video/PXL_20250614_184207.mp4', name: 'Phone/PXL_20260703_104100.mp4', local: '2026-07-03T19:41:00', offset: 540 },
  { template: 'video/GX010123.MP4', name: 'GOPRO/GX010123.MP4', local: '2026-07-03T19:41:30', offset: 540, clock: 'local' },
  { template: 'video/DJI_0001.MP4', name: 'DJI/DJI_0001.MP4', local: '2026-07-03T19:42:00', offset: 540, clock: 'local' },
  { template: 'photos/Sony.jpg', name: 'SONY/DSC00001.JPG', local: '2026-07-03T19:42:30', offset: 540 },
];

// Two cities, in two zones: an evening in Tokyo (a sunset at Shibuya from a phone, an Android
// phone's video and a camera without GPS, then a phone photo at Asakusa), and a morning in
// Arezzo five days later (an iPhone video with its location key, the camera again, and a camera
// photo with GPS but no offset, whose zone comes from where it was).
export const SHIBUYA = [35.6591, 139.7062];
export const ASAKUSA = [35.7148, 139.7967];
export const AREZZO = [43.4633, 11.8796];
export const TWO_CITIES = [
  { template: 'photos/Google.jpg', name: 'Phone/IMG_20260703_194000.jpg', local: '2026-07-03T19:40:00', offset: 540, pos: SHIBUYA },
  { template: 'video/PXL_20250614_184207.mp4', name: 'Phone/PXL_20260703_104100.mp4', local: '2026-07-03T19:41:00', offset: 540, pos: SHIBUYA },
  { template: 'photos/Sony.jpg', name: 'SONY/DSC00001.JPG', local: '2026-07-03T19:42:30', offset: 540 },
  { template: 'photos/Google.jpg', name: 'Phone/IMG_20260703_213000.jpg', local: '2026-07-03T21:30:00', offset: 540, pos: ASAKUSA },
  { template: 'video/IMG_1234.MOV', name: 'iPhone/IMG_0042.MOV', local: '2026-07-08T10:00:00', offset: 120, pos: AREZZO },
  { template: 'photos/Sony.jpg', name: 'SONY/DSC00002.JPG', local: '2026-07-08T10:02:00', offset: 120 },
  { template: 'photos/Apple.jpg', name: 'Other/IMG_7001.JPG', local: '2026-07-08T10:05:00', offset: 120, pos: AREZZO },
];
// What the library shows for it, on a computer in any zone.
export const TWO_CITIES_LIBRARY = [
  {
    day: 'Fri, Jul 3, 2026', places: ' · Shibuya, Tokyo · Asakusa, Tokyo',
    shoots: ['Shoot 7:40 PM – 7:42 PM (3) · Shibuya, Tokyo', 'Shoot at 9:30 PM (1) · Asakusa, Tokyo'],
    times: ['7:40 PM', '7:41 PM', '7:42 PM', '9:30 PM'],
  },
  {
    day: 'Wed, Jul 8, 2026', places: ' · Arezzo, Tuscany',
    shoots: ['Shoot 10:00 AM – 10:05 AM (3) · Arezzo, Tuscany'],
    times: ['10:00 AM', '10:02 AM', '10:05 AM'],
  },
];
