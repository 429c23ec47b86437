// Stacks in the library and suggested picks in Chromium, on a small folder made from the real
// photos: a burst of three frames (one blurred), a different scene a second later and a nearly
// black frame. The stacks and suggestions wait for the page's quality readings of the thumbnails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageOpener, putFolder, stubPicker, waitForStatus, tempDir } from './helpers.js';
import { makeBurstFolder, BURST, BLURRED, OTHER_SCENE, BLACK } from '../support/burst-folder.mjs';

const open = pageOpener();
const STORE = 'reelwright-v1';
const NAME = 'burst';

async function load(page) {
  await stubPicker(page, NAME);
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.evaluate(() => document.getElementById('openBtn').click()); // hidden after the first load
  return waitForStatus(page, /^Loaded /);
}

// The library's tiles in order: file name, its stack count ('' for none), how it sits in a
// stack ('stack', 'open' or 'in'), and its rating mark.
const tiles = (page) => page.$$eval('#library .tile', (els) => els.map((t) => ({
  name: t.title.split('/').pop(),
  count: t.querySelector('.count')?.textContent ?? '',
  part: t.classList.contains('in-stack') ? 'in' : t.classList.contains('stack-open') ? 'open' : t.classList.contains('stack') ? 'stack' : '',
  mark: t.classList.contains('starred') ? '★' : t.classList.contains('rejected') ? '✕' : '',
})));
const names = async (page) => (await tiles(page)).map((t) => t.name);
const marks = async (page) => Object.fromEntries((await tiles(page)).map((t) => [t.name, t.mark]));
const storedPlan = (page) => page.evaluate((k) => localStorage.getItem(k), STORE);
const settle = (page) => page.waitForTimeout(500); // past the 300 ms save delay

// Stacks form once the thumbnails' readings are in.
const stacked = (page) => page.waitForSelector('#library .tile.stack', { timeout: 60000 });

test('a burst stacks into one tile that opens in place; Suggest picks rates the folder and Undo takes it back, also after a reload', async () => {
  const dir = await tempDir();
  makeBurstFolder(path.join(dir, NAME));
  const ctx = await open({ width: 1300, height: 800 });
  const { page } = ctx;
  await putFolder(ctx, path.join(dir, NAME));
  assert.match(await load(page), /^Loaded 0 videos and 5 photos/);
  assert.equal(await page.isChecked('#stackOn'), true);

  // One tile for the burst: a sharp frame of it, counting its three frames; counts stay per item.
  await stacked(page);
  let shown = await tiles(page);
  assert.equal(shown.length, 3);
  const pick = shown[0].name;
  assert.ok(BURST.includes(pick) && pick !== BLURRED, `pick ${pick}`);
  assert.deepEqual(shown.map((t) => [t.name, t.count, t.part]), [[pick, '3', 'stack'], [OTHER_SCENE, '', ''], [BLACK, '', '']]);
  assert.match(await page.textContent('#library .day small'), /^5 items$/);
  assert.match(await page.textContent('#library .grp small'), /^\(5\)$/);

  // The count opens the stack in place, its other frames right after it, and closes it again.
  await page.click('#library .tile.stack .count');
  shown = await tiles(page);
  assert.deepEqual(shown.map((t) => t.part), ['open', 'in', 'in', '', '']);
  assert.deepEqual(shown.slice(0, 3).map((t) => t.name), [pick, ...BURST.filter((n) => n !== pick)]);
  assert.equal(await page.getAttribute('#library .count', 'aria-expanded'), 'true');
  await page.click('#library .tile.stack .count');
  assert.equal((await tiles(page)).length, 3);

  // Unticked: every item its own tile, and so it stays across a reload; ticked again, stacked.
  await page.uncheck('#stackOn');
  assert.deepEqual((await tiles(page)).map((t) => t.count), ['', '', '', '', '']);
  await page.reload();
  await load(page);
  assert.equal(await page.isChecked('#stackOn'), false);
  assert.equal((await tiles(page)).length, 5);
  await page.check('#stackOn');
  await stacked(page);
  assert.equal((await tiles(page)).length, 3);

  // A rating set by hand: the other scene rejected in review.
  await page.click('[data-go="3"]');
  assert.equal(await page.isHidden('#undoSuggestBtn'), true);
  await page.click(`#library .tile[title$="/${OTHER_SCENE}"]`);
  await page.keyboard.press('x');
  await page.keyboard.press('Escape');
  await settle(page);
  const handRated = await storedPlan(page);

  // Suggest: the pick starred, the burst's other frames and the black frame rejected; the hand
  // rating stays. The message comes after the redraw's counts.
  await page.click('#suggestBtn');
  assert.equal(await page.textContent('#status'),
    'Suggested 1 stars and 3 rejects (1 blurred, 1 too dark, 0 copies, 1 other frames of bursts).');
  await page.click('#library .tile.stack .count');
  const suggestedMarks = Object.fromEntries([...BURST, OTHER_SCENE, BLACK].map((n) => [n, n === pick ? '★' : '✕']));
  assert.deepEqual(await marks(page), suggestedMarks);
  assert.match(await page.textContent('#pickSummary'), /^1 starred4 rejected, 0 not reviewed yet$/);
  assert.equal(await page.isVisible('#undoSuggestBtn'), true);
  await settle(page);
  const ratings = JSON.parse(await storedPlan(page)).ratings;
  assert.deepEqual(Object.values(ratings).sort(), [-1, -1, -1, -1, 1]);
  await page.click('#suggestBtn');
  assert.equal(await page.textContent('#status'), 'Nothing to suggest: every item in view is rated, or not read yet.');

  // Undo right away: back to exactly the hand rating, the saved plan byte for byte as before.
  await page.click('#undoSuggestBtn');
  assert.equal(await page.textContent('#status'), 'Took back 4 suggested ratings.');
  assert.equal(await page.isHidden('#undoSuggestBtn'), true);
  await settle(page);
  assert.equal(await storedPlan(page), handRated);

  // Suggest again, reload, then Undo: the same.
  await page.click('#suggestBtn');
  await settle(page);
  await page.reload();
  await load(page);
  await page.click('[data-go="3"]');
  await stacked(page);
  await page.click('#library .tile.stack .count');
  assert.deepEqual(await marks(page), suggestedMarks);
  assert.equal(await page.isVisible('#undoSuggestBtn'), true);
  await page.click('#undoSuggestBtn');
  assert.equal(await page.textContent('#status'), 'Took back 4 suggested ratings.');
  assert.deepEqual(await marks(page), { ...Object.fromEntries(Object.keys(suggestedMarks).map((n) => [n, ''])), [OTHER_SCENE]: '✕' });
  await settle(page);
  assert.equal(await storedPlan(page), handRated);
  assert.deepEqual(ctx.errors, []);
});
