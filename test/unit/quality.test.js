import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readQuality, cleanReading, isBlurred, isSharp, isNearlyBlack, isTooDark, isTooBright, isWellExposed, hashParts, hashDistance,
} from '../../src/js/core/quality.js';

const W = 320;
const H = 240;

function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

// A grey scene of overlapping rectangles of every size: edges at every scale, like a photo.
function scene(seed) {
  const r = rng(seed);
  const g = new Float64Array(W * H).fill(110);
  for (let k = 0; k < 160; k++) {
    const w = 3 + Math.floor(r() ** 2 * 120);
    const h = 3 + Math.floor(r() ** 2 * 90);
    const x0 = Math.floor(r() * (W - w));
    const y0 = Math.floor(r() * (H - h));
    const v = 30 + r() * 190;
    for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) g[y * W + x] = v;
  }
  return g;
}

// Box blur of radius rad, by default three passes (close to a Gaussian).
function blur(g, rad, passes = 3) {
  const box = [0, 0, W, H];
  let a = Float64Array.from(g);
  for (let pass = 0; pass < passes; pass++) {
    for (const [dx, dy] of [[1, 0], [0, 1]]) {
      const b = Float64Array.from(a);
      for (let y = box[1]; y < box[3]; y++) {
        for (let x = box[0]; x < box[2]; x++) {
          let sum = 0;
          for (let k = -rad; k <= rad; k++) {
            const xx = Math.min(W - 1, Math.max(0, x + k * dx));
            const yy = Math.min(H - 1, Math.max(0, y + k * dy));
            sum += a[yy * W + xx];
          }
          b[y * W + x] = sum / (2 * rad + 1);
        }
      }
      a = b;
    }
  }
  return a;
}

function rgba(g, map = (v) => v) {
  const out = new Uint8ClampedArray(W * H * 4);
  for (let i = 0; i < W * H; i++) {
    const v = map(g[i]);
    out[4 * i] = v;
    out[4 * i + 1] = v;
    out[4 * i + 2] = v;
    out[4 * i + 3] = 255;
  }
  return out;
}

const read = (g, map) => readQuality(rgba(g, map), W, H);
const sharpScene = scene(7);

test('quality: focus and exposure verdicts', async (t) => {
  const r = rng(99);
  const CASES = [
    ['a sharp picture', () => read(sharpScene), { sharp: true, blurred: false, exposed: true }],
    ['the same, softened a little (neither verdict)', () => read(blur(sharpScene, 1, 1)), { sharp: false, blurred: false }],
    ['the same, blurred', () => read(blur(sharpScene, 3)), { sharp: false, blurred: true }],
    ['a sharp subject on a soft background counts as sharp',
      () => {
        const soft = blur(sharpScene, 4);
        for (let y = 60; y < 180; y++) for (let x = 100; x < 220; x++) soft[y * W + x] = sharpScene[y * W + x];
        return read(soft);
      }, { sharp: true, blurred: false }],
    ['a sharp picture two stops under is too dark, and still sharp', () => read(sharpScene, (v) => v * 0.25), { sharp: true, dark: true, black: false }],
    ['a pocket shot is nearly black', () => read(sharpScene, (v) => 2 + r() * 6), { black: true, dark: true, blurred: false }],
    ['a washed-out picture is too bright', () => read(sharpScene, (v) => 185 + v * 0.35), { bright: true, exposed: false }],
    ['a plain wall has no edges to judge: never called blurred', () => read(new Float64Array(W * H).fill(128)), { sharp: false, blurred: false, flat: true }],
  ];
  for (const [name, make, want] of CASES) {
    await t.test(name, () => {
      const q = make();
      assert.ok(q, 'a reading');
      const got = {
        sharp: isSharp(q), blurred: isBlurred(q), exposed: isWellExposed(q), dark: isTooDark(q), black: isNearlyBlack(q),
        bright: isTooBright(q), flat: q.sharp === null,
      };
      for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${k} (sharp ${q.sharp}, mean ${q.mean}, p95 ${q.p95})`);
    });
  }
});

test('quality: frames of one moment rank by detail; fingerprints tell copies from other scenes', () => {
  const sharp = read(sharpScene);
  const soft = read(blur(sharpScene, 1, 1));
  const blurred = read(blur(sharpScene, 3));
  assert.ok(sharp.focus > soft.focus && soft.focus > blurred.focus);
  const d = (a, b) => hashDistance(hashParts(a.hash), hashParts(b.hash));
  assert.ok(d(sharp, blurred) <= 4, 'blur keeps the look');
  assert.ok(d(sharp, read(sharpScene, (v) => v * 0.5)) <= 4, 'so does exposure');
  assert.ok(d(sharp, read(scene(8))) > 16, 'another scene differs');
  assert.equal(readQuality(new Uint8ClampedArray(8 * 8 * 4), 8, 8), null, 'too small to judge');
});

test('quality: stored readings are checked before use', () => {
  const q = read(sharpScene);
  assert.deepEqual(cleanReading(JSON.parse(JSON.stringify(q))), q);
  for (const bad of [null, 3, {}, { ...q, v: 0 }, { ...q, hash: 'xyz' }, { ...q, focus: 'a' }, { ...q, sharp: '1' }]) {
    assert.equal(cleanReading(bad), null);
  }
});
