// Where each item was and what the library calls it: the nearest-in-shoot rule, labels and
// headings, and the gazetteer the page ships (packed, unpacked, searched).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { gunzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { placeSources, placeLabel, commonPlace, dayPlaces, dayPlacesText } from '../../src/js/core/places.js';
import { packGazetteer, unpackGazetteer, openGazetteer } from '../../src/js/core/gazetteer.js';
import { groupKey, groupLabel, PLACE_UNKNOWN } from '../../src/js/core/filters.js';
import { libraryParts } from '../../src/js/core/library-view.js';
import { makeClip, dateClips } from '../../src/js/core/clips.js';
import { sortByDate, numberShoots } from '../../src/js/core/shoots.js';
import { guessCamera } from '../../src/js/core/camera.js';
import { gazetteerText } from '../../tools/gazetteer-data.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const M = 60_000;
const P = (tag) => [35 + tag / 100, 139]; // a position, told apart by its tag

test('each item\'s place: its own, else the nearest in time within its shoot, else none', () => {
  // [shoot, minute, own position tag or null]; expected: the index whose position it takes
  const cases = [
    ['a camera between two phone photos takes the nearer one', [[1, 0, 1], [1, 4, null], [1, 5, 2]], [0, 2, 2]],
    ['a tie goes to the earlier', [[1, 0, 1], [1, 5, null], [1, 10, 2]], [0, 0, 2]],
    ['items before the first position take it', [[1, 0, null], [1, 1, null], [1, 20, 3]], [2, 2, 2]],
    ['never from another shoot, however close', [[1, 0, 1], [2, 1, null], [2, 2, null]], [0, -1, -1]],
    ['a shoot without any position has none', [[1, 0, null], [1, 3, null]], [-1, -1]],
    ['each positioned item keeps its own', [[1, 0, 1], [1, 1, 2], [1, 2, 3]], [0, 1, 2]],
    ['nothing at all', [], []],
  ];
  for (const [name, rows, want] of cases) {
    const clips = rows.map(([session, minute, tag]) => ({ session, date: new Date(minute * M), pos: tag === null ? null : P(tag) }));
    assert.deepEqual([...placeSources(clips)], want, name);
  }
});

test('labels, a shoot\'s place, a day\'s places and grouping by place', () => {
  assert.deepEqual([
    placeLabel('Shibuya', 'Tokyo'), placeLabel('Oslo', 'Oslo'), placeLabel('Vaduz', '', 'Liechtenstein'), placeLabel('', 'Tokyo'), placeLabel('Arezzo', ' Tuscany '),
  ], ['Shibuya, Tokyo', 'Oslo', 'Vaduz, Liechtenstein', null, 'Arezzo, Tuscany']);
  const c = (session, place) => ({ session, place });
  assert.equal(commonPlace([c(1, 'A'), c(1, 'B'), c(1, 'B'), c(1, null)]), 'B');
  assert.equal(commonPlace([c(1, 'A'), c(1, 'B')]), 'A', 'the earliest of equals');
  assert.equal(commonPlace([c(1, null)]), null);
  const day = [c(1, 'A'), c(1, 'A'), c(2, 'B'), c(3, null), c(4, 'A'), c(5, 'C'), c(6, 'D'), c(7, 'E')];
  assert.deepEqual(dayPlaces(day), ['A', 'B', 'C', 'D', 'E']);
  assert.deepEqual([dayPlacesText(['A', 'B']), dayPlacesText(dayPlaces(day)), dayPlacesText([])], [' · A · B', ' · A · B · C · 2 more', '']);
  assert.deepEqual([groupKey({ place: 'Gion, Kyoto' }, 'place'), groupKey({ place: null }, 'place')], ['pGion, Kyoto', 'p']);
  assert.deepEqual([groupLabel('p<b>', [], 'place'), groupLabel('p', [], 'place')], ['&lt;b&gt;', PLACE_UNKNOWN]);
});

test('headings: the shoot\'s place after its count, the day\'s places after its date, names escaped', () => {
  const W = (s) => new Date(Date.parse(s + 'Z'));
  const clip = (id, time, place, session) => ({ id, session, place, name: `${id}.jpg`, path: `t/${id}.jpg`, kind: 'photo', date: W(time), wall: W(time), dateFromFile: true });
  const clips = [clip(1, '2026-07-03T19:40:00', 'Shibuya, Tokyo', 1), clip(2, '2026-07-03T19:42:00', null, 1), clip(3, '2026-07-03T21:30:00', 'Asa<kusa>', 2)];
  const [day] = libraryParts(clips, 'session');
  assert.match(day.open, /<h2 class="day">Fri, Jul 3, 2026<span class="places" dir="auto"> · Shibuya, Tokyo · Asa&lt;kusa&gt;<\/span> <small>3 items<\/small><\/h2>/);
  assert.deepEqual(day.groups.map((g) => g.head.replace(/<[^>]+>/g, '')), ['Shoot 7:40 PM – 7:42 PM (2) · Shibuya, Tokyo', 'Shoot at 9:30 PM (1) · Asa&lt;kusa&gt;']);
  assert.deepEqual(libraryParts(clips, 'camera')[0].groups.map((g) => /places/.test(g.head)), [false], 'only shoot headings name the place');
  assert.doesNotMatch(libraryParts([clip(4, '2026-07-04T10:00:00', null, 3)], 'session')[0].open, /places/);
});

// Places on a small made-up map: around the 180th meridian, near a pole, far from anything.
const MAP = [
  { name: 'Labasa', lat: -16.4167, lon: 179.95, region: 'Northern' },
  { name: 'Waiyevo', lat: -16.79, lon: -179.98, region: 'Northern' },
  { name: 'Longyearbyen', lat: 78.2232, lon: 15.6469, region: 'Svalbard' },
  { name: 'Shibuya', lat: 35.6589, lon: 139.70665, region: 'Tokyo' },
  { name: 'Sakuragaokachō', lat: 35.6564, lon: 139.7009, region: 'Tokyo' },
  { name: 'Oslo', lat: 59.91273, lon: 10.74609, region: 'Oslo' },
];

test('the gazetteer: packed and back, the nearest place on the sphere, nothing past 50 km, damaged data refused', () => {
  const g = unpackGazetteer(packGazetteer(MAP));
  assert.equal(g.count, MAP.length);
  const gaz = openGazetteer(g);
  const cases = [
    [[35.6591, 139.7062], 'Shibuya, Tokyo'],
    [[35.6566, 139.7012], 'Sakuragaokachō, Tokyo'],
    [[-16.75, 179.99], 'Waiyevo, Northern', 'across the 180th meridian'],
    [[-16.42, -179.9], 'Labasa, Northern', 'from the other side'],
    [[78.3, 14.5], 'Longyearbyen, Svalbard', 'where a degree of longitude is short'],
    [[59.91273, 10.74609], 'Oslo'],
    [[60.5, 10.74], null, 'over 50 km from Oslo'],
    [[0, -30], null],
  ];
  for (const [[lat, lon], want, why] of cases) assert.equal(gaz.nearest(lat, lon), want, why ?? want);
  const packed = packGazetteer(MAP);
  assert.throws(() => unpackGazetteer(packed.subarray(0, packed.length - 3)), /cut short/);
  assert.throws(() => unpackGazetteer(new TextEncoder().encode('PK\x03\x04 something else')), /not a place list/);
});

test('the gazetteer the page ships names real places', async () => {
  const out = fs.mkdtempSync(path.join(ROOT, 'build', 'places-test-'));
  try {
    const { text } = await gazetteerText(ROOT, out);
    const gaz = openGazetteer(unpackGazetteer(new Uint8Array(gunzipSync(Buffer.from(text, 'base64')))));
    assert.ok(gaz.count > 150_000, `${gaz.count} places`);
    const cases = [
      [[35.6591, 139.7062], 'Shibuya, Tokyo'], [[43.4633, 11.8796], 'Arezzo, Tuscany'], [[35.7148, 139.7967], 'Asakusa, Tokyo'],
      [[53.3828472, -1.4566778], 'Sheffield, England'], [[59.9139, 10.7522], 'Oslo'], [[-33.8688, 151.2093], 'Sydney, New South Wales'],
      [[40.7128, -74.006], 'New York City, New York'], [[0.1, 0.1], null],
    ];
    for (const [[lat, lon], want] of cases) assert.equal(gaz.nearest(lat, lon), want, `${lat},${lon}`);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('a trip through the clips layer: the camera takes the phone\'s position, and its zone', () => {
  const W = (s) => Date.parse(s + 'Z');
  const list = [
    ['IMG_0001.JPG', { wall: W('2026-07-03T19:40:00'), offset: 540, pos: [35.6591, 139.7062], camera: 'Apple iPhone 15 Pro' }],
    ['DSC00001.JPG', { wall: W('2026-07-03T19:42:00'), camera: 'SONY ILCE-7M4' }],
    ['DSC00002.JPG', { wall: W('2026-07-08T10:02:00'), camera: 'SONY ILCE-7M4', pos: [0, 0] }],
    ['IMG_0002.JPG', { wall: W('2026-07-08T10:00:00'), pos: [43.4633, 11.8796], camera: 'Canon EOS R6' }],
  ];
  const clips = list.map(([name, facts], i) => makeClip(i, { name, size: 100 + i, lastModified: 0 }, `Trip/${name}`, facts, guessCamera));
  dateClips(clips, {}, 'America/New_York');
  const sorted = numberShoots(sortByDate(clips));
  const from = placeSources(sorted);
  assert.deepEqual(sorted.map((c, i) => [c.name, c.session, c.offset, from[i] < 0 ? null : sorted[from[i]].name]), [
    ['IMG_0001.JPG', 1, 540, 'IMG_0001.JPG'], ['DSC00001.JPG', 1, 540, 'IMG_0001.JPG'],
    ['IMG_0002.JPG', 2, 120, 'IMG_0002.JPG'], ['DSC00002.JPG', 2, 120, 'IMG_0002.JPG'],
  ]);
});
