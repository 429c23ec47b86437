// The month calendar's grid: weeks start on Monday. Months are "YYYY-MM" texts.
import { pad, parseDay } from './format.js';
import { addDays, hasDate } from './posts.js';

export const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

export const monthOf = (key) => String(key).slice(0, 7);

function utc(y, m, d) {
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d);
  return t;
}

// The month n months later (n may be negative).
export function shiftMonth(month, n) {
  const [y, m] = month.split('-').map(Number);
  const t = utc(y, m + n, 1);
  return `${String(t.getUTCFullYear()).padStart(4, '0')}-${pad(t.getUTCMonth() + 1)}`;
}

// lead: days shown before the first of the month; days: the day keys of every cell (28, 35 or 42).
export function monthCells(month) {
  const [y, m] = month.split('-').map(Number);
  const lead = (utc(y, m, 1).getUTCDay() + 6) % 7;
  const length = utc(y, m + 1, 0).getUTCDate();
  const count = Math.ceil((lead + length) / 7) * 7;
  const start = addDays(`${month}-01`, -lead);
  const days = new Array(count);
  for (let i = 0; i < count; i++) days[i] = addDays(start, i);
  return { lead, length, days };
}

// The month to open on: that of the first open dated post, else the current month.
export function calendarMonth(posts, today) {
  const p = posts.find((x) => !x.done && hasDate(x));
  return monthOf(p ? p.date : today);
}

let monthFormat = null;
export function fmtMonth(month) {
  monthFormat ||= new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });
  return monthFormat.format(parseDay(`${month}-01`));
}
