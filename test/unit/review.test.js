import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  startIndex, countText, stateText, endSummary, bitmapWidth, holdPositions, nextVideo, moveFrom,
  afterRating, photoSourcePlan, reviewAction, previewCaption, CANT_PREVIEW,
} from '../../src/js/core/review-nav.js';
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
    Enter: null, r: null, Home: null, a: null, ArrowUp: null, Tab: null,
  };
  for (const [key, want] of Object.entries(normal)) assert.equal(reviewAction(k(key), false), want, key);
  const end = {
    Enter: 'finish', r: 'again', R: 'again', Home: 'again', ArrowLeft: 'back', Escape: 'finish',
    s: null, x: null, ArrowRight: null, ' ': null, 0: null,
  };
  for (const [key, want] of Object.entries(end)) assert.equal(reviewAction(k(key), true), want, `end card: ${key}`);
  for (const mod of ['metaKey', 'ctrlKey', 'altKey']) {
    assert.equal(reviewAction(k('s', { [mod]: true }), false), null, mod);
    assert.equal(reviewAction(k('Enter', { [mod]: true }), true), null, mod);
  }
  assert.equal(reviewAction(k('S', { shiftKey: true }), false), 'star');
  assert.equal(reviewAction(k('toString'), false), null, 'no inherited names');
});

test('preview caption: camera part only for a named camera', () => {
  const date = new Date(2025, 5, 14, 9, 5);
  const when = `${fmtDay(date)} ${fmtTime(date)}`;
  assert.equal(previewCaption({ path: 'Trip/a.jpg', date, camera: 'Canon EOS R5' }),
    `Trip/a.jpg · ${when} · Canon EOS R5 · click outside to close`);
  assert.equal(previewCaption({ path: 'Trip/b.mp4', date, camera: 'Other' }), `Trip/b.mp4 · ${when} · click outside to close`);
  assert.equal(CANT_PREVIEW, ". This format can't be previewed here.");
});
