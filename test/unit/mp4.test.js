// Movie-header reader: synthetic boxes for the walk's rules, real clips against exiftool.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mp4Meta, findMvhd, fourcc, MAC_EPOCH } from '../../src/js/core/mp4.js';
import { ShortRead } from '../../src/js/core/bytes.js';
import { setNow } from '../../src/js/core/clock.js';
import { sparseSource, bytesSource, failingSource, latin1Bytes, concat } from '../support/byte-source.mjs';
import { fixturesDir, manifest } from '../support/fixtures.mjs';
import { fsFileSource } from '../support/fs-source.mjs';
import { buildTiff } from '../support/tiff-builder.mjs';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const DAY = 86_400_000;
const MiB = 1024 * 1024;
before(() => setNow(NOW));
after(() => setNow(null));

const u32 = (n) => { const b = new Uint8Array(4); new DataView(b.buffer).setUint32(0, n); return b; };
const u64 = (n) => concat(u32(Math.floor(n / 2 ** 32)), u32(n % 2 ** 32));
const box = (type, ...payload) => {
  const body = concat(...payload);
  return concat(u32(8 + body.length), latin1Bytes(type), body);
};
const header = (size, type) => concat(u32(size), latin1Bytes(type));
const largeHeader = (size, type) => concat(u32(1), latin1Bytes(type), u64(size));
const mvhd = ({ version = 0, created, timescale = 1000, duration = 0 }) => (version === 1
  ? box('mvhd', Uint8Array.of(1, 0, 0, 0), u64(created), u64(created), u32(timescale), u64(duration), new Uint8Array(80))
  : box('mvhd', Uint8Array.of(0, 0, 0, 0), u32(created), u32(created), u32(timescale), u32(duration), new Uint8Array(80)));
const ftyp = box('ftyp', latin1Bytes('isom'), u32(512), latin1Bytes('isomiso2avc1mp41'));
const movie = (m) => box('moov', mvhd(m));
const clip = (m) => bytesSource(concat(ftyp, movie(m), box('mdat', new Uint8Array(64))), 'clip.mp4');
const secondsSince1904 = (ms) => ms / 1000 + MAC_EPOCH;
const JUNE_2025 = secondsSince1904(Date.UTC(2025, 5, 14, 17, 58, 21));

describe('top-level walk', () => {
  test('a file of fewer than 8 bytes gives none without reading', async () => {
    const src = bytesSource(Uint8Array.of(0, 0, 0, 8, 0x6d, 0x6f, 0x6f), 'tiny.mp4');
    assert.equal(await mp4Meta(src), null);
    assert.deepEqual(src.reads, []);
  });

  test('a 64-bit media data box of 5 GiB is passed over: its header comes from the first read', async () => {
    const mdatSize = 5 * 1024 * MiB;
    const moovAt = ftyp.length + mdatSize;
    const moov = movie({ created: JUNE_2025, duration: 3000 });
    const src = sparseSource(moovAt + moov.length, [
      { at: 0, bytes: ftyp },
      { at: ftyp.length, bytes: largeHeader(mdatSize, 'mdat') },
      { at: moovAt, bytes: moov },
    ], 'GX010123.MP4');
    const facts = await mp4Meta(src);
    assert.equal(facts.date.getTime(), Date.UTC(2025, 5, 14, 17, 58, 21));
    assert.equal(facts.duration, 3);
    assert.deepEqual(src.reads, [[0, 64 * 1024], [moovAt, moovAt + 16], [moovAt, moovAt + moov.length]]);
  });

  test('a clip whose movie box lies in its first 64 KiB is read once', async () => {
    const src = clip({ created: JUNE_2025, duration: 3000 });
    assert.equal((await mp4Meta(src)).duration, 3);
    assert.deepEqual(src.reads, [[0, src.size]]);
  });

  test('boxes that end the walk before any movie box', async (t) => {
    const cases = [
      ['size 0 covers the rest of the file', concat(ftyp, header(0, 'mdat'), new Uint8Array(32), movie({ created: JUNE_2025 }))],
      ['size 4', concat(ftyp, header(4, 'free'), movie({ created: JUNE_2025 }))],
      ['large size below 8', concat(ftyp, largeHeader(7, 'mdat'), movie({ created: JUNE_2025 }))],
      ['a size that jumps past the end', concat(ftyp, header(1e6, 'mdat'), movie({ created: JUNE_2025 }))],
      ['no movie box at all', concat(ftyp, box('mdat', new Uint8Array(100)))],
    ];
    for (const [name, bytes] of cases) {
      await t.test(name, async () => assert.equal(await mp4Meta(bytesSource(bytes)), null));
    }
  });

  test('64 boxes before the movie box: none, and the 65th header is never read', async () => {
    // 2 KiB each: the first 32 headers lie in the first 64 KiB read, the rest are read one by one.
    const free = box('free', new Uint8Array(2040));
    const src = bytesSource(concat(...Array(64).fill(free), movie({ created: JUNE_2025 })));
    assert.equal(await mp4Meta(src), null);
    assert.equal(src.reads.length, 1 + 32);
    assert.ok(src.reads.every(([s]) => s < 64 * 2048));
    const src63 = bytesSource(concat(...Array(63).fill(free), movie({ created: JUNE_2025 })));
    assert.ok((await mp4Meta(src63)).date, 'a movie box as the 64th box is still found');
  });

  test('only the movie box\'s direct children are searched, and only the first movie box', async () => {
    const nested = concat(ftyp, box('moov', box('trak', mvhd({ created: JUNE_2025 }))));
    assert.equal(await mp4Meta(bytesSource(nested)), null);
    const twoMovies = concat(ftyp, box('moov', box('udta')), movie({ created: JUNE_2025 }));
    assert.equal(await mp4Meta(bytesSource(twoMovies)), null);
  });

  test('a movie box of size 0 runs to the end of the file', async () => {
    const bytes = concat(ftyp, header(0, 'moov'), mvhd({ created: JUNE_2025, timescale: 600, duration: 9000 }));
    assert.equal((await mp4Meta(bytesSource(bytes))).duration, 15);
  });

  test('a 100 MiB movie box: one read of its first 64 MiB finds an mvhd near its start', async () => {
    const moovAt = ftyp.length;
    const moovSize = 100 * MiB;
    const src = sparseSource(moovAt + moovSize, [
      { at: 0, bytes: ftyp },
      { at: moovAt, bytes: concat(header(moovSize, 'moov'), mvhd({ created: JUNE_2025, timescale: 1000, duration: 2000 })) },
    ]);
    const facts = await mp4Meta(src);
    assert.equal(facts.duration, 2);
    assert.deepEqual(src.reads.at(-1), [moovAt, moovAt + 64 * MiB]);
  });
});

describe('movie header', () => {
  test('version 1 and version 0 with the same values give the same facts', async () => {
    const v0 = await mp4Meta(clip({ version: 0, created: JUNE_2025, timescale: 90000, duration: 360000 }));
    const v1 = await mp4Meta(clip({ version: 1, created: JUNE_2025, timescale: 90000, duration: 360000 }));
    assert.deepEqual(v1, v0);
    assert.equal(v0.duration, 4);
    const v2 = clip({ created: JUNE_2025, timescale: 90000, duration: 360000 });
    const bytes = new Uint8Array(await v2.slice().arrayBuffer());
    bytes[ftyp.length + 16] = 2; // any version but 1 has the 32-bit layout
    assert.deepEqual(await mp4Meta(bytesSource(bytes)), v0);
  });

  test('version 1 reads 64-bit times beyond 32 bits', async () => {
    const created = secondsSince1904(Date.UTC(2045, 0, 1));
    setNow(Date.UTC(2045, 0, 2));
    try {
      assert.ok(created > 2 ** 32);
      const facts = await mp4Meta(clip({ version: 1, created, timescale: 1000, duration: 5000 }));
      assert.equal(facts.date.getTime(), Date.UTC(2045, 0, 1));
    } finally {
      setNow(NOW);
    }
  });

  test('creation times: dated only when plausible, the length is kept either way', async (t) => {
    const at = (ms) => secondsSince1904(ms);
    const cases = [
      ['0 (clock never set)', 0, null],
      ['exactly MAC_EPOCH', MAC_EPOCH, null],
      ['1994-12-31 23:30 local (22:30 UTC)', at(Date.UTC(1994, 11, 31, 22, 30)), null],
      ['1995-01-01 00:30 local (1994-12-31 23:30 UTC)', at(Date.UTC(1994, 11, 31, 23, 30)), Date.UTC(1994, 11, 31, 23, 30)],
      ['365 days ahead', at(NOW + 365 * DAY), NOW + 365 * DAY],
      ['367 days ahead', at(NOW + 367 * DAY), null],
      ['exactly 366 days ahead', at(NOW + 366 * DAY), null],
      ['a camera time', JUNE_2025, Date.UTC(2025, 5, 14, 17, 58, 21)],
    ];
    for (const [name, created, expected] of cases) {
      await t.test(name, async () => {
        const facts = await mp4Meta(clip({ created, timescale: 1000, duration: 7500 }));
        assert.equal(facts.date?.getTime() ?? null, expected);
        assert.equal(facts.duration, 7.5);
      });
    }
  });

  test('durations', async () => {
    assert.equal((await mp4Meta(clip({ created: JUNE_2025, timescale: 0, duration: 9000 }))).duration, 0);
    assert.equal((await mp4Meta(clip({ created: JUNE_2025, timescale: 600, duration: 9000 }))).duration, 15);
    assert.equal((await mp4Meta(clip({ created: JUNE_2025, timescale: 600, duration: 2980 }))).duration, 2980 / 600);
  });

  test('findMvhd walks a view between start and end', () => {
    const bytes = concat(box('trak', new Uint8Array(20)), mvhd({ created: 5, timescale: 600, duration: 60 }));
    const view = new DataView(bytes.buffer);
    assert.deepEqual(findMvhd(view, 0, bytes.length), { created: 5, timescale: 600, duration: 60 });
    assert.equal(findMvhd(view, 0, 28), null, 'the mvhd header lies past end');
    const zeroSized = concat(header(0, 'free'), mvhd({ created: 5 }));
    assert.equal(findMvhd(new DataView(zeroSized.buffer), 0, zeroSized.length), null, 'size 0 covers the rest of the range');
    assert.equal(fourcc(view, 4), 'trak');
  });
});

describe('failures', () => {
  test('fields beyond the bytes read fail with ShortRead', async (t) => {
    const mv = movie({ created: JUNE_2025 });
    const cases = [
      ['large size cut off by the end of the file', concat(ftyp, Uint8Array.of(0, 0, 0, 1), latin1Bytes('mdat'), u32(0))],
      ['mvhd fields cut off by the end of the file', concat(ftyp, mv.subarray(0, 30))],
      ['movie box cut off before its walk reaches an mvhd', concat(ftyp, header(200, 'moov'), box('trak', new Uint8Array(8)))],
    ];
    for (const [name, bytes] of cases) {
      await t.test(name, () => assert.rejects(mp4Meta(bytesSource(bytes)), ShortRead));
    }
  });

  test('a failing ranged read fails the reader with its error', async () => {
    await assert.rejects(mp4Meta(failingSource(1000)), /os error 2/);
  });
});

describe('real clips', () => {
  const videos = manifest().files.filter((f) => f.kind === 'video');
  // mvhd times are UTC; exiftool prints them as stored.
  const expectedDate = (text) => {
    const m = /^(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d)$/.exec(text);
    const ms = Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
    return +m[1] === 0 ? null : ms; // 0000:00:00 is a creation time of 0
  };
  for (const f of videos) {
    test(f.path, async () => {
      const facts = await mp4Meta(await fsFileSource(`${fixturesDir()}/${f.path}`));
      const et = f.exiftool;
      assert.equal(facts.date?.getTime() ?? null, expectedDate(et['QuickTime:CreateDate']));
      assert.ok(Math.abs(facts.duration - et['QuickTime:Duration']) < 1e-9, `${facts.duration} vs ${et['QuickTime:Duration']}`);
    });
  }
  test('every video fixture is covered', () => assert.ok(videos.length >= 12));
});

describe('creation date with offset, maker and model', () => {
  const text = (s) => new TextEncoder().encode(s);
  const data = (s) => box('data', u32(1), u32(0), text(s));
  // QuickTime "meta" (no version field) with "keys" and "ilst", as iPhones write it in moov.
  const keysMeta = (pairs, { version = false } = {}) => box('meta',
    ...(version ? [u32(0)] : []),
    box('hdlr', u32(0), u32(0), latin1Bytes('mdta'), new Uint8Array(12)),
    box('keys', u32(0), u32(pairs.length), ...pairs.map(([k]) => concat(u32(8 + text(k).length), latin1Bytes('mdta'), text(k)))),
    box('ilst', ...pairs.map(([, v], i) => concat(u32(8 + 8 + 8 + text(v).length), u32(i + 1), data(v)))));
  const qtText = (type, s) => concat(u32(12 + text(s).length), latin1Bytes(type), Uint8Array.of(0, text(s).length, 0x15, 0xc7), text(s));
  const CANON_UUID = [0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48];
  // A GPMF entry: key, type, size of one value, count, the data padded to four bytes.
  const klv = (key, type, size, bytes) => {
    const count = type === 0 ? 1 : bytes.length / size;
    const head = concat(latin1Bytes(key), Uint8Array.of(type, type === 0 ? 0 : size, 0, 0));
    new DataView(head.buffer).setUint16(6, type === 0 ? bytes.length : count);
    if (type === 0) head[5] = 1;
    return concat(head, bytes, new Uint8Array((4 - (bytes.length % 4)) % 4));
  };
  const SONY_XML = (date) => `<?xml version="1.0" encoding="UTF-8"?>\n<NonRealTimeMeta xmlns="urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.20">`
    + `<Duration value="330"/><CreationDate value="${date}"/><Device manufacturer="Sony" modelName="ILCE-7M4" serialNo="4294967295"/></NonRealTimeMeta>`;
  const sonyMeta = (date) => box('meta', u32(0), box('hdlr', u32(0), u32(0), latin1Bytes('nrtm'), new Uint8Array(12)), box('xml ', text(SONY_XML(date))));
  const created = secondsSince1904(Date.UTC(2026, 6, 3, 10, 40, 30));
  const meta = (...children) => mp4Meta(bytesSource(concat(ftyp, box('moov', mvhd({ created }), ...children)), 'IMG_0001.MOV'));
  const wall = (s) => Date.parse(s + 'Z');

  test('table of movie tags', async (t) => {
    const cases = [
      ['iPhone keys in moov: date with offset, make and model', [keysMeta([
        ['com.apple.quicktime.make', 'Apple'], ['com.apple.quicktime.model', 'iPhone 15 Pro'],
        ['com.apple.quicktime.creationdate', '2026-07-03T19:40:30+0900']])],
      { wall: wall('2026-07-03T19:40:30'), offset: 540, camera: 'Apple iPhone 15 Pro' }],
      ['keys under udta with a version field (ffmpeg), colon offset, fractions', [box('udta', keysMeta([
        ['creation_time', '2026-07-03T10:40:30Z'], ['com.apple.quicktime.creationdate', '2026-07-03T19:40:30.250+09:00']], { version: true }))],
      { wall: wall('2026-07-03T19:40:30.250'), offset: 540, camera: null }],
      ['a date in UTC only names no place', [keysMeta([['com.apple.quicktime.creationdate', '2026-07-03T10:40:30Z']])],
        { wall: null, offset: null, camera: null }],
      ['user data text entries: date with a western offset, maker, model', [box('udta',
        qtText('\u00a9day', '2026-07-03T06:40:30-0400'), qtText('\u00a9mak', 'Samsung'), qtText('\u00a9mod', 'SM-S918B'))],
      { wall: wall('2026-07-03T06:40:30'), offset: -240, camera: 'Samsung SM-S918B' }],
      ['Android keys: maker and model, no date', [keysMeta([['com.android.manufacturer', 'Google'], ['com.android.model', 'Pixel 8']])],
        { wall: null, offset: null, camera: 'Google Pixel 8' }],
      ['odd dates are left out', [keysMeta([['com.apple.quicktime.creationdate', '2026-13-03T19:40:30+0900']])],
        { wall: null, offset: null, camera: null }],
      ['a keys box cut short keeps the movie header', [box('moov-not'), concat(u32(400), latin1Bytes('meta'), u32(0))],
        { wall: null, offset: null, camera: null }],
      // The makers' own boxes, where keys and user data name no camera.
      ['Canon: its uuid box with the TIFF block CMT1', [box('uuid', Uint8Array.from(CANON_UUID), box('CNCV', text('CanonCR3_001')),
        box('CMT1', buildTiff({ ifds: [{ entries: [{ tag: 0x010f, type: 2, value: 'Canon\0' }, { tag: 0x0110, type: 2, value: 'Canon EOS R6\0' }] }] })))],
      { wall: null, offset: null, camera: 'Canon EOS R6' }],
      ['Canon: another maker\'s uuid box names nothing', [box('uuid', new Uint8Array(16), box('CMT1',
        buildTiff({ ifds: [{ entries: [{ tag: 0x0110, type: 2, value: 'X\0' }] }] })))], { wall: null, offset: null, camera: null }],
      ['Canon: the model entry CNMN in user data (older MOV)', [box('udta', box('CNCV', text('CanonAVC0002')), box('CNMN', text('Canon EOS 550D\0')))],
        { wall: null, offset: null, camera: 'Canon EOS 550D' }],
      ['GoPro: MINF inside the nested GPMF entries', [box('udta', box('FIRM', text('H22.01.01.10.00')), box('GPMF', klv('DEVC', 0, 1,
        concat(klv('DVID', 0x4c, 4, u32(1)), klv('DVNM', 0x63, 15, text('Global Settings')), klv('MINF', 0x63, 12, text('HERO12 Black'))))))],
      { wall: null, offset: null, camera: 'GoPro HERO12 Black' }],
      ['DJI: the bare model text \u00a9mdl', [box('udta', box('\u00a9mdl', text('FC3582')))], { wall: null, offset: null, camera: 'DJI FC3582' }],
      ['Sony: XML in the movie box\'s meta box, date with its offset', [sonyMeta('2026-07-03T19:40:30+09:00')],
        { wall: wall('2026-07-03T19:40:30'), offset: 540, camera: 'Sony ILCE-7M4' }],
      ['the keys win over a maker\'s box', [keysMeta([['com.apple.quicktime.make', 'Apple'], ['com.apple.quicktime.model', 'iPhone 15 Pro']]),
        box('udta', box('\u00a9mdl', text('FC3582')))], { wall: null, offset: null, camera: 'Apple iPhone 15 Pro' }],
      ['a GPMF entry longer than its box names nothing', [box('udta', box('GPMF', concat(latin1Bytes('MINF'), Uint8Array.of(0x63, 200, 0, 1))))],
        { wall: null, offset: null, camera: null }],
    ];
    for (const [name, children, expected] of cases) {
      await t.test(name, async () => {
        const m = await meta(...children);
        assert.deepEqual({ wall: m.wall, offset: m.offset, camera: m.camera }, expected);
        assert.equal(m.header, Date.UTC(2026, 6, 3, 10, 40, 30));
      });
    }
  });

  test('Sony\'s XML in a meta box beside the movie box, before or after it; the real CR3 names its Canon', async () => {
    const moov = box('moov', mvhd({ created }));
    for (const layout of [[ftyp, sonyMeta('2026-07-03T19:40:30+09:00'), box('mdat', new Uint8Array(64)), moov],
      [ftyp, box('mdat', new Uint8Array(64)), moov, sonyMeta('2026-07-03T19:40:30+09:00')]]) {
      const m = await mp4Meta(bytesSource(concat(...layout), 'C0001.MP4'));
      assert.deepEqual([m.camera, m.wall, m.offset, m.header], ['Sony ILCE-7M4', wall('2026-07-03T19:40:30'), 540, Date.UTC(2026, 6, 3, 10, 40, 30)]);
    }
    const cr3 = await mp4Meta(await fsFileSource(`${fixturesDir()}/raw/CanonRaw.cr3`));
    assert.equal(cr3.camera, 'Canon EOS M50');
  });

  test('the real iPhone clip: its keys date with +02:00 beside a UTC header', async () => {
    const m = await mp4Meta(await fsFileSource(`${fixturesDir()}/video/IMG_1234.MOV`));
    assert.equal(m.header, Date.UTC(2025, 5, 14, 18, 55, 30));
    assert.equal(m.wall, Date.UTC(2025, 5, 14, 20, 55, 30));
    assert.equal(m.offset, 120);
  });
});
