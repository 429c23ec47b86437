// photoMeta reads a small first chunk and the 512 KiB window only when the parse needs
// bytes past that chunk: the facts must be the same as those of one full read.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { photoMeta } from '../../src/js/core/photo.js';
import { VIDEO_RE, isMedia } from '../../src/js/core/media-kinds.js';
import { setNow } from '../../src/js/core/clock.js';
import { bytesSource, sparseSource, latin1Bytes } from '../support/byte-source.mjs';
import { fixturesDir } from '../support/fixtures.mjs';

const WINDOW = 512 * 1024;
const FIRST = 64 * 1024;
const KiB = 1024;

before(() => setNow(Date.UTC(2026, 0, 15, 12)));
after(() => setNow(null));

const fullRead = (src) => photoMeta(src, { firstRead: WINDOW });
const photoFixtures = () => readdirSync(fixturesDir(), { recursive: true })
  .filter((rel) => isMedia(path.basename(rel)) && !VIDEO_RE.test(rel)).sort();

describe('small first read', () => {
  test('every photo fixture: the same facts for any first read size, at most two reads', async () => {
    const dir = fixturesDir();
    const names = photoFixtures();
    assert.ok(names.length >= 5, 'the fixtures are there');
    let twoReads = 0;
    for (const name of names) {
      const bytes = new Uint8Array(readFileSync(path.join(dir, name)));
      const expected = await fullRead(bytesSource(bytes, name));
      for (const firstRead of [300, 4 * KiB, 16 * KiB, FIRST]) {
        const src = bytesSource(bytes, name);
        assert.deepEqual(await photoMeta(src, { firstRead }), expected, `${name}, first read ${firstRead}`);
        assert.ok(src.reads.length <= 2, `${name}: ${src.reads.length} reads`);
      }
      const src = bytesSource(bytes, name);
      await photoMeta(src);
      if (src.reads.length === 2) twoReads++;
    }
    // Shown so a change of the first read's size can be judged on real files.
    console.log(`# ${twoReads} of ${names.length} photo fixtures needed the full window after ${FIRST} bytes`);
  });

  // A little-endian TIFF at 0 whose values and Exif IFD lie where the case puts them.
  function farTiff({ modelAt, exifAt, dateTimeAt = 0, size = 2 * 1024 * KiB }) {
    const head = new Uint8Array(64);
    const dv = new DataView(head.buffer);
    head.set([0x49, 0x49]);
    dv.setUint16(2, 42, true);
    dv.setUint32(4, 8, true);
    const entries = [[0x0110, 2, 13, modelAt], [0x8769, 4, 1, exifAt]];
    if (dateTimeAt) entries.push([0x0132, 2, 20, dateTimeAt]);
    dv.setUint16(8, entries.length, true);
    entries.forEach(([tag, type, count, value], i) => {
      const e = 10 + 12 * i;
      dv.setUint16(e, tag, true); dv.setUint16(e + 2, type, true);
      dv.setUint32(e + 4, count, true); dv.setUint32(e + 8, value, true);
    });
    const exif = new Uint8Array(18);
    const ev = new DataView(exif.buffer);
    ev.setUint16(0, 1, true);
    ev.setUint16(2, 0x9003, true); ev.setUint16(4, 2, true); ev.setUint32(6, 20, true); ev.setUint32(10, exifAt + 18, true);
    const patches = [
      { at: 0, bytes: head },
      { at: modelAt, bytes: latin1Bytes('Canon EOS R6\0') },
      { at: exifAt, bytes: exif },
      { at: exifAt + 18, bytes: latin1Bytes('2024:05:06 07:08:09\0') },
    ];
    if (dateTimeAt) patches.push({ at: dateTimeAt, bytes: latin1Bytes('2023:01:02 03:04:05\0') });
    return sparseSource(size, patches, 'far.dng');
  }

  test('EXIF values and IFDs past the first read: read again only when the window holds them', async (t) => {
    const cases = [
      // name, layout, reads, camera, date
      ['all within the first read', { modelAt: 1000, exifAt: 2000 }, 1, 'Canon EOS R6', '2024-05-06T07:08:09'],
      ['the Exif IFD at 200 KiB', { modelAt: 1000, exifAt: 200 * KiB }, 2, 'Canon EOS R6', '2024-05-06T07:08:09'],
      ['the model text at 300 KiB', { modelAt: 300 * KiB, exifAt: 2000 }, 2, 'Canon EOS R6', '2024-05-06T07:08:09'],
      ['the model text across the first read\'s end', { modelAt: FIRST - 5, exifAt: 2000 }, 2, 'Canon EOS R6', '2024-05-06T07:08:09'],
      // Past the window the full read misses it too, and DateTime (within reach) dates it.
      ['the Exif IFD past the window', { modelAt: 1000, exifAt: 600 * KiB, dateTimeAt: 3000 }, 1, 'Canon EOS R6', '2023-01-02T03:04:05'],
      ['the Exif IFD at the file\'s last bytes', { modelAt: 1000, exifAt: 300 * KiB - 10, size: 300 * KiB, dateTimeAt: 3000 }, 2, 'Canon EOS R6', '2023-01-02T03:04:05'],
    ];
    for (const [name, layout, reads, camera, date] of cases) {
      await t.test(name, async () => {
        const src = farTiff(layout);
        const meta = await photoMeta(src);
        assert.equal(src.reads.length, reads);
        assert.deepEqual(src.reads[0], [0, FIRST]);
        if (reads === 2) assert.deepEqual(src.reads[1], [0, Math.min(WINDOW, src.size)]);
        assert.equal(meta.camera, camera);
        assert.equal(meta.date.getTime(), new Date(date).getTime());
        assert.deepEqual(meta, await fullRead(farTiff(layout)));
      });
    }
  });

  test('the date text search reads the window only when the first read has no date text', async (t) => {
    // A JPEG whose scan starts before any EXIF: only the text search can date it.
    const sos = Uint8Array.of(0xff, 0xd8, 0xff, 0xda, 0, 2);
    for (const [at, reads] of [[1000, 1], [FIRST - 10, 2], [200 * KiB, 2], [300 * KiB, 2]]) {
      await t.test(`date text at ${at}`, async () => {
        const make = () => sparseSource(WINDOW + 1, [{ at: 0, bytes: sos }, { at, bytes: latin1Bytes('2018:07:25 16:34:23') }], 'x.jpg');
        const src = make();
        const meta = await photoMeta(src);
        assert.equal(src.reads.length, reads);
        assert.deepEqual(meta, await fullRead(make()));
        assert.equal(meta.date === null, at > 256 * KiB - 19);
      });
    }
    await t.test('no TIFF start in the first read: the search for one goes on in the window', async () => {
      const make = () => sparseSource(WINDOW + 1, [{ at: 100 * KiB, bytes: latin1Bytes('MM\0*\0\0\0\x08\0\0') }], 'x.heic');
      const src = make();
      await photoMeta(src);
      assert.equal(src.reads.length, 2);
      assert.deepEqual(await photoMeta(make()), await fullRead(make()));
    });
  });

  test('mutated fixture bytes: the same facts as one full read', async () => {
    const dir = fixturesDir();
    const photos = photoFixtures().map((n) => new Uint8Array(readFileSync(path.join(dir, n))).subarray(0, WINDOW + 4096));
    let seed = 12345;
    const rand = (n) => { seed = (seed * 1103515245 + 12345) >>> 0; return seed % n; };
    for (let k = 0; k < 1500; k++) {
      const bytes = photos[k % photos.length].slice();
      // Mutations near the start reach the EXIF structure; a few anywhere.
      for (let m = 1 + rand(6); m > 0; m--) bytes[rand(m > 2 ? bytes.length : Math.min(bytes.length, 4096))] = rand(256);
      const firstRead = [64, 1024, 8 * KiB, FIRST][k % 4];
      const got = await photoMeta(bytesSource(bytes), { firstRead });
      assert.deepEqual(got, await fullRead(bytesSource(bytes)), `case ${k}`);
    }
  });
});
