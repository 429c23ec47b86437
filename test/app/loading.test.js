// The page inside the real app: a folder chosen in the host's picker loads through
// scan_folder and read_range, the reopen offer survives a restart, dropped folders load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { sharedDir, learnChannel, shellDrag } from './driver.js';
import { appSession } from './support/session.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const MEDIA = /\.(mp4|mov|m4v|jpg|jpeg|png|heic|heif|arw|cr2|cr3|nef|dng|raf|orf|rw2)$/i;
const VIDEO = /\.(mp4|mov|m4v)$/i;
const files = fs.readdirSync(FIXTURES, { recursive: true }).map(String)
  .filter((f) => MEDIA.test(f) && !path.basename(f).startsWith('.'));
const videos = files.filter((f) => VIDEO.test(f)).length;
const photos = files.length - videos;

const { launch, quit } = appSession();

const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
async function waitForStatus(driver, re, ms = 60000) {
  await driver.wait(async () => re.test(await status(driver)), ms, `status never matched ${re}`);
  return status(driver);
}

test('a folder chosen in the host picker loads through scan_folder and read_range', async () => {
  const app = await launch({ TIDEWICK_TEST_PICK_FOLDER: FIXTURES });
  const { driver } = app;
  assert.equal(await driver.executeScript('return document.documentElement.classList.contains("native")'), true);
  assert.equal(await driver.findElement(By.id('lastBtn')).isDisplayed(), false);
  await driver.findElement(By.id('openBtn')).click();
  const text = await waitForStatus(driver, /^Loaded /);
  assert.match(text, new RegExp(`^Loaded ${videos} videos and ${photos} photos`));
  assert.equal(await driver.executeScript('return document.getElementById("work").dataset.step'), '2');
  assert.equal(await driver.executeScript('return localStorage.getItem("reelwright-last-folder")'), FIXTURES);
  const [from, to] = await driver.executeScript('return [document.getElementById("from").value, document.getElementById("to").value]');
  assert.match(from, /^\d{4}-\d\d-\d\d$/);
  assert.ok(from <= to);
  // Shot dates came from the files themselves, so not every clip is a fallback.
  const m = / · (\d+) had no shot date/.exec(text);
  assert.ok(!m || Number(m[1]) < files.length, text);
  await quit(app);
});

test('after a restart the last folder is offered for reopening, and reopens', async () => {
  const app = await launch();
  const { driver } = app;
  const btn = driver.findElement(By.id('lastBtn'));
  await driver.wait(() => btn.isDisplayed(), 10000, 'the reopen button never showed');
  assert.equal(await btn.getText(), 'Reopen media');
  assert.equal(await btn.getAttribute('title'), FIXTURES);
  await btn.click();
  assert.match(await waitForStatus(driver, /^Loaded /), new RegExp(`^Loaded ${videos} videos and ${photos} photos`));
  await quit(app);
});

test('a folder dropped on the window loads by its path; a dropped file is refused', async () => {
  const app = await launch();
  const { driver } = app;
  await learnChannel(driver);
  assert.ok(await driver.executeScript('return !!window.__channel'), 'found the channel');
  const drag = (event) => shellDrag(driver, event);
  await drag({ type: 'enter' });
  await driver.wait(async () => driver.executeScript('return document.getElementById("drop").classList.contains("over")'), 5000);
  await drag({ type: 'leave' });
  await drag({ type: 'drop', paths: [path.join(FIXTURES, 'manifest.json')] });
  assert.equal(await waitForStatus(driver, /^Drop a/), 'Drop a folder of footage, not a single file.');
  assert.equal(await driver.executeScript('return document.getElementById("drop").classList.contains("over")'), false);
  await drag({ type: 'drop', paths: [path.join(FIXTURES, 'video')] });
  assert.match(await waitForStatus(driver, /^Loaded /), new RegExp(`^Loaded ${files.filter((f) => f.startsWith('video/')).length} videos and 0 photos`));
  assert.equal(await driver.executeScript('return localStorage.getItem("reelwright-last-folder")'), path.join(FIXTURES, 'video'));
  await quit(app);
});
