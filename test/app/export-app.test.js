// Export in the desktop app: post folders through export_file (clones or hard links where the file
// system allows, copies elsewhere), the spreadsheet through write_text, the dated folder of a
// second export, and exports that stop part-way. The footage is never changed.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { execFileSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir, learnChannel, shellDrag } from './driver.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const NOBODY = 65534;
const cleanup = [];
const running = new Set();
after(async () => {
  for (const a of running) await a.quit();
  for (const f of cleanup.reverse()) await f();
});

function tmp(prefix, base = os.tmpdir()) {
  const dir = fs.mkdtempSync(path.join(base, prefix));
  cleanup.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The footage folder "Trip": four camera files, one in a sub-folder.
const FILES = { 'C0001.MP4': 'video/C0001.MP4', 'IMG_1234.MOV': 'video/IMG_1234.MOV', 'Canon.jpg': 'photos/Canon.jpg', 'sub/Sony.jpg': 'photos/Sony.jpg' };
function makeTrip(base = os.tmpdir()) {
  const trip = path.join(tmp('tidewick-export-', base), 'Trip');
  fs.mkdirSync(path.join(trip, 'sub'), { recursive: true });
  for (const [rel, from] of Object.entries(FILES)) fs.copyFileSync(path.join(FIXTURES, from), path.join(trip, rel));
  return trip;
}

// Bytes and times of every file below dir, to prove the footage was only read.
function facts(dir) {
  const out = {};
  for (const rel of fs.readdirSync(dir, { recursive: true }).map(String).sort()) {
    const st = fs.statSync(path.join(dir, rel));
    if (!st.isFile()) continue;
    out[rel] = { sha: crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, rel))).digest('hex'), mtime: st.mtimeMs, size: st.size };
  }
  return out;
}
const key = (trip, rel) => `Trip/${rel}|${fs.statSync(path.join(trip, rel)).size}`;

// Posts 1 and 3 open, post 2 done: folders 01 and 03.
function planFor(trip) {
  return {
    settings: { perPost: '3', perWeek: '3', startDate: '2026-12-20', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
    posts: [
      { keys: [key(trip, 'C0001.MP4'), key(trip, 'sub/Sony.jpg')], done: false, date: '2026-12-20', reedit: false, reedited: false },
      { keys: [key(trip, 'Canon.jpg')], done: true, date: '2026-12-22', reedit: false, reedited: false },
      { keys: [key(trip, 'IMG_1234.MOV'), key(trip, 'Canon.jpg')], done: false, date: '2026-12-24', reedit: true, reedited: false },
    ],
    ratings: { [key(trip, 'Canon.jpg')]: 1 },
  };
}
const POST1 = 'Post 01 - 2026-12-20';
const POST3 = 'Post 03 - 2026-12-24 (re-edit)';
const TARGETS = [[POST1, '01_C0001.MP4', 'C0001.MP4'], [POST1, '02_Sony.jpg', 'sub/Sony.jpg'],
  [POST3, '01_IMG_1234.MOV', 'IMG_1234.MOV'], [POST3, '02_Canon.jpg', 'Canon.jpg']];
const CSV = [
  '"Post","Date","Posted","Clips"',
  '"1","2026-12-20","no","Trip/C0001.MP4 ; Trip/sub/Sony.jpg"',
  '"2","2026-12-22","yes","Trip/Canon.jpg"',
  '"3","2026-12-24","no","Trip/IMG_1234.MOV ; Trip/Canon.jpg"',
].join('\n');
const tail = ". Open a post's folder when it's due and edit its clips in any app.";

const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
async function waitForStatus(driver, re, ms = 60000) {
  await driver.wait(async () => re.test(await status(driver)), ms, `status never matched ${re}`);
  return status(driver);
}

// The app with `trip` loaded (dropped on the window by path) and its plan restored, in step 5.
// The host's folder picker answers `dest`.
async function appWithPlan(trip, dest, { uid, home, plan = planFor(trip) } = {}) {
  const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dest, ...(home ? home.env : {}) }, uid, home });
  running.add(app);
  const { driver } = app;
  await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', JSON.stringify(plan));
  await learnChannel(driver);
  await shellDrag(driver, { type: 'drop', paths: [trip] });
  await waitForStatus(driver, /^Loaded /);
  await driver.executeScript('document.querySelector(\'#rail [data-go="5"]\').click()');
  return app;
}
async function quit(app) {
  running.delete(app);
  await app.quit();
}
async function exportNow(driver) {
  await driver.executeScript('document.getElementById("status").textContent = ""');
  await driver.findElement(By.id('exportBtn')).click();
  return waitForStatus(driver, /^Export(ed| stopped)/);
}
const savedFolders = async (driver) =>
  JSON.parse(await driver.executeScript('return localStorage.getItem("reelwright-v1")')).posts.map((p) => p.folder);
// Waits until the saved plan holds exactly these folder records, then checks them. A save made
// part-way through an export holds only some, so waiting for any one of them isn't enough.
async function assertSavedFolders(driver, want) {
  let got;
  await driver.wait(async () => isDeepStrictEqual(got = await savedFolders(driver), want), 10000).catch(() => {});
  assert.deepEqual(got, want);
}

test('link mode on one file system: every file is a hard link of its source; the spreadsheet; a second export goes to a dated folder', async () => {
  const trip = makeTrip();
  const dest = tmp('tidewick-dest-');
  const before = facts(trip);
  const app = await appWithPlan(trip, dest);
  const { driver } = app;
  assert.equal(await driver.findElement(By.id('linkFiles')).isSelected(), true);
  assert.equal(await exportNow(driver), `Exported 2 post folders (4 linked)${tail}`);
  for (const [dir, name, rel] of TARGETS) {
    assert.equal(fs.statSync(path.join(dest, dir, name)).ino, fs.statSync(path.join(trip, rel)).ino, name);
  }
  assert.deepEqual(fs.readdirSync(dest).sort(), [POST1, POST3, 'posting-plan.csv', 'posting-schedule.csv']);
  assert.equal(fs.readFileSync(path.join(dest, 'posting-plan.csv'), 'latin1'), CSV);
  await assertSavedFolders(driver, [
    { name: POST1, dir: path.join(dest, POST1) }, undefined, { name: POST3, dir: path.join(dest, POST3) }]);

  // Again into the same folder: the first export's folders are found, so a dated folder.
  assert.equal(await exportNow(driver), `Exported 2 post folders (4 linked)${tail}`);
  const dated = fs.readdirSync(dest).filter((n) => n.startsWith('Tidewick export '));
  assert.equal(dated.length, 1);
  assert.match(dated[0], /^Tidewick export \d{4}-\d\d-\d\d \d\d\.\d\d$/);
  assert.deepEqual(fs.readdirSync(path.join(dest, dated[0])).sort(), [POST1, POST3, 'posting-plan.csv', 'posting-schedule.csv']);
  await assertSavedFolders(driver, [
    { name: POST1, dir: path.join(dest, dated[0], POST1) }, undefined, { name: POST3, dir: path.join(dest, dated[0], POST3) }]);
  await quit(app);
  assert.deepEqual(facts(trip), before);
});

// A Btrfs made in an image file and mounted through a loop device, unmounted at the end; the
// system's reason instead where it can't be made or mounted (as without root).
function btrfs() {
  const dir = tmp('tidewick-btrfs-');
  const image = path.join(dir, 'disk.img');
  const mnt = path.join(dir, 'mnt');
  fs.mkdirSync(mnt);
  try {
    execFileSync('truncate', ['-s', '200M', image]);
    execFileSync('mkfs.btrfs', ['-q', image], { stdio: 'pipe' });
    execFileSync('mount', ['-o', 'loop', image, mnt], { stdio: 'pipe' });
  } catch (e) {
    return { why: String(e.stderr || e.message).trim() };
  }
  cleanup.push(() => execFileSync('umount', [mnt]));
  return { mnt };
}

test('link mode on a file system that clones: every file is a clone, and editing one leaves the footage', async (t) => {
  const disk = btrfs();
  if (!disk.mnt) return t.skip(`no Btrfs here: ${disk.why}`);
  const trip = makeTrip(disk.mnt);
  const dest = tmp('tidewick-dest-', disk.mnt);
  const before = facts(trip);
  const app = await appWithPlan(trip, dest);
  assert.equal(await exportNow(app.driver), `Exported 2 post folders (4 cloned)${tail}`);
  await quit(app);
  for (const [dir, name, rel] of TARGETS) {
    const out = path.join(dest, dir, name);
    assert.notEqual(fs.statSync(out).ino, fs.statSync(path.join(trip, rel)).ino, name);
    assert.equal(facts(path.dirname(out))[name].sha, before[rel].sha, name);
    // An editing app saving into the exported file, in place.
    const fd = fs.openSync(out, 'r+');
    fs.writeSync(fd, Buffer.from('edited'), 0, 6, 0);
    fs.closeSync(fd);
  }
  assert.deepEqual(facts(trip), before);
});

test('link mode onto another file system copies; copy mode copies; a mixed plan reports both', async () => {
  const trip = makeTrip();
  const before = facts(trip);
  const shm = tmp('tidewick-dest-', '/dev/shm');
  let app = await appWithPlan(trip, shm);
  assert.equal(await exportNow(app.driver), `Exported 2 post folders (4 copied)${tail}`);
  for (const [dir, name, rel] of TARGETS) {
    const out = path.join(shm, dir, name);
    assert.notEqual(fs.statSync(out).ino, fs.statSync(path.join(trip, rel)).ino);
    assert.equal(facts(path.dirname(out))[name].sha, before[rel].sha, name);
  }
  await quit(app);

  // Unticked: copies even on the same file system.
  const dest = tmp('tidewick-dest-');
  app = await appWithPlan(trip, dest);
  await app.driver.findElement(By.id('linkFiles')).click();
  assert.equal(await exportNow(app.driver), `Exported 2 post folders (4 copied)${tail}`);
  assert.equal(fs.statSync(path.join(dest, POST1, '01_C0001.MP4')).nlink, 1);
  await quit(app);
  assert.deepEqual(facts(trip), before);

  // The sub-folder lives on another file system (a bind mount): its file is copied, the rest linked.
  const card = tmp('tidewick-card-', '/dev/shm');
  fs.copyFileSync(path.join(trip, 'sub/Sony.jpg'), path.join(card, 'Sony.jpg'));
  execFileSync('mount', ['--bind', card, path.join(trip, 'sub')]);
  cleanup.push(() => execFileSync('umount', [path.join(trip, 'sub')]));
  const beforeMixed = facts(trip);
  const mixed = tmp('tidewick-dest-');
  app = await appWithPlan(trip, mixed);
  assert.equal(await exportNow(app.driver), `Exported 2 post folders (3 linked, 1 copied)${tail}`);
  assert.equal(fs.statSync(path.join(mixed, POST1, '02_Sony.jpg')).nlink, 1);
  assert.equal(fs.statSync(path.join(mixed, POST1, '01_C0001.MP4')).ino, fs.statSync(path.join(trip, 'C0001.MP4')).ino);
  await quit(app);
  assert.deepEqual(facts(trip), beforeMixed);
});

// The plan spreadsheet downloaded in the app: saved by the host in the download folder, never
// over a file that is there; downloads from anything but the app's own page are refused.
test('the spreadsheet download lands in the download folder under a free name, and says where', async () => {
  const trip = makeTrip();
  // An XDG download folder that doesn't exist yet.
  const home = freshHome();
  cleanup.push(() => home.remove());
  home.installRecorder();  // a web link the page clicks goes to this stand-in browser
  const saved = path.join(home.dir, 'Saved plans');
  fs.writeFileSync(path.join(home.dir, 'config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Saved plans"\n');
  let app = await appWithPlan(trip, tmp('tidewick-dest-'), { home });
  const download = async (driver) => {
    await driver.executeScript('document.getElementById("status").textContent = ""');
    await driver.findElement(By.id('csvBtn')).click();
    await driver.findElement(By.id('csvPlanBtn')).click();
    return waitForStatus(driver, /^(Saved|Couldn't save) the plan/, 20000);
  };
  assert.equal(await download(app.driver), `Saved the plan as "posting-plan.csv" in ${saved}.`);
  fs.writeFileSync(path.join(saved, 'posting-plan (2).csv'), 'mine');
  assert.equal(await download(app.driver), `Saved the plan as "posting-plan (3).csv" in ${saved}.`);
  assert.deepEqual(fs.readdirSync(saved).sort(), ['posting-plan (2).csv', 'posting-plan (3).csv', 'posting-plan.csv']);
  assert.equal(fs.readFileSync(path.join(saved, 'posting-plan.csv'), 'latin1'), CSV);
  assert.equal(fs.readFileSync(path.join(saved, 'posting-plan (3).csv'), 'latin1'), CSV);
  assert.equal(fs.readFileSync(path.join(saved, 'posting-plan (2).csv'), 'latin1'), 'mine');

  // A blob of another origin (a sandboxed frame's), a data: URL, a file of the media origin:
  // nothing is saved and the page hears of nothing.
  await app.driver.executeScript(`
    window.__downloads = [];
    window.tidewickHost.onDownload((e) => window.__downloads.push(e));
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts allow-downloads';
    frame.srcdoc = '<a download="frame.csv">x</a><script>const a = document.querySelector("a");' +
      'a.href = URL.createObjectURL(new Blob(["frame"])); a.click();<' + '/script>';
    document.body.append(frame);
    for (const href of ['data:text/csv,data', window.tidewickHost.mediaUrl(arguments[0])]) {
      const a = document.createElement('a');
      a.href = href;
      a.download = 'other.csv';
      document.body.append(a);
      a.click();
      a.remove();
    }`, path.join(trip, 'Canon.jpg'));
  await app.driver.sleep(2000);
  assert.deepEqual(await app.driver.executeScript('return window.__downloads'), []);
  assert.deepEqual(fs.readdirSync(saved).sort(), ['posting-plan (2).csv', 'posting-plan (3).csv', 'posting-plan.csv']);
  await quit(app);

  // No XDG download folder: ~/Downloads; where that can't be made, the system's text.
  fs.rmSync(path.join(home.dir, 'config/user-dirs.dirs'));
  fs.writeFileSync(path.join(home.dir, 'Downloads'), 'a file in the way');
  app = await appWithPlan(trip, tmp('tidewick-dest-'), { home });
  assert.equal(await download(app.driver), "Couldn't save the plan: File exists (os error 17)");
  fs.rmSync(path.join(home.dir, 'Downloads'));
  assert.equal(await download(app.driver), `Saved the plan as "posting-plan.csv" in ${path.join(home.dir, 'Downloads')}.`);
  assert.equal(fs.readFileSync(path.join(home.dir, 'Downloads/posting-plan.csv'), 'latin1'), CSV);
  await quit(app);
});

test('a source deleted after loading stops the export with the host text; earlier files stay', async () => {
  const trip = makeTrip();
  const dest = tmp('tidewick-dest-');
  const app = await appWithPlan(trip, dest);
  fs.rmSync(path.join(trip, 'IMG_1234.MOV'));
  const text = await exportNow(app.driver);
  assert.equal(text, 'Export stopped after 2 files: No such file or directory (os error 2)');
  assert.deepEqual(fs.readdirSync(path.join(dest, POST1)).sort(), ['01_C0001.MP4', '02_Sony.jpg']);
  assert.equal(fs.existsSync(path.join(dest, 'posting-plan.csv')), false);
  // The export itself saves nothing after a failure (a thumbnail's redraw may, so that isn't
  // asserted); with the next change the failing post keeps its folder record too.
  await app.driver.executeScript('document.getElementById("perPost").dispatchEvent(new Event("change"))');
  await assertSavedFolders(app.driver, [
    { name: POST1, dir: path.join(dest, POST1) }, undefined, { name: POST3, dir: path.join(dest, POST3) }]);
  await quit(app);
});

test('an unwritable destination (as an ordinary user) stops at the first file and writes nothing', async () => {
  const home = freshHome();
  cleanup.push(() => home.remove());
  // Display access and the home for the ordinary user.
  const xauth = path.join(home.dir, 'Xauthority');
  if (process.env.XAUTHORITY) fs.copyFileSync(process.env.XAUTHORITY, xauth);
  else fs.writeFileSync(xauth, '');
  execFileSync('chown', ['-R', `${NOBODY}:${NOBODY}`, home.dir]);
  const base = tmp('tidewick-foot-');
  fs.chmodSync(base, 0o755);
  const trip = makeTrip(base);
  execFileSync('chmod', ['-R', 'a+rX', path.dirname(trip)]);
  const dest = tmp('tidewick-locked-');
  fs.chmodSync(dest, 0o555);
  const before = facts(trip);
  const app = await appWithPlan(trip, dest, { uid: NOBODY, home: { ...home, env: { ...home.env, XAUTHORITY: xauth } } });
  const text = await exportNow(app.driver);
  assert.equal(text, 'Export stopped after 0 files: Permission denied (os error 13)');
  assert.deepEqual(fs.readdirSync(dest), []);
  await quit(app);
  assert.deepEqual(facts(trip), before);
});
