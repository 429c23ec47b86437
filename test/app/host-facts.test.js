// read_facts in the real app: the host runs the page's own readers in its JavaScript engine and
// reads the files itself. Its facts must be the page readers' facts, file for file.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, sharedDir, inPage } from './driver.js';
import { fsFileSource } from '../support/fs-source.mjs';
import { factsOf } from '../../src/js/core/facts.js';
import { encodeFacts } from '../../src/js/core/facts-wire.js';
import { setNow } from '../../src/js/core/clock.js';
import { isMedia } from '../../src/js/core/media-kinds.js';

const mediaFiles = (dir) => fs.readdirSync(dir, { recursive: true }).map(String).filter((r) => isMedia(r)).sort()
  .map((rel) => path.join(dir, rel));

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-host-facts-'));
const app = await startApp();
after(async () => {
  await app.quit();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// POSTs read_facts from the page, as its workers do; { value } (the parsed list) or { error }.
function hostFacts(files, now) {
  return inPage(app.driver, `async (host, files, now) => {
    const r = await fetch(host.commandUrl('read_facts'), { method: 'POST', body: JSON.stringify({ files, now }) });
    if (!r.ok) throw await r.text();
    return r.json();
  }`, files, now);
}

// What the page's readers give for these files, encoded as the host sends facts.
async function pageFacts(paths, now) {
  setNow(now);
  try {
    const out = [];
    for (const p of paths) {
      let facts = null;
      try {
        facts = await factsOf(await fsFileSource(p));
      } catch {
        // a file that can't be opened gives none
      }
      out.push(JSON.parse(JSON.stringify(encodeFacts(facts))));
    }
    return out;
  } finally {
    setNow(null);
  }
}

const sizeOf = (p) => {
  try {
    return fs.statSync(p).size;
  } catch {
    return 1000;
  }
};

test('every fixture and a 2,000-file corpus: the host gives the page readers\' facts', async () => {
  const corpus = path.join(os.tmpdir(), 'tidewick-facts-2k');
  if (!fs.existsSync(path.join(corpus, 'expected.json'))) {
    execFileSync(path.join(sharedDir, 'tools/make-corpus'), [corpus, '--photos', '1600', '--videos', '200', '--raw', '200'], { stdio: 'ignore' });
  }
  // Files that fail: gone, cut short after the scan, a folder by a media name.
  const cut = path.join(scratch, 'cut.mp4');
  fs.writeFileSync(cut, fs.readFileSync(mediaFiles(path.join(sharedDir, 'fixtures/media')).find((p) => /\.mp4$/i.test(p))).subarray(0, 12));
  fs.mkdirSync(path.join(scratch, 'folder.jpg'));
  const odd = [path.join(scratch, 'gone.jpg'), cut, path.join(scratch, 'folder.jpg')];
  const paths = [...mediaFiles(path.join(sharedDir, 'fixtures/media')), ...odd, ...mediaFiles(corpus)];
  const now = Date.now();
  const want = await pageFacts(paths, now);
  assert.ok(want.filter((f) => f?.date).length > 1900, 'the files give dates at all');
  const got = [];
  for (let k = 0; k < paths.length; k += 500) {
    const files = paths.slice(k, k + 500).map((p) => ({ path: p, size: sizeOf(p) }));
    const r = await hostFacts(files, now);
    assert.ok(r.value, r.error);
    got.push(...r.value);
  }
  assert.equal(got.length, paths.length);
  paths.forEach((p, k) => assert.deepEqual(got[k], want[k], p));
  for (const p of odd) assert.equal(got[paths.indexOf(p)], null, p);
});

test('the readers keep to the page\'s clock; too many files or bad arguments are refused', async () => {
  const fixtures = mediaFiles(path.join(sharedDir, 'fixtures/media'));
  const files = fixtures.map((p) => ({ path: p, size: fs.statSync(p).size }));
  // With the clock at 1970 every shot date lies in the future, so none is taken.
  const early = await hostFacts(files, 0);
  assert.ok(early.value.some((f) => f && f.date === null), 'facts still come');
  assert.ok(early.value.every((f) => !f || f.date === null));
  assert.deepEqual(early.value, await pageFacts(fixtures, 0));

  const many = Array.from({ length: 2001 }, () => files[0]);
  assert.deepEqual(await hostFacts(many, 0),
    { error: 'invalid args `files` for command `read_facts`: invalid length 2001, expected at most 2000 files' });
  assert.match((await hostFacts([{ path: fixtures[0] }], 0)).error, /missing required key size$/);
  assert.match((await hostFacts([{ path: fixtures[0], size: -1 }], 0)).error, /^invalid args `size` for command `read_facts`: /);
});
