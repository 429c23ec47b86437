import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  startIndex, countText, stateText, endSummary, bitmapWidth, holdPositions, nextVideo, moveFrom,
  afterRating, photoSourcePlan, reviewAction, previewCaption, CANT_PREVIEW,
} from '../../src/js/core/review-nav.js';
import { buildStops, startStop, stopFrames, stepFrame, keepBest, stackNote } from '../../src/js/core/review-stops.js';
import { fmtDay, fmtTime } from '../../src/js/core/format.js';

const clip = (id, kind = 'photo', extra = {}) => ({
  id, kind, rating: 0, raw: false, jpegs: [], file: { size: 100000 }, ...extra,
});

test('start position: the given clip, else the first unrated, else the first item', () => {
  const list = [clip(5, 'photo', { rating: 1 }), clip(3, 'video', { rating: -1 }), clip(9), clip(2)];
  assert.equal(startIndex(list, 2), 3);
  assert.equal(startIndex(list), 2);
  assert.equal(startIndex(list, 77), 0, 'a clip not in the list starts at the first item');
  const rated = list.map((c) => ({ ...c, rating: 1 }));
  assert.equal(startIndex(rated), 0);
});

test('texts: position and shot time, rating state, end summary with and without undecided', () => {
  const d = new Date(2025, 5, 14, 18, 42);
  assert.equal(countText(2, 40, { date: d }), `3 of 40, ${fmtDay(d)} ${fmtTime(d)}`);
  // Shot where the clock read 19:40 (wall), whatever the computer's zone.
  const tokyo = { date: new Date(Date.UTC(2026, 6, 3, 10, 40)), wall: new Date(Date.UTC(2026, 6, 3, 19, 40)) };
  assert.match(countText(0, 1, tokyo), /^1 of 1, .*2026.* (19:40|7:40\sPM)$/);
  assert.deepEqual([1, -1, 0, undefined].map(stateText), ['Starred', 'Rejected', '', '']);
  const list = [1, 1, -1, 0, 0].map((r, i) => clip(i, 'photo', { rating: r }));
  assert.equal(endSummary(list), '2 starred, 1 rejected, 2 not decided yet.');
  assert.equal(endSummary(list.slice(0, 3)), '2 starred, 1 rejected.');
  assert.equal(endSummary([clip(0)]), '0 starred, 0 rejected, 1 not decided yet.');
});

test('decode width: window width in device pixels, rounded, at most 2560', () => {
  assert.equal(bitmapWidth(1440, 1), 1440);
  assert.equal(bitmapWidth(1440, undefined), 1440);
  assert.equal(bitmapWidth(1000, 1.25), 1250);
  assert.equal(bitmapWidth(1001, 1.5), 1502); // 1501.5 rounds up
  assert.equal(bitmapWidth(1440, 2), 2560);
});

test('photos held around the shown item: two behind, four ahead, videos skipped', () => {
  const kinds = 'ppvpppvpppp';
  const list = [...kinds].map((k, i) => clip(i, k === 'v' ? 'video' : 'photo'));
  assert.deepEqual(holdPositions(list, 4), [4, 5, 7, 8, 3]);
  assert.deepEqual(holdPositions(list, 0), [0, 1, 3, 4]);
  assert.deepEqual(holdPositions(list, 10), [10, 9, 8]);
});

test('next video: the first video within three positions ahead', () => {
  const list = [...'pvpppvp'].map((k, i) => clip(i, k === 'v' ? 'video' : 'photo'));
  assert.equal(nextVideo(list, 0).id, 1);
  assert.equal(nextVideo(list, 1), null, 'positions 2 to 4 hold no video');
  assert.equal(nextVideo(list, 2).id, 5);
  assert.equal(nextVideo(list, 5), null);
});

test('moving and rating: the end card past the last item, first item stays, clear stays', () => {
  assert.deepEqual(moveFrom(4, 1, 5), { end: true });
  assert.deepEqual(moveFrom(0, -1, 5), { i: 0 });
  assert.deepEqual(moveFrom(2, 1, 5), { i: 3 });
  assert.deepEqual(moveFrom(0, 1, 1), { end: true });
  const cases = [[1, 0, 5, 'next'], [-1, 3, 5, 'next'], [0, 2, 5, 'stay'], [1, 4, 5, 'end'], [-1, 4, 5, 'end'], [0, 4, 5, 'stay']];
  for (const [r, i, n, want] of cases) assert.equal(afterRating(r, i, n), want, `rating ${r} at ${i} of ${n}`);
});

test('photo source: preview bytes, else the file, else the longest embedded preview inside the file', () => {
  assert.deepEqual(photoSourcePlan(clip(0, 'photo', { previewBlob: {}, raw: true })), { blob: true });
  assert.deepEqual(photoSourcePlan(clip(0)), { whole: true });
  const raw = (jpegs, size = 100000) => photoSourcePlan(clip(0, 'photo', { raw: true, jpegs, file: { size } }));
  assert.deepEqual(raw([[5000, 60000], [200, 3000]]), { start: 5000, end: 65000 });
  assert.deepEqual(raw([[50000, 60000], [200, 3000]]), { start: 200, end: 3200 }, 'one ending past the file is skipped');
  assert.equal(raw([[200, 2000]]), null, '2000 bytes or less is never tried');
  assert.equal(raw([]), null);
});

test('keys: both tables, case ignored, modifiers ignored, anything else untouched', () => {
  const k = (key, mods = {}) => ({ key, ...mods });
  const normal = {
    s: 'star', S: 'star', x: 'reject', X: 'reject', 0: 'clear', Backspace: 'clear', Delete: 'clear',
    ArrowRight: 'next', ArrowLeft: 'prev', Escape: 'close', ' ': 'space',
    b: 'best', B: 'best', ArrowUp: 'up', ArrowDown: 'down',
    Enter: null, r: null, Home: null, a: null, Tab: null, PageDown: null,
  };
  for (const [key, want] of Object.entries(normal)) assert.equal(reviewAction(k(key), false), want, key);
  const end = {
    Enter: 'finish', r: 'again', R: 'again', Home: 'again', ArrowLeft: 'back', Escape: 'finish',
    s: null, x: null, ArrowRight: null, ' ': null, 0: null, b: null, ArrowUp: null, ArrowDown: null,
  };
  for (const [key, want] of Object.entries(end)) assert.equal(reviewAction(k(key), true), want, `end card: ${key}`);
  for (const mod of ['metaKey', 'ctrlKey', 'altKey']) {
    assert.equal(reviewAction(k('s', { [mod]: true }), false), null, mod);
    assert.equal(reviewAction(k('b', { [mod]: true }), false), null, mod);
    assert.equal(reviewAction(k('ArrowDown', { [mod]: true }), false), null, mod);
    assert.equal(reviewAction(k('Enter', { [mod]: true }), true), null, mod);
  }
  assert.equal(reviewAction(k('S', { shiftKey: true }), false), 'star');
  assert.equal(reviewAction(k('toString'), false), null, 'no inherited names');
});

test('preview caption: camera part only for a named camera; the place after it', () => {
  const date = new Date(2025, 5, 14, 9, 5);
  const when = `${fmtDay(date)} ${fmtTime(date)}`;
  assert.equal(previewCaption({ path: 'Trip/a.jpg', date, camera: 'Canon EOS R5' }),
    `Trip/a.jpg · ${when} · Canon EOS R5 · click outside to close`);
  assert.equal(previewCaption({ path: 'Trip/b.mp4', date, camera: 'Other' }), `Trip/b.mp4 · ${when} · click outside to close`);
  assert.equal(previewCaption({ path: 'Trip/c.jpg', date, camera: 'Other', place: 'Gion, Kyoto' }), `Trip/c.jpg · ${when} · Gion, Kyoto · click outside to close`);
  assert.equal(countText(0, 2, { date, place: 'Gion, Kyoto' }), `1 of 2, ${when} · Gion, Kyoto`);
  assert.equal(CANT_PREVIEW, ". This format can't be previewed here.");
});

// Two stacks among eight items: a burst 2-4 (pick 3) and a photo with its copy far apart (1 and 8).
const BURST = { ids: [2, 3, 4], pick: 3, kind: 'burst', copies: new Map() };
const COPY = { ids: [1, 8], pick: 1, kind: 'copies', copies: new Map([[8, 1]]) };
const stackOf = (id) => [BURST, COPY].find((s) => s.ids.includes(id)) ?? null;
const ids = (...xs) => xs.map((id) => ({ id }));
// A stop as text: its frames, then ">" and the frame shown for a stack.
const stopsText = (stops) => stops.map((s) => `${s.ids.join('+')}${s.stacked ? `>${s.shown}` : ''}`).join(' ');

test('stops: a stack in view is one stop at its first frame, shown by its pick; single items and whole-rating walks stay apart', () => {
  const cases = [
    ['everything', ids(1, 2, 3, 4, 5, 6, 7, 8), {}, '1+8>1 2+3+4>3 5 6 7'],
    ['stacking off', ids(1, 2, 3, 4, 5), { stacking: false }, '1 2 3 4 5'],
    ['starred: one by one', ids(2, 3, 8), { rateFilter: 'starred' }, '2 3 8'],
    ['rejected: one by one', ids(2, 4), { rateFilter: 'rejected' }, '2 4'],
    ['not rejected: still collapsed', ids(2, 4, 5), { rateFilter: 'notrejected' }, '2+3+4>3 5'],
    ['the pick out of view still shows the stop', ids(2, 4, 5), { rateFilter: 'unrated' }, '2+3+4>3 5'],
    ['one frame in view is still its stack', ids(4, 5, 8), {}, '3+4>3 5 1+8>1'],
    ['a copy first in view places the stop', ids(5, 6, 8), {}, '5 6 1+8>1'],
    ['no items', [], {}, ''],
  ];
  for (const [what, items, opts, want] of cases) assert.equal(stopsText(buildStops(items, stackOf, opts)), want, what);
  // Frames keep shot order when the pick is added to them.
  assert.deepEqual(buildStops(ids(4, 2), stackOf)[0].ids, [2, 3, 4]);
  const lone = { ids: [5], pick: 5, kind: 'burst', copies: new Map() };
  assert.equal(stopsText(buildStops(ids(5), () => lone)), '5', 'a stack of one frame is a single item');
});

test('stops: where review opens, and the end card counting items', () => {
  const stops = buildStops(ids(1, 2, 3, 4, 5, 6, 7, 8), stackOf);
  const rated = (r) => (id) => r[id] ?? 0;
  const cases = [
    ['a clicked frame of a stack shows that frame', 4, {}, { i: 1, shown: 4 }],
    ['a clicked copy opens its stack', 8, {}, { i: 0, shown: 8 }],
    ['a clicked single', 6, {}, { i: 3, shown: 6 }],
    ['an item not in the list', 99, {}, { i: 0, shown: 1 }],
    ['first stop with a frame nobody rated', null, { 1: 1, 8: -1, 3: 1 }, { i: 1, shown: 3 }],
    ['a stack is open while any frame is unrated', null, { 1: 1, 8: -1, 2: -1, 3: 1 }, { i: 1, shown: 3 }],
    ['all rated: the first stop', null, Object.fromEntries([1, 2, 3, 4, 5, 6, 7, 8].map((id) => [id, 1])), { i: 0, shown: 1 }],
  ];
  for (const [what, start, r, want] of cases) assert.deepEqual(startStop(stops, start, rated(r)), want, what);

  assert.deepEqual(stopFrames(stops), [1, 8, 2, 3, 4, 5, 6, 7]);
  const rating = { 1: 1, 8: -1, 2: -1, 3: 1, 4: -1 };
  const clips = stopFrames(stops).map((id) => clip(id, 'photo', { rating: rating[id] ?? 0 }));
  assert.equal(endSummary(clips), '2 starred, 3 rejected, 3 not decided yet.', '8 items in 5 stops');
});

test('stacks in review: up and down through the frames, B keeps one and rejects the rest, the note says what the stack is', () => {
  const steps = [[3, 1, 4], [3, -1, 2], [4, 1, null], [2, -1, null], [9, 1, null]];
  for (const [from, step, want] of steps) assert.equal(stepFrame([2, 3, 4], from, step), want, `${from} ${step}`);

  const best = (list, keep) => Object.fromEntries(keepBest(list, keep).map((c) => [c.id, c.rating]));
  assert.deepEqual(best([2, 3, 4], 3), { 2: -1, 3: 1, 4: -1 });
  assert.deepEqual(best([2, 3, 4], 4), { 2: -1, 3: -1, 4: 1 }, 'the kept frame, whichever it is');
  assert.deepEqual(best([], 5), { 5: 1 }, 'a single item is only starred');

  const note = (kind, n) => stackNote({ kind, ids: Array.from({ length: n }, (_, k) => k) });
  const notes = [
    ['burst', 5, 'Burst of 5'], ['bracket', 3, 'Exposure bracket of 3'], ['pair', 2, 'Raw and JPEG pair'],
    ['copies', 2, 'Photo and 1 copy'], ['copies', 4, 'Photo and 3 copies'],
  ];
  for (const [kind, n, what] of notes) assert.equal(note(kind, n), `${what} · ↑↓ choose · B keeps the best`, kind);
});
