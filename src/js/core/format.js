// Small date, time and text helpers shared by the whole page.

export function pad(n) {
  const s = String(n);
  return s.length === 1 ? '0' + s : s;
}

function asDate(d) {
  return d instanceof Date ? d : new Date(d);
}

// Local calendar day as "YYYY-MM-DD"; compared as text.
// Clips come in time order, so most calls fall on the day of the call before: the last day's
// span [start, end) in local time is kept and a time inside it costs two comparisons.
let spanStart = NaN;
let spanEnd = NaN;
let spanKey = '';

export function dayKey(d) {
  const x = asDate(d);
  const t = x.getTime();
  if (t >= spanStart && t < spanEnd) return spanKey;
  const key = `${x.getFullYear()}-${pad(x.getMonth() + 1)}-${pad(x.getDate())}`;
  const start = new Date(t);
  start.setHours(0, 0, 0, 0);
  const end = new Date(start.getTime());
  end.setDate(end.getDate() + 1);
  end.setHours(0, 0, 0, 0);
  // Only a span that really holds this time is kept (odd zone rules can make it otherwise).
  if (start.getTime() <= t && t < end.getTime()) {
    spanStart = start.getTime();
    spanEnd = end.getTime();
    spanKey = key;
  }
  return key;
}

// Local midnight at which the day begins.
export function parseDay(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  const day = new Date(y, m - 1, d);
  day.setFullYear(y); // years 0-99 would otherwise land in the 1900s
  return day;
}

// One formatter each: making a new one per call is slow with thousands of tiles.
let dayFormat = null;
let timeFormat = null;

export function fmtDay(d) {
  dayFormat ||= new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
  return dayFormat.format(asDate(d));
}

export function fmtTime(d) {
  timeFormat ||= new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' });
  return timeFormat.format(asDate(d));
}

// --- A clip's own time: the wall clock where it was shot ---
// A clip's `wall` is a Date whose UTC fields are that wall clock (its instant is `date`).
// Clips made without one (older callers) show the computer's local time of `date`.
export function wallOf(c) {
  if (c.wall instanceof Date) return c.wall;
  const d = asDate(c.date);
  return new Date(d.getTime() - d.getTimezoneOffset() * 60_000);
}

let wallDay = NaN;
let wallDayText = '';

// "YYYY-MM-DD" of a wall-clock Date (its UTC fields).
export function wallKey(w) {
  const t = asDate(w).getTime();
  const day = Math.floor(t / 86_400_000);
  if (day === wallDay) return wallDayText;
  const x = new Date(day * 86_400_000);
  wallDay = day;
  wallDayText = `${x.getUTCFullYear()}-${pad(x.getUTCMonth() + 1)}-${pad(x.getUTCDate())}`;
  return wallDayText;
}

let wallDayFormat = null;
let wallTimeFormat = null;

export const clipDay = (c) => wallKey(wallOf(c));

export function fmtClipDay(c) {
  wallDayFormat ||= new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' });
  return wallDayFormat.format(wallOf(c));
}

export function fmtClipTime(c) {
  wallTimeFormat ||= new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit', timeZone: 'UTC' });
  return wallTimeFormat.format(wallOf(c));
}

// Minutes and rounded seconds; a remainder that rounds to 60 carries into the minutes.
export function fmtDur(sec) {
  const s = Number(sec);
  if (!s || !Number.isFinite(s)) return '';
  let m = Math.floor(s / 60);
  let r = Math.round(s - m * 60);
  if (r >= 60) { m += 1; r -= 60; }
  return `${m}:${pad(r)}`;
}

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function esc(v) {
  return String(v ?? '').replace(/[&<>"']/g, (c) => ESC[c]);
}
