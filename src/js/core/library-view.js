// The library as markup text, and the tile state that badges and outlines are drawn from.
import { fmtDay, fmtTime, fmtDur, esc } from './format.js';
import { groupByDay, groupLabel } from './filters.js';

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

// Child order matters: updateBadges reaches the badge as the third child. Few elements per
// tile, since a large library is parsed from this text in one go.
export function tileHtml(clip) {
  return `<div class="tile" data-id="${clip.id}" title="${esc(clip.path)}">`
    + `<div class="thumb">${thumbInner(clip)}</div>`
    + `<div class="meta"><span class="rate"></span>${fmtTime(clip.date)}${clip.dateFromFile ? '' : ' *'}`
    + `<span class="dur">${durText(clip)}</span></div>`
    + '<span class="badge"></span>'
    + `<button class="play" data-play="${clip.id}" title="Preview">▶</button></div>`;
}

// order, when given, receives the clip ids in the order their tiles appear.
export function libraryHtml(clips, groupBy, order = []) {
  if (!clips.length) return `<div class="empty">${esc(EMPTY_TEXT)}</div>`;
  let html = '';
  for (const day of groupByDay(clips, groupBy)) {
    html += `<section class="dayblock"><h2 class="day">${esc(fmtDay(day.clips[0].date))} <small>${day.clips.length} items</small></h2>`;
    for (const [key, list] of day.groups) {
      if (groupBy !== 'none') {
        html += `<h3 class="grp">${groupLabel(key, list, groupBy)} <small>(${list.length})</small></h3>`;
      }
      html += '<div class="grid">';
      for (const c of list) {
        html += tileHtml(c);
        order.push(c.id);
      }
      html += '</div>';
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
