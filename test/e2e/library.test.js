// The library as a user sees it in Chromium, on the real fixtures: days, groups, tiles, filters.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, loadFixtureFolder, FIXTURES } from './helpers.js';

let ctx;
let page;
before(async () => {
  ctx = await openPage({ width: 1440, height: 900 });
  page = ctx.page;
  const status = await loadFixtureFolder(ctx, FIXTURES, { name: 'media' });
  assert.match(status, /^Loaded 12 videos and 44 photos · 13 had no shot date/);
  // One tile per item here, whatever readings come in: stacks have tests of their own.
  await page.uncheck('#stackOn');
});
after(() => ctx?.close());

// What the library shows: per day its heading and groups, per group its heading and tiles.
const library = () => page.evaluate(() => {
  const lib = document.getElementById('library');
  const empty = lib.querySelector(':scope > .empty');
  if (empty) return { empty: empty.textContent };
  return {
    days: [...lib.querySelectorAll('.dayblock')].map((d) => ({
      heading: d.querySelector('.day').textContent,
      groups: [...d.querySelectorAll('.grid')].map((g) => ({
        heading: g.previousElementSibling?.classList.contains('grp') ? g.previousElementSibling.textContent : null,
        tiles: [...g.querySelectorAll('.tile')].map((t) => ({
          path: t.title,
          time: t.querySelector('.meta .rate').nextSibling.textContent,
          dur: t.querySelector('.dur').textContent,
        })),
      })),
    })),
  };
});
const tilesOf = (lib) => lib.days.flatMap((d) => d.groups.flatMap((g) => g.tiles));
const choose = async (id, value) => { await page.selectOption(`#${id}`, value); };
const setDate = async (id, value) => {
  await page.evaluate(({ id, value }) => {
    const el = document.getElementById(id);
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, { id, value });
};

test('days ascend with their counts; shoots are headed by their times and counted', async () => {
  const lib = await library();
  const tiles = tilesOf(lib);
  assert.equal(tiles.length, 56);
  for (const d of lib.days) {
    const n = d.groups.reduce((s, g) => s + g.tiles.length, 0);
    assert.ok(d.heading.endsWith(` ${n} items`), d.heading);
    // A shoot with a position among its items also names its place.
    for (const g of d.groups) assert.match(g.heading, new RegExp(`^Shoot (at \\S.*|\\S.* – \\S.*) \\(${g.tiles.length}\\)( · [^()]+)?$`));
  }
  const years = lib.days.map((d) => Number(/\d{4}/.exec(d.heading)[0]));
  assert.deepEqual(years, [...years].sort((a, b) => a - b));
  // Thirteen items were dated by their file time and say so.
  assert.equal(tiles.filter((t) => t.time.endsWith(' *')).length, 13);
  const byPath = Object.fromEntries(tiles.map((t) => [t.path, t]));
  assert.equal(byPath['media/video/C0002.MP4'].dur, '0:05');
  assert.equal(byPath['media/raw/Nikon.nef'].dur, 'RAW photo');
  assert.equal(byPath['media/photos/PNG.png'].dur, 'Photo');
  assert.match(byPath['media/photos/noexif.jpg'].time, / \*$/);
  assert.doesNotMatch(byPath['media/video/C0001.MP4'].time, /\*/);
});

test('regrouping by time of day, camera, folder and not at all', async () => {
  await choose('groupBy', 'tod');
  const labels = new Set(['Sunrise / early morning', 'Morning', 'Midday', 'Afternoon', 'Golden hour / sunset (approx.)', 'Night']);
  let lib = await library();
  for (const d of lib.days) {
    const seen = d.groups.map((g) => g.heading.replace(/ \(\d+\)$/, ''));
    assert.ok(seen.every((l) => labels.has(l)), seen.join(', '));
    assert.equal(new Set(seen).size, seen.length, 'one group per bucket and day');
  }
  // 2025-06-14 in Oslo: the clips shot from 19:58 on are golden hour, 20:00 on night.
  const june = lib.days.find((d) => /2025/.test(d.heading) && /Jun/.test(d.heading));
  assert.ok(june.groups.some((g) => g.heading.startsWith('Night (')));

  await choose('groupBy', 'folder');
  lib = await library();
  const folders = new Set(lib.days.flatMap((d) => d.groups.map((g) => g.heading.replace(/ \(\d+\)$/, ''))));
  assert.deepEqual([...folders].sort(), ['media / photos', 'media / photos / orientation', 'media / raw', 'media / video']);

  await choose('groupBy', 'camera');
  lib = await library();
  for (const d of lib.days) for (const g of d.groups) assert.ok(g.heading && !g.heading.startsWith('Shoot'));

  await choose('groupBy', 'none');
  lib = await library();
  assert.equal(await page.locator('#library .grp').count(), 0);
  for (const d of lib.days) assert.equal(d.groups.length, 1);
  assert.equal(tilesOf(lib).length, 56);
  await choose('groupBy', 'session');
});

test('full redraws keep each shown thumbnail as the same image: regrouping, filters, closing review', async () => {
  await page.waitForFunction(() => document.querySelectorAll('#library .tile img').length >= 40, null, { timeout: 60000 });
  // Marks every thumbnail image in the library (thumbnails may still be arriving meanwhile).
  const marked = await page.evaluate(() => [...document.querySelectorAll('#library .tile img')].map((img) => {
    img.__seen = true;
    return img.dataset.tid;
  }));
  await choose('groupBy', 'tod');
  await choose('groupBy', 'session');
  await choose('show', 'photo');
  await choose('show', 'all');
  await page.click('[data-go="3"]');
  await page.click('#reviewBtn');
  await page.keyboard.press('Escape');
  await page.click('#stepper .node[data-step="2"] .hit', { force: true });
  const after = await page.evaluate((ids) => {
    const imgs = [...document.querySelectorAll('#library .tile img')].filter((img) => ids.includes(img.dataset.tid));
    return { kept: imgs.filter((img) => img.__seen).length, remade: imgs.filter((img) => !img.__seen).map((img) => img.closest('.tile').title) };
  }, marked);
  assert.deepEqual(after, { kept: marked.length, remade: [] });
});

test('tile looks: 168-px grid with 16:9 boxes, preview button on hover, no empty badges, sticky day heading', async () => {
  const box = await page.evaluate(() => {
    const t = document.querySelector('#library .tile');
    const th = t.querySelector('.thumb').getBoundingClientRect();
    const grid = getComputedStyle(t.parentElement);
    return {
      tile: t.getBoundingClientRect().width, ratio: th.width / th.height, gap: grid.columnGap,
      columns: grid.gridTemplateColumns.split(' ').length,
      badge: getComputedStyle(t.querySelector('.badge')).display,
      cursor: getComputedStyle(t).cursor,
    };
  });
  assert.ok(box.tile >= 168 && box.tile < 2 * 168, String(box.tile));
  assert.ok(Math.abs(box.ratio - 16 / 9) < 0.02, String(box.ratio));
  assert.equal(box.gap, '10px');
  assert.equal(box.columns, 6); // 1100 px of library at 1440 px
  assert.equal(box.badge, 'none');
  assert.equal(box.cursor, 'default'); // steps 1 and 2

  const tile = page.locator('#library .tile').nth(2);
  const play = tile.locator('.play');
  assert.equal(await play.evaluate((b) => getComputedStyle(b).opacity), '0');
  await tile.hover();
  assert.equal(await play.evaluate((b) => getComputedStyle(b).opacity), '1');
  assert.equal(await play.getAttribute('title'), 'Preview');

  // A click on a tile in step 2 leads nowhere.
  await tile.click();
  assert.equal(await page.getAttribute('#work', 'data-step'), '2');
  assert.equal(await page.locator('#library .tile').count(), 56);

  // Scrolled half-way, the heading of the day in view sits at the top of the library.
  const stuck = await page.evaluate(async () => {
    const lib = document.getElementById('library');
    const blocks = [...lib.querySelectorAll('.dayblock')];
    const big = blocks.reduce((a, b) => (b.offsetHeight > a.offsetHeight ? b : a));
    lib.scrollTop = big.offsetTop + big.offsetHeight / 2 - lib.offsetTop;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return big.querySelector('.day').getBoundingClientRect().top - lib.getBoundingClientRect().top;
  });
  assert.ok(Math.abs(stuck) <= 1, String(stuck));
  assert.deepEqual(ctx.errors, []);
});

test('filters: kind, days, rating; From after To shows the empty text', async () => {
  await choose('show', 'video');
  let tiles = tilesOf(await library());
  assert.equal(tiles.length, 12);
  assert.ok(tiles.every((t) => t.path.startsWith('media/video/')));
  await choose('show', 'photo');
  assert.equal(tilesOf(await library()).length, 44);
  await choose('show', 'all');

  const from = await page.inputValue('#from');
  const to = await page.inputValue('#to');
  await setDate('from', '2025-06-14');
  await setDate('to', '2025-06-14');
  const lib = await library();
  assert.equal(lib.days.length, 1);
  assert.ok(tilesOf(lib).every((t) => t.path.startsWith('media/video/') || t.path.includes('png_exif_gen')));

  await setDate('from', '2025-06-15');
  await setDate('to', '2025-06-13');
  assert.deepEqual(await library(), {
    empty: "Nothing matches these settings. Try other dates, or change what's shown in the Sort and Pick steps.",
  });
  await setDate('from', from);
  await setDate('to', to);

  // The rating filter sits in the Pick step; there a tile shows the hand.
  await page.click('[data-go="3"]');
  assert.equal(await page.locator('#library .tile').first().evaluate((t) => getComputedStyle(t).cursor), 'pointer');
  await choose('rateFilter', 'starred');
  assert.ok((await library()).empty);
  await choose('rateFilter', 'unrated');
  assert.equal(tilesOf(await library()).length, 56);
  await choose('rateFilter', 'all');
});
