// Where items were shot, as the readers find it: real files with their own GPS, patched copies
// written to a temporary folder, and the ISO 6709 texts movies carry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { photoMeta } from '../../src/js/core/photo.js';
import { mp4Meta } from '../../src/js/core/mp4.js';
import { factsOf } from '../../src/js/core/facts.js';
import { iso6709Position, exifCoordinate, position } from '../../src/js/core/position.js';
import { fixturesDir } from '../support/fixtures.mjs';
import { fsFileSource } from '../support/fs-source.mjs';
import { withPhotoGps, withMovieLocation } from '../support/geo-patch.mjs';

const near = (got, want, name) => {
  if (want === null) return assert.equal(got, null, name);
  assert.ok(got, `${name}: no position`);
  assert.ok(Math.abs(got[0] - want[0]) < 1e-4 && Math.abs(got[1] - want[1]) < 1e-4, `${name}: ${got}`);
};

test('positions from real files, patched copies and movie locations; missing, zero and broken ones are none', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-pos-'));
  const fx = (rel) => fs.readFileSync(path.join(fixturesDir(), rel));
  const R = (n, d = 1) => [n, d];
  const cases = [
    // name, template, patch (null: the file as it is), expected position
    ['iPhone JPEG (exiftool: 53.382847 N, 1.456678 W)', 'photos/Apple.jpg', null, [53.3828472, -1.4566778]],
    ['Pixel JPEG', 'photos/Google.jpg', null, [40.4000694, -3.7146472]],
    ['GoPro JPEG, west of Greenwich', 'photos/GoPro.jpg', null, [40.6584192, -73.9933543]],
    ['iPhone HEIC, south-east Asia', 'photos/heic-iphone.heic', null, [7.8314306, 98.2966528]],
    ['camera JPEG without GPS', 'photos/Canon.jpg', null, null],
    ['phone JPEG without GPS', 'photos/Motorola.jpg', null, null],
    ['patched to Shibuya', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: 35.6589, lon: 139.70665 }), [35.6589, 139.70665]],
    ['patched to the southern and western hemispheres', 'photos/Google.jpg', (b) => withPhotoGps(b, { lat: -33.8688, lon: -70.6693 }), [-33.8688, -70.6693]],
    ['0,0 (no fix) is none', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: [R(0), R(0), R(0)], lon: [R(0), R(0), R(0)], latRef: 'N', lonRef: 'E' }), null],
    ['a zero denominator is none', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: [R(35, 0), R(39), R(32)], lon: [R(139), R(42), R(24)], latRef: 'N', lonRef: 'E' }), null],
    ['latitude past 90 is none', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: [R(95), R(0), R(0)], lon: [R(10), R(0), R(0)], latRef: 'N', lonRef: 'E' }), null],
    ['minutes past 59 are none', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: [R(35), R(75), R(0)], lon: [R(10), R(0), R(0)], latRef: 'N', lonRef: 'E' }), null],
    ['an unknown hemisphere letter is none', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: 35.5, lon: 10, latRef: 'Q' }), null],
    ['a missing hemisphere letter reads as north/east', 'photos/Apple.jpg', (b) => withPhotoGps(b, { lat: 35.5, lon: 10.25, latRef: '', lonRef: '' }), [35.5, 10.25]],
    ['iPhone movie: location key', 'video/IMG_1234.MOV', (b) => withMovieLocation(b, { keys: '+35.6586+139.7454+035.000/' }), [35.6586, 139.7454]],
    ['Android movie: ©xyz user data', 'video/PXL_20250614_184207.mp4', (b) => withMovieLocation(b, { xyz: '+43.4628+011.8807/' }), [43.4628, 11.8807]],
    ['movie location of 0,0 is none', 'video/C0001.MP4', (b) => withMovieLocation(b, { xyz: '+00.0000+000.0000/' }), null],
    ['broken movie location text is none', 'video/C0001.MP4', (b) => withMovieLocation(b, { keys: 'somewhere nice' }), null],
    ['movie without a location', 'video/IMG_1234.MOV', null, null],
  ];
  for (const [name, template, patch, want] of cases) {
    const file = path.join(dir, `${cases.findIndex((c) => c[0] === name)}-${path.basename(template)}`);
    fs.writeFileSync(file, patch ? patch(fx(template)) : fx(template));
    const src = await fsFileSource(file);
    const facts = /\.(mov|mp4)$/i.test(file) ? await mp4Meta(src) : await photoMeta(src);
    near(facts.pos, want, name);
    near((await factsOf(src)).pos, want, `${name} (as the workers and the host read it)`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('ISO 6709 texts and EXIF coordinates', () => {
  const cases = [
    ['+35.6586+139.7454+035.000/', [35.6586, 139.7454]],
    ['+40.4001-003.7146/', [40.4001, -3.7146]],
    ['-33.8688-70.6693/', [-33.8688, -70.6693]], // unpadded degrees
    ['+3539.516+13944.724/', [35 + 39.516 / 60, 139 + 44.724 / 60]], // degrees and minutes
    ['+353931.5+1394443.4/', [35 + 39 / 60 + 31.5 / 3600, 139 + 44 / 60 + 43.4 / 3600]], // and seconds
    ['+35.6586+139.7454CRSWGS_84/', [35.6586, 139.7454]],
    [' +35.6586+139.7454/ ', [35.6586, 139.7454]],
    ['+91.0000+010.0000/', null], ['+45.0000+181.0000/', null], ['+3575.000+13944.724/', null],
    ['+00.0000+000.0000/', null], ['35.6586 139.7454', null], ['', null], [null, null],
  ];
  for (const [text, want] of cases) near(iso6709Position(text), want, String(text));
  assert.equal(exifCoordinate([35, 39, 32.04], 'S', 'S').toFixed(5), '-35.65890');
  assert.equal(exifCoordinate([35, 39, 32.04], 'n', 'S').toFixed(5), '35.65890');
  assert.equal(exifCoordinate([35, 39], 'N', 'S'), null);
  assert.equal(exifCoordinate([35, NaN, 0], 'N', 'S'), null);
  assert.deepEqual([position(0, 0), position(0, 10), position(-90, -180), position(NaN, 1)], [null, [0, 10], [-90, -180], null]);
});
