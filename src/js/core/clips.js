// Turning file sources and their facts into clip records.
import { VIDEO_RE, RAW_RE } from './media-kinds.js';
import { readAll } from './read-pool.js';
import { resolveTimes, MINUTE_MS } from './shot-clock.js';
import { position } from './position.js';
import { zoneOfPosition } from './position-zone.js';

const PROGRESS_EVERY = 20;

function validDate(v) {
  if (v == null) return null;
  const d = v instanceof Date ? v : new Date(v);
  return Number.isNaN(d.getTime()) ? null : d;
}

const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// What the file says of its shot time, for the clock rule (shot-clock.js).
export function readingOf(kind, facts, shot, fileTime) {
  const f = facts || {};
  let wall = finite(f.wall);
  const pos = Array.isArray(f.pos) ? position(f.pos[0], f.pos[1]) : null;
  const header = kind === 'video' ? finite(f.header) ?? (shot ? shot.getTime() : null) : null;
  // Facts without a wall field: a photo's date was read as the computer's local time.
  if (wall === null && kind === 'photo' && shot) wall = shot.getTime() - shot.getTimezoneOffset() * MINUTE_MS;
  return {
    wall,
    offset: wall !== null ? finite(f.offset) : null,
    header,
    gps: finite(f.gps),
    pos,
    zone: zoneOfPosition(pos), // names the zone of a time without an offset (shot-clock.js)
    file: fileTime,
  };
}

// facts: what the metadata reader gave (null when it gave nothing or failed).
export function makeClip(id, file, rel, facts, guessCamera) {
  const name = file.name;
  const kind = VIDEO_RE.test(name) ? 'video' : 'photo';
  const f = facts || {};
  const dur = Number(f.duration);
  const orient = Number(f.orientation);
  const fileTime = Number(file.lastModified) || 0;
  const reading = readingOf(kind, f, validDate(f.date), fileTime);
  const dated = reading.wall !== null || reading.header !== null;
  // Until the clock rule has run: the header as UTC, a wall clock as the computer's local time.
  const shot = reading.header ?? (reading.wall !== null ? reading.wall - new Date(reading.wall).getTimezoneOffset() * MINUTE_MS : null);
  return {
    id,
    key: rel + '|' + file.size,
    name,
    path: rel,
    file,
    kind,
    raw: RAW_RE.test(name),
    date: new Date(dated ? shot : fileTime),
    dateFromFile: dated,
    reading,
    duration: kind === 'video' && dur && Number.isFinite(dur) ? dur : 0,
    jpegs: Array.isArray(f.jpegs) ? f.jpegs : [],
    orient: orient && Number.isFinite(orient) ? orient : 1,
    bias: kind === 'photo' ? finite(f.bias) : null, // exposure bias in EV, for brackets
    pos: reading.pos, // where it was shot, [lat, lon], or null
    camera: f.camera ? String(f.camera) : guessCamera(name),
    cameraGuessed: !f.camera, // named after its file name only (see devices.js)
    thumb: null,
    rating: 0,
  };
}

// Reads every entry's facts, eight files at a time, and builds the clips in entry order.
// readers: { mp4Meta, photoMeta, guessCamera }; onProgress(done, count) after every 20th file.
export async function readClips(entries, readers, onProgress, limit = 8) {
  const { mp4Meta, photoMeta, guessCamera } = readers;
  return readAll(entries.length, async (i) => {
    const { file, rel } = entries[i];
    let facts = null;
    try {
      facts = VIDEO_RE.test(file.name) ? await mp4Meta(file) : await photoMeta(file);
    } catch {
      facts = null; // an unreadable file still becomes a clip, dated by its file time
    }
    return makeClip(i, file, rel, facts, guessCamera);
  }, {
    limit,
    onDone: (done, count) => { if (onProgress && done % PROGRESS_EVERY === 0) onProgress(done, count); },
  });
}

// Dates every clip by the clock rule: `date` the true instant, `wall` the wall clock where it
// was shot (a Date whose UTC fields are that clock), `offset` its minutes east of UTC and
// `clock` where the time came from. `items` from an earlier call on the same clips, in the same
// order, is used again (what the files say does not change). Gives { items, times }.
export function dateClips(clips, corrections, hostZone, items = null) {
  if (!items || items.length !== clips.length) {
    items = new Array(clips.length);
    for (let i = 0; i < clips.length; i++) {
      const c = clips[i];
      items[i] = { device: c.camera, name: c.name, reading: c.reading ?? { wall: null, offset: null, header: null, gps: null, file: c.date.getTime() } };
    }
  }
  const times = resolveTimes(items, corrections, hostZone);
  for (let i = 0; i < clips.length; i++) {
    const c = clips[i];
    const t = times.instant[i];
    const w = t + times.offset[i] * MINUTE_MS;
    // The clips' own Date objects are set again rather than replaced: 20,000 new ones per
    // correction were most of a re-dating's time in the app.
    if (c.date instanceof Date) c.date.setTime(t);
    else c.date = new Date(t);
    if (c.wall instanceof Date) c.wall.setTime(w);
    else c.wall = new Date(w);
    c.offset = times.offset[i];
    c.clock = times.source[i];
  }
  return { items, times };
}

export function loadedText(clips) {
  let videos = 0;
  let guessed = 0;
  for (const c of clips) {
    if (c.kind === 'video') videos++;
    if (!c.dateFromFile) guessed++;
  }
  const photos = clips.length - videos;
  let text = `Loaded ${videos} videos and ${photos} photos`;
  if (guessed) text += ` · ${guessed} had no shot date, so the file date was used (marked *)`;
  return text;
}
