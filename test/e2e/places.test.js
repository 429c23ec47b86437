// Places in the browser: shoots and days named by where they were shot, offline, on computers in
// two zones; grouping by place; captions; and a page whose place data is damaged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pageOpener, putFolder, stubPicker, waitForStatus, tempDir, FIXTURES, PAGE } from './helpers.js';
import { writeTrip, TWO_CITIES, TWO_CITIES_LIBRARY } from '../support/trip-folder.mjs';

const open = pageOpener();

async function load(ctx, dir, name) {
  await putFolder(ctx, dir, { name });
  await stubPicker(ctx.page, name);
  await ctx.page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await ctx.page.click((await ctx.page.isVisible('#reopenBtn')) ? '#reopenBtn' : '#dropOpenBtn');
  await waitForStatus(ctx.page, /^Loaded /);
}

// Day headings with their places, shoot headings as the user reads them, tile times.
const library = (page) => page.$$eval('#library .dayblock', (days) => days.map((d) => ({
  day: d.querySelector('h2.day').firstChild.textContent.trim(),
  places: d.querySelector('h2.day .places')?.textContent ?? '',
  shoots: [...d.querySelectorAll('h3.grp')].map((h) => h.textContent),
  times: [...d.querySelectorAll('.tile .meta')].map((m) => m.firstChild.nextSibling.textContent),
})));

const named = (page) => page.waitForFunction(() => document.querySelector('#library h3.grp .places'));

test('a two-city trip names each shoot and day, on computers in Oslo and New York; a camera without GPS takes the phone\'s place', async () => {
  const dir = await tempDir();
  writeTrip(FIXTURES, path.join(dir, 'trip'), TWO_CITIES);
  for (const timezoneId of ['Europe/Oslo', 'America/New_York']) {
    const ctx = await open({ timezoneId });
    const { page } = ctx;
    await page.uncheck('#stackOn').catch(() => {});
    await load(ctx, path.join(dir, 'trip'), 'trip');
    await named(page);
    assert.deepEqual(await library(page), TWO_CITIES_LIBRARY, timezoneId);
    assert.match(await page.textContent('#tripZone option[value=""]'), /UTC\+09:00/, 'the files\' zone counts the one GPS gave');

    // One group per place, in time order; the same place on another day is its own day's group.
    await page.selectOption('#groupBy', 'place');
    assert.deepEqual((await library(page)).map((d) => d.shoots), [
      ['Shibuya, Tokyo (3)', 'Asakusa, Tokyo (1)'], ['Arezzo, Tuscany (3)'],
    ]);
    await page.selectOption('#groupBy', 'session');

    // The preview and review captions add the place.
    await page.hover('.tile[title$="DSC00001.JPG"]');
    await page.click('.tile[title$="DSC00001.JPG"] .play');
    await page.waitForSelector('#modal:not([hidden])');
    assert.match(await page.textContent('#modal .cap'), /Fri, Jul 3, 2026 7:42 PM · SONY DSC-F828 · Shibuya, Tokyo · click outside to close$/);
    await page.click('#modal', { position: { x: 5, y: 5 } });
    await page.click('[data-go="3"]');
    await page.click('#reviewBtn');
    await page.waitForSelector('#rvCount');
    assert.equal(await page.textContent('#rvCount'), '1 of 7, Fri, Jul 3, 2026 7:40 PM · Shibuya, Tokyo');
    assert.deepEqual(ctx.errors, []);
    await ctx.close();
  }
});

test('a page whose place data is damaged says once that place names are unavailable; the load is as before', async () => {
  const dir = await tempDir();
  writeTrip(FIXTURES, path.join(dir, 'trip'), TWO_CITIES);
  const html = fs.readFileSync(PAGE, 'utf8');
  const at = html.indexOf('class="placeData">') + 'class="placeData">'.length;
  assert.ok(at > 100, 'the page carries its place data');
  const broken = path.join(dir, 'broken.html');
  fs.writeFileSync(broken, html.slice(0, at) + 'H4sI' + 'A'.repeat(4000) + html.slice(html.indexOf('</script>', at)));
  const ctx = await open({ pageFile: broken, timezoneId: 'Europe/Oslo' });
  const { page } = ctx;
  await page.uncheck('#stackOn').catch(() => {});
  await load(ctx, path.join(dir, 'trip'), 'trip');
  await waitForStatus(page, /Place names are unavailable\.$/);
  assert.equal(await page.textContent('#status'), 'Loaded 2 videos and 5 photos · Place names are unavailable.');
  const bare = TWO_CITIES_LIBRARY.map((d) => ({ ...d, places: '', shoots: d.shoots.map((s) => s.replace(/ · .*$/, '')) }));
  assert.deepEqual(await library(page), bare);
  // Said once: a second load leaves the status to the load.
  await load(ctx, path.join(dir, 'trip'), 'trip');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.textContent('#status'), 'Loaded 2 videos and 5 photos');
  await page.selectOption('#groupBy', 'place');
  assert.deepEqual((await library(page)).map((d) => d.shoots), [['Place unknown (4)'], ['Place unknown (3)']]);
  await ctx.close();
});
