// Turning file sources and their facts into clip records.
import { VIDEO_RE, RAW_RE } from './media-kinds.js';
import { readAll } from './read-pool.js';

const PROGRESS_EVERY = 20;

function validDate(v) {
  if (v == null) return null;
  const d = v instanceof Date ? v : new Date(v);
  return Number.isNaN(d.getTime()) ? null : d;
}

// facts: what the metadata reader gave (null when it gave nothing or failed).
export function makeClip(id, file, rel, facts, guessCamera) {
  const name = file.name;
  const kind = VIDEO_RE.test(name) ? 'video' : 'photo';
  const f = facts || {};
  const shot = validDate(f.date);
  const dur = Number(f.duration);
  const orient = Number(f.orientation);
  return {
    id,
    key: rel + '|' + file.size,
    name,
    path: rel,
    file,
    kind,
    raw: RAW_RE.test(name),
    date: shot || new Date(Number(file.lastModified) || 0),
    dateFromFile: !!shot,
    duration: kind === 'video' && dur && Number.isFinite(dur) ? dur : 0,
    jpegs: Array.isArray(f.jpegs) ? f.jpegs : [],
    orient: orient && Number.isFinite(orient) ? orient : 1,
    camera: kind === 'photo' && f.camera ? String(f.camera) : guessCamera(name),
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
