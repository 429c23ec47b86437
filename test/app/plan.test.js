// The posts list inside the real app: after an export, a post's "Folder" button opens its
// folder through the desktop's default handler; a folder deleted since gives the failure text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { startApp, freshHome, sharedDir } from './driver.js';

const VIDEOS = path.join(sharedDir, 'fixtures/media/video');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-plan-app-'));
const footage = path.join(work, 'Trip');
const dest = path.join(work, 'Out');
fs.mkdirSync(footage);
fs.mkdirSync(dest);
for (const f of ['C0001.MP4', 'C0002.MP4', 'DJI_0001.MP4', 'GX010123.MP4']) fs.copyFileSync(path.join(VIDEOS, f), path.join(footage, f));

const home = freshHome();
const opened = home.installRecorder();
let app;
after(async () => {
  await app?.quit();
  await home.remove();
  fs.rmSync(work, { recursive: true, force: true });
});

const js = (script, ...args) => app.driver.executeScript(script, ...args);
const status = () => js('return document.getElementById("status").textContent');
const waitForStatus = async (re, ms = 60000) => {
  await app.driver.wait(async () => re.test(await status()), ms, `status never matched ${re}`);
  return status();
};
const click = async (css) => app.driver.findElement(By.css(css)).click();
const openedPaths = () => home.opened().map((u) => (u.startsWith('file:') ? fileURLToPath(u) : u));

test('Folder opens an exported post\'s folder; a deleted folder gives the failure text', async () => {
  // The host's picker answers with the export destination; the footage comes in by "Reopen".
  app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dest } });
  await js('localStorage.setItem("reelwright-last-folder", arguments[0]); location.reload();', footage);
  await app.driver.wait(async () => {
    try { return await app.driver.findElement(By.id('lastBtn')).isDisplayed(); } catch { return false; }
  }, 15000, 'the reopen button never showed');
  await app.driver.findElement(By.id('lastBtn')).click();
  await waitForStatus(/^Loaded 4 videos/);

  await click('[data-pane="2"] [data-go="3"]');
  await click('[data-pane="3"] [data-go="4"]');
  await js('const f = document.getElementById("perPost"); f.value = "2"; f.dispatchEvent(new Event("change"));');
  await click('#autoBtn');
  assert.equal(await js('return document.getElementById("postCount").textContent'), '2 planned');
  // Never exported: no Folder button.
  assert.equal(await js('return document.querySelectorAll("#postsBody [data-act=folder]").length'), 0);

  await click('[data-pane="4"] [data-go="5"]');
  await click('#exportBtn');
  await waitForStatus(/^Exported 2 post folders/);
  await click('[data-pane="5"] [data-go="4"]');
  const buttons = await app.driver.findElements(By.css('#postsBody [data-act="folder"]'));
  assert.equal(buttons.length, 2);
  assert.equal(await buttons[0].getText(), 'Folder');
  assert.equal(await buttons[0].getAttribute('title'), "Open this post's folder");

  const post1 = fs.readdirSync(dest).find((n) => n.startsWith('Post 01'));
  assert.ok(post1, fs.readdirSync(dest).join(', '));
  const dir = path.join(dest, post1);
  const before = await status();
  // Cards are laid out at the next frame (far ones only when scrolled near).
  await app.driver.wait(until.elementIsVisible(buttons[0]), 5000);
  await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', buttons[0]);
  // On a loaded machine the card may take a frame more to take clicks.
  await app.driver.wait(async () => buttons[0].click().then(() => true, () => false), 5000, 'the Folder button never took a click');
  await app.driver.wait(async () => openedPaths().length >= 1, 10000, 'the file manager was never started');
  assert.deepEqual(openedPaths(), [dir]);
  // Nothing in the plan changed and nothing was redrawn.
  assert.equal(await status(), before);
  assert.equal(await js('return document.querySelectorAll("#postsBody .post.sel").length'), 0);

  fs.rmSync(dir, { recursive: true });
  const again = await app.driver.findElement(By.css('#postsBody [data-act="folder"]'));
  await app.driver.wait(until.elementIsVisible(again), 5000);
  await again.click();
  const failed = await waitForStatus(/^Couldn't open the folder: /, 10000);
  // GIO's own text: it names the folder and the reason.
  assert.ok(failed.includes(dir) && /No such file or directory/.test(failed), failed);
  assert.deepEqual(openedPaths(), [dir], 'no second start for a missing folder');
  // The post keeps its folder record: the button is still there.
  assert.equal(await js('return document.querySelectorAll("#postsBody [data-act=folder]").length'), 2);
});
