// Time order and shoot numbers of a clip list.
import { clipDay } from './format.js';

export const SHOOT_GAP_MS = 30 * 60 * 1000;

// A Date's own time: `+date` and `date - other` go through the conversion to a primitive, several
// times slower (numbering 100,000 clips took 116-206 ms in the app with it, 36-89 ms without).
const msOf = (d) => (d instanceof Date ? d.getTime() : +d);

const timeOf = (c) => {
  const t = msOf(c.date);
  return Number.isNaN(t) ? Infinity : t;
};

// Earliest first; equal dates keep their entry order. A comparator that reads Date objects
// costs about a second at 100,000 clips, so the times are sorted as plain numbers and the
// clips dealt out behind them: each distinct time owns the run of places that starts where it
// first appears in the sorted times, filled in entry order (found by a binary search, not a Map
// keyed by the times, which took most of the sort's time). Undated entries go last.
export function sortByDate(clips) {
  const n = clips.length;
  const times = new Float64Array(n);
  for (let i = 0; i < n; i++) times[i] = timeOf(clips[i]);
  const sorted = times.slice().sort();
  const used = new Uint32Array(n); // per run start: places of that run already filled
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const t = times[i];
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (sorted[mid] < t) lo = mid + 1;
      else hi = mid;
    }
    out[lo + used[lo]++] = clips[i];
  }
  return out;
}

// A new shoot starts after a gap of more than SHOOT_GAP_MS (true time) or on a new day of the
// wall clock where the clips were shot.
export function numberShoots(sorted) {
  let count = 0;
  let prevDay = '';
  let prevTime = NaN;
  for (const c of sorted) {
    const day = clipDay(c);
    const time = msOf(c.date);
    if (count === 0 || time - prevTime > SHOOT_GAP_MS || day !== prevDay) count++;
    c.session = count;
    prevTime = time;
    prevDay = day;
  }
  return sorted;
}
