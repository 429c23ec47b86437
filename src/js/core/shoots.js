// Time order and shoot numbers of a clip list.
import { dayKey } from './format.js';

export const SHOOT_GAP_MS = 30 * 60 * 1000;

const timeOf = (c) => {
  const t = +c.date;
  return Number.isNaN(t) ? Infinity : t;
};

// Earliest first; equal dates keep their entry order. A comparator that reads Date objects
// costs about a second at 100,000 clips, so the times are sorted as plain numbers and the
// clips dealt out behind them: each distinct time gets the next free places, in entry order.
// Undated entries go last.
export function sortByDate(clips) {
  const n = clips.length;
  const times = new Float64Array(n);
  for (let i = 0; i < n; i++) times[i] = timeOf(clips[i]);
  const sorted = times.slice().sort();
  const nextPlace = new Map();
  for (let i = n - 1; i >= 0; i--) nextPlace.set(sorted[i], i);
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const at = nextPlace.get(times[i]);
    nextPlace.set(times[i], at + 1);
    out[at] = clips[i];
  }
  return out;
}

// A new shoot starts after a gap of more than SHOOT_GAP_MS or on a new local day.
export function numberShoots(sorted) {
  let count = 0;
  let prev = null;
  let prevDay = '';
  for (const c of sorted) {
    const day = dayKey(c.date);
    if (!prev || c.date - prev.date > SHOOT_GAP_MS || day !== prevDay) count++;
    c.session = count;
    prev = c;
    prevDay = day;
  }
  return sorted;
}
