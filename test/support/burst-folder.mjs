// A small folder with one burst, made from the real photos with ImageMagick and exiftool: three
// frames of one phone 0.2 s apart (the last one blurred), a different scene 1 s after the burst
// and a nearly black pocket shot 2 s later. Every file is stripped of its old metadata and its
// embedded thumbnail, so what the page reads is the picture itself.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fixturesDir } from './fixtures.mjs';

const photo = (name) => path.join(fixturesDir(), 'photos', name);

// name -> [source, ImageMagick operations, shot time (local, sub-second)]
export const BURST_FILES = {
  'IMG_20250614_120000_1.jpg': ['IMG_20180725_163423.jpg', ['-resize', '1600x1200'], '12:00:00.100'],
  'IMG_20250614_120000_2.jpg': ['IMG_20180725_163423.jpg', ['-crop', '3990x2992+30+20', '+repage', '-resize', '1600x1200'], '12:00:00.300'],
  'IMG_20250614_120000_3.jpg': ['IMG_20180725_163423.jpg', ['-resize', '1600x1200', '-blur', '0x12'], '12:00:00.500'],
  'IMG_20250614_120001.jpg': ['door-knocker.jpg', [], '12:00:01.500'],
  'IMG_20250614_120003.jpg': [null, ['-size', '1600x1200', 'xc:#070707', '-attenuate', '0.3', '+noise', 'Gaussian'], '12:00:03.000'],
};
export const BURST = ['IMG_20250614_120000_1.jpg', 'IMG_20250614_120000_2.jpg', 'IMG_20250614_120000_3.jpg'];
export const BLURRED = 'IMG_20250614_120000_3.jpg';
export const OTHER_SCENE = 'IMG_20250614_120001.jpg';
export const BLACK = 'IMG_20250614_120003.jpg';

export function makeBurstFolder(dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, [src, ops, time]] of Object.entries(BURST_FILES)) {
    const out = path.join(dir, name);
    execFileSync('convert', [...(src ? [photo(src)] : []), ...ops, '-strip', '-quality', '90', out]);
    const [hms, sub] = time.split('.');
    execFileSync('exiftool', ['-q', '-overwrite_original', '-Make=Google', '-Model=Pixel 7',
      `-DateTimeOriginal=2025:06:14 ${hms}`, `-SubSecTimeOriginal=${sub}`, '-OffsetTimeOriginal=+02:00', out]);
  }
  return dir;
}
