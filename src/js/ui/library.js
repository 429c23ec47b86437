// The library column: one section per day, grouped inside, one tile per clip.
// A redraw puts in every section, heading and grid at once. A small library gets every tile with
// them; a big one only the rows near the view, each grid padded to its full height, and rows are
// swapped in and out as the view moves. Between redraws only badges, state classes and
// thumbnails are patched. With stacking on, a stack found in a section is one tile there (see
// library-stacks.js); its count badge opens it in place.
import { state } from './state.js';
import { $, filterValues } from './dom.js';
import { openReview, preview, reviewOpen } from './review.js';
import { stackingOn, stackOf, onStacksChanged } from './stacks.js';
import { watchTiles, unwatchTiles, unwatchTile } from './thumbs.js';
import { filtered as filterClips, passesRating } from '../core/filters.js';
import { libraryParts, tileHtml, tilesHtml, badgeText, tileStateKey, EMPTY_TEXT } from '../core/library-view.js';
import { stackTiles } from '../core/library-stacks.js';
import { columnsFor, tileWidthFor, rowsToKeep, paddingFor, GAP } from '../core/library-window.js';
import { esc } from '../core/format.js';
import { postNumbersByClip } from '../core/posts.js';
import { toggleClip } from './plan.js';
import { NATIVE } from '../platform/host.js';

export { tileHtml };

export const tileEls = new Map(); // clip id -> tile element now in the library

const el = $;

// Up to this many tiles every tile is in the page; beyond, laying out and painting them all
// costs more than a frame on every change. The desktop app's web view works out the style of
// every tile even in day sections it neither lays out nor paints, so it windows sooner.
const WINDOW_MIN = NATIVE ? 300 : 1200;
// The meta line under a tile's picture, until a tile has been measured.
const META_GUESS = 27;

// The big library's grids, in order: { el, clips, first, end } with [first, end) the tiles in
// the page; and its sections: { el, from, to } with [from, to) their grids.
let grids = [];
let sections = [];
let geom = null; // { width, cols, rowH, meta, measured }
let libWidth = 0; // the library's content width, as its last layout gave it
const marked = new Set(); // ids of tiles that no longer look like fresh ones
let stackMarks = new Map(); // clip id -> its tile's part in a stack, in this redraw
const openStacks = new Set(); // ids of the stacks the user opened
let openFor = null; // the clip list those stacks belong to
// What the last redraw showed: the clips, the grouping, whether every tile is in the page, and
// per grid { el, src (its clips), clips (its tiles), first, end } with [first, end) in the page.
let shown = null;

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

// The clips' place names changed: the next redraw builds its outline anew.
export function outlineChanged() {
  partsMemo = null;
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

// The clips the library shows: the Sort step's filters, the rating filter and "Hide items that
// are already in a post"; and the list they came from, whose outline is kept.
function shownClips() {
  const f = filterValues();
  const range = rangeOf(state.clips, f);
  let clips = byRating(range, f.rateFilter);
  if (el('hideUsed')?.checked) {
    const used = postNumbersByClip(state.posts);
    clips = clips.filter((c) => !used.has(c.id));
  }
  return { range, clips };
}

// A group's tiles: its clips, or with stacking on, the stacks among them as one tile each; their
// marks go into stackMarks.
function tilesOf(clips, stacking) {
  if (!stacking) return clips;
  const { tiles, marks } = stackTiles(clips, stackOf, openStacks);
  for (const [id, m] of marks) stackMarks.set(id, m);
  return tiles;
}

// Thumbnail images of tiles that left the page, by clip id, to be put into the tiles that take
// their place (a redraw, rows scrolled back in). A new image element for a thumbnail already
// shown costs the desktop app's web view a fresh load and decode of it; a kept one is decoded.
// The most recently kept are held, up to SPARE_MAX.
const SPARE_MAX = 1500;
let spare = new Map();

function keepImage(id, tile) {
  const img = tile.firstElementChild?.firstElementChild;
  if (!img || img.tagName !== 'IMG') return;
  spare.delete(id);
  spare.set(id, img);
  if (spare.size > SPARE_MAX) spare.delete(spare.keys().next().value);
}

// The ids of the clips whose kept image still shows their thumbnail.
function keptFor(clips, from = 0, to = clips.length) {
  if (!spare.size) return null;
  const ids = new Set();
  for (let i = from; i < to; i++) {
    const c = clips[i];
    const img = spare.get(c.id);
    if (img && c.thumb && img.getAttribute('src') === c.thumb) ids.add(c.id);
  }
  return ids.size ? ids : null;
}

function putKept(tile, id, kept) {
  if (kept === null || !kept.has(id)) return;
  tile.firstElementChild.append(spare.get(id));
  spare.delete(id);
}

export function renderLibrary() {
  const lib = el('library');
  if (!lib || !state.clips.length) return;
  const { range, clips } = shownClips();
  if (openFor === state.clips) for (const [id, tile] of tileEls) keepImage(id, tile);
  else spare.clear();
  unwatchTiles();
  tileEls.clear();
  marked.clear();
  grids = [];
  sections = [];
  shown = { clips, groupBy: state.groupBy, whole: true, groups: [] };
  if (!clips.length) {
    lib.classList.remove('windowed');
    lib.innerHTML = `<div class="empty">${esc(EMPTY_TEXT)}</div>`;
    return;
  }
  const parts = clips === range ? partsOf(range, state.groupBy) : libraryParts(clips, state.groupBy);
  if (openFor !== state.clips) {
    openStacks.clear();
    openFor = state.clips;
  }
  stackMarks = new Map();
  const stacking = stackingOn();
  let count = 0;
  const days = parts.map((day) => day.groups.map((g) => {
    const tiles = tilesOf(g.clips, stacking);
    count += tiles.length;
    return { el: null, src: g.clips, clips: tiles, first: 0, end: 0 };
  }));
  const whole = count <= WINDOW_MIN;
  shown.whole = whole;
  lib.classList.toggle('windowed', !whole);
  // A big library's grids come padded to their full height, so one layout places them all.
  if (!whole) measure(lib);
  let html = '';
  const kept = [];
  parts.forEach((day, d) => {
    html += day.open;
    day.groups.forEach((part, i) => {
      const g = days[d][i];
      const pad = whole ? '' : ` style="padding:0 0 ${paddingFor(rowsOf(g), 0, 0, geom.rowH)[1]}px"`;
      const k = whole ? keptFor(g.clips) : null;
      kept.push(k);
      html += `${part.head}<div class="grid"${pad}>${whole ? tilesHtml(g.clips, 0, g.clips.length, stackMarks, k) : ''}</div>`;
    });
    html += '</section>';
  });
  lib.innerHTML = html;
  const gridEls = lib.getElementsByClassName('grid');
  const sectionEls = lib.getElementsByClassName('dayblock');
  let k = 0;
  days.forEach((groups, d) => {
    const from = k;
    for (const g of groups) {
      g.el = gridEls[k++];
      shown.groups.push(g);
    }
    if (!whole) sections.push({ el: sectionEls[d], from, to: k });
  });
  if (whole) {
    const tiles = lib.getElementsByClassName('tile');
    let i = 0;
    shown.groups.forEach((g, n) => {
      g.end = g.clips.length;
      for (const c of g.clips) {
        const tile = tiles[i++];
        tileEls.set(c.id, tile);
        putKept(tile, c.id, kept[n]);
      }
    });
    watchTiles(tileEls.values());
    updateBadges();
    return;
  }
  grids = shown.groups;
  place();
}

const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

// Only the stacks changed (readings came in, a stack opened or closed, stacking turned on or
// off): only the grids whose tiles changed are redone, keeping the view where it was (see
// redrawLibrary). Anything else that changed what is shown gets a whole redraw.
export function restackLibrary(anchorId = null) {
  const lib = el('library');
  if (!lib || !state.clips.length) return;
  if (!shown || shown.groupBy !== state.groupBy || !sameList(shown.clips, shownClips().clips)) {
    redrawLibrary(anchorId);
    return;
  }
  const id = anchorId ?? topTileId(lib);
  const before = id === null ? null : offsetOf(lib, id);
  const old = stackMarks;
  stackMarks = new Map();
  const stacking = stackingOn();
  const changed = [];
  let count = 0;
  for (const g of shown.groups) {
    const tiles = tilesOf(g.src, stacking);
    count += tiles.length;
    const same = sameList(tiles, g.clips) && tiles.every((c) => {
      const a = old.get(c.id);
      const b = stackMarks.get(c.id);
      return a?.n === b?.n && a?.open === b?.open && a?.last === b?.last;
    });
    if (!same) changed.push([g, tiles]);
  }
  if ((count <= WINDOW_MIN) !== shown.whole) {
    redrawLibrary(anchorId);
    return;
  }
  if (!changed.length) return;
  const added = [];
  for (const [g, tiles] of changed) {
    while (g.el.lastElementChild) drop(g.el.lastElementChild);
    g.clips = tiles;
    g.first = 0;
    g.end = 0;
    if (shown.whole) {
      add(g, 0, tiles.length, 'beforeend', added);
      g.end = tiles.length;
    } else {
      setPadding(g, rowsOf(g));
    }
  }
  if (added.length) {
    watchTiles(added.map((a) => a[1]));
    badgeTiles(added, postNumbersByClip(state.posts), selectedIds());
  }
  keepPlace(lib, id, before);
}

// The grid's width (the library's content width, as last laid out), columns and row height;
// the row height is a guess until a tile has been measured. True when they changed.
function measure(lib) {
  let width = libWidth;
  if (!width) {
    const cs = getComputedStyle(lib);
    width = lib.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  }
  if (geom && geom.width === width) return false;
  const cols = columnsFor(width);
  const rowH = tileWidthFor(width, cols) * 9 / 16 + (geom?.meta ?? META_GUESS);
  geom = { width, cols, rowH, meta: geom?.meta, measured: geom?.meta !== undefined };
  return true;
}

function rowsOf(g) {
  return Math.ceil(g.clips.length / geom.cols);
}

// Brings every grid of a big library to the rows near the view. All positions are read before
// anything changes, so the page is laid out once; only the sections near the view are looked
// into, far ones just lose their tiles.
function place() {
  if (!grids.length) return;
  const lib = el('library');
  const changed = measure(lib);
  // With new columns the old rows no longer line up: pad for what is there, then look again.
  if (changed) for (const g of grids) setPadding(g, rowsOf(g));
  const height = lib.clientHeight;
  const margin = Math.max(600, height);
  const top0 = lib.getBoundingClientRect().top + lib.clientTop;
  const pitch = geom.rowH + 10;
  const wants = [];
  for (const s of sections) {
    const r = s.el.getBoundingClientRect();
    const near = r.bottom - top0 > -margin && r.top - top0 < height + margin;
    for (let i = s.from; i < s.to; i++) {
      const g = grids[i];
      if (!near) { wants.push([0, 0]); continue; }
      const kept = changed ? [0, 0] : [Math.floor(g.first / geom.cols), Math.ceil(g.end / geom.cols)];
      wants.push(rowsToKeep(kept, g.el.getBoundingClientRect().top - top0, rowsOf(g), pitch, height, margin));
    }
  }
  const added = [];
  grids.forEach((g, i) => keepRows(g, wants[i], added));
  if (!added.length) return;
  watchTiles(added.map((a) => a[1]));
  badgeTiles(added, postNumbersByClip(state.posts), selectedIds());
  if (!geom.measured && learnRowHeight(added[0][1])) place();
}

// The first tile laid out gives the real row height; if the guess was off, every padding is
// redone with it (true then, and the rows are to be placed again).
function learnRowHeight(tile) {
  const h = tile.getBoundingClientRect().height;
  geom.measured = true;
  if (!(h > 0)) return false;
  geom.meta = h - tileWidthFor(geom.width, geom.cols) * 9 / 16;
  if (Math.abs(h - geom.rowH) < 0.01) return false;
  geom.rowH = h;
  for (const g of grids) setPadding(g, rowsOf(g));
  return true;
}

function setPadding(g, rows) {
  const cols = geom.cols;
  const [pt, pb] = paddingFor(rows, Math.floor(g.first / cols), Math.ceil(g.end / cols), geom.rowH);
  g.el.style.padding = `${pt}px 0 ${pb}px`;
}

// Makes the grid hold exactly the tiles of rows [want[0], want[1]), keeping those it has.
function keepRows(g, want, added) {
  const first = Math.min(g.clips.length, want[0] * geom.cols);
  const end = Math.min(g.clips.length, want[1] * geom.cols);
  if (first === g.first && end === g.end) return;
  const kids = g.el.children;
  if (end <= g.first || first >= g.end) {
    while (kids.length) drop(g.el.lastElementChild);
    add(g, first, end, 'beforeend', added);
  } else {
    for (let n = Math.max(0, first - g.first); n > 0; n--) drop(g.el.firstElementChild);
    for (let n = Math.max(0, g.end - end); n > 0; n--) drop(g.el.lastElementChild);
    add(g, first, Math.min(end, g.first), 'afterbegin', added);
    add(g, Math.max(first, g.end), end, 'beforeend', added);
  }
  g.first = first;
  g.end = end;
  setPadding(g, rowsOf(g));
}

function add(g, from, to, where, added) {
  if (to <= from) return;
  const kept = keptFor(g.clips, from, to);
  g.el.insertAdjacentHTML(where, tilesHtml(g.clips, from, to, stackMarks, kept));
  const kids = g.el.children;
  const at = where === 'afterbegin' ? 0 : kids.length - (to - from);
  for (let i = from; i < to; i++) {
    const tile = kids[at + i - from];
    const id = g.clips[i].id;
    tileEls.set(id, tile);
    putKept(tile, id, kept);
    added.push([id, tile]);
  }
}

function drop(tile) {
  const id = Number(tile.dataset.id);
  keepImage(id, tile);
  unwatchTile(tile);
  tileEls.delete(id);
  marked.delete(id);
  tile.remove();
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

// The id of the first tile at or below the top of the view.
function topTileId(lib) {
  const top = lib.getBoundingClientRect().top + lib.clientTop;
  for (const section of lib.getElementsByClassName('dayblock')) {
    if (section.getBoundingClientRect().bottom <= top) continue;
    for (const tile of section.getElementsByClassName('tile')) {
      if (tile.getBoundingClientRect().bottom > top) return Number(tile.dataset.id);
    }
  }
  return null;
}

// How far below the view's top the clip's tile stands; null when it has none. A big library's
// tile that is not in the page stands where its grid's padding holds its row.
function offsetOf(lib, id) {
  const top = lib.getBoundingClientRect().top + lib.clientTop;
  const tile = tileEls.get(id);
  if (tile) return tile.getBoundingClientRect().top - top;
  for (const g of grids) {
    const i = g.clips.findIndex((c) => c.id === id);
    if (i >= 0) return g.el.getBoundingClientRect().top - top + Math.floor(i / geom.cols) * (geom.rowH + GAP);
  }
  return null;
}

// A redraw that keeps the view where it was: the given tile, else the one at the top of the
// view, stays at its place on screen, or the tile that now stands for its stack takes it.
export function redrawLibrary(anchorId = null) {
  const lib = el('library');
  if (!lib || !state.clips.length) return;
  const id = anchorId ?? topTileId(lib);
  const before = id === null ? null : offsetOf(lib, id);
  renderLibrary();
  keepPlace(lib, id, before);
}

// Scrolls so that the tile `id` (or the one now standing for its stack) is `before` px below the
// view's top again; then brings a big library's rows to the view.
function keepPlace(lib, id, before) {
  if (before === null) {
    place();
    return;
  }
  let after = offsetOf(lib, id);
  if (after === null) {
    for (const other of stackOf(id)?.ids ?? []) {
      after = offsetOf(lib, other);
      if (after !== null) break;
    }
  }
  if (after !== null && Math.abs(after - before) >= 1) lib.scrollTop += after - before;
  place();
}

// Brings the tile of clip `id` (or the tile that stands for its stack) to the middle of the
// view when it is not wholly in view. False when the library has no tile for it.
export function revealTile(id) {
  const lib = el('library');
  if (!lib || !shown) return false;
  let at = id;
  let off = offsetOf(lib, id);
  for (const other of off === null ? stackOf(id)?.ids ?? [] : []) {
    off = offsetOf(lib, other);
    if (off !== null) {
      at = other;
      break;
    }
  }
  if (off === null) return false;
  const tile = tileEls.get(at);
  const height = tile ? tile.getBoundingClientRect().height : geom?.rowH ?? 0;
  const view = lib.clientHeight;
  if (off < 0 || off + height > view) lib.scrollTop += off - Math.max(0, (view - height) / 2);
  place();
  return true;
}

function toggleStack(stackId, tileId) {
  if (!openStacks.delete(stackId)) openStacks.add(stackId);
  restackLibrary(tileId);
}

// Readings coming in change the stacks: the library follows in a task of its own, so working
// the stacks out and patching the library never add up to one long task. Review redraws it on
// closing.
let restackTimer = null;
function onStacks() {
  if (restackTimer !== null) return;
  restackTimer = setTimeout(() => {
    restackTimer = null;
    if (stackingOn() && !reviewOpen()) restackLibrary();
  }, 0);
}

function onLibraryClick(e) {
  const play = e.target.closest('[data-play]');
  if (play) {
    e.stopPropagation();
    preview(Number(play.dataset.play));
    return;
  }
  const count = e.target.closest('[data-stack]');
  if (count) {
    e.stopPropagation();
    toggleStack(Number(count.dataset.stack), Number(count.closest('.tile').dataset.id));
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

// A tile's meta line, measured once from a hidden tile while the page is idle at start, so the
// first big library is placed right away without a layout to learn it.
function learnMeta() {
  if (geom?.meta !== undefined) return;
  const probe = document.createElement('div');
  probe.style.cssText = 'position:absolute;visibility:hidden;left:-9999px;top:0;width:200px';
  probe.innerHTML = tileHtml({ id: -1, name: '', path: '', kind: 'photo', date: new Date(), dateFromFile: true });
  document.body.append(probe);
  const tile = probe.firstElementChild;
  const meta = tile.getBoundingClientRect().height - tile.firstElementChild.getBoundingClientRect().height;
  probe.remove();
  if (meta > 0 && geom?.meta === undefined) geom = { width: -1, cols: 1, rowH: 0, meta, measured: true };
}

function wire() {
  const lib = el('library');
  if (!lib) return;
  setTimeout(learnMeta, 0);
  lib.addEventListener('click', onLibraryClick);
  onStacksChanged(onStacks);
  document.addEventListener('load', onImageLoad, true);
  // Scroll events come once a frame, before it is drawn: rows are swapped in for that frame.
  lib.addEventListener('scroll', () => place(), { passive: true });
  // A new width (the posts column coming or going, a resized window) changes the columns.
  new ResizeObserver(([e]) => {
    libWidth = e.contentRect.width;
    place();
  }).observe(lib);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
else wire();
