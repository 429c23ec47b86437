// The one place that reads the clock, so tests can fix "now" (milliseconds since 1970).
let fixed = null;
export function now() { return fixed === null ? Date.now() : fixed; }
// setNow(ms) fixes the clock; setNow(null) lets it run again.
export function setNow(ms) { fixed = ms == null ? null : Number(ms); }
