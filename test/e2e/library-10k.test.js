// A 10,000-item library in Chromium, scrolled end to end right after loading. The page keeps only
// the rows near the view: every tile and heading still shows up where it belongs, once, and
// the library's height never changes as rows come and go. Stacks (the corpus's raw+JPEG pairs)
// show as one tile each, and the tiles still account for every item under its own headings.
//
// Now and then (about one run in ten to thirty here) this Chromium stops making frames for a page
// scrolled this hard: requestAnimationFrame never calls back again and even a screenshot times
// out, while timers still run. It happens with thumbnails off, without sticky headings and
// without rounded tiles, and a resize does not bring the frames back. A stopped page is taken
// for that and the whole check runs again in a fresh browser; any other failure fails at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage, waitForStatus, SHARED } from './helpers.js';

const stopped = (e) => /FRAMES_STOPPED/.test(String(e?.message || e));

test('scrolling a 10,000-item library from top to bottom shows every tile and heading once', async (t) => {
  const dir = path.join(os.tmpdir(), 'tidewick-lib-10k');
  if (!fs.existsSync(path.join(dir, 'expected.json'))) {
    execFileSync(path.join(SHARED, 'tools/make-corpus'), [dir, '--photos', '8000', '--videos', '1000', '--raw', '1000'], { stdio: 'ignore' });
  }
  for (let attempt = 1; ; attempt++) {
    const ctx = await openPage({ width: 1440, height: 900 });
    try {
      await scrollThrough(ctx, dir);
      return;
    } catch (e) {
      if (!stopped(e) || attempt === 3) throw e;
      t.diagnostic(`attempt ${attempt}: the browser stopped making frames; trying again in a fresh one`);
    } finally {
      await ctx.close();
    }
  }
});

async function scrollThrough({ page, errors }, dir) {
  await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
  // Key presses hold thumbnails back, and with them the readings that would restack mid-scroll.
  await page.evaluate(() => { window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50); });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  await chooser.setFiles(dir);
  assert.match(await waitForStatus(page, /^Loaded /, 600000), /^Loaded 1000 videos and 9000 photos/);

  const seen = await page.evaluate(async () => {
    const lib = document.getElementById('library');
    const frame = () => new Promise((resolve, reject) => {
      const stop = setTimeout(() => reject(new Error('FRAMES_STOPPED')), 10000);
      requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(stop); resolve(); }));
    });
    const tiles = new Map(); // id -> [day heading, group heading] it was seen under, items it holds
    const days = new Set();
    const groups = new Set();
    const heights = new Set();
    let most = 0; // the most tiles in the page at once
    let top = 0;
    for (;;) {
      lib.scrollTop = top;
      await frame();
      const box = lib.getBoundingClientRect();
      const inView = (el) => {
        const r = el.getBoundingClientRect();
        return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
      };
      heights.add(lib.scrollHeight);
      most = Math.max(most, lib.getElementsByClassName('tile').length);
      for (const section of lib.querySelectorAll('.dayblock')) {
        if (!inView(section)) continue;
        for (const t of section.querySelectorAll('.tile')) {
          if (!inView(t)) continue;
          const grp = t.parentElement.previousElementSibling;
          const held = Number(t.querySelector('.count')?.textContent ?? 1);
          tiles.set(t.dataset.id, [section.querySelector('.day').textContent, grp?.classList.contains('grp') ? grp.textContent : '', held]);
        }
      }
      for (const h of lib.querySelectorAll('.day')) if (inView(h)) days.add(h.textContent);
      for (const h of lib.querySelectorAll('.grp')) if (inView(h)) groups.add(h.textContent);
      if (lib.scrollTop + lib.clientHeight >= lib.scrollHeight - 1) break;
      top = lib.scrollTop + lib.clientHeight - 40;
    }
    // Each group heading with its day, as the library lists them.
    const allGroups = [];
    for (const d of lib.querySelectorAll('.dayblock')) {
      for (const g of d.querySelectorAll('.grp')) allGroups.push([d.querySelector('.day').textContent, g.textContent]);
    }
    return {
      tiles: [...tiles], heights: [...heights], most,
      days: [...days], allDays: [...lib.querySelectorAll('.day')].map((h) => h.textContent),
      groups: [...groups], allGroups,
    };
  });
  const stacks = seen.tiles.filter(([, w]) => w[2] > 1);
  assert.ok(stacks.length > 10, `${stacks.length} stacks`);
  assert.equal(seen.tiles.reduce((n, [, w]) => n + w[2], 0), 10000, 'every tile was on screen at some point, and held every item');
  assert.deepEqual(seen.heights.length, 1, `the library's height changed while scrolling: ${seen.heights}`);
  assert.ok(seen.most < 2000, `${seen.most} tiles in the page at once`);
  assert.deepEqual(seen.days.sort(), [...seen.allDays].sort());
  assert.deepEqual(seen.groups.sort(), seen.allGroups.map((g) => g[1]).sort());
  const counted = seen.allDays.reduce((n, h) => n + Number(/ (\d+) items$/.exec(h)[1]), 0);
  assert.equal(counted, 10000);
  assert.ok(seen.allGroups.length > seen.allDays.length, 'shoots within days');
  // Each tile sat under its own day and group: as many under each as its heading counts.
  const under = new Map();
  for (const [, [day, grp, held]] of seen.tiles) under.set(day + '\n' + grp, (under.get(day + '\n' + grp) || 0) + held);
  for (const [day, grp] of seen.allGroups) {
    assert.equal(under.get(day + '\n' + grp), Number(/\((\d+)\)( · [^()]+)?$/.exec(grp)[1]), `${day} / ${grp}`); // a place may follow
  }

  // Narrower and wider windows change the columns: wherever the library is scrolled to, the
  // rows in the page still cover every grid's part that is in view.
  for (const width of [1000, 1900]) {
    await page.setViewportSize({ width, height: 900 });
    const gaps = await page.evaluate(async () => {
      const lib = document.getElementById('library');
      const frame = () => new Promise((resolve, reject) => {
      const stop = setTimeout(() => reject(new Error('FRAMES_STOPPED')), 10000);
      requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(stop); resolve(); }));
    });
      const out = [];
      for (const at of [0.1, 0.37, 0.5, 0.82, 1]) {
        lib.scrollTop = at * (lib.scrollHeight - lib.clientHeight);
        await frame();
        const box = lib.getBoundingClientRect();
        for (const g of lib.querySelectorAll('.grid')) {
          const r = g.getBoundingClientRect();
          const top = Math.max(box.top, r.top);
          const bottom = Math.min(box.bottom, r.bottom);
          if (bottom <= top) continue; // this grid is out of view
          const tiles = g.children;
          if (!tiles.length || tiles[0].getBoundingClientRect().top > top + 1
            || tiles[tiles.length - 1].getBoundingClientRect().bottom < bottom - 1) out.push(`${at}: ${g.previousElementSibling.textContent}`);
        }
      }
      return out;
    });
    assert.deepEqual(gaps, [], `width ${width}`);
  }

  // A stack opened and closed far down, and stacking turned off and on: the tile clicked, and
  // the one at the top of the view, stay where they are on screen.
  const kept = await page.evaluate(async () => {
    const lib = document.getElementById('library');
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const top = () => lib.getBoundingClientRect().top;
    const at = (id) => Math.round(lib.querySelector(`.tile[data-id="${id}"]`).getBoundingClientRect().top - top());
    let count = null;
    for (let y = lib.scrollHeight / 2; !count && y < lib.scrollHeight; y += 600) {
      lib.scrollTop = y;
      await frame();
      count = [...lib.querySelectorAll('.tile.stack .count')].find((b) => b.getBoundingClientRect().top > top() + 40
        && b.getBoundingClientRect().bottom < top() + lib.clientHeight - 200);
    }
    const id = count.closest('.tile').dataset.id;
    const out = { before: at(id) };
    count.click();
    await frame();
    const tile = lib.querySelector(`.tile[data-id="${id}"]`);
    out.opened = [at(id), tile.className, tile.nextElementSibling.className];
    tile.querySelector('.count').click();
    await frame();
    out.closed = [at(id), lib.querySelector(`.tile[data-id="${id}"]`).className];
    const box = document.getElementById('stackOn');
    for (const on of [false, true]) {
      box.checked = on;
      box.dispatchEvent(new Event('change'));
      await frame();
      out[on ? 'on' : 'off'] = [at(id), lib.querySelectorAll('.tile.stack').length > 0];
    }
    return out;
  });
  assert.match(kept.opened[2], /^tile in-stack\b/);
  // Scrolling keeps whole pixels: a tile whose place has a fraction may come back a pixel off.
  const px = (v) => (Math.abs(v - kept.before) <= 1 ? kept.before : v);
  for (const k of ['opened', 'closed', 'off', 'on']) kept[k][0] = px(kept[k][0]);
  assert.deepEqual(kept, {
    before: kept.before,
    opened: [kept.before, 'tile stack stack-open', kept.opened[2]],
    closed: [kept.before, 'tile stack'],
    off: [kept.before, false],
    on: [kept.before, true],
  });
  assert.deepEqual(errors, []);
}
