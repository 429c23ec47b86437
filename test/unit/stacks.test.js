import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildStacks } from '../../src/js/core/stacks.js';

const BASE = 'f0e1d2c3b4a59687';
// The base hash with the first n bits flipped.
function near(n, base = BASE) {
  let v = BigInt('0x' + base);
  for (let i = 0; i < n; i++) v ^= 1n << BigInt(63 - i);
  return v.toString(16).padStart(16, '0');
}
const OTHER = near(32);

const T0 = Date.UTC(2025, 5, 4, 10, 0, 0);
let nextId = 1;
function item(over = {}) {
  const id = nextId++;
  return {
    id, kind: 'photo', name: `IMG_${id}.JPG`, device: 'Pixel 7', t: T0, dated: true, fileTime: T0, size: 3e6, bias: null,
    ...over,
    q: over.q === null ? null : { v: 1, w: 320, h: 240, focus: 100, sharp: 1.5, mean: 120, p5: 20, p95: 230, hash: BASE, ...(over.q || {}) },
  };
}
const at = (ms, over = {}) => item({ t: T0 + ms, ...over });

function groups(items, chosen) {
  const { stacks } = buildStacks(items, chosen);
  return stacks.map((s) => ({ ids: s.ids.map((id) => items.findIndex((it) => it.id === id)), pick: items.findIndex((it) => it.id === s.pick), kind: s.kind }));
}

const CASES = [
  ['a burst 0.2 s apart: the sharpest frame is the pick (a blurred one never, however busy)',
    () => [at(0, { q: { focus: 300 } }), at(200, { q: { hash: near(3), focus: 600 } }), at(400, { q: { hash: near(2), focus: 900, sharp: 0.4 } })],
    [{ ids: [0, 1, 2], pick: 1, kind: 'burst' }]],
  ['a different scene a second after a burst never joins it',
    () => [at(0), at(150, { q: { hash: near(2) } }), at(1150, { q: { hash: OTHER } })],
    [{ ids: [0, 1], pick: 0, kind: 'burst' }]],
  ['frames more than two seconds apart are not a burst',
    () => [at(0), at(2500, { q: { hash: near(1) } })],
    []],
  ['two devices shooting the same moment stack apart',
    () => [at(0), at(100, { device: 'Canon EOS R6' }), at(200, { q: { hash: near(1) } }), at(300, { device: 'Canon EOS R6', q: { hash: near(1) } })],
    [{ ids: [0, 2], pick: 0, kind: 'burst' }, { ids: [1, 3], pick: 1, kind: 'burst' }]],
  ['a pan drifts out of the burst it started',
    () => [at(0), at(300, { q: { hash: near(12) } }), at(600, { q: { hash: near(24) } })],
    [{ ids: [0, 1], pick: 0, kind: 'burst' }]],
  ['a streaked frame between two sharp ones does not cut the burst',
    () => [at(0, { q: { focus: 900 } }), at(150, { q: { hash: near(14), focus: 40 } }), at(300, { q: { hash: near(2) } }), at(450, { q: { hash: near(3) } })],
    [{ ids: [0, 1, 2, 3], pick: 0, kind: 'burst' }]],
  ['an exposure bracket stacks whole, the frame nearest 0 EV its pick, however sharp the others',
    () => [at(0, { bias: -2, q: { hash: near(14), focus: 900 } }), at(300, { bias: 0, q: { focus: 40 } }), at(600, { bias: 2, q: { hash: near(15), focus: 900 } })],
    [{ ids: [0, 1, 2], pick: 1, kind: 'bracket' }]],
  ['a nearly black frame in a burst stays out and does not break it',
    () => [at(0), at(200, { q: { mean: 3, p95: 9, hash: OTHER } }), at(400, { q: { hash: near(2) } })],
    [{ ids: [0, 2], pick: 0, kind: 'burst' }]],
  ['a copy without a shot time stacks with the original wherever it is, the original its pick',
    () => [at(0, { fileTime: T0 }), at(3_600_000, { q: { hash: near(2), focus: 900 } }), at(86_400_000, { dated: false, fileTime: T0 + 9e6, size: 2e5, name: 'IMG-20250604-WA0007.jpg', q: { hash: near(1), focus: 900 } })],
    [{ ids: [0, 2], pick: 0, kind: 'copies' }]],
  ['a smaller export keeps the shot time: a copy, the larger file the original, whatever the file times',
    () => [at(0, { fileTime: T0 - 5000, size: 1e6, q: { focus: 900 } }), at(0, { fileTime: T0, device: 'Pixel 7', name: 'IMG_9.JPG', q: { hash: near(1) } })],
    [{ ids: [0, 1], pick: 1, kind: 'copies' }]],
  ['retakes minutes apart that look the same are not copies',
    () => [at(0), at(180_000, { q: { hash: near(1) } })],
    []],
  ['copies of another shape (a crop) are not copies',
    () => [at(0), at(86_400_000, { dated: false, q: { w: 240, h: 240 } })],
    []],
  ['a raw file and its JPEG stay together, even without a reading',
    () => [at(0, { name: 'DSC_0042.NEF', q: null }), at(0, { name: 'DSC_0042.JPG' })],
    [{ ids: [0, 1], pick: 1, kind: 'pair' }]],
  ['a frame without a reading is never stacked',
    () => [at(0), at(200, { q: null })],
    []],
  ['videos never stack',
    () => [at(0, { kind: 'video' }), at(200, { kind: 'video' })],
    []],
  ['the frame the user chose stays the pick, the latest choice winning',
    () => [at(0, { q: { focus: 900 } }), at(200, { q: { focus: 50 } }), at(400)],
    [{ ids: [0, 1, 2], pick: 2, kind: 'burst' }], (items) => new Map([[items[1].id, 0], [items[2].id, 1]])],
  ['a well-exposed frame beats a sharper dark one; a blurred one is never the pick over a sharp one',
    () => [at(0, { q: { mean: 25, p95: 70, focus: 900 } }), at(200, { q: { sharp: 0.4, focus: 900 } }), at(400, { q: { focus: 200 } })],
    [{ ids: [0, 1, 2], pick: 2, kind: 'burst' }]],
];

test('stacks: bursts, brackets, pairs and copies', async (t) => {
  for (const [name, make, want, chosen] of CASES) {
    await t.test(name, () => {
      const items = make();
      assert.deepEqual(groups(items, chosen ? chosen(items) : undefined), want);
    });
  }
});

test('stacks: ten thousand identical files stack as one, in well under a second', () => {
  const items = Array.from({ length: 10000 }, (_, i) => item({ dated: false, t: T0 + i * 1000, fileTime: T0 + i }));
  const { stacks, byId } = buildStacks(items);
  assert.equal(stacks.length, 1);
  assert.equal(stacks[0].ids.length, 10000);
  assert.equal(stacks[0].pick, items[0].id);
  assert.equal(byId.size, 10000);
});
