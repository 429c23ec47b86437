// Where each item was, and the names the library shows for it. Pure.
//
// An item's place is its own position, else that of the item nearest in true time within the
// same shoot that has one (the phone carried alongside a camera that records none), else none.

const msOf = (d) => (d instanceof Date ? d.getTime() : +d);

// clips: in time order with their shoot numbers (`session`) and own positions (`pos`).
// Gives per clip, in the same order, the index of the clip whose position it takes, or -1.
export function placeSources(clips) {
  const n = clips.length;
  const out = new Int32Array(n).fill(-1);
  let start = 0;
  while (start < n) {
    let end = start + 1;
    while (end < n && clips[end].session === clips[start].session) end++;
    // The nearest positioned clip before and after each one; the earlier wins a tie.
    let before = -1;
    for (let i = start; i < end; i++) {
      if (clips[i].pos) before = i;
      out[i] = before;
    }
    let after = -1;
    for (let i = end - 1; i >= start; i--) {
      if (clips[i].pos) after = i;
      if (after < 0 || after === out[i]) continue;
      const t = msOf(clips[i].date);
      if (out[i] < 0 || msOf(clips[after].date) - t < t - msOf(clips[out[i]].date)) out[i] = after;
    }
    start = end;
  }
  return out;
}

// The label of a gazetteer place: its name and its region ("Shibuya, Tokyo"); the region alone
// is left out where it repeats the name ("Oslo"), and where there is none the country stands
// in its stead.
export function placeLabel(name, region, country) {
  const n = String(name ?? '').trim();
  if (!n) return null;
  const r = String(region ?? '').trim() || String(country ?? '').trim();
  return r && r.toLowerCase() !== n.toLowerCase() ? `${n}, ${r}` : n;
}

// The place most of a group's clips were at (the earliest of equals), or null when none has one.
export function commonPlace(clips) {
  const count = new Map();
  let best = null;
  let bestCount = 0;
  for (const c of clips) {
    if (!c.place) continue;
    const k = (count.get(c.place) || 0) + 1;
    count.set(c.place, k);
    if (k > bestCount) {
      best = c.place;
      bestCount = k;
    }
  }
  return best;
}

// A day's places: each shoot's place, in the order they come, without repeats.
export function dayPlaces(clips) {
  const out = [];
  let from = 0;
  for (let i = 1; i <= clips.length; i++) {
    if (i < clips.length && clips[i].session === clips[from].session) continue;
    const p = commonPlace(clips.slice(from, i));
    if (p && !out.includes(p)) out.push(p);
    from = i;
  }
  return out;
}

export const DAY_PLACES_SHOWN = 3;

// " · Shibuya, Tokyo · Asakusa, Tokyo", with the rest counted past three; '' for none.
export function dayPlacesText(places) {
  if (!places.length) return '';
  const shown = places.slice(0, DAY_PLACES_SHOWN).join(' · ');
  const more = places.length - DAY_PLACES_SHOWN;
  return ` · ${shown}${more > 0 ? ` · ${more} more` : ''}`;
}
