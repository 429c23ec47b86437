// The facts worker against the page-thread reader: the same clips from every fixture and from
// a 2,000-file corpus, whether the worker gets browser files, per-file heads or one
// read_heads body; failures stay with their own file.
import { test, before, after } from 'node:test';
import http from 'node:http';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { fsFileSource } from '../support/fs-source.mjs';
import { fixturesDir, sharedDir } from '../support/fixtures.mjs';
import { readClips, makeClip } from '../../src/js/core/clips.js';
import { mp4Meta } from '../../src/js/core/mp4.js';
import { photoMeta } from '../../src/js/core/photo.js';
import { guessCamera } from '../../src/js/core/camera.js';
import { isMedia } from '../../src/js/core/media-kinds.js';
import { splitHeads } from '../../src/js/core/head-source.js';
import { mediaBelow } from '../../src/js/core/folder-walk.js';
import { dirHandle } from '../support/fs-handles.mjs';

const HEAD = 64 * 1024;
const BATCH = 200;
let worker;

before(async () => {
  worker = new Worker(new URL('../support/facts-worker-host.mjs', import.meta.url));
  await new Promise((resolve) => worker.once('message', resolve));
});
after(() => worker.terminate());

function mediaFiles(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((r) => isMedia(r)).sort()
    .map((rel) => path.join(dir, rel));
}

async function entriesOf(paths) {
  return Promise.all(paths.map(async (p) => ({ file: await fsFileSource(p), rel: p })));
}

// A read_heads answer for these heads ({ head } or { error }), as the host sends it.
function headsBody(heads) {
  const parts = [];
  for (const h of heads) {
    const bytes = h.error != null ? Buffer.from(h.error) : Buffer.from(h.head);
    const n = Buffer.alloc(4);
    n.writeUInt32LE((bytes.length | (h.error != null ? 0x80000000 : 0)) >>> 0);
    parts.push(n, bytes);
  }
  const b = Buffer.concat(parts);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
}

// A stand-in for the desktop host's loopback commands: read_heads and read_range answered from
// disk as the host answers them; `failHeads` makes every read_heads fail as a whole.
async function startHost({ failHeads = false, facts = null } = {}) {
  const calls = { heads: 0, range: 0, facts: 0 };
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const args = JSON.parse(Buffer.concat(chunks).toString());
    const readPart = (p, start, len) => {
      const fd = fs.openSync(p, 'r');
      try {
        const buf = Buffer.alloc(len);
        return buf.subarray(0, fs.readSync(fd, buf, 0, len, start));
      } finally {
        fs.closeSync(fd);
      }
    };
    const errorOf = (e) => `${e.code === 'ENOENT' ? 'No such file or directory' : e.message} (os error ${-e.errno})`;
    if (req.url === '/cmd/read_heads') {
      calls.heads++;
      if (failHeads) return res.writeHead(400).end('Too many open files (os error 24)');
      res.end(Buffer.from(headsBody(args.paths.map((p) => {
        try {
          return { head: readPart(p, 0, args.len) };
        } catch (e) {
          return { error: errorOf(e) };
        }
      }))));
    } else if (req.url === '/cmd/read_facts') {
      calls.facts++;
      if (facts === 'fail') return res.writeHead(400).end('The metadata readers stopped: out of memory');
      res.setHeader('Content-Type', 'application/json');
      res.end(await hostReaders(args.files, args.now));
    } else if (req.url === '/cmd/scan_folder') {
      if (args.path === '/not/a/folder') return res.writeHead(400).end("That isn't a folder. Choose or drop a folder of footage.");
      res.end(JSON.stringify(Array.from({ length: 4500 }, (_, k) => ({ path: `${args.path}/${k}.jpg`, rel: `f/${k}.jpg`, name: `${k}.jpg`, size: k, mtime: 1000.0 * k }))));
    } else if (req.url === '/cmd/read_range') {
      calls.range++;
      try {
        res.end(readPart(args.path, args.start, args.len));
      } catch (e) {
        res.writeHead(400).end(errorOf(e));
      }
    } else res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}/cmd/`;
  const urls = { heads: base + 'read_heads', range: base + 'read_range' };
  if (facts) urls.facts = base + 'read_facts';
  return { calls, urls, scanUrl: base + 'scan_folder', close: () => server.close() };
}

// read_facts as the desktop host answers it: the host's reader script run over the files, its
// reads served from disk.
await import('../../src/js/host-readers.js');
async function hostReaders(files, now) {
  const fds = files.map((f) => {
    try {
      return fs.openSync(f.path, 'r');
    } catch {
      return -1;
    }
  });
  globalThis.hostReadInto = (i, start, buf) => (fds[i] < 0 ? -1 : fs.readSync(fds[i], new Uint8Array(buf), 0, buf.byteLength, start));
  try {
    const take = globalThis.readFactsOf(JSON.stringify(files.map((f) => ({ name: path.basename(f.path), size: f.size }))), now);
    await new Promise((r) => setImmediate(r)); // the host's engine runs its pending jobs on return
    return take();
  } finally {
    for (const fd of fds) if (fd >= 0) fs.closeSync(fd);
  }
}

// Sends the entries in batches as the page does and answers the worker's reads past a head.
// mode: 'file' (browser files), 'heads' (one head per file), 'body' (read_heads answer) or
// 'fetch' (host paths: the worker fetches heads and later reads from the host itself).
// headOf(k, entry) may replace a file's head with { error }.
async function workerFacts(entries, mode, { headOf, moreFails = false } = {}) {
  const facts = new Array(entries.length).fill(undefined);
  const more = [];
  const onMessage = async (m) => {
    if (m.type === 'facts') {
      assert.ok(m.list.length <= 20, 'answers come 20 at a time');
      for (const [i, f, size] of m.list) {
        facts[i] = f;
        // Browser files come back with their size, which the page's thread would wait for.
        assert.equal(size, mode === 'file' ? entries[i].file.size : undefined);
      }
    } else if (m.type === 'more') {
      more.push(m);
      const f = entries[m.index].file;
      if (moreFails) worker.postMessage({ type: 'bytes', id: m.id, error: 'Input/output error (os error 5)' });
      else {
        const buf = await f.slice(m.start, m.start + m.len).arrayBuffer();
        worker.postMessage({ type: 'bytes', id: m.id, buf }, [buf]);
      }
    }
  };
  worker.on('message', onMessage);
  try {
    for (let lo = 0; lo < entries.length; lo += BATCH) {
      const hi = Math.min(entries.length, lo + BATCH);
      const items = [];
      const heads = [];
      for (let i = lo; i < hi; i++) {
        const f = entries[i].file;
        const item = { i, name: f.name };
        if (mode === 'file') item.file = new File([fs.readFileSync(f.path)], f.name);
        else if (mode === 'fetch') Object.assign(item, { size: f.size, path: f.path });
        else {
          item.size = f.size;
          const h = headOf?.(i, entries[i]) ?? { head: await f.slice(0, HEAD).arrayBuffer() };
          heads.push(h);
          if (mode === 'heads') Object.assign(item, h);
        }
        items.push(item);
      }
      const msg = { type: 'batch', batch: lo / BATCH, items, now: Date.now() };
      if (mode === 'body') msg.body = headsBody(heads);
      if (mode === 'fetch') msg.headLen = HEAD;
      const ended = new Promise((resolve) => {
        const onEnd = (m) => {
          if (m.type === 'facts' && m.end && m.batch === msg.batch) {
            worker.off('message', onEnd);
            resolve();
          }
        };
        worker.on('message', onEnd);
      });
      worker.postMessage(msg);
      await ended;
    }
  } finally {
    worker.off('message', onMessage);
  }
  assert.ok(facts.every((f) => f !== undefined), 'every file answered');
  return { facts, more };
}

const clipsOf = (entries, facts) => entries.map((e, i) => makeClip(i, e.file, e.rel, facts[i], guessCamera));
const strip = (clips) => clips.map(({ file, ...rest }) => rest);
const pageThread = async (entries) => strip(await readClips(entries, { mp4Meta, photoMeta, guessCamera }));

test('every fixture: the worker gives the page-thread reader\'s clips from files, heads and a read_heads body', async () => {
  const entries = await entriesOf(mediaFiles(fixturesDir()));
  const want = await pageThread(entries);
  assert.ok(want.filter((c) => c.dateFromFile).length > 30, 'the fixtures give dates at all');
  for (const mode of ['file', 'heads', 'body']) {
    const { facts, more } = await workerFacts(entries, mode);
    assert.deepEqual(strip(clipsOf(entries, facts)), want, mode);
    if (mode !== 'file') assert.ok(more.length > 0, 'some fixture needs bytes past its head');
  }
});

test('a 2,000-file corpus: the worker gives the page-thread reader\'s clips', async () => {
  const dir = path.join(os.tmpdir(), 'tidewick-facts-2k');
  if (!fs.existsSync(path.join(dir, 'expected.json'))) {
    execFileSync(path.join(sharedDir(), 'tools/make-corpus'), [dir, '--photos', '1600', '--videos', '200', '--raw', '200'], { stdio: 'ignore' });
  }
  const entries = await entriesOf(mediaFiles(dir));
  assert.equal(entries.length, 2000);
  const want = await pageThread(entries);
  for (const mode of ['file', 'body']) {
    const { facts } = await workerFacts(entries, mode);
    assert.deepEqual(strip(clipsOf(entries, facts)), want, mode);
  }
});

test('a failed head or a failed later read leaves that file without facts, and only that file', async () => {
  const entries = await entriesOf(mediaFiles(fixturesDir()));
  const missing = 3;
  const { facts } = await workerFacts(entries, 'body', {
    headOf: (i) => (i === missing ? { error: 'No such file or directory (os error 2)' } : null),
  });
  const full = (await workerFacts(entries, 'heads')).facts;
  assert.equal(facts[missing], null);
  facts.forEach((f, i) => { if (i !== missing) assert.deepEqual(f, full[i]); });

  // Reads past the head failing: those files give nothing, the rest as before.
  const { facts: cut, more } = await workerFacts(entries, 'heads', { moreFails: true });
  const asked = new Set(more.map((m) => m.index));
  assert.ok(asked.size > 0);
  cut.forEach((f, i) => { if (!asked.has(i)) assert.deepEqual(f, full[i]); });
});

test('fetching from the host itself: the same clips, no read through the page; a failed read_heads falls back to one read per file', async () => {
  const paths = mediaFiles(fixturesDir());
  const gone = path.join(os.tmpdir(), 'tidewick-no-such-file.jpg');
  const entries = await entriesOf(paths);
  const want = (await workerFacts(entries, 'heads')).facts;
  // A file that vanished after the scan: its own record fails, the rest read as before.
  entries.push({ file: { name: path.basename(gone), size: 1000, lastModified: 0, path: gone }, rel: gone });
  for (const failHeads of [false, true]) {
    const host = await startHost({ failHeads });
    try {
      worker.postMessage({ type: 'host', ...host.urls });
      const { facts, more } = await workerFacts(entries, 'fetch');
      assert.deepEqual(facts.slice(0, -1), want, `failHeads ${failHeads}`);
      assert.equal(facts.at(-1), null);
      assert.equal(more.length, 0, 'reads past a head go to the host, not the page');
      assert.ok(host.calls.heads > 0);
      // every file once when read_heads fails, and the later reads of the few that need them
      assert.ok(failHeads ? host.calls.range > entries.length : host.calls.range < entries.length / 2, JSON.stringify(host.calls));
    } finally {
      host.close();
    }
  }
});

test('a host that reads facts itself: the same clips and no bytes fetched; where read_facts fails, heads as before', async () => {
  const paths = mediaFiles(fixturesDir());
  const gone = path.join(os.tmpdir(), 'tidewick-no-such-file.mp4');
  const entries = await entriesOf(paths);
  const want = (await workerFacts(entries, 'heads')).facts;
  entries.push({ file: { name: path.basename(gone), size: 1000, lastModified: 0, path: gone }, rel: gone });
  for (const facts of ['read', 'fail']) {
    const host = await startHost({ facts });
    try {
      worker.postMessage({ type: 'host', ...host.urls });
      const got = await workerFacts(entries, 'fetch');
      assert.deepEqual(strip(clipsOf(entries, got.facts)).slice(0, -1), strip(clipsOf(entries.slice(0, -1), want)), facts);
      assert.equal(got.facts.at(-1), null, 'a vanished file gives no facts');
      assert.equal(got.more.length, 0);
      assert.ok(host.calls.facts > 0);
      if (facts === 'read') assert.deepEqual([host.calls.heads, host.calls.range], [0, 0], 'no bytes fetched');
      else assert.ok(host.calls.heads > 0, 'a failed read_facts falls back to the heads');
    } finally {
      host.close();
    }
  }
  worker.postMessage({ type: 'host', heads: null, range: null, facts: null });
});

test('a scan list fetched by the worker comes whole, in order, in pieces; the host\'s failure text as it is', async () => {
  const host = await startHost();
  const scan = (id, folder) => new Promise((resolve) => {
    const pieces = [];
    const on = (m) => {
      if (m.type !== 'scanned' || m.id !== id) return;
      if (m.list) pieces.push(m.list);
      else {
        worker.off('message', on);
        resolve({ pieces, ...m });
      }
    };
    worker.on('message', on);
    worker.postMessage({ type: 'scan', id, url: host.scanUrl, path: folder });
  });
  try {
    const got = await scan(1, '/trip');
    assert.equal(got.end, true);
    assert.ok(got.pieces.length > 1, 'a big list comes in more than one piece');
    const list = got.pieces.flat();
    assert.equal(list.length, 4500);
    list.forEach((e, k) => assert.deepEqual(e, { path: `/trip/${k}.jpg`, rel: `f/${k}.jpg`, name: `${k}.jpg`, size: k, mtime: 1000 * k }));
    assert.deepEqual(await scan(2, '/not/a/folder'), { pieces: [], type: 'scanned', id: 2, error: "That isn't a folder. Choose or drop a folder of footage." });
  } finally {
    host.close();
  }
});

// A folder walked in the worker: its list ({ rels, sizes }), the facts by index, or its error.
let walks = 0;
function walkInWorker(root, fates = {}) {
  const id = ++walks;
  const got = { rels: [], sizes: [], facts: new Map(), lists: 0 };
  return new Promise((resolve) => {
    const on = (m) => {
      if (m.type === 'walked' && m.id === id) {
        if (m.error) {
          worker.off('message', on);
          resolve({ error: m.error });
        } else if (m.rels) {
          got.rels.push(...m.rels);
          got.sizes.push(...m.files.map((f) => f.size));
        } else if (got.rels.length === 0) {
          worker.off('message', on);
          resolve(got);
        }
      } else if (m.type === 'facts' && m.walk === id) {
        assert.ok(m.list.length <= 20, 'answers come 20 at a time');
        got.lists++;
        for (const [i, f] of m.list) {
          assert.ok(!got.facts.has(i), `file ${i} answered once`);
          got.facts.set(i, f);
        }
        if (m.end) {
          worker.off('message', on);
          resolve(got);
        }
      }
    };
    worker.on('message', on);
    worker.postMessage({ type: 'walk', id, root, prefix: 'media/', fates, now: Date.now() });
  });
}

test('a folder walked in the worker: the walk\'s order and the page-thread reader\'s clips; a vanished file left out, an unreadable one without facts', async () => {
  const dir = fixturesDir();
  const paths = mediaFiles(dir);
  const gone = paths[5];
  const unreadable = paths[9];
  const fates = { [gone]: 'gone', [unreadable]: 'unreadable' };
  const got = await walkInWorker(dir, fates);
  const listed = await mediaBelow(dirHandle(dir, fates), 'media/');
  assert.deepEqual(got.rels, listed.map((e) => e.rel));
  assert.equal(got.rels.length, paths.length - 1);
  assert.deepEqual(got.sizes, listed.map((e) => e.file.size));
  assert.equal(got.facts.size, got.rels.length, 'every file answered');
  const entries = await entriesOf(got.rels.map((r) => path.join(dir, r.slice('media/'.length))));
  const want = await pageThread(entries);
  const u = got.rels.indexOf('media/' + path.relative(dir, unreadable));
  assert.equal(got.facts.get(u), null);
  const clips = strip(clipsOf(entries, entries.map((_, i) => got.facts.get(i))));
  assert.deepEqual(clips.filter((_, i) => i !== u), want.filter((_, i) => i !== u));

  // Any other failure to open a file fails the walk with the browser's name and message.
  const denied = await walkInWorker(dir, { [paths[3]]: 'denied' });
  assert.deepEqual(denied, { error: { name: 'NotAllowedError', message: 'Access to the file was denied' } });
  // An empty folder ends at its list.
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-empty-'));
  try {
    assert.deepEqual(await walkInWorker(empty), { rels: [], sizes: [], facts: new Map(), lists: 0 });
  } finally {
    fs.rmSync(empty, { recursive: true });
  }
});

test('a read_heads body: records in order, an error record in the middle, a cut-off end', () => {
  const body = headsBody([{ head: new Uint8Array([1, 2, 3]).buffer }, { error: 'Permission denied (os error 13)' }, { head: new ArrayBuffer(0) }]);
  const got = splitHeads(body, 4);
  assert.deepEqual([...new Uint8Array(got[0].head)], [1, 2, 3]);
  assert.deepEqual(got[1], { error: 'Permission denied (os error 13)' });
  assert.equal(got[2].head.byteLength, 0);
  assert.deepEqual(got[3], { error: 'The host sent fewer files than asked for' });
  const cut = splitHeads(body.slice(0, 5), 2);
  assert.deepEqual(cut, [{ error: 'The host sent a cut-off answer' }, { error: 'The host sent fewer files than asked for' }]);
});
