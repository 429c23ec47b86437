// The library column: one section per day, grouped inside, one tile per clip.
// A redraw puts in every section, heading and grid at once, with the first tiles; the other
// tiles follow in short slices once the first frame is out, those near the view first.
// Afterwards only badges, state
// classes and thumbnails are patched.
import { state } from './state.js';
import { $, filterValues } from './dom.js';
import { openReview, preview } from './review.js';
import { watchTiles, unwatchTiles } from './thumbs.js';
import { filtered as filterClips, passesRating } from '../core/filters.js';
import { libraryParts, tilesHtml, badgeText, tileStateKey, EMPTY_TEXT } from '../core/library-view.js';
import { esc } from '../core/format.js';
import { postNumbersByClip } from '../core/posts.js';
import { toggleClip } from './plan.js';

export { tileHtml } from '../core/library-view.js';

export const tileEls = new Map(); // clip id -> tile element now in the library

const el = $;

// Tiles in the redraw itself: two views' worth (the view's size as last seen, so no layout
// is forced), at most enough for a tall window; the rest wait for later slices.
const FIRST_TILES = 240;
const MIN_FIRST_TILES = 24;
const TILE_MIN_W = 168;
const GAP = 10;
const SLICE_TILES = 160;
const SLICE_MS = 8;

// Grids still missing tiles, in library order: { grid, section, clips, next }.
let todo = [];
let near = new Set(); // sections (elements) near the view whose grids go first
let sectionWatch = null;
let filling = 0;
let release = null; // set while slices wait for the redraw's first frame to be out
const marked = new Set(); // ids of tiles that no longer look like fresh ones
let view = null; // the library's content box as last laid out: { w, h }

// The last pass over the clips for the Sort step's days and kinds, and the last library outline
// made from its list. A redraw asks for the list three times (library, pick summary, counts),
// each a pass over every clip; the clips' days and kinds never change, so the same clips with
// the same controls give the same list, and the same list the same outline.
let rangeMemo = null; // { clips, from, to, show, list }
let partsMemo = null; // { list, groupBy, parts }

function rangeOf(clips, f) {
  const m = rangeMemo;
  if (m && m.clips === clips && m.from === f.from && m.to === f.to && m.show === f.show) return m.list;
  const list = filterClips(clips, f, false);
  rangeMemo = { clips, from: f.from, to: f.to, show: f.show, list };
  return list;
}

function partsOf(list, groupBy) {
  const m = partsMemo;
  if (m && m.list === list && m.groupBy === groupBy) return m.parts;
  const parts = libraryParts(list, groupBy);
  partsMemo = { list, groupBy, parts };
  return parts;
}

// A load's clips, before they are shown: the passes over them that its redraw will ask for,
// with the controls as the load will set them (f as filterValues gives it), each in a task of
// its own. Only a memo is filled; anything that differs at the redraw is worked out then.
export async function prepareLibrary(clips, f, groupBy, breather) {
  const list = rangeOf(clips, f);
  await breather();
  partsOf(list, groupBy);
}

// The clips that pass the Sort step's days and kinds (no rating filter); a new array each call.
export function inRange() {
  return rangeOf(state.clips, filterValues()).slice();
}

function byRating(list, rateFilter) {
  const rate = rateFilter || 'all';
  return rate === 'all' ? list : list.filter((c) => passesRating(c.rating || 0, rate));
}

// The clips that pass the Sort step's filters, and the Pick step's rating filter when asked.
export function filtered(withRating = false) {
  const list = inRange();
  return withRating ? byRating(list, filterValues().rateFilter) : list;
}

export function renderLibrary() {
  const lib = el('library');
  if (!lib || !state.clips.length) return;
  const f = filterValues();
  const range = rangeOf(state.clips, f);
  let clips = byRating(range, f.rateFilter);
  if (el('hideUsed')?.checked) {
    const used = postNumbersByClip(state.posts);
    clips = clips.filter((c) => !used.has(c.id));
  }
  unwatchTiles();
  stopFilling();
  tileEls.clear();
  marked.clear();
  if (!clips.length) {
    lib.innerHTML = `<div class="empty">${esc(EMPTY_TEXT)}</div>`;
    return;
  }
  const parts = clips === range ? partsOf(range, state.groupBy) : libraryParts(clips, state.groupBy);
  let html = '';
  let budget = firstTiles(lib);
  const first = []; // clips whose tiles are in the markup, in order
  const rest = []; // per grid: [sectionIndex, clips, taken]
  parts.forEach((day, d) => {
    html += day.open;
    for (const g of day.groups) {
      const take = Math.min(budget, g.clips.length);
      budget -= take;
      html += `${g.head}<div class="grid">${tilesHtml(g.clips, 0, take)}</div>`;
      for (let i = 0; i < take; i++) first.push(g.clips[i]);
      rest.push([d, g.clips, take]);
    }
    html += '</section>';
  });
  lib.innerHTML = html;
  const tiles = lib.getElementsByClassName('tile');
  for (let i = 0; i < first.length; i++) tileEls.set(first[i].id, tiles[i]);
  watchTiles(tileEls.values());
  updateBadges();
  if (budget > 0) return; // every tile is in

  const grids = lib.getElementsByClassName('grid');
  const sections = lib.getElementsByClassName('dayblock');
  rest.forEach(([d, list, taken], k) => {
    if (taken < list.length) todo.push({ grid: grids[k], section: sections[d], clips: list, next: taken });
  });
  watchSections(new Set(todo.map((t) => t.section)));
  fillAfterFrame();
}

function firstTiles(lib) {
  if (!view) {
    view = { w: 0, h: 0 };
    new ResizeObserver(([e]) => {
      view = { w: e.contentRect.width, h: e.contentRect.height };
    }).observe(lib);
    return FIRST_TILES;
  }
  if (!view.w || !view.h) return FIRST_TILES;
  const cols = Math.max(1, Math.floor((view.w + GAP) / (TILE_MIN_W + GAP)));
  const tileW = (view.w - GAP * (cols - 1)) / cols;
  // The 16:9 picture plus the meta line; a shorter guess only means more tiles.
  const rows = Math.ceil((2 * view.h) / (tileW * 9 / 16 + 24 + GAP)) + 1;
  return Math.min(FIRST_TILES, Math.max(MIN_FIRST_TILES, cols * rows));
}

// The first frame after a redraw shows only what the redraw put in; slices start after it.
// A page that draws no frames (hidden) starts them after a short wait instead.
function fillAfterFrame() {
  const round = fillRound;
  const go = () => {
    if (round !== fillRound || release !== go) return;
    release = null;
    fillLater();
  };
  release = go;
  // Sent from the frame's own callbacks, the message is taken once the frame is drawn.
  requestAnimationFrame(() => wake.port2.postMessage(-1 - round));
  setTimeout(go, 100);
}

function stopFilling() {
  todo = [];
  near = new Set();
  sectionWatch?.disconnect();
  fillRound++; // a slice already asked for is dropped
  filling = 0;
  release = null;
}

// Sections with tiles still to come are watched, so scrolling to one fills it before the rest.
function watchSections(sections) {
  sectionWatch ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (e.isIntersecting) near.add(e.target);
      else near.delete(e.target);
    }
    if (near.size && todo.length) fillLater();
  }, { root: el('library'), rootMargin: '1200px 0px' });
  for (const s of sections) sectionWatch.observe(s);
}

// A message to ourselves runs at once after what is queued; chained timers would wait 4 ms each.
const wake = new MessageChannel();
let fillRound = 0;
wake.port1.onmessage = (e) => {
  if (e.data === fillRound) fillSlice();
  else if (e.data === -1 - fillRound) release?.();
};

function fillLater() {
  if (filling || release) return;
  filling = 1;
  wake.port2.postMessage(fillRound);
}

function fillSlice() {
  filling = 0;
  const t0 = performance.now();
  const numbers = postNumbersByClip(state.posts);
  const inSel = selectedIds();
  const added = [];
  while (todo.length && performance.now() - t0 < SLICE_MS) {
    let k = 0;
    if (near.size) {
      const n = todo.findIndex((t) => near.has(t.section));
      if (n >= 0) k = n;
    }
    const job = todo[k];
    const to = Math.min(job.clips.length, job.next + SLICE_TILES);
    job.grid.insertAdjacentHTML('beforeend', tilesHtml(job.clips, job.next, to));
    const kids = job.grid.children;
    for (let i = job.next, c = kids.length - (to - job.next); i < to; i++, c++) {
      const tile = kids[c];
      tileEls.set(job.clips[i].id, tile);
      added.push([job.clips[i].id, tile]);
    }
    job.next = to;
    if (to === job.clips.length) {
      todo.splice(k, 1);
      if (!todo.some((t) => t.section === job.section)) {
        sectionWatch.unobserve(job.section);
        near.delete(job.section);
      }
    }
  }
  watchTiles(added.map((a) => a[1]));
  badgeTiles(added, numbers, inSel);
  if (todo.length) fillLater();
}

const FRESH_KEY = tileStateKey('', false, 0);

function clipById(id) {
  const m = state.byId;
  return m instanceof Map ? m.get(id) : m?.[id];
}

function selectedIds() {
  const sel = state.selected == null ? null : state.posts.find((p) => p.id === state.selected);
  return new Set(sel ? sel.clipIds : []);
}

// Only tiles that look changed now or looked changed before can need a change: a tile that
// stays fresh is never touched, so a step switch costs the plan's size, not the library's.
export function updateBadges() {
  if (!tileEls.size) return;
  const numbers = postNumbersByClip(state.posts);
  const inSel = selectedIds();
  const ids = new Set(marked);
  for (const id of numbers.keys()) ids.add(id);
  for (const id of inSel) ids.add(id);
  for (const c of state.clips) if (c.rating) ids.add(c.id);
  const tiles = [];
  for (const id of ids) {
    const tile = tileEls.get(id);
    if (tile) tiles.push([id, tile]);
  }
  badgeTiles(tiles, numbers, inSel);
}

function badgeTiles(tiles, numbers, inSel) {
  for (const [id, tile] of tiles) {
    const badge = badgeText(numbers.get(id));
    const insel = inSel.has(id);
    const rating = clipById(id)?.rating || 0;
    const key = tileStateKey(badge, insel, rating);
    // A tile fresh from the markup looks like FRESH_KEY without being told.
    if ((tile.tidewickKey ?? FRESH_KEY) === key) continue;
    tile.tidewickKey = key;
    if (key === FRESH_KEY) marked.delete(id);
    else marked.add(id);
    const cl = tile.classList;
    cl.toggle('used', badge !== '');
    cl.toggle('insel', insel);
    cl.toggle('starred', rating === 1);
    cl.toggle('rejected', rating === -1);
    tile.children[2].textContent = badge;
  }
}

function onLibraryClick(e) {
  const play = e.target.closest('[data-play]');
  if (play) {
    e.stopPropagation();
    preview(Number(play.dataset.play));
    return;
  }
  const tile = e.target.closest('.tile');
  if (!tile) return;
  const id = Number(tile.dataset.id);
  if (state.step === 3) openReview(id);
  else if (state.step === 4 || state.step === 5) toggleClip(id);
}

// Any thumbnail image, wherever it sits, shows whole when it is portrait.
function onImageLoad(e) {
  const img = e.target;
  if (img instanceof HTMLImageElement && img.dataset.tid !== undefined) {
    img.classList.toggle('tall', img.naturalHeight > img.naturalWidth);
  }
}

function wire() {
  el('library')?.addEventListener('click', onLibraryClick);
  document.addEventListener('load', onImageLoad, true);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
else wire();
