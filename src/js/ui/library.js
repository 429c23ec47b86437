// The library column: one section per day, grouped inside, one tile per clip.
// Rebuilt as one markup text; afterwards only badges, state classes and thumbnails are patched.
import { state } from './state.js';
import { $, filterValues } from './dom.js';
import { openReview, preview } from './review.js';
import { watchTiles, unwatchTiles } from './thumbs.js';
import { filtered as filterClips } from '../core/filters.js';
import { libraryHtml, badgeText, tileStateKey } from '../core/library-view.js';
import { postNumbersByClip } from '../core/posts.js';
import { toggleClip } from './plan.js';

export { tileHtml } from '../core/library-view.js';

export const tileEls = new Map(); // clip id -> tile element now in the library

const el = $;

// The clips that pass the Sort step's filters, and the Pick step's rating filter when asked.
export function filtered(withRating = false) {
  return filterClips(state.clips, filterValues(), withRating);
}

export function renderLibrary() {
  const lib = el('library');
  if (!lib || !state.clips.length) return;
  let clips = filtered(true);
  if (el('hideUsed')?.checked) {
    const used = postNumbersByClip(state.posts);
    clips = clips.filter((c) => !used.has(c.id));
  }
  const order = [];
  const html = libraryHtml(clips, state.groupBy, order);
  unwatchTiles();
  lib.innerHTML = html;
  tileEls.clear();
  const tiles = lib.getElementsByClassName('tile');
  for (let i = 0; i < order.length; i++) tileEls.set(order[i], tiles[i]);
  watchTiles(tileEls.values());
  updateBadges();
}

const FRESH_KEY = tileStateKey('', false, 0);

function clipById(id) {
  const m = state.byId;
  return m instanceof Map ? m.get(id) : m?.[id];
}

export function updateBadges() {
  if (!tileEls.size) return;
  const numbers = postNumbersByClip(state.posts);
  const sel = state.selected == null ? null : state.posts.find((p) => p.id === state.selected);
  const inSel = new Set(sel ? sel.clipIds : []);
  for (const [id, tile] of tileEls) {
    const badge = badgeText(numbers.get(id));
    const insel = inSel.has(id);
    const rating = clipById(id)?.rating || 0;
    const key = tileStateKey(badge, insel, rating);
    // A tile fresh from the markup looks like FRESH_KEY without being told.
    if ((tile.tidewickKey ?? FRESH_KEY) === key) continue;
    tile.tidewickKey = key;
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
