// Export in Chromium: post folders and the spreadsheet written through a granted folder
// (the origin-private file system stands in for it), the dated folder of a second export,
// cancel, a source gone mid-export, no folder access, and the download.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { pageOpener, putFolder, putFiles, stubPicker, waitForStatus, statusText, tempDir, FIXTURES } from './helpers.js';

const start = pageOpener();

// The footage: two real camera files and a few small stand-ins, one with quotes in its name.
const src = await tempDir('tidewick-export-src-');
fs.copyFileSync(path.join(FIXTURES, 'video/C0001.MP4'), path.join(src, 'C0001.MP4'));
fs.copyFileSync(path.join(FIXTURES, 'photos/Canon.jpg'), path.join(src, 'Canon.jpg'));
fs.mkdirSync(path.join(src, 'sub'));
fs.writeFileSync(path.join(src, 'sub/say "hi".jpg'), 'quoted');
for (const n of ['b', 'c', 'd']) fs.writeFileSync(path.join(src, `${n}.jpg`), `stand-in ${n}`);

const key = (rel) => `Trip/${rel}|${fs.statSync(path.join(src, rel)).size}`;
const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');
const srcHash = (rel) => sha(fs.readFileSync(path.join(src, rel)));

// Post 2 is done; post 3 is a re-edit; so folders 01, 03 and 04.
const PLAN = {
  settings: { perPost: '3', perWeek: '3', startDate: '2026-12-20', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
  posts: [
    { keys: [key('C0001.MP4'), key('Canon.jpg')], done: false, date: '2026-12-20', reedit: false, reedited: false },
    { keys: [key('b.jpg')], done: true, date: '2026-12-22', reedit: false, reedited: false },
    { keys: [key('sub/say "hi".jpg'), key('c.jpg'), key('d.jpg')], done: false, date: '2026-12-24', reedit: true, reedited: false },
    { keys: [key('d.jpg')], done: false, date: '2026-12-26', reedit: false, reedited: false },
  ],
  ratings: {},
};
const EXPECTED = {
  'Post 01 - 2026-12-20/01_C0001.MP4': 'C0001.MP4',
  'Post 01 - 2026-12-20/02_Canon.jpg': 'Canon.jpg',
  'Post 03 - 2026-12-24 (re-edit)/01_say "hi".jpg': 'sub/say "hi".jpg',
  'Post 03 - 2026-12-24 (re-edit)/02_c.jpg': 'c.jpg',
  'Post 03 - 2026-12-24 (re-edit)/03_d.jpg': 'd.jpg',
  'Post 04 - 2026-12-26/01_d.jpg': 'd.jpg',
};
const CSV = [
  '"Post","Date","Posted","Clips"',
  '"1","2026-12-20","no","Trip/C0001.MP4 ; Trip/Canon.jpg"',
  '"2","2026-12-22","yes","Trip/b.jpg"',
  '"3","2026-12-24","no","Trip/sub/say ""hi"".jpg ; Trip/c.jpg ; Trip/d.jpg"',
  '"4","2026-12-26","no","Trip/d.jpg"',
].join('\n');
// Beside it the schedule of the exported posts, with the plan's usual time and no words.
const SCHEDULE = '\ufeff' + [
  '"Date","Time","Platform","Caption","Items","Folder","Files"',
  '"2026-12-20","18:00","","","2","Post 01 - 2026-12-20","01_C0001.MP4 ; 02_Canon.jpg"',
  '"2026-12-24","18:00","","","3","Post 03 - 2026-12-24 (re-edit)","01_say ""hi"".jpg ; 02_c.jpg ; 03_d.jpg"',
  '"2026-12-26","18:00","","","1","Post 04 - 2026-12-26","01_d.jpg"',
].join('\r\n');
const DONE = "Exported 3 post folders. Open a post's folder when it's due and edit its clips in any app.";

// A page with the footage loaded and the plan above restored, in the Export step.
async function planned({ plan = PLAN } = {}) {
  const ctx = await start();
  await ctx.page.evaluate((text) => localStorage.setItem('reelwright-v1', text), JSON.stringify(plan));
  await putFolder(ctx, src, { name: 'Trip' });
  await stubPicker(ctx.page, 'Trip');
  await ctx.page.click('#openBtn');
  await waitForStatus(ctx.page, /^Loaded /);
  await ctx.page.evaluate(() => document.querySelector('#rail [data-go="5"]').click());
  return ctx;
}

// Every file below the private file system's folder `name`: { rel: sha256 }.
const tree = (page, name) => page.evaluate(async (name) => {
  const out = {};
  async function visit(dir, prefix) {
    for await (const [n, h] of dir.entries()) {
      if (h.kind === 'directory') await visit(h, `${prefix}${n}/`);
      else {
        const buf = await (await h.getFile()).arrayBuffer();
        const hash = await crypto.subtle.digest('SHA-256', buf);
        out[prefix + n] = [...new Uint8Array(hash)].map((b) => b.toString(16).padStart(2, '0')).join('');
      }
    }
  }
  await visit(await (await navigator.storage.getDirectory()).getDirectoryHandle(name), '');
  return out;
}, name);

const readText = (page, rel) => page.evaluate(async (rel) => {
  let d = await navigator.storage.getDirectory();
  const parts = rel.split('/');
  for (const p of parts.slice(0, -1)) d = await d.getDirectoryHandle(p);
  return new Uint8Array(await (await (await d.getFileHandle(parts.at(-1))).getFile()).arrayBuffer());
}, rel).then((o) => Buffer.from(Object.values(o)).toString('latin1'));

const storedPosts = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem('reelwright-v1'))).posts;
const savedPosts = async (page) => {
  await page.waitForTimeout(450); // past the save delay
  return storedPosts(page);
};
// Waits until the saved plan holds exactly these folder records, then checks them: a fixed
// pause can end before a late save on a busy machine.
async function assertSavedFolders(page, want, pick = (f) => f) {
  let got;
  for (let i = 0; i < 100; i++) {
    got = (await storedPosts(page)).map((p) => p.folder && pick(p.folder));
    if (isDeepStrictEqual(got, want)) break;
    await page.waitForTimeout(100);
  }
  assert.deepEqual(got, want);
}

test('export into a granted folder: numbered files in post order, the spreadsheet, folder records', async () => {
  const { page, errors } = await planned();
  await putFiles(page, 'Out', {});
  await stubPicker(page, 'Out');
  await page.click('#exportBtn');
  assert.equal(await waitForStatus(page, /^Export/), DONE);
  assert.deepEqual(await page.evaluate(() => window.__pickerOptions), { mode: 'readwrite' });

  const got = await tree(page, 'Out');
  const want = { 'posting-plan.csv': sha(CSV), 'posting-schedule.csv': sha(SCHEDULE) };
  for (const [rel, from] of Object.entries(EXPECTED)) want[rel] = srcHash(from);
  assert.deepEqual(got, want);
  assert.equal(await readText(page, 'Out/posting-plan.csv'), CSV);

  // Exported posts keep their folder name (no path in the browser); the done post has none.
  await assertSavedFolders(page,
    [{ name: 'Post 01 - 2026-12-20' }, undefined, { name: 'Post 03 - 2026-12-24 (re-edit)' }, { name: 'Post 04 - 2026-12-26' }]);
  // The summary was drawn again after the export.
  assert.equal(await page.textContent('#exportSummary .big'), '3 to post');

  // A second export into the same folder lands in a dated export folder inside it.
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.click('#exportBtn');
  assert.equal(await waitForStatus(page, /^Export/), DONE);
  const today = await page.evaluate(() => {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  });
  const second = await tree(page, 'Out');
  const dated = [...new Set(Object.keys(second).map((k) => k.split('/')[0]).filter((k) => k.startsWith('Tidewick')))];
  assert.equal(dated.length, 1);
  assert.match(dated[0], new RegExp(`^Tidewick export ${today} \\d\\d\\.\\d\\d$`));
  for (const rel of Object.keys(want)) assert.equal(second[`${dated[0]}/${rel}`], want[rel], rel);
  assert.equal(Object.keys(second).length, 2 * Object.keys(want).length);
  assert.deepEqual(errors, []);
});

test('a cancelled picker does nothing; nothing to export says so', async () => {
  const { page } = await planned();
  await page.evaluate(() => { document.getElementById('status').textContent = 'before'; });
  await stubPicker(page, null);
  await page.click('#exportBtn');
  await page.waitForTimeout(300);
  assert.equal(await statusText(page), 'before');

  const { page: p2 } = await planned({ plan: { ...PLAN, posts: [PLAN.posts[1]] } });
  await p2.click('#exportBtn');
  assert.equal(await statusText(p2), 'There are no unfinished posts with items to export.');
});

test('a source that is gone stops the export with the count; what was written stays, no spreadsheet', async () => {
  const { page } = await planned();
  await putFiles(page, 'Out', {});
  await stubPicker(page, 'Out');
  await page.evaluate(async () => {
    const trip = await (await navigator.storage.getDirectory()).getDirectoryHandle('Trip');
    await trip.removeEntry('c.jpg');
  });
  // A save still pending from the load would carry the folder records if it fired after the
  // export: let it go first, so the check below sees what the stopped export itself saves.
  await page.waitForTimeout(450);
  await page.click('#exportBtn');
  const text = await waitForStatus(page, /^Export/);
  assert.match(text, /^Export stopped after 3 files: \S/);
  const got = await tree(page, 'Out');
  assert.deepEqual(got, {
    'Post 01 - 2026-12-20/01_C0001.MP4': srcHash('C0001.MP4'),
    'Post 01 - 2026-12-20/02_Canon.jpg': srcHash('Canon.jpg'),
    'Post 03 - 2026-12-24 (re-edit)/01_say "hi".jpg': srcHash('sub/say "hi".jpg'),
  });
  // Not redrawn or saved: the folder records reach storage with the next save.
  assert.equal((await savedPosts(page))[2].folder, undefined);
  await page.evaluate(() => document.getElementById('perPost').dispatchEvent(new Event('change')));
  await assertSavedFolders(page, ['Post 01 - 2026-12-20', undefined, 'Post 03 - 2026-12-24 (re-edit)', undefined], (f) => f.name);
});

test('without folder access: the alert, then the spreadsheets download instead', async () => {
  const { page, dialogs } = await planned();
  await page.evaluate(() => { window.showDirectoryPicker = undefined; });
  const downloads = [];
  const both = new Promise((resolve) => page.on('download', (d) => { if (downloads.push(d) === 2) resolve(); }));
  await page.click('#exportBtn');
  await both;
  assert.deepEqual(dialogs, ['Exporting folders needs Chrome or Edge. Downloading the plan as a spreadsheet instead.']);
  assert.deepEqual(downloads.map((d) => d.suggestedFilename()), ['posting-plan.csv', 'posting-schedule.csv']);
  assert.equal(await fsp.readFile(await downloads[0].path(), 'latin1'), CSV);
  assert.equal(await fsp.readFile(await downloads[1].path(), 'utf8'), SCHEDULE);
});

test('the spreadsheet download: exact bytes, its URL released two seconds later; none without posts', async () => {
  const { page } = await planned();
  await page.evaluate(() => {
    window.__urls = [];
    const make = URL.createObjectURL.bind(URL);
    const drop = URL.revokeObjectURL.bind(URL);
    URL.createObjectURL = (b) => { const u = make(b); window.__urls.push({ u, type: b.type, made: performance.now() }); return u; };
    URL.revokeObjectURL = (u) => { const e = window.__urls.find((x) => x.u === u); if (e) e.gone = performance.now(); drop(u); };
  });
  const download = page.waitForEvent('download');
  await page.click('#csvBtn');
  await page.click('#csvPlanBtn');
  const d = await download;
  assert.equal(d.suggestedFilename(), 'posting-plan.csv');
  assert.equal(await fsp.readFile(await d.path(), 'latin1'), CSV);
  await page.waitForFunction(() => window.__urls.some((x) => x.type === 'text/csv' && x.gone), null, { timeout: 10000 });
  const { made, gone } = await page.evaluate(() => window.__urls.find((x) => x.type === 'text/csv'));
  assert.ok(gone - made >= 1990, `released after ${gone - made} ms`);

  const { page: p2 } = await planned({ plan: { ...PLAN, posts: [] } });
  let downloads = 0;
  p2.on('download', () => downloads++);
  await p2.click('#csvBtn');
  assert.equal(await statusText(p2), 'Plan some posts first, then download the plan.');
  assert.equal(await p2.isVisible('#csvMenu'), false);
  await p2.waitForTimeout(300);
  assert.equal(downloads, 0);
});

test('desktop route: the picker title, a cancel is silent, the clash test asks about each post folder', async () => {
  const ctx = await start({ fakeHost: true });
  const { page, host } = ctx;
  const trip = path.join(path.dirname(src), 'Trip');
  fs.rmSync(trip, { recursive: true, force: true });
  fs.cpSync(src, trip, { recursive: true });
  await page.evaluate((text) => localStorage.setItem('reelwright-v1', text), JSON.stringify(PLAN));
  host.pick = trip;
  await page.click('#openBtn');
  await waitForStatus(page, /^Loaded /);
  await page.evaluate(() => document.querySelector('#rail [data-go="5"]').click());
  assert.equal(await page.isVisible('#linkFiles'), true);

  host.pick = null;
  await page.evaluate(() => { document.getElementById('status').textContent = 'before'; });
  await page.click('#exportBtn');
  await page.waitForTimeout(300);
  assert.equal(host.titles.at(-1), 'Choose where to put the post folders');
  assert.equal(await statusText(page), 'before');

  // The first post folder already exists there: the clash test stops at it. The stand-in host
  // has no export_file, so the export stops at the first file with its message.
  const dest = await tempDir('tidewick-dest-');
  fs.mkdirSync(path.join(dest, 'Post 03 - 2026-12-24 (re-edit)'));
  host.pick = dest;
  host.calls.length = 0;
  await page.click('#exportBtn');
  assert.equal(await waitForStatus(page, /^Export stopped/), 'Export stopped after 0 files: Command export_file not found');
  const asked = host.calls.filter((c) => c.command === 'path_exists').map((c) => c.args.path);
  assert.deepEqual(asked, [path.join(dest, 'Post 01 - 2026-12-20'), path.join(dest, 'Post 03 - 2026-12-24 (re-edit)')]);
  const first = host.calls.find((c) => c.command === 'export_file').args;
  assert.match(first.destDir, new RegExp(`^${dest}/Tidewick export \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d/Post 01 - 2026-12-20$`));
  assert.deepEqual({ ...first, destDir: undefined }, { src: path.join(trip, 'C0001.MP4'), destDir: undefined, name: '01_C0001.MP4', mode: 'link' });
});
