// Remembering the plan between visits: settings, ratings and posts under "reelwright-v1",
// written within 300 ms of a change and matched back to the files by key when a folder loads.
// Each folder's plan is also kept on its own (plan-copies.js), so that opening another folder
// can be undone with one click.
import { state } from './state.js';
import { $ } from './dom.js';
import { render, updatePickSummary } from './frame.js';
import { putCopy, takeCopy } from './plan-copies.js';
import { planTextWriter } from '../core/plan-text.js';
import { STORE_KEY, parseSavedPlan, matchPlan, openedFolder, folderLabel } from '../core/saved-plan.js';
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

// A write still waiting for its timer happens now (the page is going away).
export function flushSave() {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
    saveNow();
  }
  writeWantedCopy();
}

function fieldSettings() {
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
  if (text !== lastStored) {
    try {
      localStorage.setItem(STORE_KEY, text);
      lastStored = text;
    } catch {
      lastStored = null; // unavailable, blocked or full: the plan is just not remembered
    }
  }
  keepCopy(text, hasWork);
}

// Posts written out in full so far (for tests: rating in review writes none).
export function postsSerialised() {
  return writer.postsSerialised;
}

// --- The per-folder copies ---

let folder = '';         // the folder of the current load, as opened
let holdEmpty = false;   // a kept plan may be offered: an empty plan must not replace it
let lastCopy = null;     // { folder, text } last written, to skip writing the same again
let wantedCopy = null;   // { folder, text } to write next
let copies = Promise.resolve(); // the copy writes, one after another

// The copy is written in a task of its own after the plan's, and only the newest of the
// copies asked for meanwhile: a large plan's two writes never add up to one long task.
function keepCopy(text, hasWork) {
  if (!folder) return;
  if (!hasWork && holdEmpty) return;
  holdEmpty = false;
  const first = wantedCopy === null;
  wantedCopy = { folder, text };
  if (first) copies = copies.then(() => new Promise((r) => setTimeout(r, 0))).then(writeWantedCopy);
}

function writeWantedCopy() {
  const c = wantedCopy;
  wantedCopy = null;
  if (!c || (lastCopy && lastCopy.folder === c.folder && lastCopy.text === c.text)) return undefined;
  lastCopy = c;
  return putCopy(c.folder, c.text, now()).catch(() => { lastCopy = null; });
}

function setField(id, value) {
  if (value !== undefined && value !== '') $(id).value = value;
}

// Applies a checked plan to the clips just loaded: settings first (so respace sees them),
// then ratings, then posts. Gives whether any rating or post came back.
function applyPlan(plan) {
  const s = plan.settings;
  setField('perPost', s.perPost);
  setField('perWeek', s.perWeek);
  setField('startDate', s.startDate);
  setField('planFrom', s.planFrom);
  if (s.groupBy) {
    state.groupBy = s.groupBy;
    $('groupBy').value = s.groupBy;
  }
  if (s.reeditDays !== undefined) state.reeditDays = s.reeditDays;

  const found = matchPlan(plan, state.clips);
  for (const c of state.clips) c.rating = found.ratings.get(c.id) || 0;
  for (const fields of found.posts) state.posts.push(newPost(state, fields));
  if (found.posts.some((p) => !p.date)) {
    respace(state.posts, {
      perPost: $('perPost').value, perWeek: $('perWeek').value, startDate: $('startDate').value, today: dayKey(now()),
    });
  } else {
    sortPosts(state.posts);
  }
  return found.ratings.size > 0 || found.posts.length > 0;
}

function readStored() {
  try {
    return localStorage.getItem(STORE_KEY);
  } catch {
    return null;
  }
}

// Called by the loader after it replaced the clips and emptied the plan, before the first redraw.
export function restore() {
  folder = openedFolder(state.clips);
  holdEmpty = false;
  writer.reset();
  postsChanged = true;
  const stored = readStored();
  lastStored = stored;
  const plan = parseSavedPlan(stored);
  const restored = plan ? applyPlan(plan) : false;
  if (!restored && folder) {
    holdEmpty = true;
    offerCopy(folder, state.clips);
  }
}

// When the stored plan had nothing for this folder but its own copy does, offer that copy.
async function offerCopy(forFolder, load) {
  let plan = null;
  try {
    await copies; // a copy still being written is read as written
    plan = parseSavedPlan(await takeCopy(forFolder, now()));
  } catch {
    plan = null;
  }
  const stillHere = () => state.clips === load && folder === forFolder;
  const untouched = () => state.posts.length === 0 && !state.clips.some((c) => c.rating);
  if (!plan || !stillHere() || !untouched()) {
    if (stillHere()) holdEmpty = false;
    return;
  }
  const found = matchPlan(plan, state.clips);
  if (found.posts.length === 0 && found.ratings.size === 0) {
    holdEmpty = false;
    return;
  }
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'offer';
  const name = document.createElement('bdi'); // bidi controls in a folder name stay inside it
  name.textContent = folderLabel(forFolder);
  btn.append('Restore the plan you had for ', name, ` (${found.posts.length} posts, ${found.ratings.size} ratings)`);
  btn.addEventListener('click', () => {
    btn.remove();
    if (!stillHere()) return;
    state.posts = [];
    state.selected = null;
    applyPlan(plan);
    holdEmpty = false;
    updatePickSummary();
    render();
  });
  $('status').append(btn);
}
