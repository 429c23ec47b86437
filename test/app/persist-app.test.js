// The plan in the desktop app survives a restart: ratings and posts come back when the same
// folder is opened again, matched by path and size.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir } from './driver.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const home = freshHome();
const trip = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-persist-')), 'Trip');
fs.mkdirSync(trip);
for (const f of ['video/C0001.MP4', 'video/C0002.MP4', 'photos/Canon.jpg', 'photos/Sony.jpg']) {
  fs.copyFileSync(path.join(FIXTURES, f), path.join(trip, path.basename(f)));
}
const running = new Set();
after(async () => {
  for (const a of running) await a.quit();
  await home.remove();
  fs.rmSync(path.dirname(trip), { recursive: true, force: true });
});

const key = (name) => `Trip/${name}|${fs.statSync(path.join(trip, name)).size}`;
const stored = async (driver) => JSON.parse(await driver.executeScript('return localStorage.getItem("reelwright-v1")'));
const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
const text = (driver, sel) => driver.executeScript('return document.querySelector(arguments[0]).textContent', sel);

async function launch() {
  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: trip } });
  running.add(app);
  return app;
}
async function quit(app) {
  running.delete(app);
  await app.quit();
}

test('ratings and posts made in one run are there after a restart', async () => {
  let app = await launch();
  let { driver } = app;
  // Ratings from an earlier visit, and a post made now with auto-plan.
  await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', JSON.stringify({
    settings: { perPost: '2', perWeek: '2', startDate: '2026-12-01' },
    ratings: { [key('Canon.jpg')]: 1, [key('Sony.jpg')]: -1 },
  }));
  await driver.findElement(By.id('openBtn')).click();
  await driver.wait(async () => /^Loaded /.test(await status(driver)), 60000);
  await driver.executeScript('document.querySelector(\'#rail [data-go="4"]\').click()');
  await driver.findElement(By.id('autoBtn')).click();
  await driver.wait(async () => (await stored(driver))?.posts?.length > 0, 10000, 'auto-plan was not saved');
  const first = await stored(driver);
  assert.deepEqual(first.ratings, { [key('Canon.jpg')]: 1, [key('Sony.jpg')]: -1 });
  assert.ok(first.posts.every((p) => p.date >= '2026-12-01' && !p.keys.includes(key('Sony.jpg'))));
  await quit(app);

  app = await launch();
  ({ driver } = app);
  const reopen = driver.findElement(By.id('lastBtn'));
  await driver.wait(() => reopen.isDisplayed(), 10000, 'no reopen offer');
  await reopen.click();
  await driver.wait(async () => /^Loaded /.test(await status(driver)), 60000);
  assert.equal(await driver.executeScript('return document.getElementById("perPost").value'), '2');
  assert.equal(await text(driver, '#pickSummary .big'), '1 starred');
  assert.equal(await text(driver, '#pickSummary .sub'), '1 rejected, 2 not reviewed yet');
  // The load's own save writes back exactly what was restored.
  await driver.sleep(1000);
  assert.deepEqual(await stored(driver), first);
  await quit(app);
});

// Two trips, each with a plan of its own, opened in turn across restarts (the picker answers
// with one folder per start): each gets its own plan back with no click, and Ctrl+Z in the
// app's web view puts a deleted post back.
const trips = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-trips-'));
after(() => fs.rmSync(trips, { recursive: true, force: true }));
function trip2(name, files) {
  const dir = path.join(trips, name);
  fs.mkdirSync(dir);
  for (const f of files) fs.copyFileSync(path.join(FIXTURES, f), path.join(dir, path.basename(f)));
  return dir;
}
const tripA = trip2('TripA', ['photos/Canon.jpg', 'photos/Sony.jpg', 'photos/FujiFilm.jpg', 'video/C0001.MP4']);
const tripB = trip2('TripB', ['photos/Apple.jpg', 'photos/GoPro.jpg']);

async function openTrip(dir, want = /^(Loaded |Restored|Couldn't)/) {
  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  running.add(app);
  const { driver } = app;
  await driver.findElement(By.id('openBtn')).click();
  await driver.wait(async () => want.test(await status(driver)), 60000, `${dir} did not load`);
  return app;
}
const stepTo = (driver, n) => driver.executeScript(`document.querySelector('#rail .pane:not([hidden]) [data-go="${n}"]').click()`);
const ctrl = (driver, k, shift = false) => {
  let a = driver.actions().keyDown(Key.CONTROL);
  if (shift) a = a.keyDown(Key.SHIFT);
  a = a.sendKeys(k);
  if (shift) a = a.keyUp(Key.SHIFT);
  return a.keyUp(Key.CONTROL).perform();
};
const settledPlan = async (driver) => {
  await driver.sleep(600);
  return driver.executeScript('return localStorage.getItem("reelwright-v1")');
};

test('each trip keeps its own plan across restarts; Ctrl+Z puts a deleted post back', async () => {
  // A: two stars in review (real keys), a post by hand, then a post deleted and put back.
  let app = await openTrip(tripA);
  let { driver } = app;
  await stepTo(driver, 3);
  await driver.findElement(By.id('reviewBtn')).click();
  await driver.actions().sendKeys('s').perform();
  await driver.actions().sendKeys('s').perform();
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await stepTo(driver, 4);
  await driver.executeScript(`document.querySelectorAll('#library .tile .thumb')[0].click();
    document.querySelectorAll('#library .tile .thumb')[1].click();`);
  await driver.findElement(By.id('newPostBtn')).click();
  await driver.executeScript(`document.querySelectorAll('#library .tile .thumb')[2].click()`);
  const planA = await settledPlan(driver);
  assert.equal(JSON.parse(planA).posts.length, 2);
  await driver.executeScript(`document.querySelectorAll('#postsBody .post [data-act="del"]')[0].click()`);
  assert.equal(await status(driver), 'Deleted Post 1 (2 items). Ctrl+Z puts it back.');
  await driver.findElement(By.id('postCount')).click(); // focus out of the list, not into a field
  await ctrl(driver, 'z');
  assert.match(await status(driver), /^Undid deleting Post 1\./);
  assert.equal(await settledPlan(driver), planA, 'undone and saved');
  await ctrl(driver, 'z', true);
  assert.equal(JSON.parse(await settledPlan(driver)).posts.length, 1, 'redone');
  await ctrl(driver, 'y'); // nothing left to redo
  assert.equal(await status(driver), 'Nothing to redo.');
  await ctrl(driver, 'z');
  assert.equal(await settledPlan(driver), planA);
  await quit(app);

  // B: a plan of its own replaces A's in the saved plan.
  app = await openTrip(tripB);
  ({ driver } = app);
  await stepTo(driver, 3);
  await stepTo(driver, 4);
  await driver.findElement(By.id('autoBtn')).click();
  const planB = await settledPlan(driver);
  assert.ok(JSON.parse(planB).posts.length > 0);
  await quit(app);

  app = await openTrip(tripA);
  ({ driver } = app);
  assert.equal(await status(driver), 'Restored your plan for TripA: 2 posts, 2 ratings.');
  assert.equal(await text(driver, '#pickSummary .big'), '2 starred');
  assert.equal(await settledPlan(driver), planA);
  await quit(app);

  app = await openTrip(tripA, /^Loaded /);
  ({ driver } = app);
  assert.equal(await settledPlan(driver), planA, 'a restart loses nothing');
  await quit(app);

  app = await openTrip(tripB);
  ({ driver } = app);
  assert.match(await status(driver), /^Restored your plan for TripB: \d+ posts?, 0 ratings\.$/);
  assert.equal(await settledPlan(driver), planB);
  await quit(app);
});
