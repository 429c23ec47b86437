// Back from review, back where you were: closing review leaves the library showing the item
// last shown, wherever in the footage review ended, with small and big libraries alike.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pageOpener, loadFixtureFolder, tempDir, FIXTURES } from './helpers.js';
import { writeTrip } from '../support/trip-folder.mjs';

const open = pageOpener();
const dirs = [];
after(() => { for (const d of dirs) fs.rmSync(d, { recursive: true, force: true }); });

// Days 5 to 9 of June, `perDay` photos five minutes apart each day.
async function tripOf(perDay) {
  const dir = await tempDir('tidewick-return-');
  dirs.push(dir);
  const items = [];
  for (let day = 5; day <= 9; day++) {
    for (let k = 0; k < perDay; k++) {
      const t = `2026-06-0${day}T${String(Math.floor(k / 12)).padStart(2, '0')}:${String((k % 12) * 5).padStart(2, '0')}:00`;
      items.push({ template: 'photos/Canon.jpg', name: `Trip/IMG_${day}${String(k).padStart(3, '0')}.JPG`, local: t, offset: 120 });
    }
  }
  writeTrip(FIXTURES, dir, items);
  return path.join(dir, 'Trip');
}

// Where the tile of the named file stands in the library's view: 'in view', 'above', 'below'
// or 'none'; and the day heading of the topmost section in view.
const whereIs = (page, name) => page.evaluate((name) => {
  const lib = document.getElementById('library');
  const box = lib.getBoundingClientRect();
  const tile = [...lib.querySelectorAll('.tile')].find((t) => t.title.endsWith('/' + name));
  if (!tile) return 'none';
  const r = tile.getBoundingClientRect();
  if (r.bottom <= box.top) return 'above';
  if (r.top >= box.bottom) return 'below';
  return 'in view';
}, name);

// label, photos a day, where review starts, how many steps it goes on.
const CASES = [
  ['a small library', 16, 'IMG_5000.JPG', 16 * 4 + 2],
  ['a big library, windowed', 260, 'IMG_8259.JPG', 60],
];
for (const [label, perDay, start, steps] of CASES) {
  test(`closing review shows the item last shown, days after the one review started on (${label})`, async () => {
    const ctx = await open();
    const { page } = ctx;
    assert.match(await loadFixtureFolder(ctx, await tripOf(perDay), { name: 'Trip' }), /^Loaded 0 videos and /);
    await page.click('[data-go="3"]');
    // Scrolled as a user would, until the start's tile is in the page (a big library keeps only
    // the rows near the view), then brought to the top.
    await page.evaluate(async (name) => {
      const lib = document.getElementById('library');
      const find = () => [...lib.querySelectorAll('.tile')].find((t) => t.title.endsWith('/' + name));
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      while (!find() && lib.scrollTop + lib.clientHeight < lib.scrollHeight) {
        lib.scrollTop += lib.clientHeight / 2;
        await frame();
        await frame();
      }
      find().scrollIntoView({ block: 'start' });
      await frame();
    }, start);
    await page.click(`#library .tile[title$="/${start}"]`);
    assert.equal(await page.textContent('#rvName'), start);
    for (let i = 0; i < steps; i++) await page.keyboard.press('ArrowRight');
    const last = await page.textContent('#rvName');
    assert.match(last, /^IMG_9/, 'review ended on June 9');
    assert.equal(await whereIs(page, start), 'in view', 'the library under review stays where review began');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#review'), true);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await whereIs(page, last), 'in view', `${last} after closing review`);
  });
}
