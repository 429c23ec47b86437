// Export in the desktop app of files whose names are markup, bidi controls, line breaks, rare
// characters, 255 bytes long or not valid UTF-8: every file lands in its post folder under its
// own name (cut to the system's limit where the number in front would pass it), with its bytes,
// and the spreadsheet lists the names as they are.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, sharedDir, learnChannel, shellDrag } from './driver.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const cleanup = [];
let app = null;
after(async () => {
  if (app) await app.quit();
  for (const f of cleanup.reverse()) f();
});
function tmp(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  cleanup.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const FFFD = '\uFFFD';
// [name on disk (bytes), name as the page holds it, name exported as item 01, 02, …]
const NAMES = [
  [Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x20, 0xff, 0x2e, 0x6a, 0x70, 0x67]), `caf${FFFD} ${FFFD}.jpg`],
  ['<img src=x onerror="window.__pwned=1">.jpg'],
  ['a\u202Eb\nline\ttab.jpg'],
  ['🌊🏄‍♀️ e\u0301te\u0301.jpg'],
  ['L'.repeat(251) + '.jpg', null, 'L'.repeat(248) + '.jpg'], // 255 bytes; with "05_" it would be 258
  ['"quoted", ; semi.jpg'],
].map(([disk, text, out]) => {
  const shown = text ?? disk;
  return { disk: Buffer.from(disk), text: shown, out: out ?? shown };
});

test('hostile names export byte for byte, with their bytes, and the spreadsheet lists them', async () => {
  const trip = path.join(tmp('tidewick-hostile-'), 'Trip');
  fs.mkdirSync(trip);
  const photo = fs.readFileSync(path.join(FIXTURES, 'photos/Canon.jpg'));
  NAMES.forEach((n, i) => {
    // Each file its own bytes, so a mix-up shows.
    const bytes = Buffer.concat([photo, Buffer.from(`#${i}`)]);
    n.bytes = bytes;
    fs.writeFileSync(Buffer.concat([Buffer.from(trip + '/'), n.disk]), bytes);
  });
  const dest = tmp('tidewick-dest-');
  const plan = {
    settings: { perPost: '9', perWeek: '3', startDate: '2026-12-20', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
    posts: [{ keys: NAMES.map((n) => `Trip/${n.text}|${n.bytes.length}`), done: false, date: '2026-12-20', reedit: false, reedited: false }],
    ratings: {},
  };

  app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dest } });
  const { driver } = app;
  await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', JSON.stringify(plan));
  await learnChannel(driver);
  await shellDrag(driver, { type: 'drop', paths: [trip] });
  const status = () => driver.executeScript('return document.getElementById("status").textContent');
  await driver.wait(async () => /^Loaded /.test(await status()), 60000, 'never loaded');
  // Every name came back with its item: the plan's one post holds them all.
  await driver.wait(async () => (await driver.executeScript(
    'return JSON.parse(localStorage.getItem("reelwright-v1")).posts[0]?.keys.length')) === NAMES.length, 10000, 'plan not restored');
  await driver.executeScript('document.querySelector(\'#rail [data-go="5"]\').click()');
  await driver.executeScript('document.getElementById("status").textContent = ""');
  await driver.findElement(By.id('exportBtn')).click();
  await driver.wait(async () => /^Export(ed| stopped)/.test(await status()), 60000, 'export never ended');
  assert.match(await status(), /^Exported 1 post folders \(6 linked\)/);

  const post = path.join(dest, 'Post 01 - 2026-12-20');
  const written = fs.readdirSync(post, { encoding: 'buffer' });
  const want = NAMES.map((n, j) => Buffer.from(`0${j + 1}_${n.out}`));
  assert.deepEqual(written.map((b) => b.toString('hex')).sort(), want.map((b) => b.toString('hex')).sort());
  assert.ok(written.every((b) => b.length <= 255));
  NAMES.forEach((n, j) => {
    assert.ok(fs.readFileSync(Buffer.concat([Buffer.from(post + '/'), want[j]])).equals(n.bytes), n.text);
  });

  const csv = fs.readFileSync(path.join(dest, 'posting-plan.csv'));
  const clips = NAMES.map((n) => `Trip/${n.text}`.replace(/"/g, '""')).join(' ; ');
  assert.ok(csv.equals(Buffer.from(`"Post","Date","Posted","Clips"\n"1","2026-12-20","no","${clips}"`)), csv.toString());
  assert.equal(await driver.executeScript('return window.__pwned'), null);
});
