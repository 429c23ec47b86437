// Camera names guessed from file names, for clips whose data names none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guessCamera } from '../../src/js/core/camera.js';

test('guessCamera follows the cameras\' naming habits, first matching rule wins', () => {
  const cases = [
    ['dji_0001.jpg', 'DJI'],
    ['DJI_0001.MP4', 'DJI'],
    ['DJI0001.MP4', 'Other'],
    ['C0001.MP4', 'Sony'],
    ['c12345.mp4', 'Sony'],
    ['C123.MP4', 'Other'],
    ['DSC01234.JPG', 'Sony'],
    ['_DSC1234.NEF', 'Sony'],
    ['__DSC1234.NEF', 'Other'],
    ['MVI_0042.MOV', 'Canon'],
    ['GX010123.MP4', 'GoPro'],
    ['gh012345.mp4', 'GoPro'],
    ['GOPR0001.JPG', 'GoPro'],
    ['GOPRO.MP4', 'Other'],
    ['GX_0123.MP4', 'Other'],
    ['PXL_20250614_184207.mp4', 'Pixel'],
    ['IMG_1234.MOV', 'Phone'],
    ['img_1234.heic', 'Phone'],
    ['VID-20250614-WA0003.mp4', 'Other'],
    ['export_0001.m4v', 'Other'],
    ['', 'Other'],
  ];
  for (const [name, camera] of cases) assert.equal(guessCamera(name), camera, name);
});
