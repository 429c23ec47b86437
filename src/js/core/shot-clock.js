// When each item was shot: its true instant and the wall clock of the place of capture, from
// what its file says plus the user's clock corrections. Pure: no DOM, no clock of its own.
//
// A reading (what the readers found, see readingOf in clips.js):
//   wall    camera's clock as milliseconds whose UTC fields are the wall time, or null
//   offset  minutes east of UTC that go with `wall` (from the file), or null
//   header  a movie header's time read as if UTC (ms), or null
//   gps     the GPS date and time stamp (UTC instant, ms), or null
//   zone    the zone of where it was shot (an IANA name, from its position), or null: the zone
//           of an item without an offset, ahead of the items around it
//   file    the file's modification time (instant, ms): the last resort
// Corrections: { devices: { [device]: { shift: seconds, headers: 'utc'|'local' } }, zone }
// where zone is an IANA name or a fixed offset such as "+09:00" (absent: from the files).

export const MINUTE_MS = 60_000;
export const DAY_MS = 86_400_000;
// A device this far from every other one had its clock never set.
export const NEVER_SET_MS = 365 * DAY_MS;
// A GPS stamp names the zone when it lies this close to a whole quarter hour from the clock.
const GPS_SLACK_MS = 5 * MINUTE_MS;
// How far from a dated phone item a UTC-only item still looks for its zone.
const ZONE_SEARCH_MS = 36 * 3_600_000;

// Where an item's time came from.
export const SOURCE = {
  offset: 'offset', // wall clock with its offset from the file: exact
  gps: 'gps', // wall clock, zone from the GPS stamp
  utc: 'utc', // movie header in UTC, zone inferred
  local: 'local', // camera clock without a zone, zone inferred
  file: 'file', // file time, zone inferred
  name: 'name', // wall clock, zone from the UTC time in the file's name
  kept: 'kept', // wall clock, zone from file times that kept the instant
};

export const PHONE_MAKER = /^(apple|iphone|ipad|google|pixel|samsung|galaxy|xiaomi|redmi|poco|oneplus|huawei|honor|motorola|moto|nokia|oppo|vivo|realme|asus|lg|htc|fairphone|nothing|phone)\b/i;
const CAMERA_MAKER = /^(gopro|dji|insta360|sony|canon|nikon|fujifilm|fuji|panasonic|lumix|olympus|om digital|pentax|ricoh|leica|hasselblad|blackmagic|sigma|akaso|garmin|kodak|zoom|yi|sjcam)\b/i;
// File names the cameras give their clips (GoPro, DJI, Sony, Canon, Nikon, Fujifilm,
// Panasonic, Insta360) and the ones phones give theirs.
const CAMERA_NAME = /^((gopr|gx|gh|gs)\d|dji_|c\d{4}|mvi_|mah\d|_?dsc|dscf|p\d{7}|vid_\d{8}_\d{6}_\d\d_|lrv_)/i;
const PHONE_NAME = /^(img_|pxl_|vid_|vid-|\d{8}_\d{6})/i;

// What a device's movie headers hold when nobody said: phones write UTC, cameras that keep
// their own clock (action cams, drones, camera makers) write that clock.
export function headerClock(device, name = '') {
  const dev = String(device ?? '');
  if (/xperia/i.test(dev) || PHONE_MAKER.test(dev)) return 'utc';
  if (CAMERA_MAKER.test(dev)) return 'local';
  if (CAMERA_NAME.test(name)) return 'local';
  if (PHONE_NAME.test(name)) return 'utc';
  return 'utc'; // what the movie format asks for
}

// --- Zones ---

const FIXED = /^([+-])(\d{1,2}):?(\d{2})$/;

// Minutes of a fixed offset text ("+09:00", "-0330", "Z"), or null.
export function parseOffset(text) {
  if (typeof text !== 'string') return null;
  const s = text.trim();
  if (s === 'Z' || s === 'z') return 0;
  const m = FIXED.exec(s);
  if (!m) return null;
  const minutes = Number(m[2]) * 60 + Number(m[3]);
  if (Number(m[2]) > 14 || Number(m[3]) > 59) return null;
  return m[1] === '-' ? -minutes : minutes;
}

export function offsetText(minutes) {
  const sign = minutes < 0 ? '-' : '+';
  const a = Math.abs(minutes);
  return `${sign}${String(Math.floor(a / 60)).padStart(2, '0')}:${String(a % 60).padStart(2, '0')}`;
}

const zoneCache = new Map();

function zoneOffsets(zone) {
  let z = zoneCache.get(zone);
  if (z) return z;
  const fixed = parseOffset(zone);
  if (fixed !== null) {
    z = { at: () => fixed };
  } else {
    const fmt = new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
      hour: 'numeric', minute: 'numeric', second: 'numeric',
    });
    const memo = new Map(); // per quarter hour: every zone changes on one
    z = {
      at(ms) {
        const q = Math.floor(ms / (15 * MINUTE_MS));
        let off = memo.get(q);
        if (off === undefined) {
          const t = q * 15 * MINUTE_MS;
          const p = {};
          for (const part of fmt.formatToParts(t)) p[part.type] = part.value;
          const wall = Date.UTC(Number(p.year), Number(p.month) - 1, Number(p.day), Number(p.hour), Number(p.minute), Number(p.second));
          off = Math.round((wall - t) / MINUTE_MS);
          memo.set(q, off);
        }
        return off;
      },
    };
  }
  zoneCache.set(zone, z);
  return z;
}

// Whether the browser knows the zone (a name) or it is a fixed offset.
export function validZone(zone) {
  if (typeof zone !== 'string' || zone === '') return false;
  if (parseOffset(zone) !== null) return true;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

// Offset in minutes of a zone at an instant.
export function zoneOffsetAt(zone, ms) {
  return zoneOffsets(zone).at(ms);
}

// The offset a wall time has in a zone. A wall time that happens twice (the hour summer time
// ends) is its first pass; one that never happens (the hour it starts) keeps the offset before,
// so the camera's reading is shown as it stands.
export function wallOffset(zone, wall) {
  const z = zoneOffsets(zone);
  const before = z.at(wall - DAY_MS);
  const after = z.at(wall + DAY_MS);
  const tries = before >= after ? [before, after] : [after, before];
  for (const o of tries) if (z.at(wall - o * MINUTE_MS) === o) return o;
  return before;
}

// --- The rule ---

const dayOf = (wall) => Math.floor(wall / DAY_MS);

function nearestIndex(sorted, value) {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The zone the trip defaults to: the most common offset among items that carry one (as a fixed
// offset), else the computer's.
export function defaultZone(offsets, hostZone) {
  const count = new Map();
  let best = null;
  let bestCount = 0;
  for (const o of offsets) {
    const n = (count.get(o) || 0) + 1;
    count.set(o, n);
    if (n > bestCount) {
      best = o;
      bestCount = n;
    }
  }
  return best === null ? hostZone : offsetText(best);
}

// The offset a GPS stamp gives a wall time, or null when the two don't sit a whole number of
// quarter hours apart (a stale fix, a wrong clock).
export function gpsOffset(wall, gps) {
  if (wall == null || gps == null) return null;
  const diff = wall - gps;
  if (Math.abs(diff) > 14 * 60 * MINUTE_MS + GPS_SLACK_MS) return null;
  const quarters = Math.round(diff / (15 * MINUTE_MS));
  if (Math.abs(diff - quarters * 15 * MINUTE_MS) > GPS_SLACK_MS) return null;
  return quarters * 15;
}

// Offsets in use around the world: UTC-12:00 to UTC+14:00.
const MIN_OFFSET = -12 * 60;
const MAX_OFFSET = 14 * 60;
// A name's time and the clock of the same shot lie this close to a whole quarter hour apart.
const NAME_SLACK_MS = MINUTE_MS;
// A file written by the device that shot it is written this soon after the shot.
const WRITE_SLACK_MS = MINUTE_MS;
// File times witness a zone only across this much of the device's shooting: a copy made in one
// go can put a burst's few seconds at any offset, never shots minutes apart.
const KEPT_SPAN_MS = 10 * MINUTE_MS;

// Pixel phones name their files after the UTC time of the shot: "PXL_20250604_015805081.jpg".
const UTC_NAME = /^PXL_(\d{4})(\d\d)(\d\d)_(\d\d)(\d\d)(\d\d)(\d{3})?/i;

// The instant a file's name gives (ms), or null.
export function nameInstant(name) {
  const m = UTC_NAME.exec(String(name ?? ''));
  if (!m) return null;
  const [y, mo, d, h, mi, sec] = m.slice(1, 7).map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return null;
  return Date.UTC(y, mo - 1, d, h, mi, sec, m[7] ? Number(m[7]) : 0);
}

// The offset of a wall clock against an instant of the same shot: a whole number of quarter
// hours within the world's offsets, with the instant at most `early` before and `late` after
// that; otherwise null.
function quarterOffset(wall, instant, early, late) {
  if (wall == null || instant == null) return null;
  const diff = wall - instant;
  const quarters = Math.round(diff / (15 * MINUTE_MS));
  const off = quarters * 15;
  const rest = off * MINUTE_MS - diff; // how far the instant lies after the shot
  if (off < MIN_OFFSET || off > MAX_OFFSET || rest < -early || rest > late) return null;
  return off;
}

// The offset the UTC time in a file's name gives its wall clock, or null.
export function nameOffset(wall, name) {
  return quarterOffset(wall, nameInstant(name), NAME_SLACK_MS, NAME_SLACK_MS);
}

// Devices whose file times kept the instant (a phone's files copied with their times, a card
// that records the zone): most of a device's wall-clock photos, shot at least KEPT_SPAN_MS
// apart from first to last, written just after the shot at one and the same whole
// quarter-hour offset. A file time that sits at the computer's own offset from the clock says
// nothing: that is how a card's local file times read on this computer. Gives device -> offset.
export function keptOffsets(items, hostZone) {
  const seen = new Map(); // device -> { n, offsets: Map(offset -> { count, first, last }) }
  for (const { device, name, reading: r } of items) {
    if (r.wall == null || r.offset != null || r.header != null || r.file == null) continue;
    if (gpsOffset(r.wall, r.gps) !== null || nameOffset(r.wall, name) !== null) continue;
    let d = seen.get(device);
    if (!d) seen.set(device, (d = { n: 0, offsets: new Map() }));
    d.n++;
    // The file time comes from the same clock as the wall time: a clock correction moves both.
    const off = quarterOffset(r.wall, r.file, 2000, WRITE_SLACK_MS);
    if (off === null || off === zoneOffsetAt(hostZone, r.file)) continue;
    const w = d.offsets.get(off);
    if (w) {
      w.count++;
      w.first = Math.min(w.first, r.wall);
      w.last = Math.max(w.last, r.wall);
    } else {
      d.offsets.set(off, { count: 1, first: r.wall, last: r.wall });
    }
  }
  const out = new Map();
  for (const [device, d] of seen) {
    if (d.offsets.size !== 1) continue;
    const [[off, w]] = d.offsets;
    if (w.count * 2 >= d.n && w.last - w.first >= KEPT_SPAN_MS) out.set(device, off);
  }
  return out;
}

// Items: [{ device, name, reading }]. Gives per item { instant, offset, source } (arrays
// in item order), the zone used for items nothing else placed, and the zone the files alone
// give (autoZone).
export function resolveTimes(items, corrections = {}, hostZone = 'UTC') {
  const n = items.length;
  const devices = corrections.devices || {};
  const instant = new Float64Array(n);
  const offset = new Float64Array(n);
  const source = new Array(n);
  const pendingWall = []; // indexes whose wall clock is known, zone not
  const pendingInstant = []; // indexes whose instant is known, zone not
  const wallOf = new Float64Array(n);
  const zoned = []; // indexes with an exact offset
  const kept = keptOffsets(items, hostZone);

  for (let i = 0; i < n; i++) {
    const { device, name, reading: r } = items[i];
    const dev = devices[device];
    const shift = dev && Number.isFinite(dev.shift) ? dev.shift * 1000 : 0;
    if (r.wall != null && r.offset != null) {
      offset[i] = r.offset;
      instant[i] = r.wall + shift - r.offset * MINUTE_MS;
      source[i] = SOURCE.offset;
      zoned.push(i);
      continue;
    }
    const fromGps = r.wall != null ? gpsOffset(r.wall, r.gps) : null;
    if (fromGps !== null) {
      offset[i] = fromGps;
      instant[i] = r.wall + shift - fromGps * MINUTE_MS;
      source[i] = SOURCE.gps;
      zoned.push(i);
      continue;
    }
    // The name's time and the wall time come from the same clock: a correction moves both.
    const fromName = r.wall != null ? nameOffset(r.wall, name) : null;
    // Where it was shot names its zone, ahead of file times and of the items around it.
    const zoneHere = fromName === null && typeof r.zone === 'string' && r.zone ? r.zone : null;
    if (zoneHere !== null) {
      const clock = r.header == null ? null : dev && (dev.headers === 'utc' || dev.headers === 'local') ? dev.headers : headerClock(device, name);
      const wall = clock === 'local' ? r.header + shift : clock === null && r.wall != null ? r.wall + shift : null;
      if (wall !== null) {
        offset[i] = wallOffset(zoneHere, wall);
        instant[i] = wall - offset[i] * MINUTE_MS;
        source[i] = SOURCE.local;
      } else {
        instant[i] = (clock === 'utc' ? r.header : r.file) + (clock === 'utc' ? shift : 0);
        offset[i] = zoneOffsetAt(zoneHere, instant[i]);
        source[i] = clock === 'utc' ? SOURCE.utc : SOURCE.file;
      }
      zoned.push(i);
      continue;
    }
    const fromFiles = r.wall != null && r.header == null && fromName === null ? kept.get(device) : undefined;
    if (fromName !== null || fromFiles !== undefined) {
      offset[i] = fromName ?? fromFiles;
      instant[i] = r.wall + shift - offset[i] * MINUTE_MS;
      source[i] = fromName !== null ? SOURCE.name : SOURCE.kept;
      zoned.push(i);
      continue;
    }
    if (r.header != null) {
      const clock = dev && (dev.headers === 'utc' || dev.headers === 'local') ? dev.headers : headerClock(device, name);
      if (clock === 'utc') {
        instant[i] = r.header + shift;
        source[i] = SOURCE.utc;
        pendingInstant.push(i);
      } else {
        wallOf[i] = r.header + shift;
        source[i] = SOURCE.local;
        pendingWall.push(i);
      }
      continue;
    }
    if (r.wall != null) {
      wallOf[i] = r.wall + shift;
      source[i] = SOURCE.local;
      pendingWall.push(i);
      continue;
    }
    instant[i] = r.file;
    source[i] = SOURCE.file;
    pendingInstant.push(i);
  }

  const autoZone = defaultZone(zoned.map((i) => offset[i]), hostZone);
  const zone = corrections.zone && validZone(corrections.zone) ? corrections.zone : autoZone;

  // The phone carried alongside: zoned items by wall day, and all of them by instant.
  const byDay = new Map();
  const byInstant = zoned.slice().sort((a, b) => instant[a] - instant[b]);
  const instants = Float64Array.from(byInstant, (i) => instant[i]);
  for (const i of byInstant) {
    const wall = instant[i] + offset[i] * MINUTE_MS;
    const d = dayOf(wall);
    let list = byDay.get(d);
    if (!list) byDay.set(d, (list = { walls: [], offsets: [] }));
    list.walls.push(wall);
    list.offsets.push(offset[i]);
  }

  for (const i of pendingWall) {
    const w = wallOf[i];
    const list = byDay.get(dayOf(w));
    let off;
    if (list) {
      // Walls of one day are in instant order, which is wall order unless the zone changed
      // within the day; look at both neighbours of the insertion point and take the nearest.
      const k = nearestIndex(list.walls, w);
      let best = -1;
      for (const j of [k - 1, k, k + 1]) {
        if (j >= 0 && j < list.walls.length && (best < 0 || Math.abs(list.walls[j] - w) < Math.abs(list.walls[best] - w))) best = j;
      }
      off = list.offsets[best];
    } else {
      off = wallOffset(zone, w);
    }
    offset[i] = off;
    instant[i] = w - off * MINUTE_MS;
  }

  for (const i of pendingInstant) {
    const t = instant[i];
    const k = nearestIndex(instants, t);
    let best = -1;
    let bestGap = Infinity;
    for (let dir = -1; dir <= 1; dir += 2) {
      for (let j = dir < 0 ? k - 1 : k; j >= 0 && j < instants.length; j += dir) {
        const gap = Math.abs(instants[j] - t);
        if (gap > ZONE_SEARCH_MS || gap >= bestGap) break;
        const z = byInstant[j];
        if (dayOf(t + offset[z] * MINUTE_MS) === dayOf(instants[j] + offset[z] * MINUTE_MS)) {
          best = z;
          bestGap = gap;
          break;
        }
      }
    }
    offset[i] = best >= 0 ? offset[best] : zoneOffsetAt(zone, t);
  }

  return { instant, offset, source, zone, autoZone };
}

// One row per device for the clocks panel: how many items, their first and last instant and
// wall time, whether its movie headers could be read either way, and whether its clock looks
// never set (a year or more from every other device).
export function deviceRows(items, times, corrections = {}) {
  const rows = new Map();
  for (let i = 0; i < items.length; i++) {
    const { device, name, reading } = items[i];
    let row = rows.get(device);
    if (!row) {
      const dev = (corrections.devices || {})[device] || {};
      row = {
        device, count: 0, first: Infinity, last: -Infinity, firstWall: 0, lastWall: 0,
        shift: Number.isFinite(dev.shift) ? dev.shift : 0, headers: null, headerItems: 0, instants: [],
      };
      rows.set(device, row);
    }
    row.count++;
    const t = times.instant[i];
    const wall = t + times.offset[i] * MINUTE_MS;
    if (t < row.first) {
      row.first = t;
      row.firstWall = wall;
    }
    if (t > row.last) {
      row.last = t;
      row.lastWall = wall;
    }
    row.instants.push(t);
    if (times.source[i] === SOURCE.utc || (times.source[i] === SOURCE.local && reading.header != null)) {
      row.headerItems++;
      if (!row.headers) {
        const dev = (corrections.devices || {})[device];
        row.headers = dev && (dev.headers === 'utc' || dev.headers === 'local') ? dev.headers : headerClock(device, name);
      }
    }
  }
  const list = [...rows.values()];
  for (const row of list) {
    const sorted = Float64Array.from(row.instants).sort();
    const median = sorted[sorted.length >> 1];
    let nearest = Infinity;
    for (const other of list) {
      if (other === row) continue;
      const d = median < other.first ? other.first - median : median > other.last ? median - other.last : 0;
      nearest = Math.min(nearest, d);
    }
    row.neverSet = nearest !== Infinity && nearest >= NEVER_SET_MS;
    delete row.instants;
  }
  return list.sort((a, b) => b.count - a.count || (a.device < b.device ? -1 : a.device > b.device ? 1 : 0));
}

// Clock shift as "+h:mm:ss" / "-h:mm:ss" and back (null when the text isn't one).
export function shiftText(seconds) {
  const s = Math.round(Number(seconds) || 0);
  const a = Math.abs(s);
  const h = Math.floor(a / 3600);
  const m = Math.floor((a % 3600) / 60);
  const sec = a % 60;
  return `${s < 0 ? '-' : '+'}${h}:${String(m).padStart(2, '0')}:${String(sec).padStart(2, '0')}`;
}

const SHIFT_RE = /^\s*([+-]?)\s*(\d+)(?::(\d{1,2}))?(?::(\d{1,2}))?\s*$/;

export function parseShift(text) {
  const m = SHIFT_RE.exec(String(text ?? ''));
  if (!m) return null;
  const h = Number(m[2]);
  const min = m[3] === undefined ? 0 : Number(m[3]);
  const s = m[4] === undefined ? 0 : Number(m[4]);
  if (min > 59 || s > 59) return null;
  const total = h * 3600 + min * 60 + s;
  return m[1] === '-' ? -total : total;
}
