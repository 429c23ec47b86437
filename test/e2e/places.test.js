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

test('a day of many places keeps its count of items in view at the narrowest; the places give way', async () => {
  const dir = await tempDir();
  // Eight shoots an hour apart, each in another part of Tokyo.
  const spots = [[35.6595, 139.7005], [35.7148, 139.7967], [35.6938, 139.7034], [35.7138, 139.7770],
    [35.6717, 139.7650], [35.7295, 139.7109], [35.6284, 139.7387], [35.7090, 139.6659]];
  writeTrip(FIXTURES, path.join(dir, 'tour'), spots.map((pos, k) => ({
    template: 'photos/Google.jpg', name: `Phone/IMG_20260703_${10 + k}0000.jpg`, local: `2026-07-03T${10 + k}:00:00`, offset: 540, pos,
  })));
  const ctx = await open({ width: 1024, height: 700 });
  const { page } = ctx;
  await load(ctx, path.join(dir, 'tour'), 'tour');
  await named(page);
  // In the Plan step at this width the library column is at its narrowest.
  await page.evaluate(() => document.querySelector('#rail [data-pane="2"] [data-go="3"]').click());
  await page.evaluate(() => document.querySelector('#rail [data-pane="3"] [data-go="4"]').click());
  const h = await page.$eval('#library h2.day', (el) => {
    const r = el.getBoundingClientRect();
    const small = el.querySelector('small').getBoundingClientRect();
    const places = el.querySelector('.places');
    return { right: r.right, height: r.height, smallRight: small.right, smallWidth: small.width, cut: places.scrollWidth > places.clientWidth, places: places.textContent };
  });
  assert.match(h.places, /^ · .+ · .+ · .+ · 5 more$/);
  assert.ok(h.smallWidth > 0 && h.smallRight <= h.right + 0.5, `"8 items" ends at ${h.smallRight}, the heading at ${h.right}`);
  assert.equal(h.cut, true, 'the list of places is the part cut short');
  // One line, as tall as a day heading without places.
  const plain = await page.evaluate(() => {
    const el = document.querySelector('#library h2.day').cloneNode(true);
    el.querySelector('.places').remove();
    document.querySelector('#library .dayblock').prepend(el);
    const height = el.getBoundingClientRect().height;
    el.remove();
    return height;
  });
  assert.equal(h.height, plain);
  assert.deepEqual(ctx.errors, []);
  await ctx.close();
});
