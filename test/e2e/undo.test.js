// Undo and redo of plan changes in Chromium, by the keys a user presses: each change undone gives
// back the saved plan byte for byte, redone gives the changed one; the messages name the way back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageOpener, putFiles, stubPicker, waitForStatus, statusText } from './helpers.js';

const start = pageOpener();
const STORE = 'reelwright-v1';
const FILES = Object.fromEntries(Array.from({ length: 25 }, (_, i) => [`u${i}.jpg`, 'x'.repeat(i + 1)]));

async function openFolder() {
  const ctx = await start();
  const { page } = ctx;
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => d.accept().catch(() => {}));
  await putFiles(page, 'U', FILES);
  await stubPicker(page, 'U');
  await page.click('#openBtn');
  await waitForStatus(page, /^Loaded /);
  return ctx;
}

const saved = (page) => page.evaluate((k) => localStorage.getItem(k), STORE);
// The saved plan once the write after the last change is done.
const settled = async (page) => {
  await page.waitForTimeout(450);
  return saved(page);
};
const press = async (page, keys) => {
  await page.evaluate(() => document.activeElement?.blur?.());
  await page.keyboard.press(keys);
};
const cards = (page) => page.$$eval('#postsBody .post', (els) => els.map((c) => `${c.querySelector('.pnum').textContent} ${c.querySelector('.pdate').textContent}: ${[...c.querySelectorAll('.pic')].map((p) => p.title).join(',')}${c.querySelector('input[data-act="done"]').checked ? ' done' : ''}`));

test('a table of plan changes: each is undone to the plan before it and redone to the plan after it', async () => {
  const { page, errors } = await openFolder();
  await page.click('[data-pane="2"] [data-go="3"]');
  await page.click('[data-pane="3"] [data-go="4"]');
  await page.fill('#perPost', '2');
  await page.locator('#perPost').blur();
  const card = (n) => page.locator('#postsBody .post').nth(n - 1);
  const cases = [
    ['auto-plan on an empty plan', () => page.click('#autoBtn'), /^\d+ items in range, 0 not in a post yet$/],
    ['delete a post', () => card(2).locator('[data-act="del"]').click(), /^Deleted Post 2 \(2 items\)\. Ctrl\+Z puts it back\.$/],
    ['reorder', () => card(1).locator('[data-act="down"]').click(), null],
    ['remove an item by hand', () => card(1).locator('[data-act="rm"]').first().click(), null],
    ['tick as posted', () => card(3).locator('label.posted').click(), null],
    ['auto-plan replacing a hand-made plan', () => page.click('#autoBtn'),
      /^Made a new plan of \d+ posts in place of \d+\. Ctrl\+Z puts the old plan back\.$/],
    ['clear the whole plan', async () => {
      await page.click('[data-pane="4"] [data-go="5"]');
      await page.click('#clearBtn');
      await page.click('[data-pane="5"] [data-go="4"]');
    }, /^Deleted all \d+ posts\. Ctrl\+Z puts them back\.$/],
  ];
  for (const [what, act, message] of cases) {
    const before = await settled(page);
    const shown = await cards(page);
    await act();
    if (message) assert.match(await statusText(page), message, what);
    const after = await settled(page);
    assert.notEqual(after, before, `${what}: a change`);
    const changed = await cards(page);
    await press(page, 'Control+z');
    assert.match(await statusText(page), /^Undid .+\. Ctrl\+Shift\+Z redoes it\.$/, what);
    assert.equal(await settled(page), before, `${what}: undone, and saved`);
    assert.deepEqual(await cards(page), shown, what);
    await press(page, what.includes('reorder') ? 'Control+y' : 'Control+Shift+z');
    assert.match(await statusText(page), /^Redid .+\.$/, what);
    assert.equal(await settled(page), after, `${what}: redone, and saved`);
    assert.deepEqual(await cards(page), changed, what);
  }

  // A new change after an undo drops the steps that could be redone.
  await press(page, 'Control+z'); // the plan is back
  const back = await settled(page);
  await page.click('#autoBtn');
  const replanned = await settled(page);
  await press(page, 'Control+Shift+z');
  assert.equal(await statusText(page), 'Nothing to redo.');
  assert.equal(await settled(page), replanned);
  await press(page, 'Control+z');
  assert.equal(await settled(page), back);

  // In a text field the keys are the field's own.
  await page.click('#perWeek');
  const said = await statusText(page);
  await page.keyboard.press('Control+z');
  assert.equal(await statusText(page), said);
  assert.equal(await settled(page), back);
  assert.deepEqual(errors, []);
});

test('a review run of 20 keys is 20 steps; undo in review goes back to the item; 55 steps are kept', async () => {
  const { page, errors } = await openFolder();
  await page.click('[data-pane="2"] [data-go="3"]');
  const before = await settled(page);
  await page.click('#reviewBtn');
  const run = ['s', 'x', 's', 's', 's', 'x', 's', 'x', 'x', 's', 's', 's', 'x', 'x', 's', 's', 's', 'x', 's', 's'];
  for (const k of run) await page.keyboard.press(k);
  await page.keyboard.press('Escape');
  const rated = await settled(page);
  assert.notEqual(rated, before);
  for (let i = 0; i < run.length - 1; i++) await press(page, 'Control+z');
  assert.notEqual(await settled(page), before, 'one key is left to undo');
  await press(page, 'Control+z');
  assert.match(await statusText(page), /^Undid starring u\d+\.jpg\. Ctrl\+Shift\+Z redoes it\.$/);
  assert.equal(await settled(page), before);
  assert.equal(await page.textContent('#pickSummary .big'), '0 starred');
  for (let i = 0; i < run.length; i++) await press(page, 'Control+Shift+z');
  assert.equal(await settled(page), rated);

  // Inside review: the undone item is shown again, unrated.
  await page.click('#reviewBtn');
  const name = await page.textContent('#rvName');
  const state = await page.textContent('#rvState');
  await page.keyboard.press('x');
  assert.notEqual(await page.textContent('#rvName'), name, 'review moved on');
  await page.keyboard.press('Control+z');
  assert.equal(await page.textContent('#rvName'), name);
  assert.equal(await page.textContent('#rvState'), state);
  await page.keyboard.press('Escape');

  // At least the last 50 steps: 55 ticks of one post's "Posted", all undone.
  await page.click('[data-pane="3"] [data-go="4"]');
  await page.click('#newPostBtn');
  const start = await settled(page);
  for (let i = 0; i < 55; i++) await page.locator('#postsBody .post label.posted').first().click();
  assert.notEqual(await settled(page), start);
  for (let i = 0; i < 55; i++) await press(page, 'Control+z');
  assert.equal(await settled(page), start);
  await press(page, 'Control+z');
  assert.equal(await page.locator('#postsBody .post').count(), 0, 'the empty post it started from');
  assert.deepEqual(errors, []);
});
