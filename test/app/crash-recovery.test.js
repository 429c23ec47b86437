// The page's web process killed while the app runs: the window loads the page again, the plan
// saved before the kill comes back when the folder is reopened, and after the page has failed
// more often than it is reloaded the window says so instead of staying blank.
//
// WebDriver ends its session when the page crashes, so each look at the page after a kill goes
// through a second WebKitWebDriver attached to the running app (--target, the app's inspector
// address). Attaching opens one more window of the app, marked so that the original is the one
// left unmarked.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { Builder, By, Capabilities } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir, waitUntilLoaded } from './driver.js';

const FIXTURES = path.join(sharedDir, 'fixtures/media');
const FILES = ['video/C0001.MP4', 'video/C0002.MP4', 'photos/Canon.jpg', 'photos/Sony.jpg', 'photos/Nikon.jpg',
  'photos/Olympus.jpg', 'photos/Pentax.jpg', 'photos/Kodak.jpg', 'photos/Apple.jpg', 'photos/Panasonic.jpg'];
const home = freshHome();
const trip = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-crash-')), 'Trip');
fs.mkdirSync(trip);
for (const f of FILES) fs.copyFileSync(path.join(FIXTURES, f), path.join(trip, path.basename(f)));

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
  await home.remove();
  fs.rmSync(path.dirname(trip), { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function processes() {
  return fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map((p) => {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      return { pid: Number(p), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
        ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) };
    } catch { return null; }
  }).filter(Boolean);
}
const webProcesses = (appPid) => processes()
  .filter((p) => p.ppid === appPid && p.comm.startsWith('WebKitWebProc')).map((p) => p.pid);

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// One running app: its pid, the pid of the original window's web process, and the pids of the
// windows that attaching added (never killed).
async function launch() {
  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: trip } });
  const appPid = processes().find((p) => p.ppid === app.driverPid && p.comm === 'tidewick').pid;
  cleanups.push(async () => { await app.quit(); try { process.kill(appPid, 'SIGTERM'); } catch { /* gone */ } });
  const inspector = fs.readFileSync(`/proc/${appPid}/environ`, 'utf8').split('\0')
    .find((l) => l.startsWith('WEBKIT_INSPECTOR_SERVER=')).split('=')[1];
  const [page] = webProcesses(appPid);
  return { app, appPid, inspector, page, extra: new Set() };
}

// Kills the original window's web process; resolves once the app has started its replacement.
async function killPage(run) {
  const old = run.page;
  process.kill(old, 'SIGKILL');
  const killedAt = Date.now();
  run.page = await until('a new web process', () =>
    webProcesses(run.appPid).find((p) => p !== old && !run.extra.has(p)), 30000);
  return killedAt;
}

// A WebDriver session on the running app, switched to the original (older) window.
async function attach(run) {
  const before = new Set(webProcesses(run.appPid));
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${run.inspector}`], { stdio: 'ignore' });
  cleanups.push(() => { proc.kill('SIGTERM'); });
  await until('the second driver', () => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
    s.on('error', () => resolve(false));
  }), 15000);
  const caps = new Capabilities();
  caps.set('browserName', 'Tidewick');
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
  await driver.manage().setTimeouts({ script: 120000 });
  for (const p of webProcesses(run.appPid)) if (!before.has(p)) run.extra.add(p);
  // The session starts on the window it opened: mark it, then find the one unmarked window.
  await driver.executeScript('window.name = "attached"');
  let original;
  for (const h of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(h);
    if (await driver.executeScript('return window.name') !== 'attached') original = h;
  }
  assert.ok(original, 'the app\'s own window is not among the attached session\'s windows');
  await driver.switchTo().window(original);
  return driver;
}

const status = (driver) => driver.executeScript('return document.getElementById("status").textContent');
const stored = async (driver) => JSON.parse(await driver.executeScript('return localStorage.getItem("reelwright-v1")'));
const key = (name) => `Trip/${name}|${fs.statSync(path.join(trip, name)).size}`;

// In the page: notes when the saved plan is written, to time a change against its write.
const RECORD_WRITES = `
  window.__writes = [];
  const set = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    set.call(this, k, v);
    if (k === 'reelwright-v1') window.__writes.push(Date.now());
  };`;

// In the page: rates the item on show in review mode with a key; gives its name and the time.
const RATE = `
  const name = document.getElementById('rvName').textContent;
  const at = Date.now();
  document.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true, cancelable: true }));
  return { name, at };`;

async function openFolder(driver, button) {
  const b = driver.findElement(By.id(button));
  await driver.wait(() => b.isDisplayed(), 30000, `${button} is not offered`);
  await b.click();
  await driver.wait(async () => /^Loaded /.test(await status(driver)), 90000, 'the folder did not load');
}

async function startReview(driver) {
  await driver.executeScript(`document.querySelector('#rail [data-go="3"]').click();
    document.getElementById('reviewBtn').click();`);
  await driver.wait(() => driver.executeScript('return !!document.getElementById("rvName").textContent'), 20000);
}

test('a killed page comes back in its window, and the plan saved before the kill is restored', async (t) => {
  const run = await launch();
  let { driver } = run.app;
  await openFolder(driver, 'openBtn');
  await driver.executeScript(RECORD_WRITES);

  // Work that is long saved: posts from auto-plan.
  await driver.executeScript('document.querySelector(\'#rail [data-go="4"]\').click()');
  await driver.findElement(By.id('autoBtn')).click();
  await driver.wait(async () => (await stored(driver))?.posts?.length > 0, 20000, 'auto-plan was not saved');

  // Three ratings 200 ms apart: the first is stored while the burst still runs, not held back
  // until the ratings stop.
  await startReview(driver);
  const burst = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const rate = (k) => { ${RATE.replace('arguments[0]', 'k')} };
    (async () => {
      const out = [];
      for (const k of ['s', 'x', 's']) { out.push(rate(k)); await new Promise((r) => setTimeout(r, 200)); }
      done(out);
    })();`);
  await driver.wait(async () => Object.keys((await stored(driver)).ratings || {}).length === 3, 20000, 'ratings not saved');
  const writes = await driver.executeScript('return window.__writes');
  const write = writes.find((w) => w >= burst[0].at);
  t.diagnostic(`burst of 3 ratings over ${burst[2].at - burst[0].at} ms: first written ${write - burst[0].at} ms after ` +
    `the first rating`);
  assert.ok(write < burst[2].at, `first written ${write - burst[2].at} ms after the last rating, held back by the burst`);
  const before = await stored(driver);
  assert.deepEqual(before.ratings, { [key(burst[0].name)]: 1, [key(burst[1].name)]: -1, [key(burst[2].name)]: 1 });

  // One more rating, and the page killed right after it.
  const last = await driver.executeScript(RATE, 'x');
  const killedAt = await killPage(run);
  const gap = killedAt - last.at;

  driver = await attach(run);
  await waitUntilLoaded(driver, 60000);
  await openFolder(driver, 'lastBtn');
  const after = await stored(driver);
  const lostLast = !(key(last.name) in after.ratings);
  t.diagnostic(`a rating ${gap} ms before the kill was ${lostLast ? 'lost' : 'kept'}`);
  // What was saved comes back whole; only the change inside the save delay may be missing.
  assert.deepEqual(after.posts, before.posts);
  const { [key(last.name)]: lastRating, ...rest } = after.ratings;
  assert.deepEqual(rest, before.ratings);
  if (gap > 1000) assert.equal(lastRating, -1, `a rating ${gap} ms before the kill was lost`);
  assert.equal(await driver.executeScript('return document.querySelector("#pickSummary .sub").textContent'),
    `${lostLast ? 1 : 2} rejected, ${FILES.length - (lostLast ? 3 : 4)} not reviewed yet`);
});

test('a page that keeps failing is reloaded three times, then the window says so', async () => {
  const run = await launch();
  await waitUntilLoaded(run.app.driver);
  let driver;
  for (let i = 0; i < 3; i++) {
    await killPage(run);
    // Each reload comes up as the page again (a process killed before it loads is not a page failing).
    driver = await attach(run);
    await waitUntilLoaded(driver, 60000);
  }
  await killPage(run);
  driver = await attach(run);
  const message = () => driver.executeScript('const p = document.getElementById("stopped"); return p && document.body.textContent');
  const text = await driver.wait(message, 30000, 'no message after the last failure');
  assert.match(text, /^Tidewick stopped working/);
  assert.match(text, /Close this window and start Tidewick again/);
  assert.equal(await driver.executeScript('return getComputedStyle(document.body).backgroundColor'), 'rgb(27, 27, 28)');
  // Nothing restarts the page behind the message.
  await sleep(1000);
  assert.equal(await message(), text);
});
