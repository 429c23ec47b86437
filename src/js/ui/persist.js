// Remembering the plan between visits: settings, ratings and posts under "reelwright-v1",
// written within 300 ms of a change and matched back to the files by key when a folder loads.
// Each folder's plan is also kept on its own (plan-copies.js): a folder the saved plan knows
// nothing of gets its own plan back when it is opened.
import { state } from './state.js';
import { $ } from './dom.js';
import { putCopy, readCopy } from './plan-copies.js';
import { keptSlices, restoreSlices, clearHistory } from './history.js';
import { readLocal, writeLocal } from './local-store.js';
import { adoptWords, storeWords } from './words.js';
import { planTextWriter } from '../core/plan-text.js';
import {
  STORE_KEY, parseSavedPlan, parsePlanCopy, matchPlan, matchedAny, restoredText, unreadableCopyText,
} from '../core/saved-plan.js';
import { newPost, respace, sortPosts } from '../core/posts.js';
import { dayKey } from '../core/format.js';
import { now } from '../core/clock.js';

export const SAVE_DELAY_MS = 300;

let timer = null;
let postsChanged = true; // anything but ratings changed since the last write
const writer = planTextWriter();
let lastStored = null;   // the text this page last read or wrote under STORE_KEY

// A burst of changes makes one write. The write is not moved back by later changes, so each
// change is stored within 300 ms of being made: rating at key-repeat speed never postpones the
// write until the user stops, and a crash loses at most the last 300 ms.
export function save() {
  postsChanged = true;
  schedule();
}

// Only ratings changed (review): the write takes the posts' text from the last one.
export function saveRatings() {
  schedule();
}

function schedule() {
  if (timer !== null) return;
  timer = setTimeout(() => {
    timer = null;
    saveNow();
  }, SAVE_DELAY_MS);
}

// A write still waiting for its timer happens now (the page is going away, another folder
// loads), and so does the folder's copy.
export function flushSave() {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
    saveNow();
  }
  writeWantedCopy();
}

// The planning fields as they are saved with the plan.
export function fieldSettings() {
  return {
    perPost: $('perPost').value,
    perWeek: $('perWeek').value,
    startDate: $('startDate').value,
    groupBy: state.groupBy,
    planFrom: $('planFrom').value,
    reeditDays: state.reeditDays,
  };
}

export function saveNow() {
  if (state.clips.length === 0) return; // opening the page alone never alters the stored plan
  const { text, hasWork } = writer.text(fieldSettings(), state.posts, state.clips, state.byId, postsChanged);
  postsChanged = false;
  // Most redraws change nothing that is saved, and writing a large plan again costs real time.
  // Storage that fails: the plan is just not remembered.
  if (text !== lastStored) lastStored = writeLocal(STORE_KEY, text) ? text : null;
  // While the folder's kept plan was not restored, its words must not be replaced by none either.
  const hold = !hasWork && keepEmpty;
  keepCopy(text, hasWork);
  if (!hold) storeWords();
}

// Posts written out in full so far (for tests: rating in review writes none).
export function postsSerialised() {
  return writer.postsSerialised;
}

// --- The per-folder copies ---

let folder = '';         // the folder of the current load, as opened
let keepEmpty = false;   // the folder's kept copy was not restored: an empty plan must not replace it
let lastCopy = null;     // { folder, text, slices } last written, to skip writing the same again
let wantedCopy = null;   // { folder, text, slices } to write next
let copies = Promise.resolve(); // the copy writes, one after another

// The copy is written in a task of its own after the plan's, and only the newest of the
// copies asked for meanwhile: a large plan's two writes never add up to one long task.
function keepCopy(text, hasWork) {
  if (!folder) return;
  if (!hasWork && keepEmpty) return;
  keepEmpty = false;
  const first = wantedCopy === null;
  wantedCopy = { folder, text, slices: JSON.stringify(keptSlices()) };
  if (first) copies = copies.then(() => new Promise((r) => setTimeout(r, 0))).then(writeWantedCopy);
}

function writeWantedCopy() {
  const c = wantedCopy;
  wantedCopy = null;
  const l = lastCopy;
  if (!c || (l && l.folder === c.folder && l.text === c.text && l.slices === c.slices)) return undefined;
  lastCopy = c;
  return putCopy(c.folder, c.text, now(), JSON.parse(c.slices)).catch(() => { lastCopy = null; });
}

// The copy kept for a folder, read while the folder's files are: null, { text, slices } or
// { bad: true }. Never fails. A copy still being written is read as written.
export function readCopyFor(forFolder) {
  if (!forFolder) return Promise.resolve(null);
  return copies.then(() => readCopy(forFolder, now())).catch(() => ({ bad: true }));
}

function setField(id, value) {
  if (value !== undefined && value !== '') $(id).value = value;
}

function applySettings(s) {
  setField('perPost', s.perPost);
  setField('perWeek', s.perWeek);
  setField('startDate', s.startDate);
  setField('planFrom', s.planFrom);
  if (s.groupBy) {
    state.groupBy = s.groupBy;
    $('groupBy').value = s.groupBy;
  }
  if (s.reeditDays !== undefined) state.reeditDays = s.reeditDays;
}

const readStored = () => readLocal(STORE_KEY);

function timed(name, t0) {
  try {
    performance.measure(name, { start: t0, end: performance.now() });
  } catch {
    // a browser without measures between times: nothing to record
  }
}

// What a load will restore, worked out in a task of its own before the load's last one: the
// saved plan when it knows any of these files; else the folder's own copy, when it has any of
// them. clips: the load's clips; copy: what readCopyFor gave for its folder.
export function preparePlan(clips, forFolder, copy) {
  const t0 = performance.now();
  flushSave(); // the plan still shown is written first, so this reads its latest state
  const storedText = readStored();
  const stored = parseSavedPlan(storedText);
  const fromStored = stored ? matchPlan(stored, clips) : null;
  const out = {
    clips, folder: forFolder, storedText, copy, settings: stored?.settings ?? null, found: fromStored,
    message: null, keepEmpty: false, slices: copy && !copy.bad ? copy.slices : undefined,
  };
  if (!(fromStored && matchedAny(fromStored)) && copy) {
    const own = copy.bad ? null : parsePlanCopy(copy.text);
    if (!own) {
      out.message = unreadableCopyText(forFolder);
      out.keepEmpty = true;
    } else {
      const found = matchPlan(own, clips);
      if (matchedAny(found)) {
        out.settings = own.settings;
        out.found = found;
        out.message = restoredText(forFolder, found.posts.length, found.ratings.size);
      } else {
        out.keepEmpty = true; // none of its files are here now; they may come back
      }
    }
  }
  timed('tidewick:plan-prepare', t0);
  return out;
}

// Called by the loader after it replaced the clips and emptied the plan, before the first
// redraw, with what preparePlan gave for these clips. Gives the status text to show, or null.
export function restore(prepared) {
  let p = prepared;
  // A change to the plan still shown was written meanwhile: read the saved plan again.
  if (readStored() !== p.storedText) p = preparePlan(p.clips, p.folder, p.copy);
  const t0 = performance.now();
  folder = p.folder || '';
  keepEmpty = p.keepEmpty;
  lastCopy = null;
  writer.reset();
  postsChanged = true;
  lastStored = readStored();
  if (p.settings) applySettings(p.settings);
  const found = p.found;
  if (found) {
    for (const c of state.clips) c.rating = found.ratings.get(c.id) || 0;
    for (const fields of found.posts) state.posts.push(newPost(state, fields));
    if (found.posts.some((f) => !f.date)) {
      respace(state.posts, {
        perPost: $('perPost').value, perWeek: $('perWeek').value, startDate: $('startDate').value, today: dayKey(now()),
      });
    } else {
      sortPosts(state.posts);
    }
  }
  restoreSlices(p.slices);
  adoptWords(folder);
  clearHistory();
  timed('tidewick:plan-restore', t0);
  return p.message;
}
