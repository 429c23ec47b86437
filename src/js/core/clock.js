// The one place that reads the clock, so tests can fix "now".
let fixed = null;
export function now() { return fixed === null ? Date.now() : fixed; }
export function setNow(ms) { fixed = ms == null ? null : Number(ms); }
