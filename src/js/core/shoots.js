// Time order and shoot numbers of a clip list.
import { dayKey } from './format.js';

export const SHOOT_GAP_MS = 30 * 60 * 1000;

// Earliest first; equal dates keep their entry order (the sort is stable).
export function sortByDate(clips) {
  return clips.slice().sort((a, b) => (a.date - b.date) || 0);
}

// A new shoot starts after a gap of more than SHOOT_GAP_MS or on a new local day.
export function numberShoots(sorted) {
  let count = 0;
  let prev = null;
  for (const c of sorted) {
    if (!prev || c.date - prev.date > SHOOT_GAP_MS || dayKey(c.date) !== dayKey(prev.date)) count++;
    c.session = count;
    prev = c;
  }
  return sorted;
}
