import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readAll } from '../../src/js/core/read-pool.js';
import { makeClip, readClips, loadedText } from '../../src/js/core/clips.js';

const tick = () => new Promise((r) => setTimeout(r, 1));

test('readAll keeps at most eight reads in flight and reads each index once, in order', async () => {
  for (const count of [0, 3, 8, 40]) {
    let inFlight = 0;
    let most = 0;
    const started = [];
    const res = await readAll(count, async (i) => {
      started.push(i);
      inFlight++;
      most = Math.max(most, inFlight);
      await tick();
      inFlight--;
      return i * 2;
    });
    assert.equal(most, Math.min(8, count), `count ${count}`);
    assert.deepEqual(started, [...Array(count).keys()]);
    assert.deepEqual(res, started.map((i) => i * 2));
  }
});

const file = (name, size = 100, lastModified = 1000) => ({ name, size, lastModified });
const readers = (over = {}) => ({
  mp4Meta: async () => null,
  photoMeta: async () => null,
  guessCamera: (n) => `guess:${n}`,
  ...over,
});

test('progress is reported after every 20th file only', async () => {
  const run = async (n) => {
    const calls = [];
    const entries = Array.from({ length: n }, (_, i) => ({ file: file(`p${i}.jpg`), rel: `F/p${i}.jpg` }));
    await readClips(entries, readers(), (done, count) => calls.push(`${done} of ${count}`));
    return calls;
  };
  assert.deepEqual(await run(19), []);
  assert.deepEqual(await run(40), ['20 of 40', '40 of 40']);
  assert.deepEqual(await run(45), ['20 of 45', '40 of 45']);
});

test('readClips reads videos with mp4Meta and photos with photoMeta; a failing reader gives a fallback clip', async () => {
  const seen = { mp4: [], photo: [] };
  const entries = [
    { file: file('A.MP4', 5000, Date.UTC(2025, 0, 2)), rel: 'Trip/A.MP4' },
    { file: file('b.jpg', 200, Date.UTC(2025, 0, 3)), rel: 'Trip/sub/b.jpg' },
    { file: file('c.CR2', 300, 0), rel: 'Trip/c.CR2' },
    { file: file('d.mov', 400, Date.UTC(2025, 0, 4)), rel: 'Trip/d.mov' },
  ];
  const shot = new Date(2024, 6, 1, 12);
  const clips = await readClips(entries, readers({
    mp4Meta: async (f) => {
      seen.mp4.push(f.name);
      if (f.name === 'd.mov') throw new Error('cut off');
      return { date: shot, duration: 12.5 };
    },
    photoMeta: async (f) => {
      seen.photo.push(f.name);
      if (f.name === 'b.jpg') return { date: shot, camera: 'Canon EOS', jpegs: [[10, 20]], orientation: 6, bias: -0.7 };
      return { date: null, camera: '', jpegs: [], orientation: 0 };
    },
  }));
  assert.deepEqual(seen.mp4.sort(), ['A.MP4', 'd.mov']);
  assert.deepEqual(seen.photo.sort(), ['b.jpg', 'c.CR2']);
  const [a, b, c, d] = clips;
  assert.deepEqual({ ...a, file: null }, {
    id: 0, key: 'Trip/A.MP4|5000', name: 'A.MP4', path: 'Trip/A.MP4', file: null, kind: 'video', raw: false,
    date: shot, dateFromFile: true, duration: 12.5, jpegs: [], orient: 1, bias: null, pos: null, camera: 'guess:A.MP4', cameraGuessed: true, thumb: null, rating: 0,
    reading: { wall: null, offset: null, header: shot.getTime(), gps: null, pos: null, zone: null, file: Date.UTC(2025, 0, 2) },
  });
  assert.equal(a.file, entries[0].file);
  assert.equal(b.camera, 'Canon EOS');
  assert.equal(b.cameraGuessed, false);
  assert.deepEqual(b.jpegs, [[10, 20]]);
  assert.equal(b.orient, 6);
  assert.equal(b.bias, -0.7);
  assert.equal(b.kind, 'photo');
  // No date in the facts: the file time, marked as a fallback; mtime 0 is the 1970 instant.
  assert.equal(c.raw, true);
  assert.equal(c.dateFromFile, false);
  assert.equal(c.date.getTime(), 0);
  assert.equal(c.camera, 'guess:c.CR2');
  assert.equal(c.orient, 1);
  // A reader that throws counts as no facts.
  assert.equal(d.dateFromFile, false);
  assert.equal(d.date.getTime(), Date.UTC(2025, 0, 4));
  assert.equal(d.duration, 0);
  assert.deepEqual(clips.map((x) => x.id), [0, 1, 2, 3]);
});

test('makeClip: same path and size give the same key; a new size a new key', () => {
  const g = () => '';
  const k1 = makeClip(0, file('x.jpg', 10), 'T/x.jpg', null, g).key;
  const k2 = makeClip(7, file('x.jpg', 10), 'T/x.jpg', null, g).key;
  const k3 = makeClip(0, file('x.jpg', 11), 'T/x.jpg', null, g).key;
  assert.equal(k1, 'T/x.jpg|10');
  assert.equal(k1, k2);
  assert.notEqual(k1, k3);
  // A photo never takes a duration.
  assert.equal(makeClip(0, file('x.jpg'), 'x.jpg', { duration: 4 }, g).duration, 0);
});

test('loadedText counts videos and photos and explains the * mark', () => {
  const v = { kind: 'video', dateFromFile: true };
  const p = { kind: 'photo', dateFromFile: true };
  const q = { kind: 'photo', dateFromFile: false };
  assert.equal(loadedText([v, p, p]), 'Loaded 1 videos and 2 photos');
  assert.equal(loadedText([v, q, q]),
    'Loaded 1 videos and 2 photos · 2 had no shot date, so the file date was used (marked *)');
  assert.equal(loadedText([p]), 'Loaded 0 videos and 1 photos');
});
