// Review mode's pure parts: where it starts, what it says, which items it prepares, and the keys.
import { fmtClipDay, fmtClipTime } from './format.js';
import { previewRanges } from './thumb-sources.js';

export const VIDEO_DELAY_MS = 140;
export const MAX_BITMAP_WIDTH = 2560;
export const HOLD_BEHIND = 2;
export const HOLD_AHEAD = 4;
export const VIDEO_LOOKAHEAD = 3;

export const NOTHING_TO_REVIEW = "There's nothing to review with the current filters.";

// The given clip's position; without one, the first unrated clip; else the first item.
export function startIndex(list, startId = null) {
  let i = -1;
  if (startId != null) i = list.findIndex((c) => c.id === startId);
  else i = list.findIndex((c) => (c.rating || 0) === 0);
  return i < 0 ? 0 : i;
}

export function countText(i, total, clip) {
  return `${i + 1} of ${total}, ${fmtClipDay(clip)} ${fmtClipTime(clip)}${clip.place ? ` · ${clip.place}` : ''}`;
}

export function stateText(rating) {
  if (rating === 1) return 'Starred';
  if (rating === -1) return 'Rejected';
  return '';
}

export function endSummary(list) {
  let st = 0;
  let rj = 0;
  for (const c of list) {
    if (c.rating === 1) st++;
    else if (c.rating === -1) rj++;
  }
  const left = list.length - st - rj;
  return `${st} starred, ${rj} rejected${left ? `, ${left} not decided yet` : ''}.`;
}

// Decode width for review: the window's width in device pixels, capped.
export function bitmapWidth(innerWidth, dpr) {
  const ratio = Number(dpr) || 1;
  return Math.min(MAX_BITMAP_WIDTH, Math.round(innerWidth * ratio));
}

// Positions of the photos to keep decoded around i: the shown one and those ahead first,
// since that is where the user is going.
export function holdPositions(list, i) {
  const out = [];
  const add = (j) => { if (j >= 0 && j < list.length && list[j].kind === 'photo') out.push(j); };
  for (let j = i; j <= i + HOLD_AHEAD; j++) add(j);
  for (let j = i - 1; j >= i - HOLD_BEHIND; j--) add(j);
  return out;
}

// The first video among the next three positions, or null.
export function nextVideo(list, i) {
  for (let j = i + 1; j <= i + VIDEO_LOOKAHEAD && j < list.length; j++) {
    if (list[j].kind === 'video') return list[j];
  }
  return null;
}

// A step from i: { end: true } past the last item, else the new position (maybe unchanged).
export function moveFrom(i, step, total) {
  if (step > 0 && i >= total - 1) return { end: true };
  return { i: Math.max(0, Math.min(total - 1, i + step)) };
}

// After a rating: move on, or stay (showing the end card when a decision was made at the last item).
export function afterRating(rating, i, total) {
  if (rating !== 0 && i < total - 1) return 'next';
  return rating !== 0 ? 'end' : 'stay';
}

// Where a photo's review picture comes from: { whole: true } for the clip's own bytes
// (previewBlob or the file), { start, end } for an embedded preview, or null.
export function photoSourcePlan(clip) {
  if (clip.previewBlob) return { blob: true };
  if (!clip.raw) return { whole: true };
  const r = previewRanges(clip.jpegs, clip.file?.size ?? 0)[0];
  return r ? { start: r[0], end: r[1] } : null;
}

const NORMAL_KEYS = {
  s: 'star', x: 'reject', 0: 'clear', backspace: 'clear', delete: 'clear', b: 'best',
  arrowright: 'next', arrowleft: 'prev', arrowup: 'up', arrowdown: 'down',
  escape: 'close', ' ': 'space', spacebar: 'space',
};
const END_KEYS = { enter: 'finish', r: 'again', home: 'again', arrowleft: 'back', escape: 'finish' };

// The action for a key while review is open, or null when the key keeps its ordinary effect.
export function reviewAction(e, endShown) {
  if (e.metaKey || e.ctrlKey || e.altKey) return null;
  const key = String(e.key ?? '').toLowerCase();
  const table = endShown ? END_KEYS : NORMAL_KEYS;
  return Object.hasOwn(table, key) ? table[key] : null;
}

export function previewCaption(clip) {
  const cam = clip.camera && clip.camera !== 'Other' ? ` · ${clip.camera}` : '';
  const place = clip.place ? ` · ${clip.place}` : '';
  return `${clip.path} · ${fmtClipDay(clip)} ${fmtClipTime(clip)}${cam}${place} · click outside to close`;
}

export const CANT_PREVIEW = ". This format can't be previewed here.";
