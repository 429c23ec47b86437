// What the picks work keeps per folder beside the saved plan (never in it): whether bursts and
// copies are stacked, the frames the user chose as picks, and which ratings "Suggest picks" set,
// so they can be taken back after a restart. Reading it back trusts nothing. Pure: the caller
// does the storage.
import { folderRecord, withFolderRecord } from './folder-store.js';

export const PICKS_KEY = 'tidewick-picks-v1';
export const KEEP_PICK_FOLDERS = 50;
const MAX_CHOSEN = 20000;

const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// { stack: true|false, chosen: [clip key, ...] (oldest first), suggested: Map key -> 1|-1 }
export function emptyPicks() {
  return { stack: true, chosen: [], suggested: new Map() };
}

export function cleanPicks(v) {
  const out = emptyPicks();
  if (!isRecord(v)) return out;
  if (v.stack === false) out.stack = false;
  if (Array.isArray(v.chosen)) {
    const seen = new Set();
    for (const k of v.chosen.slice(-MAX_CHOSEN)) if (typeof k === 'string' && !seen.has(k)) seen.add(k);
    out.chosen = [...seen];
  }
  if (isRecord(v.suggested)) {
    for (const [k, r] of Object.entries(v.suggested)) if (r === 1 || r === -1) out.suggested.set(k, r);
  }
  return out;
}

export function picksFor(text, folder) {
  return cleanPicks(folderRecord(text, folder));
}

function isDefault(p) {
  return p.stack && p.chosen.length === 0 && p.suggested.size === 0;
}

// The stored text with a folder's record put in (or taken out when it holds nothing); only the
// KEEP_PICK_FOLDERS most recently changed folders are kept.
export function withPicks(text, folder, picks, nowMs) {
  const record = isDefault(picks) ? null : {
    stack: picks.stack,
    chosen: picks.chosen.slice(-MAX_CHOSEN),
    suggested: Object.fromEntries(picks.suggested),
    at: nowMs,
  };
  return withFolderRecord(text, folder, record, { stamp: 'at', keep: KEEP_PICK_FOLDERS });
}
