// Which shot times are believable: cameras with an unset clock write 1904/1970/0000
// dates, and a wrong clock can point far into the future.
import { now } from './clock.js';

export const MIN_SHOT_YEAR = 1995;
export const FUTURE_LIMIT_MS = 366 * 86_400_000;

// The instant as a Date when its local year is MIN_SHOT_YEAR or later and it lies
// before now + FUTURE_LIMIT_MS; otherwise null.
export function plausibleShot(ms) {
  if (!Number.isFinite(ms) || ms >= now() + FUTURE_LIMIT_MS) return null;
  const date = new Date(ms);
  return date.getFullYear() >= MIN_SHOT_YEAR ? date : null;
}
