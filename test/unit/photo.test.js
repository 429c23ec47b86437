// EXIF reader: dates, cameras, orientation and preview lists from synthetic TIFF/JPEG
// structures and from real camera files checked against the exiftool manifest.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { photoMeta, parseTiff, exifDate } from '../../src/js/core/photo.js';
import { ShortRead } from '../../src/js/core/bytes.js';
import { setNow } from '../../src/js/core/clock.js';
import { bytesSource, sparseSource, failingSource, latin1Bytes, concat } from '../support/byte-source.mjs';
import { buildTiff, buildJpeg, exifPayload } from '../support/tiff-builder.mjs';
import { fixturesDir, manifest } from '../support/fixtures.mjs';
import { fsFileSource } from '../support/fs-source.mjs';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const DAY = 86_400_000;
before(() => setNow(NOW));
after(() => setNow(null));

const MAKE = 0x010f, MODEL = 0x0110, DATE_TIME = 0x0132, ORIENTATION = 0x0112, DATE_ORIGINAL = 0x9003;
const EXIF_IFD = 0x8769, SUB_IFDS = 0x014a, PREVIEW_AT = 0x0201, PREVIEW_LEN = 0x0202;
const STRIP_AT = 0x0111, STRIP_LEN = 0x0117;
const ASCII = 2, SHORT = 3, LONG = 4;
const text = (tag, value, count) => ({ tag, type: ASCII, value, count });
const long = (tag, value, count) => ({ tag, type: LONG, value, count });
const short = (tag, value) => ({ tag, type: SHORT, value });
const preview = (at, len) => [long(PREVIEW_AT, at), long(PREVIEW_LEN, len)];

const tiffView = (layout) => { const b = buildTiff(layout); return new DataView(b.buffer); };
const metaOf = (bytes, name = 'photo.bin') => photoMeta(bytesSource(bytes, name));
const local = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();
const ms = (date) => date?.getTime() ?? null;

describe('exifDate', () => {
  test('reads local camera time and rejects what is malformed or implausible', () => {
    const ahead = (days) => { const d = new Date(NOW + days * DAY); return `${d.getFullYear()}:${String(d.getMonth() + 1).padStart(2, '0')}:${String(d.getDate()).padStart(2, '0')} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}:00`; };
    const cases = [
      ['2025:06:14 18:50:11', local(2025, 6, 14, 18, 50, 11)],
      ['2025:01:15 12:00:00', Date.UTC(2025, 0, 15, 11, 0, 0)], // Oslo is UTC+1 in winter
      ['2025:06:14 18:50:11+02:00 and more', local(2025, 6, 14, 18, 50, 11)],
      ['2024:13:01 00:00:00', local(2025, 1, 1)], // month 13 carries into the next year
      ['2025:03:00 10:00:00', local(2025, 2, 28, 10)], // day 0 is the last day of the month before
      ['2025:06:14 24:00:00', local(2025, 6, 15)], // hour 24 is midnight of the next day
      ['1995:01:01 00:00:00', local(1995, 1, 1)],
      ['1994:12:31 23:59:59', null],
      ['0000:00:00 00:00:00', null],
      ['0099:06:14 12:00:00', null], // a two-digit year is not 1999
      [ahead(365), Math.floor((NOW + 365 * DAY) / 60000) * 60000],
      [ahead(367), null],
      ['2025:06:14 18:50', null],
      ['2025-06-14 18:50:11', null],
      ['2025:06:14T18:50:11', null],
      [' 2025:06:14 18:50:11', null],
      ['', null],
      [null, null],
      [undefined, null],
    ];
    for (const [input, expected] of cases) assert.equal(ms(exifDate(input)), expected, String(input));
  });
});

describe('parseTiff', () => {
  test('header: magic other than 42 gives none; a cut-off header fails', () => {
    const bytes = buildTiff({ ifds: [{ entries: [text(MAKE, 'Nikon\0')] }] });
    new DataView(bytes.buffer).setUint16(2, 85, true);
    assert.equal(parseTiff(new DataView(bytes.buffer), 0), null);
    assert.throws(() => parseTiff(new DataView(new ArrayBuffer(7)), 0), ShortRead);
    assert.throws(() => parseTiff(new DataView(new ArrayBuffer(20)), 13), ShortRead);
  });

  test('both byte orders; 16-bit numbers come from the start of the value field', () => {
    for (const order of ['II', 'MM']) {
      const facts = parseTiff(tiffView({ order, ifds: [{ entries: [text(MAKE, 'Canon\0'), short(ORIENTATION, 6)] }] }), 0);
      assert.equal(facts.make, 'Canon', order);
      assert.equal(facts.orientation, 6, order);
    }
  });

  test('text values', async (t) => {
    const cases = [
      ['terminated text', 'Canon EOS 5D\0', undefined, 'Canon EOS 5D'],
      ['count 4 in the value field, terminated', 'ABC\0', 4, 'ABC'],
      ['count 4 in the value field, no terminating zero', 'ABCD', 4, 'ABCD'],
      ['count equal to the text length, no zero (as some cameras write)', 'KODAK DX4900 ZOOM DIGITAL CAMERA', 32, 'KODAK DX4900 ZOOM DIGITAL CAMERA'],
      ['count shorter than the stored text', 'ABCDEFGH', 5, 'ABCDE'],
      ['stops at the first zero', 'AB\0CD\0', undefined, 'AB'],
      ['spaces at both ends are removed', '   Canon   \0', undefined, 'Canon'],
      ['count 0', 'ABC\0', 0, ''],
      ['bytes above 0x7f are Latin-1 characters', 'Caf\xe9\0', undefined, 'Caf\xe9'],
    ];
    for (const [name, value, count, expected] of cases) {
      await t.test(name, () => {
        const facts = parseTiff(tiffView({ ifds: [{ entries: [text(MODEL, value, count)] }] }), 0);
        assert.equal(facts.model, expected);
      });
    }
    await t.test('a value running past the bytes read stops at their end; one lying past them is empty', () => {
      const bytes = buildTiff({ ifds: [{ entries: [text(MAKE, { raw: 0 }, 40), text(MODEL, { raw: 10_000 }, 40)] }] });
      const tail = latin1Bytes('Fujifilm');
      const all = concat(bytes, tail);
      new DataView(all.buffer).setUint32(8 + 2 + 8, bytes.length, true); // Make's value: the tail
      const facts = parseTiff(new DataView(all.buffer), 0);
      assert.equal(facts.make, 'Fujifilm');
      assert.equal(facts.model, '');
    });
  });

  test('the first entry met wins, even an empty text or a 0', () => {
    const facts = parseTiff(tiffView({
      ifds: [
        { entries: [text(MAKE, '\0\0\0\0\0'), short(ORIENTATION, 0), long(EXIF_IFD, { ifd: 1 })], next: 2 },
        { entries: [text(MAKE, 'Exif make\0'), short(ORIENTATION, 6), text(DATE_ORIGINAL, '2020:01:01 10:00:00\0')] },
        { entries: [text(DATE_ORIGINAL, '2021:01:01 10:00:00\0'), text(MODEL, 'Second\0'), text(MODEL, 'Third\0')] },
      ],
    }), 0);
    assert.equal(facts.make, '');
    assert.equal(facts.orientation, 0);
    assert.equal(facts.dateOriginal, '2020:01:01 10:00:00', 'the Exif IFD is read at once, before the next IFD');
    assert.equal(facts.model, 'Second');
  });

  test('previews and strips are per IFD, the later entry of a tag replacing the earlier', () => {
    const facts = parseTiff(tiffView({
      ifds: [
        { entries: [long(PREVIEW_AT, 100), long(PREVIEW_AT, 200), long(PREVIEW_LEN, 50), long(STRIP_AT, 900), long(STRIP_LEN, 30)], next: 1 },
        { entries: [long(PREVIEW_AT, 300)], next: 2 }, // no length: no pair
        { entries: [long(STRIP_AT, [1, 2, 3]), long(STRIP_LEN, 60), long(PREVIEW_LEN, 60)] }, // StripOffsets of count 3
      ],
    }), 0);
    assert.deepEqual(facts.jpegs, [[200, 50], [900, 30]]);
  });

  test('a loop of IFDs reads each once', () => {
    const facts = parseTiff(tiffView({
      ifds: [
        { entries: [...preview(10, 1), long(EXIF_IFD, { ifd: 0 })], next: 1 },
        { entries: preview(20, 2), next: 0 },
      ],
    }), 0);
    assert.deepEqual(facts.jpegs, [[10, 1], [20, 2]]);
  });

  test('IFDs are read down to depth 4; one at depth 5 is not', () => {
    const chain = [0, 1, 2, 3, 4].map((k) => ({ entries: [long(EXIF_IFD, { ifd: k + 1 }), ...preview(1000 + k, k + 1)] }));
    chain.push({ entries: [text(MAKE, 'too deep\0'), ...preview(2000, 99)] });
    const facts = parseTiff(tiffView({ ifds: chain }), 0);
    assert.equal(facts.make, null);
    assert.deepEqual(facts.jpegs.map(([at]) => at), [1004, 1003, 1002, 1001, 1000]);
  });

  test('SubIFDs: count 1 is the IFD itself; of six offsets the first four are followed', () => {
    const subs = [1, 2, 3, 4, 5, 6].map((k) => ({ entries: preview(k * 100, k) }));
    const six = parseTiff(tiffView({ ifds: [{ entries: [long(SUB_IFDS, [1, 2, 3, 4, 5, 6].map((k) => ({ ifd: k })))] }, ...subs] }), 0);
    assert.deepEqual(six.jpegs, [[100, 1], [200, 2], [300, 3], [400, 4]]);
    const one = parseTiff(tiffView({ ifds: [{ entries: [long(SUB_IFDS, { ifd: 1 })] }, subs[0]] }), 0);
    assert.deepEqual(one.jpegs, [[100, 1]]);
  });

  test('an IFD whose entry is cut off keeps what came before but drops its pairs and its next link', () => {
    const bytes = buildTiff({
      first: 2,
      ifds: [
        { entries: [text(MODEL, 'Sub\0')] },
        { entries: [short(ORIENTATION, 8)] },
        { entries: [text(MAKE, 'Cut\0'), long(EXIF_IFD, { ifd: 0 }), ...preview(10, 20)], next: 1 },
      ],
    });
    const view = new DataView(bytes.buffer);
    const ifd0 = view.getUint32(4, true);
    assert.equal(ifd0 + 2 + 12 * 4 + 4, bytes.length, 'IFD0 ends the bytes');
    view.setUint16(ifd0, 5, true); // a fifth entry that would run past the end
    const facts = parseTiff(view, 0);
    assert.equal(facts.make, 'Cut');
    assert.equal(facts.model, 'Sub');
    assert.deepEqual(facts.jpegs, []);
    assert.equal(facts.orientation, null);
  });

  test('offsets are relative to the TIFF header', () => {
    const tiff = buildTiff({ ifds: [{ entries: [text(MAKE, 'Relative offsets\0'), ...preview(10, 20)] }] });
    const bytes = concat(new Uint8Array(37), tiff);
    const facts = parseTiff(new DataView(bytes.buffer), 37);
    assert.equal(facts.make, 'Relative offsets');
    assert.deepEqual(facts.jpegs, [[10, 20]]);
  });
});

describe('photoMeta: where the EXIF block is', () => {
  const tiff = buildTiff({
    ifds: [{ entries: [text(MAKE, 'Canon\0'), text(MODEL, 'Canon EOS R6\0'), short(ORIENTATION, 6),
      text(DATE_TIME, '2024:05:06 07:08:09\0'), ...preview(100, 5000)] }],
  });
  const DATED = local(2024, 5, 6, 7, 8, 9);
  const app0 = [0xe0, latin1Bytes('JFIF\0\x01\x01\0\0\x01\0\x01\0\0')];
  const xmp = [0xe1, latin1Bytes('http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>')];
  const exif = [0xe1, exifPayload(tiff)];

  test('JPEG segment walks', async (t) => {
    const cases = [
      ['EXIF first', buildJpeg([exif]), true, DATED],
      ['APP0 before the EXIF APP1', buildJpeg([app0, exif]), true, DATED],
      ['first APP1 is XMP, the second EXIF', buildJpeg([app0, xmp, exif]), true, DATED],
      // Not read as EXIF; its DateTime text is still found by the text search.
      ['start of scan before any EXIF', concat(Uint8Array.of(0xff, 0xd8, 0xff, 0xda, 0, 8, 1, 2, 3, 4, 5, 6), buildJpeg([exif]).subarray(2)), false, DATED],
      ['no EXIF at all', buildJpeg([app0, xmp]), false, null],
      ['an APP1 with another identifier only', buildJpeg([[0xe1, latin1Bytes('Exix\0\0')], app0]), false, null],
    ];
    for (const [name, bytes, found, date] of cases) {
      await t.test(name, async () => {
        const meta = await metaOf(bytes, 'photo.jpg');
        assert.equal(meta.camera, found ? 'Canon EOS R6' : null);
        assert.equal(meta.orientation, found ? 6 : 1);
        assert.equal(ms(meta.date), date);
        assert.deepEqual(meta.jpegs, [], 'offsets inside a JPEG\'s EXIF block are not file offsets');
      });
    }
  });

  test('a raw file that is TIFF from byte 0 lists every preview pair, longest first', async () => {
    const raw = buildTiff({
      ifds: [
        { entries: [long(SUB_IFDS, [{ ifd: 1 }, { ifd: 2 }]), long(STRIP_AT, 9000), long(STRIP_LEN, 300)] },
        { entries: preview(1000, 2000) },
        { entries: preview(5000, 4000) },
      ],
    });
    assert.deepEqual((await metaOf(raw, 'x.nef')).jpegs, [[5000, 4000], [1000, 2000], [9000, 300]]);
    const sameLength = buildTiff({ ifds: [{ entries: preview(10, 7), next: 1 }, { entries: preview(20, 7), next: 2 }, { entries: preview(30, 9) }] });
    assert.deepEqual((await metaOf(sameLength)).jpegs, [[30, 9], [10, 7], [20, 7]], 'equal lengths keep their order');
  });

  test('other containers: the first TIFF start from byte 4 on; its previews are not file offsets', async () => {
    const heic = concat(latin1Bytes('\0\0\0\x18ftypheic'), new Uint8Array(300), tiff);
    const meta = await metaOf(heic, 'x.heic');
    assert.equal(meta.camera, 'Canon EOS R6');
    assert.equal(ms(meta.date), DATED);
    assert.deepEqual(meta.jpegs, []);
    const atByte2 = concat(Uint8Array.of(0, 0), tiff);
    assert.equal((await metaOf(atByte2)).camera, null, 'the search starts at byte 4');
  });

  test('RAF: the header pair at 84/88, whatever TIFF block the search finds', async () => {
    const fujiHeader = (len) => {
      const h = new Uint8Array(len);
      h.set(latin1Bytes('FUJIFILMCCD-RAW 0201FF383501'));
      if (len >= 92) { const dv = new DataView(h.buffer); dv.setUint32(84, 148); dv.setUint32(88, 12167); }
      return h;
    };
    const big = await metaOf(concat(fujiHeader(100), tiff), 'x.raf');
    assert.deepEqual(big.jpegs, [[148, 12167]]);
    assert.equal(big.camera, 'Canon EOS R6');
    assert.equal(big.orientation, 6);
    assert.deepEqual((await metaOf(fujiHeader(93), 'x.raf')).jpegs, [[148, 12167]], '93 bytes are enough');
    assert.deepEqual((await metaOf(fujiHeader(92), 'x.raf')).jpegs, [], '92 bytes are not');
  });

  test('a TIFF header cut off by the end of the bytes: no facts, the text search still runs', async () => {
    const bytes = concat(buildJpeg([[0xe1, latin1Bytes('Exif\0\0II*\0')]]).subarray(0, 16), latin1Bytes(' 2019:02:03 04:05:06'));
    const meta = await metaOf(bytes, 'cut.jpg');
    assert.equal(ms(meta.date), local(2019, 2, 3, 4, 5, 6));
    assert.equal(meta.camera, null);
  });

  test('a first read of 64 KiB; the 512 KiB window only when the EXIF reaches past it', async () => {
    const src = sparseSource(40 * 1024 * 1024, [{ at: 0, bytes: tiff }], 'big.dng');
    assert.equal((await photoMeta(src)).camera, 'Canon EOS R6');
    assert.deepEqual(src.reads, [[0, 65536]]);
    const whole = sparseSource(40 * 1024 * 1024, [{ at: 0, bytes: tiff }], 'big.dng');
    await photoMeta(whole, { firstRead: 524288 });
    assert.deepEqual(whole.reads, [[0, 524288]]);
    const small = bytesSource(tiff);
    await photoMeta(small);
    assert.deepEqual(small.reads, [[0, tiff.length]]);
    const empty = await photoMeta(bytesSource(new Uint8Array(0)));
    assert.deepEqual(empty, { date: null, camera: null, jpegs: [], orientation: 1, wall: null, offset: null, gps: null, bias: null, pos: null });
  });

  test('a failing ranged read fails the reader', async () => {
    await assert.rejects(photoMeta(failingSource(5000)), /os error 2/);
  });
});

describe('photoMeta: facts', () => {
  const withEntries = (...entries) => metaOf(buildTiff({ ifds: [{ entries }] }));

  test('dates: DateTimeOriginal, then DateTime, then the first date text in 256 KiB', async (t) => {
    const zeros = '0000:00:00 00:00:00\0';
    const cases = [
      ['DateTimeOriginal wins', [text(DATE_ORIGINAL, '2021:02:03 04:05:06\0'), text(DATE_TIME, '2022:01:01 00:00:00\0')], '', local(2021, 2, 3, 4, 5, 6)],
      ['all-zero DateTimeOriginal, valid DateTime', [text(DATE_ORIGINAL, zeros), text(DATE_TIME, '2022:01:01 00:00:00\0')], '', local(2022, 1, 1)],
      ['no EXIF date: a date text after the TIFF block', [text(DATE_TIME, zeros)], 'xmp 2018:07:25 16:34:23 xmp', local(2018, 7, 25, 16, 34, 23)],
      ['the first date text is before 1995: none, though a valid one follows', [], '1990:01:01 00:00:00 2018:07:25 16:34:23', null],
      ['ISO-shaped dates are not EXIF-shaped', [], '2018-07-25T16:34:23', null],
      ['an out-of-range field is not EXIF-shaped', [], '2018:07:25 16:64:23', null],
    ];
    for (const [name, entries, trailer, expected] of cases) {
      await t.test(name, async () => {
        const bytes = concat(buildTiff({ ifds: [{ entries }] }), latin1Bytes(trailer));
        assert.equal(ms((await metaOf(bytes)).date), expected);
      });
    }
    await t.test('a date text beyond the first 256 KiB is not found', async () => {
      const at = (pos) => sparseSource(300 * 1024, [{ at: pos, bytes: latin1Bytes('2018:07:25 16:34:23') }]);
      assert.equal(ms((await photoMeta(at(256 * 1024 - 19))).date), local(2018, 7, 25, 16, 34, 23));
      assert.equal((await photoMeta(at(256 * 1024 - 18))).date, null);
    });
  });

  test('camera from make and model', async (t) => {
    const cases = [
      ['Canon', 'Canon EOS 1300D', 'Canon EOS 1300D'],
      ['NIKON CORPORATION', 'NIKON D70', 'NIKON D70'],
      ['SONY', 'DSC-F828', 'SONY DSC-F828'],
      ['OLYMPUS IMAGING CORP.', 'E-M10', 'OLYMPUS E-M10'],
      ['Google', 'pixel 8', 'Google pixel 8'],
      ['PENTAX Corporation', 'pentax K10D', 'pentax K10D'],
      ['  FUJIFILM  ', 'X-T5', 'FUJIFILM X-T5'],
      [null, 'X', 'X'],
      ['', 'X', 'X'],
      ['Apple', '', null],
      ['Apple', null, null],
      ['Apple', '   ', null],
    ];
    for (const [make, model, camera] of cases) {
      await t.test(`${JSON.stringify(make)} + ${JSON.stringify(model)}`, async () => {
        const entries = [];
        if (make !== null) entries.push(text(MAKE, `${make}\0`));
        if (model !== null) entries.push(text(MODEL, `${model}\0`));
        assert.equal((await withEntries(...entries)).camera, camera);
      });
    }
  });

  test('orientation: 1 when absent or 0', async () => {
    assert.equal((await withEntries(short(ORIENTATION, 8))).orientation, 8);
    assert.equal((await withEntries(short(ORIENTATION, 0), { tag: 0x0112, type: SHORT, value: 6 })).orientation, 1);
    assert.equal((await withEntries(text(MAKE, 'Canon\0'))).orientation, 1);
  });

  test('texts stored without a terminating zero keep their last character', async () => {
    // Such a camera writes count = the text's length; cutting one byte would lose
    // the shot date (leaving the modify date) and the camera's last letter.
    const meta = await withEntries(
      text(MAKE, 'EASTMAN KODAK COMPANY', 21),
      text(MODEL, 'KODAK DX4900 ZOOM DIGITAL CAMERA', 32),
      text(DATE_TIME, '2002:05:02 08:00:00\0'),
      text(DATE_ORIGINAL, '2002:05:01 10:22:28', 19),
    );
    assert.equal(meta.camera, 'EASTMAN KODAK DX4900 ZOOM DIGITAL CAMERA');
    assert.equal(ms(meta.date), local(2002, 5, 1, 10, 22, 28));
  });
});

describe('real photos and raw files', () => {
  const photos = manifest().files.filter((f) => f.kind !== 'video');
  const read = (f) => readFileSync(`${fixturesDir()}/${f.path}`);
  const localDate = (s) => {
    const m = /^(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d)/.exec(s ?? '');
    if (!m || +m[1] < 1995) return null;
    return new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime();
  };
  // The last resort: the first EXIF-shaped date text in the first 256 KiB.
  const dateText = (bytes) => {
    const m = /(19|20)\d\d:[01]\d:[0-3]\d [0-2]\d:[0-5]\d:[0-5]\d/.exec(bytes.subarray(0, 262144).toString('latin1'));
    return m ? localDate(m[0]) : null;
  };
  const composeCamera = (make, model) => {
    if (!model) return null;
    const brand = (make ?? '').split(' ')[0];
    return model.toLowerCase().startsWith(brand.toLowerCase()) ? model : `${brand} ${model}`.trim();
  };
  const pair = (et, start, length) => [et[start], et[length]];

  // Raw files whose TIFF starts at byte 0 list every IFD's JPEGInterchangeFormat pair and
  // every strip pair of count 1; exiftool names only some of them. Strip offsets/lengths
  // are exiftool's too: `exiftool -a -G1 -n -StripOffsets -StripByteCounts FILE`.
  const PREVIEWS = {
    'raw/CanonRaw.cr2': (et) => [
      pair(et, 'IFD1:ThumbnailOffset', 'IFD1:ThumbnailLength'),
      pair(et, 'IFD0:PreviewImageStart', 'IFD0:PreviewImageLength'), // CR2 stores it as IFD0's strip
      [8664, 16], [8648, 16], // IFD2 (small RGB image) and IFD3 (raw data) strips
    ],
    'raw/CanonRaw-preview.cr2': (et) => [
      pair(et, 'IFD0:PreviewImageStart', 'IFD0:PreviewImageLength'),
      pair(et, 'IFD1:ThumbnailOffset', 'IFD1:ThumbnailLength'),
      [59710, 16], [59694, 16], // IFD2 and IFD3 strips
    ],
    'raw/DNG.dng': (et) => [
      [13470, 192], // IFD0's 8x8 RGB strip
      pair(et, 'SubIFD2:JpgFromRawStart', 'SubIFD2:JpgFromRawLength'),
      pair(et, 'SubIFD1:PreviewImageStart', 'SubIFD1:PreviewImageLength'),
    ],
    'raw/DNG-preview.dng': (et) => [
      pair(et, 'SubIFD2:JpgFromRawStart', 'SubIFD2:JpgFromRawLength'),
      pair(et, 'SubIFD1:PreviewImageStart', 'SubIFD1:PreviewImageLength'),
      [77608, 192],
    ],
    // PreviewIFD:PreviewImage lives in the maker notes, which are not read.
    'raw/Nikon.nef': (et) => [
      pair(et, 'SubIFD:JpgFromRawStart', 'SubIFD:JpgFromRawLength'),
      [1376, 18], [6170, 18], // SubIFD1 (raw data) then IFD0 strips: a SubIFD finishes before its parent
    ],
    'raw/Nikon-preview.nef': (et) => [
      pair(et, 'SubIFD:JpgFromRawStart', 'SubIFD:JpgFromRawLength'),
      [70290, 18], [70308, 18],
    ],
    // Only the RAF header's pair; the EXIF inside that JPEG does not start at byte 0, so
    // its IFD1 thumbnail (exiftool: 9362 bytes at 2704) is not listed.
    'raw/FujiFilm.raf': (f) => [[f.derived.raf_header_jpeg.offset_at_84, f.derived.raf_header_jpeg.length_at_88]],
  };

  // Where these rules and exiftool part ways on a fixture, and why.
  const DIFFERENCES = {
    // The Exif IFD's next-IFD link holds 1; exiftool ignores links of the Exif IFD, the
    // rules follow every link. The "IFD" at TIFF offset 1 runs through the image data,
    // and its first entry tagged 0x0112 (at file offset 161997) holds a meaningless number.
    'photos/door-knocker.jpg': (expected, bytes) => ({ ...expected, orientation: bytes.readUInt32BE(161997 + 8) }),
    // CR3: the search finds the first TIFF block (CMT1, IFD0 only); DateTimeOriginal sits in
    // CMT2, so the date is IFD0's ModifyDate, which holds the same time here.
    'raw/CanonRaw.cr3': (expected, bytes, et) => ({ ...expected, date: localDate(et['IFD0:ModifyDate']) }),
    // RW2's TIFF magic is 85, not 42: it is not read from byte 0. The search finds the EXIF
    // of the JPEG embedded at 1536 (same facts); its JpgFromRaw (tag 0x002E) and IFD1
    // thumbnail are not listed.
    'raw/Panasonic.rw2': (expected) => ({ ...expected, jpegs: [] }),
  };

  for (const f of photos) {
    test(f.path, async () => {
      const et = f.exiftool;
      const bytes = read(f);
      let expected = {
        date: localDate(et['ExifIFD:DateTimeOriginal'] ?? et['IFD0:DateTimeOriginal']) ?? localDate(et['IFD0:ModifyDate']) ?? dateText(bytes),
        camera: composeCamera(et['IFD0:Make'], et['IFD0:Model']),
        // JPEG, PNG and HEIC files list no previews: their EXIF offsets are not file offsets.
        jpegs: PREVIEWS[f.path]?.(f.path.endsWith('.raf') ? f : et) ?? [],
        orientation: et['IFD0:Orientation'] || 1,
      };
      if (DIFFERENCES[f.path]) expected = DIFFERENCES[f.path](expected, bytes, et);
      const { wall, offset, gps, bias, pos, ...meta } = await photoMeta(await fsFileSource(`${fixturesDir()}/${f.path}`));
      assert.deepEqual({ ...meta, date: ms(meta.date) }, expected);
      // The wall clock is the same reading, its fields kept as they stand (no zone applied).
      if (expected.date === null) assert.equal(wall, null);
      else assert.equal(Math.floor(wall / 1000) * 1000 - new Date(expected.date).getTimezoneOffset() * -60000, expected.date);
    });
  }

  // exiftool -j -n -OffsetTimeOriginal -GPSDateStamp -GPSTimeStamp -SubSecTimeOriginal FILE
  test('offset, GPS stamp and sub-seconds of real phone and camera files', async () => {
    const cases = [
      // file, wall clock (with sub-seconds), offset, GPS stamp (UTC)
      ['photos/Google.jpg', '2023-10-06T22:53:51.724Z', 120, '2023-10-06T20:52:10Z'],
      ['photos/heic-iphone7.heic', '2019-10-20T18:34:30.130Z', 120, null], // GPS date without a time
      ['photos/Apple.jpg', '2016-09-28T18:18:05.813Z', null, '2016-09-28T17:17:58.650Z'],
      ['photos/GoPro.jpg', '2017-10-03T10:58:29Z', null, '2017-10-03T14:58:14Z'],
      ['photos/IMG_20180725_163423.jpg', '2018-07-25T16:34:23.935Z', null, '2018-07-25T14:34:23Z'],
      ['photos/NikonD70.jpg', '2005-01-14T08:57:59.200Z', null, null],
      ['photos/noexif.jpg', null, null, null],
    ];
    for (const [path, wall, offset, gps] of cases) {
      const meta = await photoMeta(await fsFileSource(`${fixturesDir()}/${path}`));
      assert.deepEqual([meta.wall, meta.offset, meta.gps], [wall && Date.parse(wall), offset, gps && Date.parse(gps)], path);
    }
  });

  // exiftool -a -G1 -n -ExifIFD:ExposureCompensation FILE; the patched copies of Canon.jpg
  // (little-endian, its entry at 322) change the entry's type, tag or value in place.
  test('exposure bias: ExposureBiasValue in EV, null when absent or unusable', async () => {
    const canon = read({ path: 'photos/Canon.jpg' });
    const tiffAt = canon.indexOf('II*\0', 0, 'latin1');
    const entry = 322;
    assert.equal(canon.readUInt16LE(entry), 0x9204);
    const patched = (edit) => {
      const b = Buffer.from(canon);
      edit(b, tiffAt + b.readUInt32LE(entry + 8));
      return b;
    };
    const value = (num, den) => patched((b, at) => { b.writeInt32LE(num, at); b.writeInt32LE(den, at + 4); });
    const cases = [
      ['photos/Pentax.jpg (big-endian, 7/10)', read({ path: 'photos/Pentax.jpg' }), 0.7],
      ['photos/Canon.jpg', canon, 0],
      ['photos/noexif.jpg', read({ path: 'photos/noexif.jpg' }), null],
      ['photos/MWG.jpg (no such tag)', read({ path: 'photos/MWG.jpg' }), null],
      ['-2/3 EV', value(-2, 3), -2 / 3],
      ['+1 EV as 3/3', value(3, 3), 1],
      ['denominator 0', value(1, 0), null],
      ['300 EV', value(300, 1), null],
      ['stored as text', patched((b) => b.writeUInt16LE(2, entry + 2)), null],
      ['another tag', patched((b) => b.writeUInt16LE(0x9205, entry)), null],
    ];
    for (const [label, bytes, expected] of cases) {
      assert.equal((await metaOf(new Uint8Array(bytes), 'x.jpg')).bias, expected, label);
    }
  });

  test('a real file whose texts lack the terminating zero (Kodak.jpg with counts cut to the text length)', async () => {
    const bytes = Buffer.from(read({ path: 'photos/Kodak.jpg' }));
    const patch = (entryHex, count) => {
      const at = bytes.indexOf(Buffer.from(entryHex, 'hex'));
      assert.ok(at > 0, entryHex);
      bytes.writeUInt32BE(count, at + 4);
    };
    patch('011000020000002100000084', 32); // Model: count 33 → 32
    patch('9003000200000014', 19); // DateTimeOriginal: count 20 → 19
    const facts = parseTiff(new DataView(bytes.buffer, bytes.byteOffset, bytes.length), 12);
    assert.equal(facts.model, 'KODAK DX4900 ZOOM DIGITAL CAMERA');
    assert.equal(facts.dateOriginal, '2002:05:01 10:22:28');
  });
});
