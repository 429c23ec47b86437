// A post's words in the desktop app: typed into the selected card, exported as caption.txt and
// posting-schedule.csv through the host beside an unchanged posting-plan.csv, and there again
// after a restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir, learnChannel, shellDrag } from './driver.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const SHOTS = process.env.TIDEWICK_SHOTS || '';
const base = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-words-'));
const trip = path.join(base, 'Trip');
const dest = path.join(base, 'Out');
fs.mkdirSync(path.join(trip, 'sub'), { recursive: true });
fs.mkdirSync(dest);
for (const [rel, from] of Object.entries({ 'C0001.MP4': 'video/C0001.MP4', 'Canon.jpg': 'photos/Canon.jpg', 'sub/Sony.jpg': 'photos/Sony.jpg' })) {
  fs.copyFileSync(path.join(FIXTURES, from), path.join(trip, rel));
}
const home = freshHome();
const running = new Set();
after(async () => {
  for (const a of running) await a.quit();
  await home.remove();
  fs.rmSync(base, { recursive: true, force: true });
});

const key = (rel) => `Trip/${rel}|${fs.statSync(path.join(trip, rel)).size}`;
const PLAN = {
  settings: { perPost: '3', perWeek: '3', startDate: '2026-12-20', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
  posts: [
    { keys: [key('C0001.MP4'), key('sub/Sony.jpg')], done: false, date: '2026-12-20', reedit: false, reedited: false },
    { keys: [key('Canon.jpg')], done: true, date: '2026-12-22', reedit: false, reedited: false },
    { keys: [key('Canon.jpg')], done: false, date: '2026-12-24', reedit: false, reedited: false },
  ],
  ratings: {},
};
const PLAN_CSV = [
  '"Post","Date","Posted","Clips"',
  '"1","2026-12-20","no","Trip/C0001.MP4 ; Trip/sub/Sony.jpg"',
  '"2","2026-12-22","yes","Trip/Canon.jpg"',
  '"3","2026-12-24","no","Trip/Canon.jpg"',
].join('\n');

const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
const waitForStatus = async (driver, re) => {
  await driver.wait(async () => re.test(await status(driver)), 60000, `status never matched ${re}`);
  return status(driver);
};

async function launch() {
  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dest } });
  running.add(app);
  await learnChannel(app.driver);
  await shellDrag(app.driver, { type: 'drop', paths: [trip] });
  await waitForStatus(app.driver, /^Loaded /);
  await app.driver.executeScript('document.querySelector(\'#rail [data-go="4"]\').click()');
  return app;
}

const selectCard = (driver, n) => driver.executeScript(
  'document.querySelectorAll("#postsBody .post")[arguments[0]].querySelector(".pnum").click()', n - 1);
// A value put into a field of the selected card as a paste or a pick would, with its events.
const put = (driver, w, value, type) => driver.executeScript(`
  const f = document.querySelector('#postsBody .post.sel [data-w="' + arguments[0] + '"]');
  f.value = arguments[1];
  f.dispatchEvent(new Event(arguments[2], { bubbles: true }));`, w, value, type);
const words = (driver) => driver.executeScript(`return [...document.querySelectorAll('#postsBody .post')].map((c) => [
  c.querySelector('textarea')?.value ?? c.querySelector('.pcap')?.textContent ?? '',
  c.querySelector('.tag.plat')?.textContent ?? '', c.querySelector('.ptime').textContent,
  [...c.querySelectorAll('.warns li')].map((l) => l.textContent)])`);

const CAPTION1 = 'Pier at dawn 🌅\n"Best" light\n#sea';
const CAPTION3 = '=cmd|calc\tstill text, 日本語';

test('words typed in the app: the export writes them, and a restart brings them back', async () => {
  let app = await launch();
  let { driver } = app;
  await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', JSON.stringify(PLAN));
  await quitApp(app);
  app = await launch();
  ({ driver } = app);

  await selectCard(driver, 1);
  // Typed with the keyboard, as a user would; the rest set as a paste would.
  const field = await driver.findElement(By.css('#postsBody .post.sel textarea[data-w="caption"]'));
  await field.sendKeys('Pier', Key.ENTER, 'x');
  assert.equal(await field.getAttribute('value'), 'Pier\nx');
  await put(driver, 'caption', CAPTION1, 'input');
  await put(driver, 'platform', 'x', 'change');
  assert.deepEqual((await words(driver))[0], [CAPTION1, 'X', '18:00', ['Photos and a video: X takes 4 photos or 1 video, not both']]);
  assert.equal(await driver.executeScript('return document.activeElement.dataset.w'), 'platform');
  if (SHOTS) fs.writeFileSync(path.join(SHOTS, 'app-card.png'), await driver.findElement(By.css('#postsBody .post.sel')).takeScreenshot(), 'base64');
  await selectCard(driver, 3);
  await put(driver, 'caption', CAPTION3, 'input');
  await put(driver, 'platform', 'facebook', 'change');
  await put(driver, 'time', '07:05', 'change');
  await selectCard(driver, 3);

  await driver.executeScript('document.querySelector(\'#rail [data-go="5"]\').click()');
  await driver.findElement(By.id('exportBtn')).click();
  assert.match(await waitForStatus(driver, /^Export(ed| stopped)/), /^Exported 2 post folders/);
  const P1 = 'Post 01 - 2026-12-20';
  const P3 = 'Post 03 - 2026-12-24';
  assert.deepEqual(fs.readdirSync(dest).sort(), [P1, P3, 'posting-plan.csv', 'posting-schedule.csv']);
  assert.deepEqual(fs.readdirSync(path.join(dest, P1)).sort(), ['01_C0001.MP4', '02_Sony.jpg', 'caption.txt']);
  assert.deepEqual(fs.readFileSync(path.join(dest, P1, 'caption.txt')), Buffer.from(CAPTION1, 'utf8'));
  assert.deepEqual(fs.readFileSync(path.join(dest, P3, 'caption.txt')), Buffer.from(CAPTION3, 'utf8'));
  assert.equal(fs.readFileSync(path.join(dest, 'posting-plan.csv'), 'utf8'), PLAN_CSV);
  assert.equal(fs.readFileSync(path.join(dest, 'posting-schedule.csv'), 'utf8'), '\ufeff' + [
    '"Date","Time","Platform","Caption","Items","Folder","Files"',
    '"2026-12-20","18:00","X","Pier at dawn 🌅\n""Best"" light\n#sea","2","Post 01 - 2026-12-20","01_C0001.MP4 ; 02_Sony.jpg"',
    '"2026-12-24","07:05","Facebook","\'=cmd|calc\tstill text, 日本語","1","Post 03 - 2026-12-24","01_Canon.jpg"',
  ].join('\r\n'));

  // The schedule downloaded on its own: the host saves the same bytes, byte-order mark and all.
  const saved = path.join(home.dir, 'Saved plans');
  fs.writeFileSync(path.join(home.dir, 'config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Saved plans"\n');
  await driver.executeScript('document.getElementById("status").textContent = ""');
  await driver.findElement(By.id('csvBtn')).click();
  await driver.findElement(By.id('csvScheduleBtn')).click();
  assert.equal(await waitForStatus(driver, /^(Saved|Couldn't save) the plan/), `Saved the plan as "posting-schedule.csv" in ${saved}.`);
  assert.deepEqual(fs.readFileSync(path.join(saved, 'posting-schedule.csv')), fs.readFileSync(path.join(dest, 'posting-schedule.csv')));
  await driver.sleep(600); // past the save delay
  await quitApp(app);

  app = await launch();
  ({ driver } = app);
  assert.deepEqual((await words(driver)).map(([c, p, t]) => [c.split('\n')[0], p, t]),
    [['Pier at dawn 🌅', 'X', '18:00'], ['', '', '18:00'], ['=cmd|calc\tstill text, 日本語', 'Facebook', '07:05']]);
  await quitApp(app);
});

async function quitApp(app) {
  running.delete(app);
  await app.quit();
}
