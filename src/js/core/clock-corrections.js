// The user's clock corrections, kept per folder beside the saved plan (never in it, never in
// the footage): { devices: { [device]: { shift: seconds, headers: 'utc'|'local' } }, zone }.
// Reading them back trusts nothing. Pure: the caller does the storage.
import { validZone } from './shot-clock.js';
import { folderRecord, withFolderRecord } from './folder-store.js';

export const CLOCKS_KEY = 'tidewick-clocks-v1';
export const KEEP_CLOCK_FOLDERS = 50;
// Twenty years either way covers any clock that was ever set wrong.
const MAX_SHIFT_S = 20 * 366 * 86_400;

const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

export function emptyCorrections() {
  return { devices: {}, zone: null };
}

// One folder's corrections from stored data; anything odd is left out.
export function cleanCorrections(v) {
  const out = emptyCorrections();
  if (!isRecord(v)) return out;
  if (isRecord(v.devices)) {
    for (const [device, d] of Object.entries(v.devices)) {
      if (!isRecord(d)) continue;
      const entry = {};
      if (Number.isInteger(d.shift) && Math.abs(d.shift) <= MAX_SHIFT_S && d.shift !== 0) entry.shift = d.shift;
      if (d.headers === 'utc' || d.headers === 'local') entry.headers = d.headers;
      if (Object.keys(entry).length) out.devices[device] = entry;
    }
  }
  if (typeof v.zone === 'string' && validZone(v.zone)) out.zone = v.zone;
  return out;
}

export function isEmpty(c) {
  return !c.zone && Object.keys(c.devices).length === 0;
}

// The corrections stored for a folder (empty when none).
export function correctionsFor(text, folder) {
  return cleanCorrections(folderRecord(text, folder));
}

// The stored text with a folder's corrections put in (or taken out when empty); only the
// KEEP_CLOCK_FOLDERS most recently changed folders are kept.
export function withCorrections(text, folder, corrections, nowMs) {
  const clean = cleanCorrections(corrections);
  return withFolderRecord(text, folder, isEmpty(clean) ? null : { ...clean, used: nowMs }, { stamp: 'used', keep: KEEP_CLOCK_FOLDERS });
}
