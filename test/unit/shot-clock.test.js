// The clock rule: true instants and wall clocks from what files say, on computers in any zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  resolveTimes, headerClock, wallOffset, zoneOffsetAt, gpsOffset, deviceRows, parseShift, shiftText, parseOffset, SOURCE,
} from '../../src/js/core/shot-clock.js';
import { makeClip, dateClips } from '../../src/js/core/clips.js';
import { sortByDate, numberShoots } from '../../src/js/core/shoots.js';
import { guessCamera } from '../../src/js/core/camera.js';
import { zoneOfPosition } from '../../src/js/core/position-zone.js';
import { clipDay, wallOf } from '../../src/js/core/format.js';
import { cleanCorrections, correctionsFor, withCorrections } from '../../src/js/core/clock-corrections.js';
import { joinDevices } from '../../src/js/core/devices.js';

const H = 3_600_000;
const M = 60_000;
const W = (s) => Date.parse(s + 'Z'); // a wall clock reading as ms with those UTC fields
// As readingOf gives it: a position names its zone.
const reading = (r) => ({ wall: null, offset: null, header: null, gps: null, file: 0, ...r, zone: zoneOfPosition(r.pos ?? null) });
const item = (device, name, r) => ({ device, name, reading: reading(r) });
const iso = (ms) => new Date(ms).toISOString().slice(0, 19);
const TOKYO = [35.6589, 139.70665]; // Shibuya
const BANGKOK = [13.7563, 100.5018];

test('which movie headers hold UTC: phones by maker or name, cameras that keep their own clock', () => {
  const cases = [
    ['Apple iPhone 15 Pro', 'IMG_0001.MOV', 'utc'], ['Google Pixel 8', 'PXL_20260703_104030.mp4', 'utc'],
    ['Samsung SM-S918B', '20260703_194030.mp4', 'utc'], ['Sony Xperia 1 V', 'C0001.MP4', 'utc'],
    ['GoPro HERO12 Black', 'GX010001.MP4', 'local'], ['DJI', 'DJI_0001.MP4', 'local'], ['Sony', 'C0001.MP4', 'local'],
    ['Canon EOS R6', 'MVI_0001.MP4', 'local'], ['NIKON Z 6', 'DSC_0001.MOV', 'local'], ['FUJIFILM X-T4', 'DSCF0001.MOV', 'local'],
    ['Other', 'GH010042.MP4', 'local'], ['Other', 'DJI_0042.MP4', 'local'], ['Phone', 'IMG_0042.MOV', 'utc'],
    ['Pixel', 'PXL_20250614_184207.mp4', 'utc'], ['Other', 'VID-20250614-WA0003.mp4', 'utc'], ['Other', 'holiday.mp4', 'utc'],
  ];
  for (const [device, name, clock] of cases) assert.equal(headerClock(device, name), clock, `${device} ${name}`);
});

test('the rule, item by item', () => {
  const cases = [
    // name, items, corrections, host zone, expected [wall, offset, source] of the last item
    ['a time with its offset is exact', [item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540 })], {}, 'Europe/Oslo',
      ['2026-07-03T19:40:00', 540, SOURCE.offset]],
    ['a GPS stamp a whole number of quarter hours off names the zone', [item('Canon', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), gps: W('2026-07-03T10:39:12') })], {}, 'Europe/Oslo',
      ['2026-07-03T19:40:00', 540, SOURCE.gps]],
    ['a phone header is UTC; its zone comes from the phone photo of that day', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540 }),
      item('Pixel', 'PXL_1.mp4', { header: W('2026-07-03T10:41:00') })], {}, 'Europe/Oslo',
    ['2026-07-03T19:41:00', 540, SOURCE.utc]],
    ['an action cam header is its own clock, zoned like the phone beside it', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540 }),
      item('GoPro', 'GX010001.MP4', { header: W('2026-07-03T19:41:30') })], {}, 'America/New_York',
    ['2026-07-03T19:41:30', 540, SOURCE.local]],
    ['the nearest zoned item of the same wall day wins (a flight between)', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T07:00:00'), offset: 120 }),
      item('Apple iPhone', 'IMG_2.JPG', { wall: W('2026-07-03T22:00:00'), offset: 540 }),
      item('Canon', 'IMG_3.JPG', { wall: W('2026-07-03T20:00:00') })], {}, 'Europe/Oslo',
    ['2026-07-03T20:00:00', 540, SOURCE.local]],
    ['no zoned item that day: the trip zone, the most common offset of the files', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-01T12:00:00'), offset: 540 }),
      item('Apple iPhone', 'IMG_2.JPG', { wall: W('2026-07-01T12:05:00'), offset: 540 }),
      item('Apple iPhone', 'IMG_3.JPG', { wall: W('2026-07-02T12:05:00'), offset: 120 }),
      item('Canon', 'IMG_4.JPG', { wall: W('2026-07-09T08:00:00') })], {}, 'Europe/Oslo',
    ['2026-07-09T08:00:00', 540, SOURCE.local]],
    ['no offset anywhere: the computer\'s zone, summer time included', [item('Canon', 'IMG_4.JPG', { wall: W('2026-07-09T08:00:00') })], {}, 'America/New_York',
      ['2026-07-09T08:00:00', -240, SOURCE.local]],
    ['a chosen trip zone beats the files\' default', [item('Canon', 'IMG_4.JPG', { wall: W('2026-01-09T08:00:00') })], { zone: 'Asia/Tokyo' }, 'Europe/Oslo',
      ['2026-01-09T08:00:00', 540, SOURCE.local]],
    ['a UTC header late in the evening finds the zone of its own wall day', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T23:30:00'), offset: -420 }),
      item('Pixel', 'PXL_1.mp4', { header: W('2026-07-04T06:45:00') })], {}, 'Europe/Oslo',
    ['2026-07-03T23:45:00', -420, SOURCE.utc]],
    ['no date at all: the file time, zoned like the rest', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540 }),
      item('Other', 'x.mp4', { file: W('2026-07-03T11:00:00') })], {}, 'Europe/Oslo',
    ['2026-07-03T20:00:00', 540, SOURCE.file]],
    ['a device correction moves its clock; an explicit header choice overrides the maker', [
      item('Other', 'clip.mp4', { header: W('2026-07-03T12:07:00') })], { devices: { Other: { shift: -420, headers: 'local' } } }, 'Europe/Oslo',
    ['2026-07-03T12:00:00', 120, SOURCE.local]],
    // Positions: the zone of where it was shot, for items without an offset.
    ['a camera photo with a position takes its zone, not the computer\'s', [item('Canon', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), pos: TOKYO })], {}, 'Europe/Oslo',
      ['2026-07-03T19:40:00', 540, SOURCE.local]],
    ['a UTC movie header with a position: the zone\'s local time', [item('Pixel', 'PXL_1.mp4', { header: W('2026-07-03T10:41:00'), pos: TOKYO })], {}, 'America/New_York',
      ['2026-07-03T19:41:00', 540, SOURCE.utc]],
    ['a position two hours from every other item\'s zone beats the nearest item', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T09:00:00'), offset: 540 }),
      item('Apple iPhone', 'IMG_2.JPG', { wall: W('2026-07-03T21:00:00'), offset: 540 }),
      item('Canon', 'IMG_3.JPG', { wall: W('2026-07-03T15:00:00'), pos: BANGKOK })], {}, 'Europe/Oslo',
    ['2026-07-03T15:00:00', 420, SOURCE.local]],
    ['...and a UTC header there too', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T09:00:00'), offset: 540 }),
      item('Pixel', 'PXL_1.mp4', { header: W('2026-07-03T08:00:00'), pos: BANGKOK })], {}, 'Europe/Oslo',
    ['2026-07-03T15:00:00', 420, SOURCE.utc]],
    ['an offset in the file beats the position', [item('Apple iPhone', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540, pos: BANGKOK })], {}, 'Europe/Oslo',
      ['2026-07-03T19:40:00', 540, SOURCE.offset]],
    ['a position-zoned item zones its neighbours', [
      item('Canon', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), pos: TOKYO }),
      item('GoPro', 'GX010001.MP4', { header: W('2026-07-03T19:41:30') })], {}, 'Europe/Oslo',
    ['2026-07-03T19:41:30', 540, SOURCE.local]],
    ['in the zone\'s summer time', [item('Canon', 'IMG_1.JPG', { wall: W('2026-07-03T12:00:00'), pos: [40.7128, -74.006] })], {}, 'Asia/Tokyo',
      ['2026-07-03T12:00:00', -240, SOURCE.local]],
    // Summer time starts in Oslo at 02:00 on 2026-03-29 and ends at 03:00 on 2026-10-25.
    ['a wall time in the hour that never happens keeps the offset before it', [item('Canon', 'IMG_1.JPG', { wall: W('2026-03-29T02:30:00') })], {}, 'Europe/Oslo',
      ['2026-03-29T02:30:00', 60, SOURCE.local]],
    ['a wall time in the hour that happens twice is its first pass', [item('Canon', 'IMG_1.JPG', { wall: W('2026-10-25T02:30:00') })], {}, 'Europe/Oslo',
      ['2026-10-25T02:30:00', 120, SOURCE.local]],
    ['the first hour after summer time ends', [item('Canon', 'IMG_1.JPG', { wall: W('2026-10-25T03:30:00') })], {}, 'Europe/Oslo',
      ['2026-10-25T03:30:00', 60, SOURCE.local]],
    // No offset in any file: what else the files say of the zone.
    ['a Pixel photo\'s name holds the UTC time of the shot: against its clock, the zone', [
      item('Google Pixel 3', 'PXL_20250604_015805081.jpg', { wall: W('2025-06-04T10:58:05.081') })], {}, 'Europe/Oslo',
    ['2025-06-04T10:58:05', 540, SOURCE.name]],
    ['the Pixel\'s UTC clips take the zone its photos\' names gave, on a computer in New York', [
      item('Google Pixel 3', 'PXL_20250604_015805081.jpg', { wall: W('2025-06-04T10:58:05') }),
      item('Google Pixel 3', 'PXL_20250604_015702113.mp4', { header: W('2025-06-04T01:57:02') })], {}, 'America/New_York',
    ['2025-06-04T10:57:02', 540, SOURCE.utc]],
    ['a name a few minutes off a quarter hour from the clock names no zone', [
      item('Google Pixel 3', 'PXL_20250604_015105081.jpg', { wall: W('2025-06-04T10:58:05') })], {}, 'Europe/Oslo',
    ['2025-06-04T10:58:05', 120, SOURCE.local]],
    ['a name 15 hours from the clock names no zone', [
      item('Google Pixel 3', 'PXL_20250603_195805081.jpg', { wall: W('2025-06-04T10:58:05') })], {}, 'Europe/Oslo',
    ['2025-06-04T10:58:05', 120, SOURCE.local]],
    ['a clock correction moves the Pixel\'s time, not the zone its name gives', [
      item('Google Pixel 3', 'PXL_20250604_015805081.jpg', { wall: W('2025-06-04T10:58:05') })], { devices: { 'Google Pixel 3': { shift: 60 } } }, 'Europe/Oslo',
    ['2025-06-04T10:59:05', 540, SOURCE.name]],
    ['file times written just after each shot at one quarter-hour offset kept the instant: the zone', [
      item('Canon EOS R6', 'IMG_0001.JPG', { wall: W('2025-06-04T10:00:00'), file: W('2025-06-04T01:00:01') }),
      item('Canon EOS R6', 'IMG_0002.JPG', { wall: W('2025-06-04T11:30:00'), file: W('2025-06-04T02:30:00.500') })], {}, 'Europe/Oslo',
    ['2025-06-04T11:30:00', 540, SOURCE.kept]],
    ['one such file time alone names nothing', [
      item('Canon EOS R6', 'IMG_0001.JPG', { wall: W('2025-06-04T10:00:00'), file: W('2025-06-04T01:00:01') })], {}, 'Europe/Oslo',
    ['2025-06-04T10:00:00', 120, SOURCE.local]],
    ['file times of a copy, each its own distance from the clock, name nothing', [
      item('Canon EOS R6', 'IMG_0001.JPG', { wall: W('2025-06-04T10:00:00'), file: W('2025-06-04T19:00:20') }),
      item('Canon EOS R6', 'IMG_0002.JPG', { wall: W('2025-06-04T11:30:00'), file: W('2025-06-04T19:15:30') }),
      item('Canon EOS R6', 'IMG_0003.JPG', { wall: W('2025-06-04T12:10:00'), file: W('2025-06-04T19:00:30') })], {}, 'Europe/Oslo',
    ['2025-06-04T12:10:00', 120, SOURCE.local]],
    ['a burst copied in one go, its file times seconds after its shots, names nothing', [
      item('Canon EOS R6', 'IMG_0001.JPG', { wall: W('2025-06-04T10:00:00'), file: W('2025-06-04T01:00:10') }),
      item('Canon EOS R6', 'IMG_0002.JPG', { wall: W('2025-06-04T10:00:01'), file: W('2025-06-04T01:00:10.500') }),
      item('Canon EOS R6', 'IMG_0003.JPG', { wall: W('2025-06-04T10:00:02'), file: W('2025-06-04T01:00:11') })], {}, 'Europe/Oslo',
    ['2025-06-04T10:00:02', 120, SOURCE.local]],
    ['file times at this computer\'s own offset are a card\'s local times read here: the phone beside it wins', [
      item('Apple iPhone', 'IMG_1.JPG', { wall: W('2025-06-04T09:00:00'), offset: 540 }),
      item('Canon EOS R6', 'IMG_0001.JPG', { wall: W('2025-06-04T10:00:00'), file: W('2025-06-04T08:00:01') }),
      item('Canon EOS R6', 'IMG_0002.JPG', { wall: W('2025-06-04T11:30:00'), file: W('2025-06-04T09:30:01') })], {}, 'Europe/Oslo',
    ['2025-06-04T11:30:00', 540, SOURCE.local]],
  ];
  for (const [name, items, corrections, host, [wall, offset, source]] of cases) {
    const t = resolveTimes(items, corrections, host);
    const i = items.length - 1;
    assert.deepEqual([iso(t.instant[i] + t.offset[i] * M), t.offset[i], t.source[i]], [wall, offset, source], name);
  }
});

test('"From the files" counts the zones positions give', () => {
  const items = [item('Canon', 'IMG_1.JPG', { wall: W('2026-07-03T19:40:00'), pos: TOKYO }), item('Canon', 'IMG_2.JPG', { wall: W('2026-07-04T09:00:00') })];
  const t = resolveTimes(items, {}, 'Europe/Oslo');
  assert.equal(t.autoZone, '+09:00');
  assert.equal(t.offset[1], 540, 'the day without a zoned item takes the trip zone');
});

test('zone helpers: offsets at instants and of wall times, GPS witness, shift texts', () => {
  assert.equal(zoneOffsetAt('Europe/Oslo', Date.UTC(2026, 6, 1)), 120);
  assert.equal(zoneOffsetAt('Europe/Oslo', Date.UTC(2026, 0, 1)), 60);
  assert.equal(zoneOffsetAt('Asia/Kolkata', Date.UTC(2026, 0, 1)), 330);
  assert.equal(zoneOffsetAt('+09:00', 0), 540);
  assert.equal(wallOffset('America/New_York', W('2026-03-08T02:30:00')), -300);
  assert.equal(wallOffset('America/New_York', W('2026-11-01T01:30:00')), -240);
  assert.equal(gpsOffset(W('2026-07-03T19:40:00'), W('2026-07-03T10:41:30')), 540);
  assert.equal(gpsOffset(W('2026-07-03T19:40:00'), W('2026-07-03T10:32:30')), null, 'a stale fix names no zone');
  assert.equal(gpsOffset(W('2026-07-03T19:40:00'), W('2026-07-01T10:40:00')), null);
  assert.deepEqual(['+09:00', '+0900', '-03:30', 'Z', '+15:00', 'nine'].map(parseOffset), [540, 540, -210, 0, null, null]);
  assert.deepEqual(['+0:07:00', '-0:07', '-1', '7:00:30', '+1:75', ''].map(parseShift), [420, -420, -3600, 25230, null, null]);
  assert.deepEqual([420, -420, 0, -219_000_000].map(shiftText), ['+0:07:00', '-0:07:00', '+0:00:00', '-60833:20:00']);
});

// --- Whole trips through the clips layer, as the loader dates them ---

const file = (name, size, lastModified = 0) => ({ name, size, lastModified });
function trip(list, corrections = {}, host = 'Europe/Oslo') {
  const clips = list.map(([name, facts], i) => makeClip(i, file(name.split('/').pop(), 100 + i), `Trip/${name}`, facts, guessCamera));
  joinDevices(clips);
  dateClips(clips, corrections, host);
  return numberShoots(sortByDate(clips));
}
const shoots = (clips) => clips.map((c) => `${c.session} ${c.name} ${clipDay(c)} ${iso(wallOf(c).getTime()).slice(11, 16)}`);

const TOKYO_SUNSET = [
  ['IMG_0001.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540, camera: 'Apple iPhone 15 Pro' }],
  ['IMG_0002.MOV', { date: new Date(W('2026-07-03T10:40:30')), header: W('2026-07-03T10:40:30'), wall: W('2026-07-03T19:40:30'), offset: 540, camera: 'Apple iPhone 15 Pro' }],
  ['PXL_20260703_104100.mp4', { header: W('2026-07-03T10:41:00') }],
  ['GX010001.MP4', { header: W('2026-07-03T19:41:30') }],
  ['DJI_0001.MP4', { header: W('2026-07-03T19:42:00') }],
  ['DSC00001.JPG', { wall: W('2026-07-03T19:42:30'), camera: 'SONY ILCE-7M4' }],
];

test('one Tokyo sunset from six devices is one shoot at 19:40-19:42, on computers in Oslo and New York', () => {
  for (const host of ['Europe/Oslo', 'America/New_York']) {
    assert.deepEqual(shoots(trip(TOKYO_SUNSET, {}, host)), [
      '1 IMG_0001.JPG 2026-07-03 19:40', '1 IMG_0002.MOV 2026-07-03 19:40', '1 PXL_20260703_104100.mp4 2026-07-03 19:41',
      '1 GX010001.MP4 2026-07-03 19:41', '1 DJI_0001.MP4 2026-07-03 19:42', '1 DSC00001.JPG 2026-07-03 19:42',
    ], host);
  }
});

test('a two-place trip: Oslo on day 1, Tokyo on day 5, the camera set to local time in each', () => {
  const list = [
    ['IMG_0101.JPG', { wall: W('2026-07-01T14:00:00'), offset: 120, camera: 'Apple iPhone 15 Pro' }],
    ['GX010101.MP4', { header: W('2026-07-01T14:01:00') }],
    ['DSC00101.JPG', { wall: W('2026-07-01T14:02:00'), camera: 'SONY ILCE-7M4' }],
    ['IMG_0501.JPG', { wall: W('2026-07-05T09:00:00'), offset: 540, camera: 'Apple iPhone 15 Pro' }],
    ['DSC00501.JPG', { wall: W('2026-07-05T09:03:00'), camera: 'SONY ILCE-7M4' }],
    ['GX010501.MP4', { header: W('2026-07-05T09:05:00') }],
  ];
  for (const host of ['Europe/Oslo', 'America/New_York']) {
    assert.deepEqual(shoots(trip(list, {}, host)), [
      '1 IMG_0101.JPG 2026-07-01 14:00', '1 GX010101.MP4 2026-07-01 14:01', '1 DSC00101.JPG 2026-07-01 14:02',
      '2 IMG_0501.JPG 2026-07-05 09:00', '2 DSC00501.JPG 2026-07-05 09:03', '2 GX010501.MP4 2026-07-05 09:05',
    ], host);
  }
});

test('a camera 7 minutes fast and one never set: rows show them, corrections put them in the right shoots', () => {
  const list = [
    ['IMG_0001.JPG', { wall: W('2026-07-03T12:00:00'), offset: 120, camera: 'Apple iPhone 15 Pro' }],
    ['IMG_0002.JPG', { wall: W('2026-07-03T12:40:00'), offset: 120, camera: 'Apple iPhone 15 Pro' }],
    ['DSC00001.JPG', { wall: W('2026-07-03T12:07:30'), camera: 'SONY ILCE-7M4' }], // 7 min fast: shot 12:00:30
    ['P1000001.JPG', { wall: W('2019-01-01T00:00:10'), camera: 'Panasonic DMC-FZ3' }], // shot at 12:40:05
  ];
  const before = trip(list);
  const items = before.map((c) => ({ device: c.camera, name: c.name, reading: c.reading }));
  const rows = deviceRows(items, resolveTimes(items, {}, 'Europe/Oslo'), {});
  assert.deepEqual(rows.map((r) => [r.device, r.count, r.neverSet]),
    [['Apple iPhone 15 Pro', 2, false], ['Panasonic DMC-FZ3', 1, true], ['SONY ILCE-7M4', 1, false]]);
  assert.equal(before[0].name, 'P1000001.JPG');

  const fixed = trip(list, { devices: { 'SONY ILCE-7M4': { shift: -420 }, 'Panasonic DMC-FZ3': { shift: (W('2026-07-03T12:40:05') - W('2019-01-01T00:00:10')) / 1000 } } });
  assert.deepEqual(shoots(fixed), [
    '1 IMG_0001.JPG 2026-07-03 12:00', '1 DSC00001.JPG 2026-07-03 12:00', '2 IMG_0002.JPG 2026-07-03 12:40', '2 P1000001.JPG 2026-07-03 12:40',
  ]);
});

test('one camera, one clock: a clip named only by its file name joins its maker\'s camera on its card or in the nearest common folder', () => {
  const photo = (camera) => ({ wall: W('2026-07-03T12:00:00'), camera });
  const clip = (min) => ({ header: W(`2026-07-03T12:${min}:00`) });
  const cases = [
    // name, files [path, facts], expected camera of each file
    ['a Sony card: the clips under PRIVATE join the photos under DCIM', [
      ['SD1/DCIM/100MSDCF/DSC00001.JPG', photo('SONY DSC-F828')], ['SD1/PRIVATE/M4ROOT/CLIP/C0012.MP4', clip(10)]],
    ['SONY DSC-F828', 'SONY DSC-F828']],
    ['two cards of two Sony bodies: each clip joins the body of its own card', [
      ['A/DCIM/100MSDCF/DSC00001.JPG', photo('SONY ILCE-7M4')], ['B/DCIM/100MSDCF/DSC00001.JPG', photo('SONY ZV-1')],
      ['A/PRIVATE/M4ROOT/CLIP/C0001.MP4', clip(10)], ['B/PRIVATE/M4ROOT/CLIP/C0001.MP4', clip(11)]],
    ['SONY ILCE-7M4', 'SONY ZV-1', 'SONY ILCE-7M4', 'SONY ZV-1']],
    ['a card without photos of its maker keeps the guess, whatever lies on other cards', [
      ['A/DCIM/100MSDCF/DSC00001.JPG', photo('SONY ILCE-7M4')], ['B/PRIVATE/M4ROOT/CLIP/C0001.MP4', clip(10)]],
    ['SONY ILCE-7M4', 'Sony']],
    ['off cards, the nearest common folder: GoPro, Canon, DJI and the Pixel', [
      ['GoPro/GOPR0001.JPG', photo('GoPro HERO8 Black')], ['GoPro/GX010001.MP4', clip(1)],
      ['Canon/IMG_0001.JPG', photo('Canon EOS R6')], ['Canon/MVI_0002.MP4', clip(2)],
      ['Drone/DJI_0001.JPG', photo('DJI FC3582')], ['Drone/DJI_0002.MP4', clip(3)],
      ['Phone/PXL_20260703_100000000.jpg', photo('Google Pixel 8')], ['Phone/PXL_20260703_100400000.mp4', clip(4)]],
    ['GoPro HERO8 Black', 'GoPro HERO8 Black', 'Canon EOS R6', 'Canon EOS R6', 'DJI FC3582', 'DJI FC3582', 'Google Pixel 8', 'Google Pixel 8']],
    ['two bodies of one maker equally near: nothing says which, the guess stays', [
      ['Trip/a/DSC00001.JPG', photo('SONY ILCE-7M4')], ['Trip/b/DSC00002.JPG', photo('SONY ZV-1')], ['Trip/C0001.MP4', clip(10)]],
    ['SONY ILCE-7M4', 'SONY ZV-1', 'Sony']],
    ['the nearer of two bodies wins', [
      ['Trip/a/DSC00001.JPG', photo('SONY ILCE-7M4')], ['Trip/b/DSC00002.JPG', photo('SONY ZV-1')], ['Trip/b/clips/C0001.MP4', clip(10)]],
    ['SONY ILCE-7M4', 'SONY ZV-1', 'SONY ZV-1']],
    ['another maker\'s camera never takes a guess; "Other" joins nothing', [
      ['Trip/DSC00001.JPG', photo('NIKON Z 6')], ['Trip/C0001.MP4', clip(10)], ['Trip/holiday.mp4', clip(11)]],
    ['NIKON Z 6', 'Sony', 'Other']],
    ['names that differ in letter case are one device, spelt as most items spell it', [
      ['Trip/DSC00001.JPG', photo('SONY ILCE-7M4')], ['Trip/DSC00002.JPG', photo('SONY ILCE-7M4')], ['Trip/C0001.MP4', { ...clip(10), camera: 'Sony ILCE-7M4' }]],
    ['SONY ILCE-7M4', 'SONY ILCE-7M4', 'SONY ILCE-7M4']],
  ];
  for (const [name, files, cameras] of cases) {
    const clips = files.map(([path, facts], i) => makeClip(i, file(path.split('/').pop(), 100 + i), `Card/${path}`, facts, guessCamera));
    assert.deepEqual(joinDevices(clips).map((c) => c.camera), cameras, name);
  }
});

test('one row per camera in the clocks panel; its correction moves its photos and clips alike', () => {
  const list = [
    ['SD1/DCIM/100MSDCF/DSC00001.JPG', { wall: W('2026-07-03T12:07:30'), camera: 'SONY DSC-F828' }],
    ['SD1/PRIVATE/M4ROOT/CLIP/C0012.MP4', { header: W('2026-07-03T12:08:00') }],
    ['Phone/IMG_0001.JPG', { wall: W('2026-07-03T12:00:00'), offset: 120, camera: 'Apple iPhone 15 Pro' }],
  ];
  const before = trip(list);
  const items = before.map((c) => ({ device: c.camera, name: c.name, reading: c.reading }));
  assert.deepEqual(deviceRows(items, resolveTimes(items, {}, 'Europe/Oslo'), {}).map((r) => [r.device, r.count]),
    [['SONY DSC-F828', 2], ['Apple iPhone 15 Pro', 1]]);
  assert.deepEqual(shoots(trip(list, { devices: { 'SONY DSC-F828': { shift: -420 } } })),
    ['1 IMG_0001.JPG 2026-07-03 12:00', '1 DSC00001.JPG 2026-07-03 12:00', '1 C0012.MP4 2026-07-03 12:01']);
});

test('stored corrections: per folder, cleaned on the way in, the most recent 50 kept', () => {
  const c = { devices: { GoPro: { shift: -420, headers: 'utc' }, Sony: { shift: 0 }, Bad: { shift: 'x' } }, zone: 'Asia/Tokyo' };
  assert.deepEqual(cleanCorrections(c), { devices: { GoPro: { shift: -420, headers: 'utc' } }, zone: 'Asia/Tokyo' });
  assert.deepEqual(cleanCorrections({ devices: [], zone: 'Mars/Olympus' }), { devices: {}, zone: null });
  let text = withCorrections(null, '/trips/japan', c, 1);
  text = withCorrections(text, '/trips/oslo', { devices: { Canon: { shift: 60 } }, zone: null }, 2);
  assert.deepEqual(correctionsFor(text, '/trips/japan').devices.GoPro, { shift: -420, headers: 'utc' });
  assert.deepEqual(correctionsFor(text, '/trips/oslo').devices, { Canon: { shift: 60 } });
  assert.deepEqual(correctionsFor(text, '/elsewhere'), { devices: {}, zone: null });
  assert.deepEqual(correctionsFor('{not json', '/trips/japan'), { devices: {}, zone: null });
  text = withCorrections(text, '/trips/oslo', { devices: {}, zone: null }, 3);
  assert.equal(Object.keys(JSON.parse(text).folders).join(), '/trips/japan', 'no corrections left: the folder is dropped');
  for (let i = 0; i < 60; i++) text = withCorrections(text, `/f${i}`, { devices: {}, zone: '+01:00' }, 10 + i);
  const kept = Object.keys(JSON.parse(text).folders);
  assert.equal(kept.length, 50);
  assert.ok(kept.includes('/f59') && !kept.includes('/trips/japan'));
});
