// The words of the loaded folder's plan beside the saved plan: each post's caption, platform
// and time (on the Post records) and the plan's usual posting time ("Post at"), stored per
// folder under "tidewick-words-v1" with every save of the plan.
import { state } from './state.js';
import { $ } from './dom.js';
import { status } from './status.js';
import { readLocal } from './local-store.js';
import {
  WORDS_KEY, DEFAULT_TIME, wordsFor, withWords, captureWords, applyWords, parseTime, stepTime,
} from '../core/post-words.js';
import { now } from '../core/clock.js';

export const FULL = "Couldn't keep the captions: the page's storage is full. Export the plan to keep them.";
export const BAD_TIME = 'Write a time as hours and minutes on the 24-hour clock, such as 18:00.';

let folder = '';
let adopted = null;   // the record found when the folder was opened
let lastStamp = null; // what was last written for this folder
let failed = false;

const readStore = () => readLocal(WORDS_KEY);

// The plan's usual time, as the "Post at" field holds it.
export function planTime() {
  return parseTime($('postTime')?.value) || DEFAULT_TIME;
}

let shown = DEFAULT_TIME;
function showPlanTime(t) {
  shown = t;
  const f = $('postTime');
  if (f) f.value = t;
}

// "Post at": posts without a time of their own follow it. An emptied field is the usual 18:00.
export function bindPlanTime(changed) {
  $('postTime').addEventListener('keydown', stepTimeField);
  $('postTime').addEventListener('change', (e) => {
    const t = e.target.value.trim() === '' ? DEFAULT_TIME : readTimeField(e.target, shown);
    if (!t) return;
    showPlanTime(t);
    changed();
  });
}

// A folder's words as they stand, and putting them back: for undo and for restoring a folder's
// own plan. applyFolderWords only fills posts that have no words yet.
export function captureFolderWords() {
  return captureWords(state.posts, state.byId, planTime());
}

export function applyFolderWords(record) {
  showPlanTime(applyWords(record, state.posts, state.byId));
}

// The loader restored the folder's plan: its words follow. Before the first redraw.
export function adoptWords(forFolder) {
  folder = forFolder || '';
  lastStamp = null;
  adopted = wordsFor(readStore(), folder);
  showPlanTime(DEFAULT_TIME);
  if (adopted) applyFolderWords(adopted);
}

// Part of every save of the plan.
export function storeWords() {
  if (!folder) return;
  const record = captureFolderWords();
  const stamp = JSON.stringify(record);
  if (stamp === lastStamp) return;
  try {
    localStorage.setItem(WORDS_KEY, withWords(readStore(), folder, record, now()));
    lastStamp = stamp;
    failed = false;
  } catch (e) {
    // Blocked storage keeps nothing anyway, as for the plan; a full one loses words the user
    // just typed, which is worth saying once.
    if (!failed && e && e.name === 'QuotaExceededError') status(FULL);
    failed = true;
  }
}

// Time fields are text on the 24-hour clock, as the schedule writes times, so they read the
// same in every browser and locale; ↑ and ↓ move them by a quarter of an hour.
export const TIME_FIELD = 'inputmode="numeric" autocomplete="off" spellcheck="false" maxlength="8" placeholder="18:00"'
  + ' title="24-hour clock, such as 18:00; ↑ and ↓ move it by 15 minutes"';
const STEP_MIN = 15;

// ↑/↓ in a time field: the next quarter hour, committed at once. Gives whether it acted.
export function stepTimeField(e) {
  if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return false;
  const t = parseTime(e.target.value);
  if (!t) return false;
  e.preventDefault();
  const [h, m] = t.split(':').map(Number);
  const minutes = h * 60 + m;
  const up = e.key === 'ArrowUp';
  const off = minutes % STEP_MIN;
  const by = up ? STEP_MIN - off : -(off || STEP_MIN);
  e.target.value = stepTime(t, by);
  e.target.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}

// Gives the time typed, or null after telling the user how to write one.
export function readTimeField(input, fallback) {
  const t = parseTime(input.value);
  if (t) {
    input.value = t;
    return t;
  }
  status(BAD_TIME);
  input.value = fallback;
  return null;
}
