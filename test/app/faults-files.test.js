// Files that go away or change under the app, and a disk that fills up during an export: the
// app carries on with what it can read, says what stopped it, and never touches the footage.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { startApp, sharedDir, learnChannel, shellDrag } from './driver.js';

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
