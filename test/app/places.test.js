// Places in the desktop app: the host's own readers give the positions, the page names the
// shoots and days of a two-city trip the same as in a browser, on computers in two zones.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sharedDir } from './driver.js';
import { appSession } from './support/session.js';
import { writeTrip, TWO_CITIES, TWO_CITIES_LIBRARY } from '../support/trip-folder.mjs';

const session = appSession();
const trip = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-places-'));
writeTrip(path.join(sharedDir, 'fixtures/media'), trip, TWO_CITIES);
after(() => fs.rmSync(trip, { recursive: true, force: true }));
const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');

test('a two-city trip names each shoot and day in the app, on computers in New York and Oslo', async () => {
  for (const TZ of ['America/New_York', 'Europe/Oslo']) {
    const app = await session.launch({ TIDEWICK_TEST_PICK_FOLDER: trip, TZ, LANG: 'en_US.UTF-8' });
    const { driver } = app;
    await driver.executeScript('document.getElementById("status").textContent = ""; document.getElementById("openBtn").click()');
    await driver.wait(async () => /^Loaded /.test(await status(driver)), 60000, 'the trip did not load');
    await driver.wait(() => driver.executeScript('return !!document.querySelector("#library h3.grp .places")'), 30000, 'no place names came');
    const library = await driver.executeScript(`return [...document.querySelectorAll('#library .dayblock')].map((d) => ({
      day: d.querySelector('h2.day').firstChild.textContent.trim(),
      places: d.querySelector('h2.day .places')?.textContent ?? '',
      shoots: [...d.querySelectorAll('h3.grp')].map((h) => h.textContent),
      times: [...d.querySelectorAll('.tile .meta')].map((m) => m.firstChild.nextSibling.textContent),
    }))`);
    assert.deepEqual(library, TWO_CITIES_LIBRARY, TZ);
    assert.equal(await status(driver), 'Loaded 2 videos and 5 photos');
    await session.quit(app);
  }
});
