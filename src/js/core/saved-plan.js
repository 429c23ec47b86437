// The saved plan: settings, ratings and posts stored against clip keys (path as loaded and size).
// Building it from the page's model, reading it back without trusting it, and matching it to
// the clips of a load. Pure: no storage, no DOM.

export const STORE_KEY = 'reelwright-v1';

const GROUP_BY = new Set(['session', 'tod', 'camera', 'folder', 'place', 'none']);
const PLAN_FROM = new Set(['notrejected', 'starred']);
const DAY_KEY = /^\d{4}-\d\d-\d\d$/;

// A day key that names a real calendar day ("2026-02-30" does not).
function isDayKey(v) {
  if (typeof v !== 'string' || !DAY_KEY.test(v)) return false;
  const [y, m, d] = v.split('-').map(Number);
  const t = new Date(Date.UTC(y, m - 1, d));
  t.setUTCFullYear(y);
  return t.getUTCMonth() === m - 1 && t.getUTCDate() === d;
}

// settings: { perPost, perWeek, startDate, groupBy, planFrom, reeditDays } as the page holds them.
export function buildSavedPlan(settings, posts, clips, byId) {
  const savedPosts = posts.map((p) => {
    const keys = [];
    for (const id of p.clipIds) {
      const clip = byId.get(id);
      if (clip) keys.push(clip.key);
    }
    const entry = { keys, done: Boolean(p.done) };
    if (p.date) entry.date = p.date;
    entry.reedit = Boolean(p.reedit);
    entry.reedited = Boolean(p.reedited);
    if (p.folder) entry.folder = p.folder;
    return entry;
  });
  const ratings = {};
  for (const c of clips) if (c.rating === 1 || c.rating === -1) ratings[c.key] = c.rating;
  return {
    settings: {
      perPost: settings.perPost,
      perWeek: settings.perWeek,
      startDate: settings.startDate,
      groupBy: settings.groupBy,
      planFrom: settings.planFrom,
      reeditDays: settings.reeditDays,
    },
    posts: savedPosts,
    ratings,
  };
}

const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// A number field's text, as a number input would hold it; anything else reads as absent.
function numberText(v) {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return v;
  return undefined;
}

function readSettings(s) {
  const out = {};
  const perPost = numberText(s.perPost);
  if (perPost !== undefined) out.perPost = perPost;
  const perWeek = numberText(s.perWeek);
  if (perWeek !== undefined) out.perWeek = perWeek;
  if (isDayKey(s.startDate)) out.startDate = s.startDate;
  if (GROUP_BY.has(s.groupBy)) out.groupBy = s.groupBy;
  if (PLAN_FROM.has(s.planFrom)) out.planFrom = s.planFrom;
  if (typeof s.reeditDays === 'number' && Number.isFinite(s.reeditDays) && s.reeditDays !== 0) out.reeditDays = s.reeditDays;
  return out;
}

function readFolder(f) {
  if (!isRecord(f) || typeof f.name !== 'string' || f.name === '') return undefined;
  const folder = { name: f.name };
  if (typeof f.dir === 'string' && f.dir !== '') folder.dir = f.dir;
  return folder;
}

function readPost(e) {
  const keys = Array.isArray(e.keys) ? e.keys.filter((k) => typeof k === 'string') : [];
  const post = { keys, done: e.done === true, reedit: e.reedit === true, reedited: e.reedited === true };
  if (isDayKey(e.date)) post.date = e.date;
  const folder = readFolder(e.folder);
  if (folder) post.folder = folder;
  return post;
}

// The stored text as a checked plan { settings, ratings: Map key -> 1|-1, posts }, or null when
// there is none or it is not a plan at all (bad JSON, or not a JSON object). Inside the object,
// a member or value of the wrong type reads as absent, as a missing one would, so what is
// sound still comes back from a document that was edited by hand.
export function parseSavedPlan(text) {
  const doc = parseDoc(text);
  return doc ? readPlan(doc) : null;
}

function parseDoc(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    const doc = JSON.parse(text);
    return isRecord(doc) ? doc : null;
  } catch {
    return null;
  }
}

// A folder's kept copy is written whole by the page, so one without its three members of the
// right kinds is not a plan that can be trusted at all (the saved plan, which a user may have
// edited, is read member by member instead).
export function parsePlanCopy(text) {
  const doc = parseDoc(text);
  if (!doc || !isRecord(doc.settings) || !Array.isArray(doc.posts) || !isRecord(doc.ratings)) return null;
  return readPlan(doc);
}

function readPlan(doc) {
  const member = (name, test, empty) => (own(doc, name) && test(doc[name]) ? doc[name] : empty);
  const settings = member('settings', isRecord, {});
  const ratings = member('ratings', isRecord, {});
  const posts = member('posts', Array.isArray, []).filter(isRecord);

  const rated = new Map();
  for (const key of Object.keys(ratings)) {
    const r = ratings[key];
    if (r === 1 || r === -1) rated.set(key, r);
  }
  return { settings: readSettings(settings), ratings: rated, posts: posts.map(readPost) };
}

// What of a checked plan belongs to these clips: ratings by clip id (non-zero only) and the
// posts that keep at least one loaded item, their keys turned into clip ids in order.
export function matchPlan(plan, clips) {
  const idByKey = new Map();
  for (const c of clips) idByKey.set(c.key, c.id);
  const ratings = new Map();
  for (const c of clips) {
    const r = plan.ratings.get(c.key);
    if (r) ratings.set(c.id, r);
  }
  const posts = [];
  for (const e of plan.posts) {
    const clipIds = [];
    const seen = new Set();
    for (const k of e.keys) {
      const id = idByKey.get(k);
      if (id !== undefined && !seen.has(id)) {
        seen.add(id);
        clipIds.push(id);
      }
    }
    if (clipIds.length === 0) continue;
    const post = { clipIds, done: e.done, reedit: e.reedit, reedited: e.reedited };
    if (e.date) post.date = e.date;
    if (e.folder) post.folder = { ...e.folder };
    posts.push(post);
  }
  return { ratings, posts };
}

// The folder as the user opened it, from the clips of its load: the absolute path in the
// desktop app (a clip's full path less the part of its relative path below that folder),
// else the top folder's name. Empty when the load came without a folder.
export function openedFolder(clips) {
  const clip = clips[0];
  if (!clip || typeof clip.path !== 'string') return '';
  const parts = clip.path.split('/');
  if (parts.length < 2) return '';
  const abs = clip.file && typeof clip.file.path === 'string' ? clip.file.path : null;
  if (!abs) return parts[0];
  let end = abs.length;
  for (let i = 1; i < parts.length; i++) {
    end = Math.max(abs.lastIndexOf('/', end - 1), abs.lastIndexOf('\\', end - 1));
    if (end < 0) return parts[0];
  }
  return end === 0 ? abs.slice(0, 1) : abs.slice(0, end);
}

// The last part of a folder path, for messages.
export function folderLabel(folder) {
  const trimmed = folder.replace(/[/\\]+$/, '');
  const i = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return (i >= 0 ? trimmed.slice(i + 1) : trimmed) || folder;
}

const count = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export function restoredText(folder, posts, ratings) {
  return `Restored your plan for ${folderLabel(folder)}: ${count(posts, 'post', 'posts')}, ${count(ratings, 'rating', 'ratings')}.`;
}

export function unreadableCopyText(folder) {
  return `Couldn't restore the earlier plan for ${folderLabel(folder)}.`;
}

// Whether a match brought anything back.
export const matchedAny = (found) => found.posts.length > 0 || found.ratings.size > 0;
