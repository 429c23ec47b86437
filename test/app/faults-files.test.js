// Files that go away or change under the app, and a disk that fills up during an export: the
// app carries on with what it can read, says what stopped it, and never touches the footage.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { startApp, sharedDir, learnChannel, shellDrag } from './driver.js';
import { WALK_LIBRARY } from '../support/library-walk.mjs';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const cleanup = [];
const running = new Set();
after(async () => {
  for (const a of running) await a.quit();
  for (const f of cleanup.reverse()) await f();
});

function tmp(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  cleanup.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A folder "Trip" holding copies of the given fixtures under their own names.
function makeTrip(rels) {
  const trip = path.join(tmp('tidewick-faults-'), 'Trip');
  fs.mkdirSync(trip);
  for (const rel of rels) fs.copyFileSync(path.join(FIXTURES, rel), path.join(trip, path.basename(rel)));
  return trip;
}

const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
function hashes(dir) {
  return Object.fromEntries(fs.readdirSync(dir).sort().map((n) => [n, sha(path.join(dir, n))]));
}
const key = (trip, name) => `Trip/${name}|${fs.statSync(path.join(trip, name)).size}`;

const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
async function waitForStatus(driver, re, ms = 120000) {
  await driver.wait(async () => re.test(await status(driver)), ms, `status never matched ${re}`);
  return status(driver);
}

async function launch(env = {}) {
  const app = await startApp({ env });
  running.add(app);
  return app;
}
async function quit(app) {
  running.delete(app);
  await app.quit();
}
// Drops `folder` on the window as the shell would, and waits for the load to end.
async function dropAndLoad(driver, folder) {
  await learnChannel(driver);
  await shellDrag(driver, { type: 'drop', paths: [folder] });
  return waitForStatus(driver, /^Loaded /, 300000);
}

// A 1 MiB tmpfs, unmounted at the end; null where the machine refuses to mount one.
function smallDisk() {
  const dir = tmp('tidewick-full-');
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', dir], { stdio: 'pipe' });
  } catch (e) {
    return { skip: `can't mount a small tmpfs here (${String(e.stderr || e.message).trim()})` };
  }
  cleanup.push(() => execFileSync('umount', ['-l', dir]));
  return { dir };
}

test('a disk that fills up during an export stops it with the system text; nothing partial is left, the footage is untouched', async (t) => {
  const disk = smallDisk();
  if (disk.skip) {
    t.skip(disk.skip);
    return;
  }
  const dest = disk.dir;
  // The 2 MB photo can't fit on the 1 MiB disk; the small one before it can.
  const trip = makeTrip(['photos/Canon.jpg', 'photos/canon-dslr.jpg', 'photos/Sony.jpg', 'video/C0001.MP4']);
  const before = hashes(trip);
  const plan = {
    settings: { perPost: '3', perWeek: '3', startDate: '2026-12-20', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
    posts: [
      { keys: [key(trip, 'Canon.jpg'), key(trip, 'canon-dslr.jpg'), key(trip, 'Sony.jpg')], done: false, date: '2026-12-20', reedit: false, reedited: false },
      { keys: [key(trip, 'C0001.MP4')], done: false, date: '2026-12-22', reedit: false, reedited: false },
    ],
    ratings: {},
  };
  const app = await launch({ TIDEWICK_TEST_PICK_FOLDER: dest });
  const { driver } = app;
  await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', JSON.stringify(plan));
  await dropAndLoad(driver, trip);
  await driver.executeScript('document.querySelector(\'#rail [data-go="5"]\').click()');
  await driver.executeScript('document.getElementById("status").textContent = ""');
  await driver.findElement(By.id('exportBtn')).click();
  const text = await waitForStatus(driver, /^Export(ed| stopped)/);
  assert.equal(text, 'Export stopped after 1 files: No space left on device (os error 28)');

  // The file written before the failure is whole; the cut-off copy is gone, and nothing after it was started.
  const post1 = path.join(dest, 'Post 01 - 2026-12-20');
  assert.deepEqual(fs.readdirSync(dest), ['Post 01 - 2026-12-20']);
  assert.deepEqual(fs.readdirSync(post1), ['01_Canon.jpg']);
  assert.equal(sha(path.join(post1, '01_Canon.jpg')), before['Canon.jpg']);

  // The plan marks only the failing post as exported, never the one after it.
  await driver.executeScript('document.getElementById("perPost").dispatchEvent(new Event("change"))');
  const saved = async () => JSON.parse(await driver.executeScript('return localStorage.getItem("reelwright-v1")')).posts.map((p) => p.folder);
  await driver.wait(async () => (await saved())[0], 10000, 'the plan was not saved');
  assert.deepEqual(await saved(), [{ name: 'Post 01 - 2026-12-20', dir: post1 }, undefined]);
  await quit(app);
  assert.deepEqual(hashes(trip), before);
});

// Every file below dir in the order the host's scan meets them: the system's listing order,
// a sub-folder's contents right where it is met.
function scanOrder(dir, out = []) {
  const d = fs.opendirSync(dir);
  for (let e; (e = d.readSync());) {
    if (e.name.startsWith('.')) continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) scanOrder(p, out);
    else if (e.isFile() && /\.(mp4|mov|jpe?g)$/i.test(e.name)) out.push(p);
  }
  d.closeSync();
  return out;
}

// Deletes, cuts down to a few bytes and replaces (by rename, as a copy program does) the
// given files, each kind in turn, as soon as the app holds a media file of the folder open (its
// reading has begun, so the scan has listed everything), or when "go" arrives on stdin;
// reports what it did. Waiting for the page's "Reading files…" instead let a quiet machine
// read the whole folder before the change.
const MUTATOR = `
const fs = require('node:fs');
const path = require('node:path');
const { files, replacement, pid, root } = JSON.parse(fs.readFileSync(process.argv[1], 'utf8'));
let started = false;
function mutate() {
  if (started) return;
  started = true;
  const done = { deleted: [], cut: [], replaced: [] };
  files.forEach((f, i) => {
    try {
      if (i % 3 === 0) { fs.rmSync(f); done.deleted.push(f); }
      else if (i % 3 === 1) { fs.truncateSync(f, 12); done.cut.push(f); }
      else {
        const tmp = path.join(path.dirname(f), '.swap-' + path.basename(f));
        fs.copyFileSync(replacement[/\\.(mp4|mov)$/i.test(f) ? 'video' : 'photo'], tmp);
        fs.renameSync(tmp, f);
        done.replaced.push(f);
      }
    } catch (e) { process.stderr.write(String(e) + '\\n'); }
  });
  process.stdout.write(JSON.stringify(done));
  process.exit(0);
}
const fdDir = '/proc/' + pid + '/fd';
const MEDIA = /\\.(mp4|mov|jpe?g)$/i;
function reading() {
  try {
    for (const fd of fs.readdirSync(fdDir)) {
      let to = '';
      try { to = fs.readlinkSync(fdDir + '/' + fd); } catch { continue; }
      if (to.startsWith(root + '/') && MEDIA.test(to)) return true;
    }
  } catch { /* not there yet or gone */ }
  return false;
}
process.stdin.once('data', mutate);
(function watch() {
  if (started) return;
  if (reading()) mutate();
  else setImmediate(watch);
})();
`;

// The app a WebKitWebDriver started: the driver's child process.
function appPid(driverPid) {
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === driverPid) return Number(d);
    } catch { /* gone meanwhile */ }
  }
  return null;
}

// Console errors and uncaught failures of the page, from now on.
const watchErrors = (driver) => driver.executeScript(`
  window.__errors = [];
  for (const k of ['error', 'warn']) {
    const was = console[k].bind(console);
    console[k] = (...a) => { window.__errors.push(k + ': ' + a.map(String).join(' ')); was(...a); };
  }
  window.addEventListener('error', (e) => window.__errors.push('error event: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => window.__errors.push('unhandled: ' + String(e.reason)));
`);

const library = (driver) => driver.executeScript(`return ${WALK_LIBRARY}`);

test('files deleted, cut short and replaced while a big folder loads: the load finishes, counts match, the lost ones are dated by their file time', async (t) => {
  const root = tmp('tidewick-vanish-');
  const corpus = path.join(root, 'Trip');
  execFileSync(path.join(sharedDir, 'tools/make-corpus'), [corpus, '--photos', '3600', '--videos', '400', '--raw', '0'], { stdio: 'ignore' });
  fs.rmSync(path.join(corpus, 'expected.json'));
  const order = scanOrder(corpus);
  assert.equal(order.length, 4000);
  // One recognisable file time for all: a clip dated by it lands on this day, far from the shots.
  const fileTime = new Date('2024-03-10T12:00:00Z');
  for (const f of order) fs.utimesSync(f, fileTime, fileTime);
  // Replacements that are themselves good files, so either version may be read.
  const replacement = { video: path.join(root, 'new.mp4'), photo: path.join(root, 'new.jpg') };
  fs.copyFileSync(order.find((f) => /\.mp4$/i.test(f)), replacement.video);
  fs.copyFileSync(order.find((f) => /\.jpe?g$/i.test(f)), replacement.photo);
  // The files read last: every third of the last 1500.
  const victims = order.slice(-1500).filter((_, i) => i % 3 === 0).reverse();
  const app = await launch();
  const { driver } = app;
  const pid = appPid(app.driverPid);
  assert.ok(pid, 'the app process was not found');
  const job = path.join(root, 'job.json');
  fs.writeFileSync(job, JSON.stringify({ files: victims, replacement, pid, root: corpus }));
  const mutator = spawn(process.execPath, ['-e', MUTATOR, job], { stdio: ['pipe', 'pipe', 'inherit'] });
  cleanup.push(() => mutator.kill());
  let report = '';
  mutator.stdout.on('data', (d) => { report += d; });
  const reported = new Promise((r) => mutator.once('exit', r));
  mutator.stdin.on('error', () => {}); // it may have finished before "go" is written

  await watchErrors(driver);
  await learnChannel(driver);
  await driver.executeScript('document.getElementById("status").textContent = ""');
  await shellDrag(driver, { type: 'drop', paths: [corpus] });
  // The mutator starts when the app opens the folder's first media file; should it never see
  // one, the files change once the page says it is reading.
  await waitForStatus(driver, /^(Reading files|Loaded )/, 120000);
  mutator.stdin.end('go\n');
  const text = await waitForStatus(driver, /^Loaded /, 300000);
  await reported;
  const done = JSON.parse(report);
  assert.equal(done.deleted.length + done.cut.length + done.replaced.length, victims.length);
  const rel = (f) => 'Trip/' + path.relative(corpus, f);

  // Every listed file became a clip, in the status and in the library alike.
  const m = /^Loaded (\d+) videos and (\d+) photos(?: · (\d+) had no shot date, so the file date was used \(marked \*\))?$/.exec(text);
  assert.ok(m, text);
  const [videos, photos, undated] = [Number(m[1]), Number(m[2]), Number(m[3] || 0)];
  assert.equal(videos + photos, 4000, text);
  assert.equal(videos, 400);
  let lib;
  await driver.wait(async () => (lib = await library(driver)).tiles.length === 4000, 120000, 'the library never showed every tile');
  assert.equal(lib.counted, 4000);

  // The marked ones are exactly as many as the status says, all dated by the file time, and
  // only files that changed are among them; untouched files keep their shot dates.
  const starred = lib.tiles.filter((t) => t.star);
  assert.equal(starred.length, undated);
  const fileDay = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }).format(fileTime);
  assert.deepEqual([...new Set(starred.map((t) => t.day))], starred.length ? [fileDay] : []);
  const changed = new Set(victims.map(rel));
  assert.deepEqual(starred.filter((t) => !changed.has(t.rel)), []);
  assert.ok(!lib.tiles.some((t) => !t.star && t.day === fileDay), 'a dated clip on the file-time day');
  // Deleted and cut files were listed before they changed: at least some were read after it.
  const lost = new Set([...done.deleted, ...done.cut].map(rel));
  const hit = starred.filter((t) => lost.has(t.rel)).length;
  assert.ok(hit > 0, 'no file changed before its reading: the fault never happened');
  t.diagnostic(`${hit} of ${lost.size} deleted or cut files were read after the change; ${undated} marked`);

  assert.deepEqual(await driver.executeScript('return window.__errors'), []);
  await quit(app);
});

// Each tile's name and what its picture area holds.
const tileState = (driver) => driver.executeScript(`
  const out = {};
  for (const t of document.querySelectorAll('#library .tile')) {
    const img = t.querySelector('.thumb img'), fname = t.querySelector('.thumb .fname');
    out[t.title.split('/').pop()] = img ? (img.complete && img.naturalWidth ? 'picture' : 'loading') : fname ? 'name: ' + fname.textContent : 'empty';
  }
  return out;`);

// What the review stage shows now.
const stage = (driver) => driver.executeScript(`
  const r = document.getElementById('review'), poster = r.querySelector('.poster');
  const v = r.querySelector('video:not([hidden])');
  const name = document.getElementById('rvName').textContent;
  const failed = [...r.querySelectorAll('video')].some((p) => p.error && decodeURIComponent(p.currentSrc || '').endsWith('/' + name));
  return { name, failed, poster: poster.hidden ? null : poster.getAttribute('src'),
    canvas: !document.getElementById('rvCanvas').hidden, video: v ? { ready: v.readyState, paused: v.paused } : null };`);

test('files gone before their thumbnail and their review: tiles keep the name, review shows the poster or an empty stage and moves on', async () => {
  const trip = makeTrip(['photos/canon-dslr.jpg', 'photos/Canon.jpg', 'video/C0001.MP4', 'video/C0002.MP4', 'photos/Sony.jpg']);
  const app = await launch();
  const { driver } = app;
  await watchErrors(driver);
  // A user typing all along holds thumbnail making back until the files are gone.
  await driver.executeScript('window.__busy = setInterval(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true })), 60);');
  await dropAndLoad(driver, trip);
  fs.rmSync(path.join(trip, 'Canon.jpg'));
  fs.rmSync(path.join(trip, 'C0002.MP4'));
  // A video's tile has its length redrawn when its thumbnail attempt ends, picture or not.
  await driver.executeScript(`
    window.__tried = false;
    new MutationObserver(() => { window.__tried = true; })
      .observe(document.querySelector('.tile[title$="/C0002.MP4"] .dur'), { childList: true, characterData: true, subtree: true });
    clearInterval(window.__busy);`);

  // The others get their pictures; the two gone ones keep their names.
  let tiles;
  await driver.wait(async () => {
    tiles = await tileState(driver);
    return ['canon-dslr.jpg', 'C0001.MP4', 'Sony.jpg'].every((n) => tiles[n] === 'picture') && await driver.executeScript('return window.__tried');
  }, 120000, 'thumbnails never settled');
  assert.deepEqual(tiles, { 'canon-dslr.jpg': 'picture', 'Canon.jpg': 'name: Canon.jpg', 'C0001.MP4': 'picture', 'C0002.MP4': 'name: C0002.MP4', 'Sony.jpg': 'picture' });

  // A video that had its thumbnail goes too, then review runs through every item.
  fs.rmSync(path.join(trip, 'C0001.MP4'));
  await driver.findElement(By.css('[data-go="3"]')).click();
  const order = await driver.executeScript('return [...document.querySelectorAll("#library .tile")].map((t) => t.title.split("/").pop())');
  await driver.executeScript('document.querySelector("#library .tile").scrollIntoView({ block: "center" })');
  await driver.findElement(By.css('#library .tile')).click();
  const seen = {};
  for (const [i, name] of order.entries()) {
    await driver.wait(async () => (await stage(driver)).name === name, 20000, `review never moved on to ${name}`);
    let s;
    if (/\.MP4$/.test(name)) {
      // A gone video: its player fails (streamed, then read whole) and never shows.
      await driver.wait(async () => { s = await stage(driver); return s.failed || (s.video && s.video.ready >= 2); }, 30000, `${name} neither failed nor played`);
    } else if (name === 'Canon.jpg') {
      s = await stage(driver);
    } else {
      await driver.wait(async () => { s = await stage(driver); return s.canvas; }, 30000, `${name} never drawn`);
    }
    seen[name] = { poster: s.poster ? 'thumbnail' : null, canvas: s.canvas, video: s.video ? 'shown' : null };
    if (i < order.length - 1) await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
  }
  assert.deepEqual(seen, {
    'canon-dslr.jpg': { poster: null, canvas: true, video: null },
    'Canon.jpg': { poster: null, canvas: false, video: null },
    'C0001.MP4': { poster: 'thumbnail', canvas: false, video: null },
    'C0002.MP4': { poster: null, canvas: false, video: null },
    'Sony.jpg': { poster: null, canvas: true, video: null },
  });
  assert.deepEqual(await driver.executeScript('return window.__errors'), []);
  await quit(app);
});
