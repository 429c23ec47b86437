// Capture times in the desktop app: the host's readers and the page date a Tokyo trip as one
// timeline on a computer in New York, and a clock matched by hand is still matched after a
// restart on a computer in Oslo.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { sharedDir } from './driver.js';
import { appSession } from './support/session.js';
import { writeTrip, TOKYO_SUNSET } from '../support/trip-folder.mjs';

const session = appSession();
const trip = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-clocks-'));
writeTrip(path.join(sharedDir, 'fixtures/media'), trip, [
  ...TOKYO_SUNSET,
  // A camera whose clock was never set, shot with the phone's photo.
  { template: 'photos/Panasonic.jpg', name: 'LUMIX/P1000001.JPG', local: '2019-01-01T00:00:10', offset: 540 },
]);
after(() => fs.rmSync(trip, { recursive: true, force: true }));
const launch = (env) => session.launch({ TIDEWICK_TEST_PICK_FOLDER: trip, ...env });
const quit = (app) => session.quit(app);
const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
async function load(driver) {
  await driver.executeScript('document.getElementById("status").textContent = ""; document.getElementById("openBtn").click()');
  await driver.wait(async () => /^Loaded /.test(await status(driver)), 60000, 'the trip did not load');
}
const library = (driver) => driver.executeScript(`return [...document.querySelectorAll('#library .dayblock')].map((d) => ({
  day: d.querySelector('h2.day').firstChild.textContent.trim(),
  shoots: [...d.querySelectorAll('h3.grp bdi')].map((h) => h.textContent),
  times: [...d.querySelectorAll('.tile .meta')].map((m) => m.firstChild.nextSibling.textContent),
}))`);

const SUNSET = {
  day: 'Fri, Jul 3, 2026',
  shoots: ['Shoot 7:40 PM – 7:42 PM'],
  times: ['7:40 PM', '7:40 PM', '7:41 PM', '7:41 PM', '7:42 PM', '7:42 PM'],
};

test('a Tokyo trip is one timeline in the app on a computer in New York; a matched clock survives a restart in Oslo', async () => {
  let app = await launch({ TZ: 'America/New_York', LANG: 'en_US.UTF-8' });
  let { driver } = app;
  await load(driver);
  const before = await library(driver);
  assert.deepEqual(before[0], { day: 'Tue, Jan 1, 2019', shoots: ['Shoot at 12:00 AM'], times: ['12:00 AM'] });
  assert.deepEqual(before[1], SUNSET);
  assert.equal(await driver.executeScript('return document.querySelector("#clockRows .clock.unset")?.dataset.device'), 'Panasonic DMC-FZ3');

  await driver.executeScript('document.getElementById("matchBtn").scrollIntoView({ block: "center" })');
  await driver.findElement(By.id('matchBtn')).click();
  // A click on a tile's picture (WebKitWebDriver calls the tiles not interactable; a DOM
  // click reaches the same handlers).
  const clickTile = (name) => driver.executeScript(`document.querySelector('.tile[title$="${name}"] .thumb').click()`);
  await clickTile('P1000001.JPG');
  await clickTile('IMG_20260703_194000.jpg');
  assert.match(await status(driver), /^Panasonic DMC-FZ3's clock is now corrected by \+\d+:\d\d:\d\d, so it matches Google Pixel 8 Pro\./);
  assert.deepEqual(await library(driver), [{ ...SUNSET, times: ['7:40 PM', '7:40 PM', '7:40 PM', '7:41 PM', '7:41 PM', '7:42 PM', '7:42 PM'] }]);
  await quit(app);

  app = await launch({ TZ: 'Europe/Oslo', LANG: 'en_US.UTF-8' });
  driver = app.driver;
  await load(driver);
  assert.deepEqual(await library(driver), [{ ...SUNSET, times: ['7:40 PM', '7:40 PM', '7:40 PM', '7:41 PM', '7:41 PM', '7:42 PM', '7:42 PM'] }]);
  await quit(app);
});

test('a Tokyo card without offsets in the app: one row per camera, the Pixel\'s clip at the place\'s time', async () => {
  const card = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-card-'));
  try {
    writeTrip(path.join(sharedDir, 'fixtures/media'), card, [
      { template: 'photos/IMG_20180725_163423.jpg', name: 'Pixel/PXL_20260604_015805081.jpg', local: '2026-06-04T10:58:05', offset: 540 },
      { template: 'video/PXL_20250614_184207.mp4', name: 'Pixel/PXL_20260604_015702113.mp4', local: '2026-06-04T10:57:02', offset: 540 },
      { template: 'photos/Sony.jpg', name: 'SD1/DCIM/100MSDCF/DSC00001.JPG', local: '2026-06-04T11:10:00', offset: 540 },
      { template: 'video/C0001.MP4', name: 'SD1/PRIVATE/M4ROOT/CLIP/C0012.MP4', local: '2026-06-04T11:12:00', offset: 540, clock: 'local' },
    ]);
    const app = await session.launch({ TIDEWICK_TEST_PICK_FOLDER: card, TZ: 'America/New_York', LANG: 'en_US.UTF-8' });
    const { driver } = app;
    await load(driver);
    assert.deepEqual(await library(driver), [{
      day: 'Thu, Jun 4, 2026', shoots: ['Shoot 10:57 AM – 11:12 AM'], times: ['10:57 AM', '10:58 AM', '11:10 AM', '11:12 AM'],
    }]);
    assert.deepEqual(await driver.executeScript(`return [...document.querySelectorAll('#clockRows .clock')]
      .map((e) => [e.dataset.device, e.querySelector('.cname small').textContent.split(' · ')[0]])`),
    [['Google Pixel', '2 items'], ['SONY DSC-F828', '2 items']]);
    await quit(app);
  } finally {
    fs.rmSync(card, { recursive: true, force: true });
  }
});
