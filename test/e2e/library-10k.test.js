// A 10,000-item library in Chromium, scrolled end to end right after loading (while its
// tiles are still being filled in): every tile and heading shows up where it belongs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pageOpener, waitForStatus, SHARED } from './helpers.js';

const open = pageOpener();

test('scrolling a 10,000-item library from top to bottom shows every tile and heading once', async () => {
  const dir = path.join(os.tmpdir(), 'tidewick-lib-10k');
  if (!fs.existsSync(path.join(dir, 'expected.json'))) {
    execFileSync(path.join(SHARED, 'tools/make-corpus'), [dir, '--photos', '8000', '--videos', '1000', '--raw', '1000'], { stdio: 'ignore' });
  }
  const { page, errors } = await open({ width: 1440, height: 900 });
  await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  await chooser.setFiles(dir);
  assert.match(await waitForStatus(page, /^Loaded /, 600000), /^Loaded 1000 videos and 9000 photos/);

  const seen = await page.evaluate(async () => {
    const lib = document.getElementById('library');
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const tiles = new Map(); // id -> [day heading, group heading] it was seen under
    const days = new Set();
    const groups = new Set();
    let top = 0;
    for (;;) {
      lib.scrollTop = top;
      await frame();
      const box = lib.getBoundingClientRect();
      const inView = (el) => {
        const r = el.getBoundingClientRect();
        return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
      };
      for (const section of lib.querySelectorAll('.dayblock')) {
        if (!inView(section)) continue;
        for (const t of section.querySelectorAll('.tile')) {
          if (!inView(t)) continue;
          const grp = t.parentElement.previousElementSibling;
          tiles.set(t.dataset.id, [section.querySelector('.day').textContent, grp?.classList.contains('grp') ? grp.textContent : '']);
        }
      }
      for (const h of lib.querySelectorAll('.day')) if (inView(h)) days.add(h.textContent);
      for (const h of lib.querySelectorAll('.grp')) if (inView(h)) groups.add(h.textContent);
      if (lib.scrollTop + lib.clientHeight >= lib.scrollHeight - 1) break;
      top = lib.scrollTop + lib.clientHeight - 40;
    }
    // The library as built in the end, for comparison.
    const all = [...lib.querySelectorAll('.tile')].map((t) => t.dataset.id);
    const under = {};
    for (const d of lib.querySelectorAll('.dayblock')) {
      for (const g of d.querySelectorAll('.grid')) {
        const grp = g.previousElementSibling;
        for (const t of g.children) under[t.dataset.id] = [d.querySelector('.day').textContent, grp?.classList.contains('grp') ? grp.textContent : ''];
      }
    }
    return {
      tiles: Object.fromEntries(tiles), all, under,
      days: [...days], allDays: [...lib.querySelectorAll('.day')].map((h) => h.textContent),
      groups: [...groups], allGroups: [...lib.querySelectorAll('.grp')].map((h) => h.textContent),
    };
  });
  assert.equal(seen.all.length, 10000);
  assert.equal(new Set(seen.all).size, 10000);
  assert.deepEqual(Object.keys(seen.tiles).sort(), [...seen.all].sort(), 'every tile was on screen at some point');
  for (const [id, where] of Object.entries(seen.tiles)) assert.deepEqual(where, seen.under[id], `tile ${id}`);
  assert.deepEqual(seen.days.sort(), [...seen.allDays].sort());
  assert.deepEqual(seen.groups.sort(), [...seen.allGroups].sort());
  const counted = seen.allDays.reduce((n, h) => n + Number(/ (\d+) items$/.exec(h)[1]), 0);
  assert.equal(counted, 10000);
  assert.ok(seen.allGroups.length > seen.allDays.length, 'shoots within days');
  assert.deepEqual(errors, []);
});
