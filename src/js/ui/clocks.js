// The Clocks panel of the Sort step: one row per camera or phone with its clock correction and,
// for movie headers that could be read either way, whether they hold UTC; the trip's time zone;
// and "Match clocks", which sets one device's correction from two items that show the same
// moment. Every change re-dates, re-sorts, re-splits shoots and redraws at once.
import { state } from './state.js';
import { $ } from './dom.js';
import { status } from './status.js';
import { render } from './frame.js';
import { dateClips } from '../core/clips.js';
import { sortByDate, numberShoots } from '../core/shoots.js';
import { clipDay, esc } from '../core/format.js';
import { deviceRows, shiftText, parseShift } from '../core/shot-clock.js';
import { CLOCKS_KEY, correctionsFor, withCorrections } from '../core/clock-corrections.js';
import { now } from '../core/clock.js';
import { readLocal, writeLocal } from './local-store.js';
import { planChange, registerPlanSlice } from './history.js';
import { cloneValue } from '../core/history.js';
import { assignPlaces } from './places.js';

let folder = '';
let loaded = []; // the load's clips in the order of `last.items`
let last = null; // { items, times } of the last dating, for the rows
let matching = null; // null, or { first: clip|null } while "Match clocks" waits for clicks

export function hostZone() {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

// Without storage the corrections hold for this visit only.
function store() {
  if (folder) writeLocal(CLOCKS_KEY, withCorrections(readLocal(CLOCKS_KEY), folder, state.clocks, now()));
}

// Dates a load's clips by their folder's corrections (the loader sorts and numbers them after).
// Gives what adoptLoad takes once this load replaces the page's clips.
export function dateLoad(clips, forFolder) {
  const corrections = correctionsFor(readLocal(CLOCKS_KEY), forFolder || '');
  const order = clips.slice();
  return { folder: forFolder || '', corrections, loaded: order, last: dateClips(order, corrections, hostZone()) };
}

// The load whose clips the page now shows; a load that finished reading meanwhile and lost
// the race is never adopted.
export function adoptLoad(load) {
  stopMatching();
  folder = load.folder;
  loaded = load.loaded;
  last = load.last;
  state.clocks = load.corrections;
}

// After a correction: the same clips dated again, in their new order and shoots.
export function redate() {
  const oldFirst = state.clips.length ? clipDay(state.clips[0]) : '';
  const oldLast = state.clips.length ? clipDay(state.clips[state.clips.length - 1]) : '';
  last = dateClips(loaded, state.clocks, hostZone(), last?.items);
  state.clips = numberShoots(sortByDate(state.clips));
  assignPlaces(state.clips);
  // Day bounds that held the whole footage keep holding it; narrowed ones stay as set.
  if (state.clips.length) {
    if ($('from').value === oldFirst) $('from').value = clipDay(state.clips[0]);
    if ($('to').value === oldLast) $('to').value = clipDay(state.clips[state.clips.length - 1]);
  }
  render();
  renderClocks();
  store();
}

// Corrections are undone and redone with the plan's other changes.
registerPlanSlice('clocks', {
  capture: () => cloneValue(state.clocks),
  apply(to) {
    state.clocks = cloneValue(to);
  },
  redraw: () => redate(),
});

const correcting = (what, fn) => planChange(what, { clocks: true }, fn);

function deviceEntry(device) {
  const d = state.clocks.devices[device] || {};
  state.clocks.devices[device] = d;
  return d;
}

function tidy(device) {
  const d = state.clocks.devices[device];
  if (d && !d.shift && !d.headers) delete state.clocks.devices[device];
}

let rangeFormat = null;
function wallText(ms) {
  rangeFormat ||= new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', year: 'numeric', hour: 'numeric', minute: '2-digit', timeZone: 'UTC' });
  return rangeFormat.format(new Date(ms));
}

let zoneNames = null;
function fillZones(select) {
  if (!zoneNames) {
    try {
      zoneNames = Intl.supportedValuesOf('timeZone');
    } catch {
      zoneNames = [];
    }
    const host = hostZone();
    if (!zoneNames.includes(host)) zoneNames = [host, ...zoneNames];
  }
  if (select.options.length > 1) return;
  const frag = document.createDocumentFragment();
  for (const z of zoneNames) frag.append(new Option(z.replace(/_/g, ' '), z));
  select.append(frag);
}

export function renderClocks() {
  const box = $('clockRows');
  if (!box) return;
  if (!last || state.clips.length === 0) {
    box.replaceChildren();
    return;
  }
  // A clock that looks never set comes first: it is the one to fix.
  const rows = deviceRows(last.items, last.times, state.clocks).sort((a, b) => b.neverSet - a.neverSet);
  const devices = new Set(rows.map((r) => r.device));
  let html = '';
  for (const r of rows) {
    const range = r.count === 1 ? wallText(r.firstWall) : `${wallText(r.firstWall)} – ${wallText(r.lastWall)}`;
    html += `<div class="clock${r.neverSet ? ' unset' : ''}" data-device="${esc(r.device)}">`
      + `<div class="cname"><b>${esc(r.device)}</b> <small>${r.count} ${r.count === 1 ? 'item' : 'items'} · ${esc(range)}</small></div>`
      + `<label class="cfix"><span>Correction</span><input type="text" class="shift" value="${shiftText(r.shift)}" spellcheck="false"`
      + ` aria-label="Clock correction for ${esc(r.device)}" title="Added to this clock's times: + or −, hours:minutes:seconds"></label>`;
    if (r.headerItems > 0) {
      html += `<label class="cfix"><span>Movie times</span><select class="headers" aria-label="Movie times of ${esc(r.device)}">`
        + `<option value="utc"${r.headers === 'utc' ? ' selected' : ''}>UTC</option>`
        + `<option value="local"${r.headers === 'local' ? ' selected' : ''}>Camera's clock</option></select></label>`;
    }
    if (r.neverSet) html += '<p class="hint">This clock looks never set: its times are a year or more from the others. Use Match clocks with an item from another camera or phone.</p>';
    html += '</div>';
  }
  box.innerHTML = html;
  const zone = $('tripZone');
  fillZones(zone);
  const auto = last.times.autoZone;
  // Without an offset in any file the trip falls back to the computer's zone.
  zone.options[0].textContent = /^[+-]/.test(auto) ? `From the files (UTC${auto})` : `This computer's (${auto.replace(/_/g, ' ')})`;
  zone.value = state.clocks.zone && [...zone.options].some((o) => o.value === state.clocks.zone) ? state.clocks.zone : '';
  $('matchBtn').disabled = devices.size < 2;
}

function onShiftChange(input) {
  const device = input.closest('.clock')?.dataset.device;
  if (device === undefined) return;
  const seconds = parseShift(input.value);
  if (seconds === null) {
    status('Write a clock correction as + or − hours:minutes:seconds, such as +0:07:00.');
    input.value = shiftText(state.clocks.devices[device]?.shift || 0);
    return;
  }
  correcting(`the clock correction of ${device}`, () => {
    deviceEntry(device).shift = seconds;
    tidy(device);
    redate();
  });
}

function onHeadersChange(select) {
  const device = select.closest('.clock')?.dataset.device;
  if (device === undefined) return;
  correcting(`the movie times of ${device}`, () => {
    deviceEntry(device).headers = select.value;
    redate();
  });
}

// --- Match clocks ---

function stopMatching() {
  matching = null;
  document.querySelector('.tile.matchpick')?.classList.remove('matchpick');
  $('work')?.classList.remove('matching');
  const btn = $('matchBtn');
  if (btn) btn.textContent = 'Match clocks';
}

function startMatching() {
  matching = { first: null };
  $('work').classList.add('matching');
  $('matchBtn').textContent = 'Cancel matching';
  status('Match clocks: click an item from the camera or phone whose clock is off.');
}

// Sets the first device's correction so that its item shows the same moment as the other's.
// Zones inferred from neighbours can move with the correction, so it is settled in a few rounds.
export function matchClocks(a, b) {
  const d = deviceEntry(a.camera);
  for (let round = 0; round < 3; round++) {
    const gap = Math.round((b.date.getTime() - a.date.getTime()) / 1000);
    if (gap === 0) break;
    d.shift = (d.shift || 0) + gap;
    last = dateClips(loaded, state.clocks, hostZone(), last?.items);
  }
  tidy(a.camera);
}

function onMatchClick(clip, tile) {
  if (!matching.first) {
    matching.first = clip;
    tile.classList.add('matchpick');
    status(`Now click an item from another camera or phone that shows the same moment as ${clip.name}.`);
    return;
  }
  const a = matching.first;
  if (clip.camera === a.camera) {
    status(`That item is also from ${a.camera}. Click one from another camera or phone.`);
    return;
  }
  stopMatching();
  correcting(`matching the clock of ${a.camera}`, () => {
    matchClocks(a, clip);
    redate();
  });
  const shift = state.clocks.devices[a.camera]?.shift || 0;
  status(`${a.camera}'s clock is now corrected by ${shiftText(shift)}, so it matches ${clip.camera}.`);
}

export function bindClocks() {
  const rows = $('clockRows');
  rows.addEventListener('change', (e) => {
    if (e.target.classList.contains('shift')) onShiftChange(e.target);
    else if (e.target.classList.contains('headers')) onHeadersChange(e.target);
  });
  $('tripZone').addEventListener('focus', () => fillZones($('tripZone')));
  $('tripZone').addEventListener('change', () => {
    correcting("the trip's time zone", () => {
      state.clocks = { ...state.clocks, zone: $('tripZone').value || null };
      redate();
    });
  });
  $('matchBtn').addEventListener('click', () => {
    if (matching) {
      stopMatching();
      status('Matching cancelled.');
    } else {
      startMatching();
    }
  });
  // While matching, a click on a tile picks it instead of doing what a click does in the step.
  $('library').addEventListener('click', (e) => {
    if (!matching || state.step !== 2) return;
    const tile = e.target.closest('.tile');
    if (!tile) return;
    e.stopPropagation();
    e.preventDefault();
    const clip = state.byId.get(Number(tile.dataset.id));
    if (clip) onMatchClick(clip, tile);
  }, true);
  document.addEventListener('keydown', (e) => {
    if (matching && e.key === 'Escape') {
      stopMatching();
      status('Matching cancelled.');
    }
  });
}
