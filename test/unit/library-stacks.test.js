import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stackTiles } from '../../src/js/core/library-stacks.js';
import { libraryParts, tilesHtml } from '../../src/js/core/library-view.js';

const at = (d, h, m = 0, s = 0) => new Date(2025, 5, d, h, m, s);
const clip = (id, date) => ({
  id, date, kind: 'photo', raw: false, dateFromFile: true, rating: 0, session: 1,
  camera: 'Pixel', name: `P${id}.jpg`, path: `trip/P${id}.jpg`, thumb: null,
});

// Clips 0-9 on June 14; a burst 1, 2, 3 (pick 2) and a copy pair 5 (pick) + 8, where 8 is a copy
// without a time of its own, dated by its file on June 15.
const clips = [
  clip(0, at(14, 9)), clip(1, at(14, 10)), clip(2, at(14, 10)), clip(3, at(14, 10)), clip(4, at(14, 11)),
  clip(5, at(14, 12)), clip(6, at(14, 13)), clip(7, at(14, 14)), clip(8, at(15, 8)), clip(9, at(15, 9)),
];
const burst = { id: 1, ids: [1, 2, 3], pick: 2 };
const copies = { id: 5, ids: [5, 8], pick: 5 };
const stacks = new Map([[1, burst], [2, burst], [3, burst], [5, copies], [8, copies]]);
const stackOf = (id) => stacks.get(id) ?? null;
const only = (...ids) => clips.filter((c) => ids.includes(c.id));
const except = (...ids) => clips.filter((c) => !ids.includes(c.id));

// A section's tiles as text: id, then *n for a stack's tile (+ when open), ~ for a frame shown
// inside an opened stack (~| for its last).
function shown(section, open = new Set()) {
  const { tiles, marks } = stackTiles(section, stackOf, open);
  return tiles.map((c) => {
    const m = marks.get(c.id);
    if (!m) return String(c.id);
    if (m.n) return `${c.id}*${m.n}${m.open ? '+' : ''}`;
    return `${c.id}~${m.last ? '|' : ''}`;
  }).join(' ');
}

test('a section\'s stacks become one tile each, decided over the clips that passed', () => {
  const june14 = except(8, 9);
  const cases = [
    ['no stack here: the clips as they are', only(0, 4, 6), '0 4 6'],
    ['burst closed: its pick where the burst starts, counting its frames', june14, '0 2*3 4 5 6 7'],
    ['a filter hides the pick: the first passing frame stands for it', except(2, 8, 9), '0 1*2 4 5 6 7'],
    ['"hide used" took frames 1 and 2: one frame left is a plain tile', except(1, 2, 8, 9), '0 3 4 5 6 7'],
    ['split across days, June 14: the copy\'s original alone', only(4, 5, 6), '4 5 6'],
    ['split across days, June 15: the copy alone', only(8, 9), '8 9'],
    ['both halves in one section (ungrouped by day): stacked again', only(5, 6, 8), '5*2 6'],
  ];
  for (const [what, section, want] of cases) assert.equal(shown(section), want, what);
});

test('an opened stack shows its other frames right after its tile, in shot order', () => {
  assert.equal(shown(except(8, 9), new Set([1])), '0 2*3+ 1~ 3~| 4 5 6 7');
  // Opened while its pick is filtered out: the first passing frame leads.
  assert.equal(shown(except(2, 8, 9), new Set([1])), '0 1*2+ 3~| 4 5 6 7');
  // Another stack's opening changes nothing here.
  assert.equal(shown(except(8, 9), new Set([5])), '0 2*3 4 5 6 7');
});

test('stacked tiles still account for every item: the headings count clips, the tiles hold them all', () => {
  const open = new Set();
  for (const section of [clips, except(2), except(1, 5)]) {
    for (const day of libraryParts(section, 'none')) {
      for (const g of day.groups) {
        const { tiles, marks } = stackTiles(g.clips, stackOf, open);
        const held = tiles.reduce((n, c) => n + (marks.get(c.id)?.n ?? 1), 0);
        assert.equal(held, g.clips.length);
        assert.match(day.open, new RegExp(`<small>${g.clips.length} items</small>`));
      }
    }
  }
});

test('tile markup: a stack\'s tile carries its count badge, frames of an opened stack are marked', () => {
  const { tiles, marks } = stackTiles(except(8, 9), stackOf, new Set([1]));
  const html = tilesHtml(tiles, 0, tiles.length, marks);
  assert.match(html, /<div class="tile stack stack-open" data-id="2"[^]*?<button class="count" data-stack="1" aria-expanded="true" title="Close this stack">3<\/button><\/div>/);
  assert.match(html, /<div class="tile in-stack" data-id="1"/);
  assert.match(html, /<div class="tile in-stack stack-end" data-id="3"/);
  assert.equal(html.match(/class="count"/g).length, 1);
  const closed = stackTiles(except(8, 9), stackOf, new Set());
  assert.match(tilesHtml(closed.tiles, 0, closed.tiles.length, closed.marks),
    /<div class="tile stack" data-id="2"[^]*?aria-expanded="false" title="Show all 3 items of this stack">3</);
  // The badge is the tile's third child, as updateBadges expects; the count comes last.
  assert.match(html, /<div class="tile stack stack-open" data-id="2"[^>]*><div class="thumb">.*?<\/div><div class="meta">.*?<\/div><span class="badge"><\/span><button class="play"/);
});
