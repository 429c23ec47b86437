// Files that go away or change on disk while the browser loads a folder from its folder input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pageOpener, waitForStatus, putFolder, putFiles, stubPicker, SHARED, tempDir } from './helpers.js';
import { WALK_LIBRARY } from '../support/library-walk.mjs';

const open = pageOpener();

test('folder input: files deleted and cut short while loading; deleted ones are left out, the rest keep their file time', async (t) => {
  const root = await tempDir('tidewick-vanish-');
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const corpus = path.join(root, 'Trip');
  execFileSync(path.join(SHARED, 'tools/make-corpus'), [corpus, '--photos', '1800', '--videos', '200', '--raw', '0'], { stdio: 'ignore' });
  fs.rmSync(path.join(corpus, 'expected.json'));
  const files = fs.readdirSync(corpus, { recursive: true }).map(String).filter((f) => /\.(mp4|mov|jpe?g)$/i.test(f));
  assert.equal(files.length, 2000);
  // One recognisable file time for all: a clip dated by it lands on this day, far from the shots.
  const fileTime = new Date('2024-03-10T12:00:00Z');
  for (const f of files) fs.utimesSync(path.join(corpus, f), fileTime, fileTime);

  const { page, errors } = await open();
  const logged = [];
  // The browser's own note on a picture it could not load (a changed file) is no page error.
  page.on('console', (m) => { if (m.type() === 'error' && !/^Failed to load resource/.test(m.text())) logged.push(m.text()); });
  await page.evaluate(() => { delete window.showDirectoryPicker; delete Window.prototype.showDirectoryPicker; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  await chooser.setFiles(corpus);
  // Reading has begun: now a seventh of the files go away or are cut to 12 bytes (same time).
  await waitForStatus(page, /^(Reading files|Loaded )/, 120000);
  const deleted = new Set();
  const cut = new Set();
  files.filter((_, i) => i % 7 === 0).forEach((f, i) => {
    const p = path.join(corpus, f);
    if (i % 2) {
      fs.rmSync(p);
      deleted.add('Trip/' + f);
    } else {
      // Cut short in one step (a new 12-byte file with the same time renamed over it), so the
      // browser never sees the cut file with another time.
      const swap = path.join(path.dirname(p), '.cut');
      fs.writeFileSync(swap, fs.readFileSync(p).subarray(0, 12));
      fs.utimesSync(swap, fileTime, fileTime);
      fs.renameSync(swap, p);
      cut.add('Trip/' + f);
    }
  });
  const text = await waitForStatus(page, /^(Loaded |No videos|That folder)/, 300000);
  const m = /^Loaded (\d+) videos and (\d+) photos(?: · (\d+) had no shot date, so the file date was used \(marked \*\))?$/.exec(text);
  assert.ok(m, text);
  const count = Number(m[1]) + Number(m[2]);
  const lib = await page.evaluate(WALK_LIBRARY);
  assert.equal(lib.tiles.length, count);
  assert.equal(lib.counted, count);

  // Only deleted files are missing, and some are: they vanished before being read.
  const shown = new Set(lib.tiles.map((x) => x.rel));
  const missing = files.map((f) => 'Trip/' + f).filter((r) => !shown.has(r));
  assert.deepEqual(missing.filter((r) => !deleted.has(r)), []);
  assert.ok(missing.length > 0, 'every deleted file was read before it went: the fault never happened');
  // Marked clips: as many as the status says, all changed files, all dated by the file time.
  const starred = lib.tiles.filter((x) => x.star);
  assert.equal(starred.length, Number(m[3] || 0));
  assert.deepEqual(starred.filter((x) => !cut.has(x.rel) && !deleted.has(x.rel)), []);
  const fileDay = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }).format(fileTime);
  assert.deepEqual([...new Set(starred.map((x) => x.day))], [fileDay]);
  assert.deepEqual(errors, []);
  assert.deepEqual(logged, []);
});

test('folder access: files deleted between the listing and their opening are left out; the load finishes', async (t) => {
  const root = await tempDir('tidewick-vanish-');
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const corpus = path.join(root, 'Trip');
  execFileSync(path.join(SHARED, 'tools/make-corpus'), [corpus, '--photos', '270', '--videos', '30', '--raw', '0'], { stdio: 'ignore' });
  fs.rmSync(path.join(corpus, 'expected.json'));
  const ctx = await open();
  const { page, errors } = ctx;
  const files = await putFolder(ctx, corpus);
  assert.equal(files.length, 300);
  // Every third file the listing names is deleted right then, before the walk can open it.
  // The walk runs in a worker: every worker the page starts runs this first.
  await page.evaluate(() => {
    const prelude = `(() => {
      let seen = 0;
      const entries = FileSystemDirectoryHandle.prototype.entries;
      FileSystemDirectoryHandle.prototype.entries = async function* () {
        for await (const [name, handle] of entries.call(this)) {
          if (handle.kind === 'file' && ++seen % 3 === 0) await this.removeEntry(name);
          yield [name, handle];
        }
      };
    })();`;
    const Base = window.Worker;
    window.Worker = class extends Base {
      constructor(url, options) {
        super(URL.createObjectURL(new Blob([`${prelude}importScripts(${JSON.stringify(String(url))});`])), options);
      }
    };
  });
  await stubPicker(page, 'Trip');
  await page.click('#openBtn');
  const text = await waitForStatus(page, /^(Loaded |No videos|That folder)/, 300000);
  // What the deletions left of the folder.
  const left = await page.evaluate(async () => {
    const out = [];
    async function visit(dir, prefix) {
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind === 'directory') await visit(handle, `${prefix}${name}/`);
        else if (/\.(mp4|mov|jpe?g)$/i.test(name)) out.push(prefix + name);
      }
    }
    await visit(await (await navigator.storage.getDirectory()).getDirectoryHandle('Trip'), '');
    return out.sort();
  });
  assert.equal(left.length, 200);
  const m = /^Loaded (\d+) videos and (\d+) photos$/.exec(text);
  assert.ok(m, text);
  assert.equal(Number(m[1]) + Number(m[2]), 200);
  await page.waitForFunction(() => document.querySelectorAll('#library .tile').length === 200, null, { timeout: 120000 });
  const shown = await page.evaluate(() => [...document.querySelectorAll('#library .tile')].map((el) => el.title).sort());
  assert.deepEqual(shown, left.map((r) => 'Trip/' + r));
  assert.deepEqual(errors, []);
});

test('folder access: a folder gone before its walk says so with the browser\'s own message', async () => {
  const ctx = await open();
  const { page, errors } = ctx;
  await putFiles(page, 'Gone', { 'a.jpg': 'x', 'sub/b.jpg': 'y' });
  // The picker hands out the folder and deletes it right then.
  await page.evaluate(() => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      const dir = await root.getDirectoryHandle('Gone');
      await root.removeEntry('Gone', { recursive: true });
      return dir;
    };
  });
  page.on('console', () => {}); // the failure is logged on purpose
  await page.click('#openBtn');
  const text = await waitForStatus(page, /^(Loaded |No videos|That folder)/, 60000);
  // The same listing on the page's thread fails with this message.
  const message = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('Again', { create: true });
    await root.removeEntry('Again', { recursive: true });
    try {
      for await (const e of dir.entries()) void e;
      return 'listed';
    } catch (e) {
      return e.message;
    }
  });
  assert.notEqual(message, 'listed');
  assert.equal(text, `That folder couldn't be opened: ${message}`);
  assert.deepEqual(errors, []);
});
