// File sources over a stand-in bridge: what reaches read_range, and what comes back.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const calls = [];
const bytes = Uint8Array.from({ length: 100 }, (_, i) => i);
globalThis.window = {
  tidewickHost: {
    async invoke(command, args) {
      calls.push([command, args]);
      if (args.path === '/gone') throw 'No such file or directory (os error 2)';
      if (args.path === '/odd') throw new Error('odd failure');
      return bytes.slice(args.start, args.start + args.len).buffer;
    },
    mediaUrl: (p) => `http://127.0.0.1:1/t/media/${encodeURIComponent(p)}`,
  },
};
const { NATIVE, invoke } = await import('../../src/js/platform/host.js');
const { NativeFile, asBlob, mediaUrl } = await import('../../src/js/platform/files.js');

const entry = { path: '/trip/Day 1/C0001.MP4', rel: 'trip/Day 1/C0001.MP4', name: 'C0001.MP4', size: 100, mtime: 1718000000000.0 };

test('a NativeFile keeps the scan entry and its media URL', () => {
  assert.equal(NATIVE, true);
  const f = new NativeFile(entry);
  assert.deepEqual([f.path, f.name, f.size, f.lastModified], [entry.path, 'C0001.MP4', 100, 1718000000000]);
  assert.equal(f.url, 'http://127.0.0.1:1/t/media/%2Ftrip%2FDay%201%2FC0001.MP4');
});

test('slice clamps to the file and reads only when asked', async () => {
  const f = new NativeFile(entry);
  calls.length = 0;
  const cases = [
    [[10, 20], { start: 10, len: 10 }, [10, 19]],
    [[], { start: 0, len: 100 }, [0, 99]],
    [[-5, 3], { start: 0, len: 3 }, [0, 2]],
    [[90, 500], { start: 90, len: 10 }, [90, 99]],
    [[50, 40], { start: 50, len: 0 }, []],
  ];
  for (const [args, want, got] of cases) {
    const s = f.slice(...args);
    assert.equal(calls.length, 0, 'nothing read before arrayBuffer()');
    const buf = new Uint8Array(await s.arrayBuffer());
    assert.deepEqual(calls.pop(), ['read_range', { path: entry.path, ...want }]);
    assert.deepEqual(got.length ? [buf[0], buf.at(-1)] : [], got);
  }
  assert.deepEqual(calls, []);
  const b = await f.slice(4, 8).blob();
  assert.deepEqual([...new Uint8Array(await b.arrayBuffer())], [4, 5, 6, 7]);
  assert.equal(b.type, 'video/mp4');
  await f.read(3, -7);
  assert.deepEqual(calls.pop()[1], { path: entry.path, start: 3, len: 0 }, 'never a negative length');
});

test('whole-file blob, asBlob and mediaUrl', async () => {
  const f = new NativeFile(entry);
  const whole = await f.blob();
  assert.equal(whole.size, 100);
  assert.equal(asBlob(null), null);
  const plain = new Blob(['x']);
  assert.equal(asBlob(plain), plain);
  assert.equal((await asBlob(f)).size, 100);
  const m = mediaUrl(f);
  assert.equal(m.url, f.url);
  m.release();
  const o = mediaUrl(plain);
  assert.match(o.url, /^blob:/);
  o.release();
});

test('host failures reach callers as plain text', async () => {
  await assert.rejects(new NativeFile({ ...entry, path: '/gone' }).read(0, 4), (e) => e === 'No such file or directory (os error 2)');
  await assert.rejects(invoke('read_range', { path: '/odd', start: 0, len: 1 }), (e) => e === 'odd failure');
});
