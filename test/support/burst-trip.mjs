// A trip folder of bursts made from the real photos in ../shared/fixtures/media, with known
// faults, and the answer key: per file its scene, its role and the group it was shot in.
// Needs ImageMagick (convert) and exiftool, as scripts/setup.sh installs them.
//
// Per scene: a burst of five frames 150 ms apart, each cut a few pixels from the last (a hand-
// held camera), one sharp and four with one fault each (Gaussian blur of 0.3 %, 0.6 % or 1.2 %
// of the width, a motion streak of 1.5 %, two stops under, or nearly black); one second after
// the burst a frame of another scene; and, in a messaging app's folder, a smaller recompressed
// copy of the sharp frame without EXIF, named as WhatsApp names them. Three scenes add an
// exposure bracket (-2, 0, +2 EV) and some stand alone, sharp or blurred.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const CONVERT = fs.existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';

const SCENES = [
  // [source, crop at the source's size (null: the whole picture)]
  ['IMG_20180725_163423.jpg', null],
  ['IMG_20180725_163423.jpg', '2000x1500+0+1500'],
  ['IMG_20180725_163423.jpg', '2000x1500+2048+1536'],
  ['IMG_20180725_163423.jpg', '2000x1500+2048+0'],
  ['heic-iphone.heic', null],
  ['heic-iphone.heic', '2016x1512+0+0'],
  ['heic-iphone.heic', '2016x1512+2016+1512'],
  ['heic-iphone7.heic', null],
  ['heic-iphone7.heic', '2016x1512+1008+1512'],
  ['door-knocker.jpg', null],
];
const WIDTH = 1600;
const FAULTS = ['blur-0.3', 'blur-0.6', 'blur-1.2', 'motion-1.5', 'under-2ev', 'black'];
const T0 = Date.UTC(2025, 5, 4, 8, 0, 0); // 10:00 at +02:00
const OFFSET = '+02:00';

function exifTime(ms) {
  const d = new Date(ms + 2 * 3600_000);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return {
    date: `${d.getUTCFullYear()}:${p(d.getUTCMonth() + 1)}:${p(d.getUTCDate())} ${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:${p(d.getUTCSeconds())}`,
    sub: p(d.getUTCMilliseconds(), 3),
    name: `${d.getUTCFullYear()}${p(d.getUTCMonth() + 1)}${p(d.getUTCDate())}`,
  };
}

function faultArgs(fault, width) {
  const [kind, amount] = fault.split('-');
  const px = (pct) => ((Number(pct) / 100) * width).toFixed(1);
  switch (kind) {
    case 'blur': return ['-blur', `0x${px(amount)}`];
    case 'motion': return ['-motion-blur', `0x${px(amount)}+35`];
    case 'under': return ['-evaluate', 'multiply', '0.3'];
    case 'black': return ['-evaluate', 'multiply', '0.03', '-attenuate', '0.4', '+noise', 'Gaussian'];
    default: return [];
  }
}

// Builds the folder in dir (made anew) from the fixtures in media; gives the answer key, also
// written to dir/../<name>.truth.json.
export function makeBurstTrip(dir, media) {
  fs.rmSync(dir, { recursive: true, force: true });
  const dcim = path.join(dir, 'DCIM', '100GOOGL');
  const wa = path.join(dir, 'WhatsApp Images');
  fs.mkdirSync(dcim, { recursive: true });
  fs.mkdirSync(wa, { recursive: true });
  const work = fs.mkdtempSync(path.join(path.dirname(dir), '.burst-src-'));
  const truth = [];
  const exif = []; // exiftool argument blocks
  let n = 100;
  const shot = (file, ms, bias = null) => {
    const t = exifTime(ms);
    const args = ['-overwrite_original', '-Make=Google', '-Model=Pixel 7', `-DateTimeOriginal=${t.date}`,
      `-SubSecTimeOriginal=${t.sub}`, `-OffsetTimeOriginal=${OFFSET}`];
    if (bias !== null) args.push(`-ExposureCompensation=${bias}`);
    exif.push([...args, file]);
  };
  const newName = () => path.join(dcim, `PXL_${exifTime(T0).name}_${String(n++).padStart(6, '0')}.jpg`);
  try {
    // The scenes at a working size, a little larger than each frame so frames can be cut apart.
    const scenes = SCENES.map(([src, crop], k) => {
      const out = path.join(work, `scene${k}.png`);
      const args = [path.join(media, src)];
      if (crop) args.push('-crop', crop, '+repage');
      args.push('-resize', `${WIDTH + 40}x`, out);
      execFileSync(CONVERT, args);
      return out;
    });
    const frame = (k, jitter, extra, to, quality = 92) => {
      const w = WIDTH;
      const h = Math.round((w * 3) / 4);
      execFileSync(CONVERT, [scenes[k], '-crop', `${w}x${h}+${jitter * 4}+${jitter * 3}`, '+repage', ...extra, '-quality', String(quality), to]);
    };
    let t = T0;
    SCENES.forEach((_, k) => {
      const group = `burst${k}`;
      const sharpAt = k % 5;
      const faults = FAULTS.map((_, i) => FAULTS[(k + i) % FAULTS.length]).slice(0, 4);
      let fi = 0;
      let sharpFile = null;
      for (let j = 0; j < 5; j++) {
        const file = newName();
        const role = j === sharpAt ? 'sharp' : faults[fi++];
        frame(k, j, role === 'sharp' ? [] : faultArgs(role, WIDTH), file);
        shot(file, t);
        truth.push({ file: path.relative(dir, file), scene: k, role, group, t });
        if (role === 'sharp') sharpFile = file;
        t += 150;
      }
      // Another scene a second later: never part of this burst.
      const other = (k + 3) % SCENES.length;
      const next = newName();
      frame(other, 8, [], next);
      t += 1000;
      shot(next, t);
      truth.push({ file: path.relative(dir, next), scene: other, role: 'next-scene', group: `next${k}`, t });
      // The messaging app's copy: half size, recompressed, no EXIF, saved days later.
      const copy = path.join(wa, `IMG-${exifTime(T0).name}-WA${String(k + 1).padStart(4, '0')}.jpg`);
      execFileSync(CONVERT, [sharpFile, '-resize', '50%', '-strip', '-quality', '70', copy]);
      truth.push({ file: path.relative(dir, copy), scene: k, role: 'copy', group, t: null });
      t += 10 * 60_000;
    });
    // Exposure brackets: the frame nearest 0 EV is the one to keep.
    for (const k of [1, 4, 8]) {
      const group = `bracket${k}`;
      for (const [bias, gain] of [[-2, 0.35], [0, 1], [2, 1.8]]) {
        const file = newName();
        frame(k, 2 + bias, gain === 1 ? [] : ['-evaluate', 'multiply', String(gain)], file);
        shot(file, t, bias);
        truth.push({ file: path.relative(dir, file), scene: k, role: bias === 0 ? 'bracket-0ev' : `bracket${bias > 0 ? '+' : ''}${bias}ev`, group, t });
        t += 300;
      }
      t += 10 * 60_000;
    }
    // Pictures on their own, minutes apart: sharp ones and badly blurred ones.
    SCENES.forEach((_, k) => {
      const file = newName();
      const role = k % 2 ? 'single-blurred' : 'single-sharp';
      frame(k, 6, role === 'single-sharp' ? [] : faultArgs(k % 4 === 1 ? 'blur-0.6' : 'blur-1.2', WIDTH), file);
      shot(file, t);
      truth.push({ file: path.relative(dir, file), scene: k, role, group: `single${k}`, t });
      t += 7 * 60_000;
    });
    const argFile = path.join(work, 'exif.args');
    fs.writeFileSync(argFile, exif.map((a) => a.join('\n')).join('\n-execute\n') + '\n');
    execFileSync('exiftool', ['-q', '-@', argFile]);
    // Files keep the times a camera would give them; the copies are saved two days later.
    for (const e of truth) {
      const at = new Date(e.t === null ? T0 + 2 * 86_400_000 : e.t + 500);
      fs.utimesSync(path.join(dir, e.file), at, at);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return truth;
}

// Sharp frames: the ones that must never be rejected.
export const isSharpRole = (role) => role === 'sharp' || role === 'next-scene' || role === 'bracket-0ev' || role === 'single-sharp';
// Faulty frames and copies: the ones "Suggest picks" should reject.
export const isFaultRole = (role) => /^(blur|motion|under|black|copy|single-blurred)/.test(role);
