// The thumbnail cache record: which records are thumbnails, and which readings in them are used.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isThumbRecord, recordReading, thumbRecord } from '../../src/js/core/thumb-record.js';
import { readQuality } from '../../src/js/core/quality.js';

const jpeg = () => Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 0]).buffer;

// A real reading: a 32 x 32 picture of soft stripes.
const rgba = new Uint8ClampedArray(32 * 32 * 4);
for (let i = 0; i < 32 * 32; i++) rgba.fill(i % 32 < 16 ? 40 : 200, i * 4, i * 4 + 3).fill(255, i * 4 + 3, i * 4 + 4);
const q = readQuality(rgba, 32, 32);

test('records: old ones without a reading stay thumbnails; a damaged reading is passed over, not the thumbnail', () => {
  assert.ok(q, 'the sample gives a reading');
  const cases = [
    // record, a thumbnail?, its reading
    [{ buf: jpeg(), duration: 0 }, true, null], // written before readings
    [{ buf: jpeg(), duration: 12.5, q }, true, q],
    [thumbRecord(jpeg(), 3, q), true, q],
    [thumbRecord(jpeg(), 0, null), true, null],
    [{ buf: jpeg(), duration: 0, q: null }, true, null],
    [{ buf: jpeg(), duration: 0, q: 'garbage' }, true, null],
    [{ buf: jpeg(), duration: 0, q: { ...q, v: q.v + 1 } }, true, null], // a reading of another kind
    [{ buf: jpeg(), duration: 0, q: { ...q, focus: NaN } }, true, null],
    [{ buf: jpeg(), duration: 0, q: { ...q, hash: 'xyz' } }, true, null],
    [{ buf: jpeg(), duration: 0, q: { ...q, sharp: '0.5' } }, true, null],
    [{ buf: jpeg(), duration: -1, q }, false, null],
    [{ buf: Uint8Array.from([0x89, 0x50, 0x4e, 0x47]).buffer, duration: 0, q }, false, null],
    [{ buf: new Uint8Array(jpeg()), duration: 0, q }, false, null], // bytes, not an ArrayBuffer
    [null, false, null],
  ];
  for (const [rec, thumb, reading] of cases) {
    const label = JSON.stringify(rec, (k, v) => (v instanceof ArrayBuffer ? `buf(${v.byteLength})` : v));
    assert.equal(isThumbRecord(rec), thumb, label);
    assert.deepEqual(recordReading(rec), reading, label);
  }
  assert.equal('q' in thumbRecord(jpeg(), 0, null), false);
});
