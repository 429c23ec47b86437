// Stacks and suggested picks in the desktop app: a burst made from the real photos stacks into
// one tile once the app's readings are in, "Suggest picks" rates the folder, and "Undo
// suggestions" after a restart puts back exactly the ratings from before.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, freshHome } from './driver.js';
import { makeBurstFolder, BURST, BLURRED, OTHER_SCENE, BLACK } from '../support/burst-folder.mjs';

const home = freshHome();
const trip = makeBurstFolder(path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-picks-')), 'Burst'));
const running = new Set();
after(async () => {
  for (const a of running) await a.quit();
  await home.remove();
  fs.rmSync(path.dirname(trip), { recursive: true, force: true });
});

const js = (driver, body, ...args) => driver.executeScript(body, ...args);
const status = (driver) => js(driver, 'return document.getElementById("status").textContent');
const stored = (driver) => js(driver, 'return localStorage.getItem("reelwright-v1")');
const click = (driver, sel) => js(driver, 'document.querySelector(arguments[0]).click()', sel);
// File name -> rating mark of every tile, with every stack opened first.
const marks = (driver) => js(driver, `
  for (const b of document.querySelectorAll('#library .count[aria-expanded="false"]')) b.click();
  return Object.fromEntries([...document.querySelectorAll('#library .tile')].map((t) => [t.title.split('/').pop(),
    t.classList.contains('starred') ? '★' : t.classList.contains('rejected') ? '✕' : '']));`);

async function launch() {
  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: trip } });
  running.add(app);
  const { driver } = app;
  await driver.findElement(By.id('openBtn')).click();
  await driver.wait(async () => /^Loaded /.test(await status(driver)), 60000, 'the folder did not load');
  await driver.wait(() => js(driver, 'return !!document.querySelector("#library .tile.stack")'), 60000, 'no stack formed');
  await click(driver, '#rail [data-go="3"]');
  return app;
}
async function quit(app) {
  running.delete(app);
  await app.quit();
}

test('the app stacks a burst, suggests picks and takes them back after a restart', async () => {
  let app = await launch();
  let { driver } = app;
  const shown = await js(driver, `return [...document.querySelectorAll('#library .tile')].map((t) =>
    [t.title.split('/').pop(), t.querySelector('.count')?.textContent ?? ''])`);
  assert.equal(shown.length, 3);
  assert.ok(BURST.includes(shown[0][0]) && shown[0][0] !== BLURRED, `pick ${shown[0][0]}`);
  assert.deepEqual(shown.map((s) => s[1]), ['3', '', '']);
  const pick = shown[0][0];
  const before = await stored(driver);

  await click(driver, '#suggestBtn');
  assert.equal(await status(driver),
    'Suggested 2 stars and 3 rejects (1 blurred, 1 too dark, 0 copies, 1 other frames of bursts).');
  const suggested = { [pick]: '★', [OTHER_SCENE]: '★', [BLACK]: '✕' };
  for (const n of BURST) if (n !== pick) suggested[n] = '✕';
  assert.deepEqual(await marks(driver), suggested);
  await driver.sleep(1000); // saved
  await quit(app);

  app = await launch();
  ({ driver } = app);
  assert.deepEqual(await marks(driver), suggested);
  assert.equal(await js(driver, 'return document.getElementById("undoSuggestBtn").hidden'), false);
  await click(driver, '#undoSuggestBtn');
  assert.equal(await status(driver), 'Took back 5 suggested ratings.');
  assert.deepEqual(Object.values(await marks(driver)), ['', '', '', '', '']);
  await driver.sleep(1000);
  assert.equal(await stored(driver), before);
  await quit(app);
});
