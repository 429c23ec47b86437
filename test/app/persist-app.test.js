// The plan in the desktop app survives a restart: ratings and posts come back when the same
// folder is opened again, matched by path and size.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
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
