import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cacheKey, previewRanges, rawJpegStarts, rawScanRanges, RAW_PREVIEW_MAX,
} from '../../src/js/core/thumb-sources.js';

test('cache key: format tag, clip key, modification time', () => {
  const clip = { key: 'trip/a.jpg|1234', file: { lastModified: 1718380800000 } };
  assert.equal(cacheKey(clip), '2|trip/a.jpg|1234|1718380800000');
});

test('embedded previews: only those above 2000 bytes that end within the file, in list order', () => {
  const jpegs = [[100, 5000], [9000, 2001], [200, 2000], [50, 1], [8000, 3000], { offset: 300, length: 4000 }];
  assert.deepEqual(previewRanges(jpegs, 11000), [[100, 5100], [8000, 11000], [300, 4300]]);
  assert.deepEqual(previewRanges(undefined, 100), []);
});

function withMarkers(size, places) {
  const b = new Uint8Array(size);
  for (const p of places) b.set([0xff, 0xd8, 0xff], p);
  return b;
}

test('raw scan: from byte 16, skipping 65,537 bytes past a failed start, at most six tries', () => {
  // A marker before 16 is not looked at; one right after a tried start is skipped.
  assert.deepEqual(rawJpegStarts(withMarkers(200000, [0, 16, 100, 65553, 65554])), [16, 65554]);
  const many = Array.from({ length: 10 }, (_, i) => 20 + i * 70000);
  assert.deepEqual(rawJpegStarts(withMarkers(800000, many)), many.slice(0, 6));
  // The three bytes must lie before the last three of what was read.
  assert.deepEqual(rawJpegStarts(withMarkers(40, [37])), []);
  assert.deepEqual(rawJpegStarts(withMarkers(40, [36])), [36]);
  assert.deepEqual(rawJpegStarts(new Uint8Array(10)), []);
  // FF FF D8 FF: the start is the second FF.
  const b = new Uint8Array(64); b.set([0xff, 0xff, 0xd8, 0xff], 20);
  assert.deepEqual(rawJpegStarts(b), [21]);
  // Each try reads 16 MiB or up to the end of the file.
  assert.deepEqual(rawScanRanges(withMarkers(1000, [20]), 30_000_000), [[20, 20 + RAW_PREVIEW_MAX]]);
  assert.deepEqual(rawScanRanges(withMarkers(1000, [20]), 5000), [[20, 5000]]);
});
