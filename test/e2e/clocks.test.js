// Capture times in the browser: one timeline for a trip of phones and cameras abroad, on
// computers in other zones, and clock corrections that re-date at once and are kept per folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageOpener, putFolder, stubPicker, waitForStatus, tempDir, FIXTURES } from './helpers.js';
import { writeTrip, TOKYO_SUNSET } from '../support/trip-folder.mjs';

const open = pageOpener();

async function load(ctx, dir, name) {
  await putFolder(ctx, dir, { name });
  await stubPicker(ctx.page, name);
  await ctx.page.evaluate(() => { document.getElementById('status').textContent = ''; }); // not the last load's "Loaded"
  await ctx.page.click((await ctx.page.isVisible('#reopenBtn')) ? '#reopenBtn' : '#dropOpenBtn');
  await waitForStatus(ctx.page, /^(Loaded |Restored your plan)/);
}

// Day headings, shoot headings and tile times as the library shows them.
const library = (page) => page.$$eval('#library .dayblock', (days) => days.map((d) => ({
  day: d.querySelector('h2.day').firstChild.textContent.trim(),
  shoots: [...d.querySelectorAll('h3.grp bdi')].map((h) => h.textContent),
  times: [...d.querySelectorAll('.tile .meta')].map((m) => m.firstChild.nextSibling.textContent),
})));

test('a Tokyo sunset from six devices is one shoot at the place\'s time, on computers in Oslo and New York', async () => {
  const dir = await tempDir();
  writeTrip(FIXTURES, path.join(dir, 'tokyo'), TOKYO_SUNSET);
  for (const timezoneId of ['Europe/Oslo', 'America/New_York']) {
    const ctx = await open({ timezoneId });
    await load(ctx, path.join(dir, 'tokyo'), 'tokyo');
    assert.deepEqual(await library(ctx.page), [{
      day: 'Fri, Jul 3, 2026',
      shoots: ['Shoot 7:40 PM – 7:42 PM'],
      times: ['7:40 PM', '7:40 PM', '7:41 PM', '7:41 PM', '7:42 PM', '7:42 PM'],
    }], timezoneId);
    assert.equal(await ctx.page.inputValue('#from'), '2026-07-03');
    assert.match(await ctx.page.textContent('#tripZone option[value=""]'), /UTC\+09:00/);
    // The review caption shows the same clock (and, once named, the place).
    await ctx.page.waitForSelector('#library h3.grp .places');
    await ctx.page.click('[data-go="3"]');
    await ctx.page.click('#reviewBtn');
    await ctx.page.waitForSelector('#rvCount');
    assert.equal(await ctx.page.textContent('#rvCount'), '1 of 6, Fri, Jul 3, 2026 7:40 PM · Shibuya, Tokyo');
    assert.deepEqual(ctx.errors, []);
    await ctx.close();
  }
});

test('a two-place trip: Oslo on day 1, Tokyo on day 5, the camera on local time in each', async () => {
  const dir = await tempDir();
  const trip = path.join(dir, 'two');
  writeTrip(FIXTURES, trip, [
    { template: 'photos/Google.jpg', name: 'Phone/IMG_1.jpg', local: '2026-07-01T14:00:00', offset: 120 },
    { template: 'video/GX010123.MP4', name: 'GOPRO/GX010001.MP4', local: '2026-07-01T14:01:00', offset: 120, clock: 'local' },
    { template: 'photos/Sony.jpg', name: 'SONY/DSC00001.JPG', local: '2026-07-01T14:02:00', offset: 120 },
    { template: 'photos/Google.jpg', name: 'Phone/IMG_5.jpg', local: '2026-07-05T09:00:00', offset: 540 },
    { template: 'photos/Sony.jpg', name: 'SONY/DSC00005.JPG', local: '2026-07-05T09:03:00', offset: 540 },
    { template: 'video/GX010123.MP4', name: 'GOPRO/GX010005.MP4', local: '2026-07-05T09:05:00', offset: 540, clock: 'local' },
  ]);
  const ctx = await open({ timezoneId: 'America/New_York' });
  await load(ctx, trip, 'two');
  assert.deepEqual(await library(ctx.page), [
    { day: 'Wed, Jul 1, 2026', shoots: ['Shoot 2:00 PM – 2:02 PM'], times: ['2:00 PM', '2:01 PM', '2:02 PM'] },
    { day: 'Sun, Jul 5, 2026', shoots: ['Shoot 9:00 AM – 9:05 AM'], times: ['9:00 AM', '9:03 AM', '9:05 AM'] },
  ]);
});

test('Match clocks fixes a camera 7 minutes fast and one never set; kept across a reload and another folder', async () => {
  const dir = await tempDir();
  const trip = path.join(dir, 'oslo');
  writeTrip(FIXTURES, trip, [
    { template: 'photos/Google.jpg', name: 'Phone/IMG_1.jpg', local: '2026-06-20T12:00:00', offset: 120 },
    { template: 'photos/Google.jpg', name: 'Phone/IMG_2.jpg', local: '2026-06-20T15:00:00', offset: 120 },
    { template: 'photos/Sony.jpg', name: 'SONY/DSC00001.JPG', local: '2026-06-20T12:07:30', offset: 120 }, // shot 12:00:30
    { template: 'photos/Panasonic.jpg', name: 'LUMIX/P1000001.JPG', local: '2019-01-01T00:00:10', offset: 120 }, // shot 15:00:20
  ]);
  writeTrip(FIXTURES, path.join(dir, 'other'), [{ template: 'photos/Sony.jpg', name: 'DSC09999.JPG', local: '2026-05-01T10:00:00', offset: 120 }]);
  const ctx = await open({ timezoneId: 'Europe/Oslo' });
  const { page } = ctx;
  await load(ctx, trip, 'oslo');
  const rows = () => page.$$eval('#clockRows .clock', (els) => els.map((e) => [e.dataset.device, e.classList.contains('unset'), e.querySelector('.shift').value]));
  assert.deepEqual(await rows(), [['Panasonic DMC-FZ3', true, '+0:00:00'], ['Google Pixel 8 Pro', false, '+0:00:00'], ['SONY DSC-F828', false, '+0:00:00']]);
  assert.equal((await library(page)).length, 2, 'the unset camera sits on a day of its own');

  const tile = (name) => page.locator(`.tile[title$="${name}"]`);
  const match = async (a, b) => {
    await page.click('#matchBtn');
    await tile(a).click();
    await tile(b).click();
  };
  // A star given before the correction stays with its item.
  await page.click('[data-go="3"]');
  await tile('DSC00001.JPG').click();
  await page.keyboard.press('s');
  await page.keyboard.press('Escape');
  await page.click('#stepper .node[data-step="2"]');
  await match('DSC00001.JPG', 'IMG_1.jpg');
  // The phone's photo was taken at 12:00:00.724 (its sub-seconds), the camera's at 12:07:30.
  assert.match(await page.textContent('#status'), /^SONY DSC-F828's clock is now corrected by -0:07:29, so it matches Google Pixel 8 Pro\./);
  await match('P1000001.JPG', 'IMG_2.jpg');
  const fixed = [{ day: 'Sat, Jun 20, 2026', shoots: ['Shoot at 12:00 PM', 'Shoot at 3:00 PM'], times: ['12:00 PM', '12:00 PM', '3:00 PM', '3:00 PM'] }];
  assert.deepEqual(await library(page), fixed);
  assert.deepEqual((await rows()).map((r) => r[2]), ['+0:00:00', '+65462:59:51', '-0:07:29']);
  assert.deepEqual(await page.$$eval('.tile.starred', (els) => els.map((e) => e.title)), ['oslo/SONY/DSC00001.JPG']);

  // Another folder, then this one again; then a reload: the corrections come back with it.
  await load(ctx, path.join(dir, 'other'), 'other');
  assert.deepEqual((await rows()).map((r) => r[2]), ['+0:00:00']);
  await load(ctx, trip, 'oslo');
  assert.deepEqual(await library(page), fixed);
  await page.reload();
  await load(ctx, trip, 'oslo');
  assert.deepEqual(await library(page), fixed);

  // A typed correction and the header choice re-date at once; a bad text is refused.
  await page.fill('#clockRows .clock[data-device="SONY DSC-F828"] .shift', '+1:00');
  await page.press('#clockRows .clock[data-device="SONY DSC-F828"] .shift', 'Enter');
  assert.deepEqual((await library(page))[0].times, ['12:00 PM', '1:07 PM', '3:00 PM', '3:00 PM']);
  await page.fill('#clockRows .clock[data-device="SONY DSC-F828"] .shift', 'soon');
  await page.press('#clockRows .clock[data-device="SONY DSC-F828"] .shift', 'Enter');
  assert.match(await page.textContent('#status'), /^Write a clock correction as/);
  assert.equal(await page.inputValue('#clockRows .clock[data-device="SONY DSC-F828"] .shift'), '+1:00:00');

  // Outside the field, Ctrl+Z takes the typed correction back and Ctrl+Shift+Z puts it again.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Control+z');
  assert.equal(await page.textContent('#status'), 'Undid the clock correction of SONY DSC-F828. Ctrl+Shift+Z redoes it.');
  assert.deepEqual(await library(page), fixed);
  assert.equal(await page.inputValue('#clockRows .clock[data-device="SONY DSC-F828"] .shift'), '-0:07:29');
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual((await library(page))[0].times, ['12:00 PM', '1:07 PM', '3:00 PM', '3:00 PM']);
  assert.deepEqual(ctx.errors, []);
});

test('a Tokyo card without offsets: one row per camera, the Pixel\'s zone from its photos\' names, one correction for photos and clips', async () => {
  const dir = await tempDir();
  const trip = path.join(dir, 'card');
  writeTrip(FIXTURES, trip, [
    // A Pixel that records no offset: its photo's name holds the UTC time, its clip's header too.
    { template: 'photos/IMG_20180725_163423.jpg', name: 'Pixel/PXL_20260604_015805081.jpg', local: '2026-06-04T10:58:05', offset: 540 },
    { template: 'video/PXL_20250614_184207.mp4', name: 'Pixel/PXL_20260604_015702113.mp4', local: '2026-06-04T10:57:02', offset: 540 },
    // A Sony card: photos under DCIM, clips under PRIVATE, on the camera's clock.
    { template: 'photos/Sony.jpg', name: 'SD1/DCIM/100MSDCF/DSC00001.JPG', local: '2026-06-04T11:10:00', offset: 540 },
    { template: 'video/C0001.MP4', name: 'SD1/PRIVATE/M4ROOT/CLIP/C0012.MP4', local: '2026-06-04T11:12:00', offset: 540, clock: 'local' },
  ]);
  for (const timezoneId of ['Europe/Oslo', 'America/New_York']) {
    const ctx = await open({ timezoneId });
    const { page } = ctx;
    await load(ctx, trip, 'card');
    assert.deepEqual(await library(page), [{
      day: 'Thu, Jun 4, 2026', shoots: ['Shoot 10:57 AM – 11:12 AM'], times: ['10:57 AM', '10:58 AM', '11:10 AM', '11:12 AM'],
    }], timezoneId);
    const rows = () => page.$$eval('#clockRows .clock', (els) => els.map((e) => [e.dataset.device, e.querySelector('.cname small').textContent.split(' · ')[0]]));
    assert.deepEqual(await rows(), [['Google Pixel', '2 items'], ['SONY DSC-F828', '2 items']], timezoneId);
    assert.match(await page.textContent('#tripZone option[value=""]'), /UTC\+09:00/);
    // The Sony's clock 30 minutes slow: one correction moves its photo and its clip.
    await page.fill('#clockRows .clock[data-device="SONY DSC-F828"] .shift', '+0:30');
    await page.press('#clockRows .clock[data-device="SONY DSC-F828"] .shift', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#library .dayblock h3.grp').length === 2);
    assert.deepEqual((await library(page))[0].times, ['10:57 AM', '10:58 AM', '11:40 AM', '11:42 AM'], timezoneId);
    assert.deepEqual(ctx.errors, []);
    await ctx.close();
  }
});
