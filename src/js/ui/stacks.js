// The loaded folder's stacks (bursts, brackets, raw pairs, copies) and what the user keeps of
// them beside the plan: whether the library stacks them, the picks chosen by hand and the
// ratings "Suggest picks" set. Stacks are worked out again as quality readings come in.
import { state } from './state.js';
import { buildStacks } from '../core/stacks.js';
import { PICKS_KEY, picksFor, withPicks, emptyPicks } from '../core/picks-store.js';
import { now } from '../core/clock.js';
import { readLocal, writeLocal } from './local-store.js';

// Readings come in by the thousand while thumbnails are made: the stacks follow at most this often.
const RESTACK_FIRST_MS = 300;
const RESTACK_EVERY_MS = 2000;

let current = { stacks: [], byId: new Map() };
let signature = '';
let folder = '';
let picks = emptyPicks();
const listeners = new Set();
let timer = null;
let lastRun = -Infinity;

// Without storage these hold for this visit only.
function store() {
  if (folder) writeLocal(PICKS_KEY, withPicks(readLocal(PICKS_KEY), folder, picks, now()));
}

// A load's folder: its stored record, and stacks from what is known so far (readings from the
// cache come later and restack). Called by the loader before its first redraw.
export function adoptPicks(forFolder) {
  folder = forFolder || '';
  picks = picksFor(readLocal(PICKS_KEY), folder);
  clearTimeout(timer);
  timer = null;
  recomputeStacks(false);
}

export function stackingOn() {
  return picks.stack;
}

export function setStacking(on) {
  picks.stack = Boolean(on);
  store();
}

export function stackOf(id) {
  return current.byId.get(id) ?? null;
}

export function allStacks() {
  return current;
}

// fn() after the stacks changed (not on a restack that found the same).
export function onStacksChanged(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function itemsOf(clips) {
  return clips.map((c) => ({
    id: c.id,
    kind: c.kind,
    name: c.name,
    device: c.camera,
    t: c.date.getTime(),
    dated: Boolean(c.dateFromFile),
    fileTime: Number(c.file?.lastModified) || 0,
    size: Number(c.file?.size) || 0,
    bias: typeof c.bias === 'number' ? c.bias : null,
    q: c.quality || null,
  }));
}

function chosenMap() {
  const byKey = new Map(picks.chosen.map((k, i) => [k, i]));
  const out = new Map();
  if (!byKey.size) return out;
  for (const c of state.clips) {
    const r = byKey.get(c.key);
    if (r !== undefined) out.set(c.id, r);
  }
  return out;
}

// Works the stacks out now; tells the listeners when they changed (unless told not to).
export function recomputeStacks(notify = true) {
  clearTimeout(timer);
  timer = null;
  lastRun = performance.now();
  current = buildStacks(itemsOf(state.clips), chosenMap());
  let sig = '';
  for (const s of current.stacks) sig += s.ids.join(',') + '>' + s.pick + ';';
  const changed = sig !== signature;
  signature = sig;
  if (changed && notify) for (const fn of listeners) fn();
  return changed;
}

// While this says so (review is open), readings that come in wait: working out the stacks of a
// big folder is a long task, and the review list stays as it was opened anyway.
let holding = () => false;
export function holdRestacks(fn) {
  holding = fn;
}

// A clip got its quality reading: the stacks follow shortly.
export function readingArrived() {
  if (timer !== null) return;
  const wait = Math.max(RESTACK_FIRST_MS, lastRun + RESTACK_EVERY_MS - performance.now());
  timer = setTimeout(() => {
    timer = null;
    if (holding()) readingArrived();
    else recomputeStacks(true);
  }, wait);
}

// The user made this frame its stack's pick.
export function choosePick(id) {
  const clip = state.byId.get(id);
  if (!clip) return;
  picks.chosen = picks.chosen.filter((k) => k !== clip.key);
  picks.chosen.push(clip.key);
  store();
  recomputeStacks(true);
}

// Which ratings were suggested (clip key -> rating), and changing that record.
export function suggested() {
  return picks.suggested;
}

export function noteSuggested(entries) {
  for (const [key, rating] of entries) picks.suggested.set(key, rating);
  store();
}

export function forgetSuggested(keys) {
  for (const k of keys) picks.suggested.delete(k);
  store();
}

// The whole record of suggested ratings put back (undo and redo).
export function setSuggested(map) {
  picks.suggested = new Map(map);
  store();
}

// Every frame of the item's stack for the given one, else just the item.
export function framesOf(id) {
  const s = stackOf(id);
  return s ? s.ids : [id];
}
