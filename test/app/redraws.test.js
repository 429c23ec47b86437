// Full redraws of a mid-sized library in the real app (WebKitGTK): only the rows near the view
// are in the page, and a redraw puts each shown thumbnail back as the same image, so the web
// view neither works out styles for hundreds of tiles out of sight nor loads and decodes the
// thumbnails again.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, sharedDir } from './driver.js';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-redraws-app-'));
execFileSync(path.join(sharedDir, 'tools/make-corpus'), [dir, '--photos', '420', '--videos', '0', '--raw', '0'], { stdio: 'ignore' });
fs.rmSync(path.join(dir, 'expected.json'), { force: true });

let app;
after(async () => {
  await app?.quit();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('420 photos: the library holds the rows near the view, and regrouping or filtering keeps the thumbnails\' images', async () => {
  app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  const { driver } = app;
  const js = (s, ...a) => driver.executeScript(s, ...a);
  await js("document.getElementById('openBtn').click()");
  await driver.wait(async () => /^Loaded 0 videos and 420 photos/.test(await js("return document.getElementById('status').textContent")), 120000);
  await js("document.getElementById('stackOn').click()"); // one tile per photo, whatever readings say
  await driver.wait(async () => !(await js("return document.getElementById('stackOn').checked")), 10000);
  await driver.wait(() => js("return document.querySelectorAll('#library .tile img').length >= 12"), 120000, 'no thumbnails');

  const inPage = await js("return { windowed: document.getElementById('library').classList.contains('windowed'), tiles: document.querySelectorAll('#library .tile').length }");
  assert.ok(inPage.windowed, 'every tile of 420 is in the page');
  assert.ok(inPage.tiles > 0 && inPage.tiles < 420, `${inPage.tiles} tiles in the page`);

  const marked = await js(`return [...document.querySelectorAll('#library .tile img')].map((img) => { img.__seen = true; return img.dataset.tid; })`);
  for (const [id, value] of [['groupBy', 'none'], ['groupBy', 'session'], ['show', 'photo'], ['show', 'all']]) {
    await js("const s = document.getElementById(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('change'))", id, value);
  }
  const after = await js(`
    const ids = arguments[0];
    const imgs = [...document.querySelectorAll('#library .tile img')].filter((img) => ids.includes(img.dataset.tid));
    return { shown: imgs.length, remade: imgs.filter((img) => !img.__seen).length };`, marked);
  assert.ok(after.shown > 0, 'none of the marked tiles is in the page after the redraws');
  assert.equal(after.remade, 0, `${after.remade} of ${after.shown} thumbnails were made again as new images`);
});
