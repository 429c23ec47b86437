// A post's words: its caption, platform and time of day, and the plan's usual posting time.
// They live on the Post records (`caption`, `platform`, `time`) and are kept per folder beside
// the saved plan, never in it, matched back to the posts by their files. Pure: the caller does
// the storage.
import { folderRecord, withFolderRecord } from './folder-store.js';
import { platformOf } from './platform-limits.js';

export const WORDS_KEY = 'tidewick-words-v1';
export const KEEP_WORD_FOLDERS = 50;
export const DEFAULT_TIME = '18:00';

const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// Control characters other than tab and line feed, and halves of surrogate pairs on their own
// (which no file or spreadsheet can hold).
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

// The caption as typed, with line breaks as line feeds and control characters dropped.
// Gives { text, dropped } (dropped: how many characters were left out).
export function cleanCaption(value) {
  const raw = typeof value === 'string' ? value.replace(/\r\n?/g, '\n') : '';
  let dropped = 0;
  const text = raw.replace(CONTROLS, (m) => {
    if (m.length === 1 && m >= '\ud800' && m <= '\udfff') return '\ufffd';
    dropped++;
    return '';
  });
  return { text, dropped };
}

// "HH:MM" on the 24-hour clock from what a time field gives or a user types ("18:00", "6:05",
// "1805", "18.05", "6:05 pm"), or null.
export function parseTime(value) {
  const s = String(value ?? '').trim().toLowerCase();
  const m = /^(\d{1,2})(?:[:.h]?(\d{2}))?(?::\d{2}(?:\.\d+)?)?\s*(am|pm|a\.m\.|p\.m\.)?$/.exec(s);
  if (!m) return null;
  let h = Number(m[1]);
  const min = m[2] === undefined ? 0 : Number(m[2]);
  if (m[2] === undefined && !m[3]) return null; // a bare number is not a time
  if (m[3]) {
    if (h < 1 || h > 12) return null;
    h = (h % 12) + (m[3].startsWith('p') ? 12 : 0);
  }
  if (h > 23 || min > 59) return null;
  return `${String(h).padStart(2, '0')}:${String(min).padStart(2, '0')}`;
}

export const isTime = (v) => typeof v === 'string' && parseTime(v) === v;

// The time a post goes out at: its own, else the plan's.
export function postTime(post, planTime) {
  return isTime(post.time) ? post.time : (isTime(planTime) ? planTime : DEFAULT_TIME);
}

// The time n minutes later, round the clock ("23:50" + 15 is "00:05").
export function stepTime(hhmm, minutes) {
  const [h, m] = hhmm.split(':').map(Number);
  const t = (((h * 60 + m + minutes) % 1440) + 1440) % 1440;
  return `${String(Math.floor(t / 60)).padStart(2, '0')}:${String(t % 60).padStart(2, '0')}`;
}

export const hasWords = (p) => Boolean(p.caption) || Boolean(platformOf(p.platform)) || isTime(p.time);

// Sets a post's words from edited values; absent members stay as they are.
export function setWords(post, { caption, platform, time } = {}) {
  if (caption !== undefined) {
    const { text } = cleanCaption(caption);
    if (text) post.caption = text;
    else delete post.caption;
  }
  if (platform !== undefined) {
    if (platformOf(platform)) post.platform = platform;
    else delete post.platform;
  }
  if (time !== undefined) {
    if (isTime(time)) post.time = time;
    else delete post.time;
  }
}

const keysOf = (post, byId) => {
  const keys = [];
  for (const id of post.clipIds) {
    const c = byId.get(id);
    if (c) keys.push(c.key);
  }
  return keys;
};

// A folder's words as stored: the plan's time and, for every post that has words, its files
// (by clip key, in order), date and re-edit mark to find it by, and the words themselves.
export function captureWords(posts, byId, planTime) {
  const out = { time: isTime(planTime) ? planTime : DEFAULT_TIME, posts: [] };
  for (const p of posts) {
    if (!hasWords(p)) continue;
    const e = { keys: keysOf(p, byId) };
    if (p.date) e.date = p.date;
    if (p.reedit) e.reedit = true;
    if (p.caption) e.caption = p.caption;
    if (platformOf(p.platform)) e.platform = p.platform;
    if (isTime(p.time)) e.time = p.time;
    out.posts.push(e);
  }
  return out;
}

// A stored record, trusting nothing: odd members read as absent.
export function cleanWords(v) {
  const out = { time: DEFAULT_TIME, posts: [] };
  if (!isRecord(v)) return out;
  if (isTime(v.time)) out.time = v.time;
  if (!Array.isArray(v.posts)) return out;
  for (const e of v.posts) {
    if (!isRecord(e) || !Array.isArray(e.keys)) continue;
    const keys = e.keys.filter((k) => typeof k === 'string');
    if (keys.length === 0) continue;
    const entry = { keys };
    if (typeof e.date === 'string' && e.date) entry.date = e.date;
    if (e.reedit === true) entry.reedit = true;
    setWords(entry, {
      caption: typeof e.caption === 'string' ? e.caption : '',
      platform: e.platform,
      time: e.time,
    });
    if (hasWords(entry)) out.posts.push(entry);
  }
  return out;
}

// Puts a record's words on the posts they belong to: a post is found by its files (those of
// the entry that are loaded, in order); among posts with the same files, one with the same date
// and re-edit mark comes first, then the rest in list order. Each post takes one entry. Posts
// already holding words keep them. Gives the plan's time.
export function applyWords(record, posts, byId) {
  const rec = cleanWords(record);
  const loaded = new Set();
  for (const c of byId.values()) loaded.add(c.key);
  const bySig = new Map();
  for (const p of posts) {
    const sig = keysOf(p, byId).join('\n');
    if (!bySig.has(sig)) bySig.set(sig, []);
    bySig.get(sig).push(p);
  }
  const taken = new Set();
  const pending = [];
  // Exact matches first, so a near one never takes an exact one's post.
  for (const e of rec.posts) {
    const keys = e.keys.filter((k) => loaded.has(k));
    const list = bySig.get(keys.join('\n'));
    if (!list || keys.length === 0) continue;
    const exact = list.find((p) => !taken.has(p) && (p.date || '') === (e.date || '') && Boolean(p.reedit) === Boolean(e.reedit));
    if (exact) {
      taken.add(exact);
      put(exact, e);
    } else {
      pending.push([e, list]);
    }
  }
  for (const [e, list] of pending) {
    const p = list.find((x) => !taken.has(x));
    if (!p) continue;
    taken.add(p);
    put(p, e);
  }
  return rec.time;
}

function put(post, e) {
  if (hasWords(post)) return;
  setWords(post, { caption: e.caption || '', platform: e.platform || '', time: e.time || '' });
}

// The record stored for a folder, or null when there is none.
export function wordsFor(text, folder) {
  const rec = folderRecord(text, folder);
  return rec === undefined ? null : cleanWords(rec);
}

// The stored text with a folder's record put in (taken out when it holds nothing but the
// usual time); only the KEEP_WORD_FOLDERS most recently changed folders are kept.
export function withWords(text, folder, record, nowMs) {
  const holds = record.posts.length > 0 || record.time !== DEFAULT_TIME;
  return withFolderRecord(text, folder, holds ? { time: record.time, posts: record.posts, at: nowMs } : null,
    { stamp: 'at', keep: KEEP_WORD_FOLDERS });
}
