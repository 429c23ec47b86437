// Bringing a folder in, in Chromium: picker, walk, loader texts, drops, the fallback input,
// and native mode against a stand-in host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import {
  pageOpener, putFolder, putFiles, stubPicker, waitForStatus, loadFixtureFolder, tempDir, FIXTURES,
} from './helpers.js';

const start = pageOpener();

const MEDIA = /\.(mp4|mov|m4v|jpg|jpeg|png|heic|heif|arw|cr2|cr3|nef|dng|raf|orf|rw2)$/i;
const VIDEO = /\.(mp4|mov|m4v)$/i;
async function countMedia(dir) {
  let videos = 0;
  let photos = 0;
  for (const e of await fsp.readdir(dir, { withFileTypes: true, recursive: true })) {
    if (!e.isFile() || e.name.startsWith('.') || !MEDIA.test(e.name)) continue;
    if (VIDEO.test(e.name)) videos++;
    else photos++;
  }
  return { videos, photos };
}

// Every text the status line shows from now on.
const recordStatus = (page) => page.evaluate(() => {
  window.__statusLog = [];
  new MutationObserver(() => window.__statusLog.push(document.getElementById('status').textContent))
    .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
});
const statusLog = (page) => page.evaluate(() => window.__statusLog);
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
const fields = (page) => page.evaluate(() => ({
  from: document.getElementById('from').value,
  to: document.getElementById('to').value,
  step: document.getElementById('work').dataset.step,
}));

test('the fixtures folder loads through the picker: texts, progress, From/To, step 2', async () => {
  const ctx = await start();
  const { page } = ctx;
  const { videos, photos } = await countMedia(FIXTURES);
  await putFolder(ctx, FIXTURES, { name: 'media' });
  await stubPicker(page, 'media');
  await recordStatus(page);
  await page.click('#dropOpenBtn');
  const text = await waitForStatus(page, /^Loaded /);
  assert.match(text, new RegExp(`^Loaded ${videos} videos and ${photos} photos( · \\d+ had no shot date, so the file date was used \\(marked \\*\\))?$`));
  assert.deepEqual(await page.evaluate(() => window.__pickerOptions), { mode: 'read' });
  const log = await statusLog(page);
  const count = videos + photos;
  const reading = log.filter((t) => t.startsWith('Reading'));
  const want = [];
  for (let n = 20; n <= count; n += 20) want.push(`Reading files… ${n} of ${count}`);
  assert.deepEqual(reading, want);
  assert.equal(log[0], 'Finding clips…');
  assert.equal(log.at(-1), text);
  const f = await fields(page);
  assert.match(f.from, /^\d{4}-\d\d-\d\d$/);
  assert.match(f.to, /^\d{4}-\d\d-\d\d$/);
  assert.ok(f.from <= f.to);
  assert.equal(f.step, '2');
  assert.equal(await page.isVisible('#drop'), false, 'the library replaced the drop zone');
  assert.deepEqual(ctx.errors, []);
});

test('a folder without media keeps the previous load; hidden entries are skipped; cancel and failure', async () => {
  const ctx = await start();
  const { page } = ctx;
  await putFiles(page, 'Day', {
    'a.jpg': 'x', 'sub/b.MOV': 'y', '.hidden.jpg': 'h', '.thumbs/c.jpg': 'h', 'notes.txt': 'n', 'clip.mp4.part': 'p',
  });
  await stubPicker(page, 'Day');
  await page.click('#openBtn');
  assert.equal(await waitForStatus(page, /^Loaded /),
    'Loaded 1 videos and 1 photos · 2 had no shot date, so the file date was used (marked *)');
  assert.deepEqual(await fields(page), { from: today(), to: today(), step: '2' });

  await page.click('#stepper .node[data-step="3"] .hit');
  await putFiles(page, 'Empty', { 'readme.txt': 'x', '.DS_Store': 'y' });
  await stubPicker(page, 'Empty');
  await page.click('#reopenBtn:visible').catch(() => {});
  await page.click('#stepper .node[data-step="2"] .hit');
  await page.fill('#from', '2020-01-01');
  await page.click('#reopenBtn');
  assert.equal(await waitForStatus(page, /^No videos/), 'No videos or photos found in that folder.');
  assert.deepEqual(await fields(page), { from: '2020-01-01', to: today(), step: '2' });
  assert.equal(await page.getAttribute('#stepper .node[data-step="4"]', 'tabindex'), '0', 'steps stay unlocked');

  // A cancelled picker shows nothing; a refused one says why.
  await page.evaluate(() => { document.getElementById('status').textContent = 'before'; });
  await stubPicker(page, null);
  await page.click('#reopenBtn');
  await page.waitForTimeout(200);
  assert.equal(await page.textContent('#status'), 'before');
  await stubPicker(page, 'NoSuchFolder');
  await page.click('#reopenBtn');
  assert.match(await waitForStatus(page, /^That folder/), /^That folder couldn't be opened: .+/);
  assert.deepEqual(ctx.dialogs, []);
});

test('a file named like markup is shown as text and runs nothing', async () => {
  const ctx = await start();
  const { page } = ctx;
  const evil = '<img src=x onerror=alert(1)>.jpg';
  await putFiles(page, '<b>Trip<i>', { [evil]: 'no exif here', 'sub"\'&/<svg onload=alert(2)>.png': 'z' });
  await stubPicker(page, '<b>Trip<i>');
  await page.click('#openBtn');
  await waitForStatus(page, /^Loaded /);
  await page.waitForTimeout(500);
  const found = await page.evaluate((name) => ({
    injected: document.querySelectorAll('#library img[src="x"], [onerror], [onload], #library b, #library svg').length,
    shown: document.getElementById('library').innerText.includes(name)
      || [...document.querySelectorAll('#library [title]')].some((e) => e.title.includes(name)),
  }), evil);
  assert.deepEqual(found, { injected: 0, shown: true });
  assert.deepEqual(ctx.dialogs, []);
  assert.deepEqual(ctx.errors, []);
});

test('drops on the library: highlight, folder, single file, no folder support', async () => {
  const ctx = await start();
  const { page } = ctx;
  await putFiles(page, 'Dropped', { 'x.jpg': '1', 'y.mp4': '2', 'z.txt': '3' });
  // Test-only: the dragged item hands out a handle of the private file system.
  const drop = (kind, name) => page.evaluate(async ({ kind, name }) => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('Dropped');
    const handle = kind === 'folder' ? dir : kind === 'file' ? await dir.getFileHandle(name) : null;
    const dt = new DataTransfer();
    if (handle) {
      dt.items.add(new File(['x'], name || 'Dropped'));
      DataTransferItem.prototype.getAsFileSystemHandle = async () => handle;
    } else {
      dt.items.add('https://example.com/', 'text/uri-list');
    }
    const lib = document.getElementById('library');
    lib.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    const over = document.getElementById('drop')?.classList.contains('over') ?? null;
    const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    lib.dispatchEvent(ev);
    return { over, prevented: ev.defaultPrevented, after: document.getElementById('drop')?.classList.contains('over') ?? null };
  }, { kind, name });

  assert.deepEqual(await drop('text'), { over: true, prevented: true, after: false });
  assert.equal(await page.textContent('#status'), 'Dropping folders needs Chrome or Edge. Use Choose folder instead.');
  await drop('file', 'x.jpg');
  assert.equal(await waitForStatus(page, /^Drop a/), 'Drop a folder, not a single file.');
  // Leaving the column takes the highlight off.
  await page.evaluate(() => {
    const lib = document.getElementById('library');
    lib.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
    lib.dispatchEvent(new DragEvent('dragleave', { bubbles: true, relatedTarget: document.body }));
  });
  assert.equal(await page.evaluate(() => document.getElementById('drop').classList.contains('over')), false);
  await drop('folder');
  assert.equal(await waitForStatus(page, /^Loaded /),
    'Loaded 1 videos and 1 photos · 2 had no shot date, so the file date was used (marked *)');
  // Once footage is loaded the drop zone is gone, but drops still load.
  await putFiles(page, 'Dropped', { 'only.png': '1', 'b.png': '2', 'c.jpg': '3' });
  await drop('folder');
  assert.match(await waitForStatus(page, /^Loaded 0 videos and 3 photos/), /^Loaded 0 videos and 3 photos/);
});

test('without showDirectoryPicker the folder input loads, hidden folders included, and resets', async () => {
  const ctx = await start();
  const { page } = ctx;
  const dir = await tempDir();
  const top = path.join(dir, 'Card');
  await fsp.mkdir(path.join(top, '.cache'), { recursive: true });
  await fsp.writeFile(path.join(top, 'a.jpg'), 'a');
  await fsp.writeFile(path.join(top, '.cache', 'b.jpg'), 'b');
  await fsp.writeFile(path.join(top, 'n.txt'), 'n');
  await page.evaluate(() => { delete window.showDirectoryPicker; delete Window.prototype.showDirectoryPicker; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  assert.equal(await chooser.element().evaluate((e) => e.id), 'dirInput');
  await chooser.setFiles(top);
  assert.equal(await waitForStatus(page, /^Loaded /),
    'Loaded 0 videos and 2 photos · 2 had no shot date, so the file date was used (marked *)');
  assert.equal(await page.evaluate(() => document.getElementById('dirInput').value), '');
  await fsp.rm(dir, { recursive: true, force: true });
});

test('native mode: picker title, scan and ranged reads through the host, reopen offer, host drops', async () => {
  const ctx = await start({ fakeHost: true });
  const { page, host } = ctx;
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('native')), true);
  assert.equal(await page.isVisible('#linkFiles'), false, 'only shown in the Export pane');
  assert.equal(await page.innerText('#drop .small'), 'Works with MP4 and MOV videos and JPG, PNG, HEIC and raw photos.');
  assert.equal(await page.isVisible('#lastBtn'), false);

  // A cancelled picker does nothing.
  host.pick = null;
  await page.click('#openBtn');
  await page.waitForTimeout(200);
  assert.equal(await page.textContent('#status'), '');
  assert.deepEqual(host.titles, ['Choose your footage folder']);

  const { videos, photos } = await countMedia(FIXTURES);
  host.pick = FIXTURES + '/';
  await page.click('#openBtn');
  assert.match(await waitForStatus(page, /^Loaded /), new RegExp(`^Loaded ${videos} videos and ${photos} photos`));
  const scans = host.calls.filter((c) => c.command === 'scan_folder');
  assert.deepEqual(scans.map((c) => c.args), [{ path: FIXTURES + '/' }]);
  const reads = host.calls.filter((c) => c.command === 'read_range');
  assert.ok(reads.length >= videos + photos, `${reads.length} reads`);
  assert.ok(reads.every((c) => c.args.path.startsWith(FIXTURES) && c.args.start >= 0 && c.args.len >= 0));
  assert.equal(await page.evaluate(() => localStorage.getItem('reelwright-last-folder')), FIXTURES + '/');
  await page.click('#stepper .node[data-step="5"] .hit');
  assert.equal(await page.isVisible('#linkFiles'), true, 'the link option is native-only');
  assert.match(await page.innerText('.pane[data-pane="5"]'), /Linked files work like normal files/);

  // The scan's own failure text is shown as it is.
  host.pick = path.join(FIXTURES, 'manifest.json');
  await page.click('#stepper .node[data-step="2"] .hit');
  await page.click('#reopenBtn');
  assert.equal(await waitForStatus(page, /^That isn't/), "That isn't a folder. Choose or drop a folder of footage.");

  // Host drag events: enter highlights, a dropped file is refused, a dropped folder loads by path.
  await page.reload();
  await waitForStatus(page, /^$/);
  await page.waitForSelector('#lastBtn:visible');
  assert.equal(await page.textContent('#lastBtn'), 'Reopen media');
  assert.equal(await page.getAttribute('#lastBtn', 'title'), FIXTURES + '/');
  await host.drop({ type: 'enter', paths: [] });
  assert.equal(await page.evaluate(() => document.getElementById('drop').classList.contains('over')), true);
  await host.drop({ type: 'leave' });
  assert.equal(await page.evaluate(() => document.getElementById('drop').classList.contains('over')), false);
  await host.drop({ type: 'drop', paths: [path.join(FIXTURES, 'manifest.json')] });
  assert.equal(await waitForStatus(page, /^Drop a/), 'Drop a folder of footage, not a single file.');
  const before = host.calls.length;
  await host.drop({ type: 'drop', paths: [] });
  assert.equal(host.calls.length, before, 'an empty drop asks nothing');
  await host.drop({ type: 'drop', paths: [path.join(FIXTURES, 'video')] });
  assert.match(await waitForStatus(page, /^Loaded /), /^Loaded \d+ videos and 0 photos/);
  assert.equal(await page.evaluate(() => localStorage.getItem('reelwright-last-folder')), path.join(FIXTURES, 'video'));
  assert.equal(await page.textContent('#lastBtn'), 'Reopen media', 'the offer is made once, at start');

  // The reopen button loads the remembered folder.
  await page.reload();
  await page.waitForSelector('#lastBtn:visible');
  assert.equal(await page.textContent('#lastBtn'), 'Reopen video');
  await page.click('#lastBtn');
  assert.match(await waitForStatus(page, /^Loaded /), /^Loaded \d+ videos and 0 photos/);

  // A remembered folder that is gone is not offered.
  await page.evaluate(() => localStorage.setItem('reelwright-last-folder', '/no/such/folder'));
  await page.reload();
  await page.waitForTimeout(300);
  assert.equal(await page.isVisible('#lastBtn'), false);
  assert.deepEqual(ctx.errors, []);
});
