// The gazetteer the page ships: populated places with their region, packed small for the page
// and read back into columns a spatial index is built over. Pure.
//
// Packed form (before compression): "TWG1", then u32 place count, u32 region count, then five
// sections, each a u32 byte length and its bytes: the region texts and the place names (UTF-8,
// one per line), then per place, as zigzag varints of the difference to the place before, its
// region number, its latitude and its longitude in 1/10,000 degree (about 11 m: the names
// are of towns and districts, so nothing finer is needed). Places are packed in
// region order and by latitude within a region, so the differences stay small.
import KDBush from 'kdbush';
import { placeLabel } from './places.js';

const MAGIC = 'TWG1';
const SCALE = 1e4;
// Past this, the nearest populated place is not where the item was.
export const MAX_PLACE_KM = 50;

function pushVarint(out, v) {
  let z = v >= 0 ? v * 2 : -v * 2 - 1;
  while (z >= 0x80) {
    out.push((z % 0x80) | 0x80);
    z = Math.floor(z / 0x80);
  }
  out.push(z);
}

// places: [{ name, lat, lon, region }] with region a text ('' for none).
export function packGazetteer(places) {
  const regions = [...new Set(places.map((p) => p.region || ''))].sort();
  const regionIndex = new Map(regions.map((r, i) => [r, i]));
  const rows = places.map((p) => ({
    name: String(p.name).replace(/\s+/g, ' ').trim(),
    r: regionIndex.get(p.region || ''),
    lat: Math.round(p.lat * SCALE),
    lon: Math.round(p.lon * SCALE),
  })).sort((a, b) => a.r - b.r || a.lat - b.lat || a.lon - b.lon);
  const enc = new TextEncoder();
  const cols = [[], [], []];
  let prev = { r: 0, lat: 0, lon: 0 };
  for (const row of rows) {
    pushVarint(cols[0], row.r - prev.r);
    pushVarint(cols[1], row.lat - prev.lat);
    pushVarint(cols[2], row.lon - prev.lon);
    prev = row;
  }
  const sections = [enc.encode(regions.join('\n')), enc.encode(rows.map((r) => r.name).join('\n')), ...cols.map((c) => Uint8Array.from(c))];
  const size = 12 + sections.reduce((a, s) => a + 4 + s.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  out.set(enc.encode(MAGIC), 0);
  view.setUint32(4, rows.length, true);
  view.setUint32(8, regions.length, true);
  let at = 12;
  for (const s of sections) {
    view.setUint32(at, s.length, true);
    out.set(s, at + 4);
    at += 4 + s.length;
  }
  return out;
}

// Reads zigzag varints into an array of n numbers, each added to the one before.
function readDeltas(bytes, n, Type) {
  const out = new Type(n);
  let p = 0;
  let v = 0;
  for (let i = 0; i < n; i++) {
    let z = 0;
    let mul = 1;
    let b;
    do {
      if (p >= bytes.length) throw new Error('The place list is cut short');
      b = bytes[p++];
      z += (b & 0x7f) * mul;
      mul *= 0x80;
    } while (b & 0x80);
    v += z % 2 ? -(z + 1) / 2 : z / 2;
    out[i] = v;
  }
  return out;
}

// The packed bytes → { count, names, regions, region, lat, lon }; throws on bytes of another form.
export function unpackGazetteer(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const dec = new TextDecoder();
  if (bytes.length < 12 || dec.decode(bytes.subarray(0, 4)) !== MAGIC) throw new Error('This is not a place list');
  const count = view.getUint32(4, true);
  const regionCount = view.getUint32(8, true);
  const sections = [];
  let at = 12;
  for (let k = 0; k < 5; k++) {
    if (at + 4 > bytes.length) throw new Error('The place list is cut short');
    const len = view.getUint32(at, true);
    if (at + 4 + len > bytes.length) throw new Error('The place list is cut short');
    sections.push(bytes.subarray(at + 4, at + 4 + len));
    at += 4 + len;
  }
  const regions = dec.decode(sections[0]).split('\n');
  const names = dec.decode(sections[1]).split('\n');
  if (regions.length !== regionCount || names.length !== count) throw new Error('The place list does not add up');
  const region = readDeltas(sections[2], count, Uint32Array);
  const lat = readDeltas(sections[3], count, Float64Array);
  const lon = readDeltas(sections[4], count, Float64Array);
  for (let i = 0; i < count; i++) {
    lat[i] /= SCALE;
    lon[i] /= SCALE;
    if (region[i] >= regionCount) throw new Error('The place list does not add up');
  }
  return { count, names, regions, region, lat, lon };
}

const KM_PER_DEGREE = 111.195; // along a meridian, on a sphere of 6371 km
const RAD = Math.PI / 180;
// Search radii, in km: most items lie within a couple of km of a place.
const STEPS = [2, 10, MAX_PLACE_KM];

function distanceKm(lat1, lon1, lat2, lon2) {
  const a = Math.sin(((lat2 - lat1) * RAD) / 2) ** 2
    + Math.cos(lat1 * RAD) * Math.cos(lat2 * RAD) * Math.sin(((lon2 - lon1) * RAD) / 2) ** 2;
  return 2 * 6371 * Math.asin(Math.min(1, Math.sqrt(a)));
}

// A gazetteer ready for lookups: nearest(lat, lon) → the label of the nearest place, or null
// when none lies within MAX_PLACE_KM. The index is searched in boxes that hold a circle of
// each radius in turn (wrapped across the 180th meridian), the places found measured on the
// sphere; a place inside the circle is the nearest of all.
export function openGazetteer(g) {
  const index = new KDBush(g.count, 64, Float64Array);
  for (let i = 0; i < g.count; i++) index.add(g.lon[i], g.lat[i]);
  index.finish();
  const labels = new Array(g.count);
  const search = (lat, lon, km) => {
    const dLat = km / KM_PER_DEGREE;
    const cos = Math.cos(Math.min(89.9, Math.abs(lat) + dLat) * RAD);
    const dLon = Math.min(180, dLat / cos);
    const boxes = [[lon - dLon, lon + dLon]];
    if (lon - dLon < -180) boxes.push([lon - dLon + 360, 180]);
    if (lon + dLon > 180) boxes.push([-180, lon + dLon - 360]);
    let best = -1;
    let bestKm = Infinity;
    for (const [west, east] of boxes) {
      for (const i of index.range(west, lat - dLat, east, lat + dLat)) {
        const d = distanceKm(lat, lon, g.lat[i], g.lon[i]);
        if (d < bestKm || (d === bestKm && i < best)) {
          best = i;
          bestKm = d;
        }
      }
    }
    return bestKm <= km ? best : -1;
  };
  return {
    count: g.count,
    nearest(lat, lon) {
      for (const km of STEPS) {
        const i = search(lat, lon, km);
        if (i >= 0) {
          labels[i] ??= placeLabel(g.names[i], g.regions[g.region[i]]);
          return labels[i];
        }
      }
      return null;
    },
  };
}
