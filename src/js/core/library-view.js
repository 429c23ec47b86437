// The library as markup text, and the tile state that badges and outlines are drawn from.
import { fmtClipDay, fmtClipTime, fmtDur, esc } from './format.js';
import { groupByDay, groupLabel } from './filters.js';
import { commonPlace, dayPlaces, dayPlacesText } from './places.js';

export const EMPTY_TEXT =
  "Nothing matches these settings. Try other dates, or change what's shown in the Sort and Pick steps.";

export function durText(clip) {
  if (clip.kind === 'video') return fmtDur(clip.duration);
  return clip.raw ? 'RAW photo' : 'Photo';
}

export function thumbInner(clip) {
  return clip.thumb
    ? `<img src="${esc(clip.thumb)}" alt="" data-tid="${clip.id}">`
    : `<span class="fname">${esc(clip.name)}</span>`;
}

// A stack's count badge; it opens and closes the stack.
function stackButton(mark) {
  const tip = mark.open ? 'Close this stack' : `Show all ${mark.n} items of this stack`;
  return `<button class="count" data-stack="${mark.of}" aria-expanded="${mark.open}" title="${tip}">${mark.n}</button>`;
}

function stackClass(mark) {
  if (!mark) return '';
  if (mark.n) return mark.open ? ' stack stack-open' : ' stack';
  return mark.last ? ' in-stack stack-end' : ' in-stack';
}

// Child order matters: updateBadges reaches the badge as the third child. Few elements per
// tile, since a large library is parsed from this text in one go. mark: the tile's part in a
// stack (stackTiles), if any.
// kept: the tile's thumbnail image is put in afterwards (an element the page already has), so
// its box comes empty.
export function tileHtml(clip, mark, kept = false) {
  return `<div class="tile${stackClass(mark)}" data-id="${clip.id}" title="${esc(clip.path)}">`
    + `<div class="thumb">${kept ? '' : thumbInner(clip)}</div>`
    + `<div class="meta"><span class="rate"></span>${fmtClipTime(clip)}${clip.dateFromFile ? '' : ' *'}`
    + `<span class="dur">${durText(clip)}</span></div>`
    + '<span class="badge"></span>'
    + `<button class="play" data-play="${clip.id}" title="Preview">▶</button>`
    + `${mark?.n ? stackButton(mark) : ''}</div>`;
}

// The library's outline: per day its section's opening markup, and per group its heading's
// markup ('' when ungrouped) and its clips in tile order.
export function libraryParts(clips, groupBy) {
  return groupByDay(clips, groupBy).map((day) => ({
    open: `<section class="dayblock"><h2 class="day">${esc(fmtClipDay(day.clips[0]))}${placesHtml(dayPlacesText(dayPlaces(day.clips)))} <small>${day.clips.length} items</small></h2>`,
    groups: [...day.groups].map(([key, list]) => ({
      // The label is isolated: bidi controls in a folder or camera name stay inside it.
      head: groupBy === 'none' ? '' : `<h3 class="grp"><bdi>${groupLabel(key, list, groupBy)}</bdi> <small>(${list.length})</small>${groupBy === 'session' ? shootPlaceHtml(list) : ''}</h3>`,
      clips: list,
    })),
  }));
}

// Place names in a heading, isolated like the other names (a span with dir is isolated).
function placesHtml(text) {
  return text ? `<span class="places" dir="auto">${esc(text)}</span>` : '';
}

function shootPlaceHtml(list) {
  const place = commonPlace(list);
  return place ? placesHtml(` · ${place}`) : '';
}

// marks: the stack marks of the tiles (stackTiles), or none.
// kept: the clip ids whose thumbnail images are put in afterwards (see tileHtml).
export function tilesHtml(clips, from = 0, to = clips.length, marks = null, kept = null) {
  let html = '';
  for (let i = from; i < to; i++) {
    const c = clips[i];
    html += tileHtml(c, marks && marks.size ? marks.get(c.id) : undefined, kept !== null && kept.has(c.id));
  }
  return html;
}

// The whole library in one text; order, when given, receives the clip ids in tile order.
export function libraryHtml(clips, groupBy, order = []) {
  if (!clips.length) return `<div class="empty">${esc(EMPTY_TEXT)}</div>`;
  let html = '';
  for (const day of libraryParts(clips, groupBy)) {
    html += day.open;
    for (const g of day.groups) {
      html += `${g.head}<div class="grid">${tilesHtml(g.clips)}</div>`;
      for (const c of g.clips) order.push(c.id);
    }
    html += '</section>';
  }
  return html;
}

export function badgeText(postNumbers) {
  return postNumbers && postNumbers.length ? 'P' + postNumbers.join(' P') : '';
}

export function tileStateKey(badge, insel, rating) {
  return `${badge}|${insel ? 1 : 0}|${rating || 0}`;
}
