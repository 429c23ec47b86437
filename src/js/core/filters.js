// Which clips the library shows, and how a day's clips are grouped.
// Pure: the caller passes the clips and the control values.
import { clipDay, fmtClipTime, wallOf, esc } from './format.js';

const TOD = [
  ['6', 'Night'], // 0-3
  ['1', 'Sunrise / early morning'], // 4-6
  ['2', 'Morning'], // 7-10
  ['3', 'Midday'], // 11-14
  ['4', 'Afternoon'], // 15-16
  ['5', 'Golden hour / sunset (approx.)'], // 17-19
];

export const PLACE_UNKNOWN = 'Place unknown';

// f: { from, to, show, rateFilter } as the controls hold them ('' = no bound).
export function filtered(clips, f, withRating = false) {
  const from = f.from || '';
  const to = f.to || '';
  const show = f.show || 'all';
  const rate = f.rateFilter || 'all';
  return clips.filter((c) => {
    const day = clipDay(c);
    if (from && day < from) return false;
    if (to && day > to) return false;
    if (show !== 'all' && show !== c.kind) return false;
    return !withRating || passesRating(c.rating || 0, rate);
  });
}

export function passesRating(rating, rateFilter) {
  switch (rateFilter) {
    case 'all': return true;
    case 'unrated': return rating === 0;
    case 'starred': return rating === 1;
    case 'rejected': return rating === -1;
    default: return rating !== -1;
  }
}

export function timeOfDay(hour) {
  let i;
  if (hour >= 4 && hour <= 6) i = 1;
  else if (hour >= 7 && hour <= 10) i = 2;
  else if (hour >= 11 && hour <= 14) i = 3;
  else if (hour >= 15 && hour <= 16) i = 4;
  else if (hour >= 17 && hour <= 19) i = 5;
  else i = 0;
  return { key: TOD[i][0], label: TOD[i][1] };
}

export function folderOf(path) {
  const i = path.lastIndexOf('/');
  return i > 0 ? path.slice(0, i) : path;
}

export function groupKey(clip, groupBy) {
  switch (groupBy) {
    case 'session': return 's' + clip.session;
    case 'tod': return timeOfDay(wallOf(clip).getUTCHours()).key;
    case 'camera': return clip.camera;
    case 'folder': return folderOf(clip.path);
    case 'place': return 'p' + (clip.place || '');
    default: return 'all';
  }
}

// Markup text of a group heading; names from files are escaped.
export function groupLabel(key, clips, groupBy) {
  switch (groupBy) {
    case 'session': {
      const a = fmtClipTime(clips[0]);
      const b = fmtClipTime(clips[clips.length - 1]);
      return a === b ? `Shoot at ${a}` : `Shoot ${a} – ${b}`;
    }
    case 'tod': return timeOfDay(wallOf(clips[0]).getUTCHours()).label;
    case 'camera': return esc(key);
    case 'folder': return esc(String(key).split('/').join(' / '));
    case 'place': return key.length > 1 ? esc(key.slice(1)) : PLACE_UNKNOWN;
    default: return 'All clips';
  }
}

// Days in order of first appearance, each split into groups in order of their first clip.
export function groupByDay(clips, groupBy) {
  const days = new Map();
  for (const c of clips) {
    const k = clipDay(c);
    let day = days.get(k);
    if (!day) days.set(k, (day = { key: k, clips: [], groups: new Map() }));
    day.clips.push(c);
    const g = groupKey(c, groupBy);
    let list = day.groups.get(g);
    if (!list) day.groups.set(g, (list = []));
    list.push(c);
  }
  return [...days.values()];
}
