// Posts and their dates. Pure: no DOM and no clock; the caller passes the plan and settings.
//
// Post record: { id, clipIds, done, date, reedit, reedited, folder }
//   id        integer from the plan's counter, never reused during the page's life
//   clipIds   the items in the post's order (may be empty)
//   done      ticked "Posted"
//   date      day key "YYYY-MM-DD"; undefined (or '') when the post has no date
//   reedit, reedited   optional booleans; folder   optional { name, dir? } set by export
//
// Planning settings, `settings`: { perPost, perWeek, startDate, today }
//   perPost, perWeek   the fields' texts as typed (read with readField)
//   startDate          "First post on": a day key or ''
//   today              today's day key (the caller reads the clock)
//
// A plan is any object with { posts, selected, nextPostId } (the page state is one). The
// operations below change it in place; sortPosts and respace sort the array they are given
// in place and return it.
import { pad, parseDay } from './format.js';

const DAY_MS = 24 * 60 * 60 * 1000;

export const hasDate = (p) => typeof p.date === 'string' && p.date !== '';

// Date order, a post without a date after every dated one; equal dates by id.
export function sortPosts(posts) {
  return posts.sort((a, b) => {
    const da = hasDate(a) ? a.date : '9';
    const db = hasDate(b) ? b.date : '9';
    if (da !== db) return da < db ? -1 : 1;
    return a.id - b.id;
  });
}

// The planning number fields: empty, 0 or not a number reads as 3; below 1 as 1.
export function readField(text) {
  const s = String(text ?? '').trim();
  const n = s === '' ? NaN : Number(s);
  if (!n || Number.isNaN(n)) return 3;
  return n < 1 ? 1 : n;
}

// Days between the last open post and the next one: 7 / posts per week, halves up.
export function gap(settings) {
  return Math.max(1, Math.round(7 / readField(settings.perWeek)));
}

export function startKey(settings) {
  return settings.startDate || settings.today;
}

// Calendar arithmetic in UTC, so a daylight-saving change can never shift the day.
export function addDays(key, days) {
  const [y, m, d] = String(key).split('-').map(Number);
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d + days); // unlike Date.UTC, keeps years 0-99 as they are
  return ymd(t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate());
}

function ymd(y, m, d) {
  return `${String(y).padStart(4, '0')}-${pad(m)}-${pad(d)}`;
}

// Open posts spread evenly over the weeks from the start day, in their present order;
// done posts keep their day (or their lack of one).
export function respace(posts, settings) {
  const perWeek = readField(settings.perWeek);
  const start = startKey(settings);
  let k = 0;
  for (const p of posts) {
    if (p.done) continue;
    p.date = addDays(start, Math.round((k * 7) / perWeek));
    k++;
  }
  return sortPosts(posts);
}

// The day for a post added by hand: after the latest open dated post, else the start day.
export function nextFreeDate(posts, settings) {
  let last = null;
  for (const p of posts) if (!p.done && hasDate(p)) last = p.date;
  return last === null ? startKey(settings) : addDays(last, gap(settings));
}

// Clip id -> the numbers (1-based list positions) of the posts that hold it, in list order.
export function postNumbersByClip(posts) {
  const map = new Map();
  posts.forEach((p, i) => {
    for (const id of p.clipIds) {
      if (!map.has(id)) map.set(id, []);
      map.get(id).push(i + 1);
    }
  });
  return map;
}

// Whole 24-hour days from the local midnight that begins `key` to nowMs, rounded down.
export function daysSince(key, nowMs) {
  return Math.floor((nowMs - parseDay(key).getTime()) / DAY_MS);
}

let shortFormat = null;
export function fmtShort(key) {
  if (!key) return '';
  shortFormat ||= new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
  return shortFormat.format(parseDay(key));
}

export function makePost(id, { clipIds = [], done = false, date, reedit, reedited, folder } = {}) {
  const p = { id, clipIds: [...clipIds], done: !!done, date: date || undefined };
  if (reedit) p.reedit = true;
  if (reedited) p.reedited = true;
  if (folder) p.folder = folder;
  return p;
}

// Takes the next id from the plan's counter (which only ever goes up).
export function newPost(plan, fields) {
  const id = plan.nextPostId;
  plan.nextPostId = id + 1;
  return makePost(id, fields);
}

export const findPost = (plan, id) => plan.posts.find((p) => p.id === id) || null;

// Selects the post, or clears the selection when it was already selected.
export function selectPost(plan, id) {
  plan.selected = plan.selected === id ? null : id;
}

// A new empty post on the next free day, added and selected.
export function addEmptyPost(plan, settings) {
  const p = newPost(plan, { date: nextFreeDate(plan.posts, settings) });
  plan.posts.push(p);
  sortPosts(plan.posts);
  plan.selected = p.id;
  return p;
}

// Adds the clip to the selected post or takes it out; with no post selected, starts one.
export function toggleItem(plan, clipId, settings) {
  let post = plan.selected == null ? null : findPost(plan, plan.selected);
  if (!post) post = addEmptyPost(plan, settings);
  const i = post.clipIds.indexOf(clipId);
  if (i >= 0) post.clipIds.splice(i, 1);
  else post.clipIds.push(clipId);
  return post;
}

// Swaps a post with its neighbour before (-1) or after (+1). Gives false when there is none.
// Dates are exchanged; equal dates exchange ids too (the selection follows the same post).
export function movePost(plan, id, dir) {
  const i = plan.posts.findIndex((p) => p.id === id);
  const j = i + dir;
  if (i < 0 || j < 0 || j >= plan.posts.length) return false;
  const a = plan.posts[i];
  const b = plan.posts[j];
  const da = hasDate(a) ? a.date : undefined;
  const db = hasDate(b) ? b.date : undefined;
  a.date = db;
  b.date = da;
  if (da === db) {
    [a.id, b.id] = [b.id, a.id];
    if (plan.selected === a.id) plan.selected = b.id;
    else if (plan.selected === b.id) plan.selected = a.id;
  }
  sortPosts(plan.posts);
  return true;
}

export function setDone(plan, id, done) {
  const p = findPost(plan, id);
  if (p) p.done = !!done;
}

export function deletePost(plan, id) {
  plan.posts = plan.posts.filter((p) => p.id !== id);
  if (plan.selected === id) plan.selected = null;
}

// The post stays even when it becomes empty.
export function removeItem(plan, id, clipId) {
  const p = findPost(plan, id);
  if (!p) return;
  const i = p.clipIds.indexOf(clipId);
  if (i >= 0) p.clipIds.splice(i, 1);
}

export function clearPlan(plan) {
  plan.posts = [];
  plan.selected = null;
}

// A calendar drop: the post moves to that day and becomes the selected one.
export function dropOnDay(plan, id, day) {
  const p = findPost(plan, id);
  if (!p) return false;
  p.date = day;
  sortPosts(plan.posts);
  plan.selected = id;
  return true;
}

// A new, selected post with the old one's items, on the next free day; the old one is
// marked so that it is no longer suggested.
export function reeditPost(plan, id, settings) {
  const old = findPost(plan, id);
  if (!old) return null;
  old.reedited = true;
  const p = newPost(plan, { clipIds: old.clipIds, reedit: true, date: nextFreeDate(plan.posts, settings) });
  plan.posts.push(p);
  sortPosts(plan.posts);
  plan.selected = p.id;
  return p;
}

export const CLEAR_QUESTION = "Delete every post in the plan? Your footage isn't touched.";

// --- Reuse suggestions ---

// The re-edit age as stored from its field: the number typed; empty, 0 or not a number gives 60.
export function storedReeditDays(text) {
  const s = String(text ?? '').trim();
  const n = s === '' ? NaN : Number(s);
  return !n || Number.isNaN(n) ? 60 : n;
}

// The re-edit age in use: as stored, and at least 1.
export function readReeditDays(value) {
  return Math.max(1, storedReeditDays(value));
}

// Starred clips, in the given order, that are in no post.
export function starredUnused(clips, posts) {
  const used = new Set();
  for (const p of posts) for (const id of p.clipIds) used.add(id);
  return clips.filter((c) => c.rating === 1 && !used.has(c.id));
}

// Done, dated, not yet re-edited posts at least `after` days old, with their numbers and ages.
export function duePosts(posts, after, nowMs) {
  const out = [];
  posts.forEach((p, i) => {
    if (!p.done || p.reedited || !hasDate(p)) return;
    const days = daysSince(p.date, nowMs);
    if (days >= after) out.push({ post: p, number: i + 1, days });
  });
  return out;
}
