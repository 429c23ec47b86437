// Drops with a real mouse drag on the X display: files from outside reach the page as paths
// through onDragDrop (the view never opens them); drags inside the page stay the page's.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { appBinary, sharedDir, startApp } from './driver.js';

const buildDir = process.env.TIDEWICK_BUILD || path.dirname(appBinary);
const dragTool = path.join(buildDir, 'test-tools', 'tidewick-drag-source');
const VIDEO_DIR = path.join(sharedDir, 'fixtures/media/video');

function drag(...args) {
  const run = spawnSync(dragTool, args, { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, `drag tool: ${run.status} ${run.stderr}`);
}

describe('drops on the window', { skip: !existsSync(dragTool) && 'tidewick-drag-source was not built' }, () => {
  let app, origin;
  before(async () => {
    app = await startApp();
    // Window coordinates of the view's top-left corner on the screen.
    const rect = await app.driver.manage().window().getRect();
    origin = { x: rect.x, y: rect.y };
  });
  after(async () => app?.quit());

  it('hands files and folders dropped from outside to onDragDrop as absolute paths', async () => {
    await app.driver.executeScript(`
      window.__drops = [];
      window.__pageDrops = 0;
      document.addEventListener('drop', () => window.__pageDrops++, true);
      window.tidewickHost.onDragDrop((e) => window.__drops.push(e));`);
    // A file first: the page then only says it wants a folder, and stays as it is for the next test.
    const file = path.join(VIDEO_DIR, 'C0001.MP4');
    drag('--files', `${origin.x + 700},${origin.y + 450}`, pathToFileURL(file).href, pathToFileURL(VIDEO_DIR).href);
    await app.driver.wait(() => app.driver.executeScript('return window.__drops.some((e) => e.type === "drop")'), 5000);
    const events = await app.driver.executeScript('return window.__drops');
    const types = events.map((e) => e.type);
    assert.equal(types[0], 'enter');
    assert.ok(types.includes('over'));
    assert.deepEqual(types.slice(-2), ['leave', 'drop']);
    assert.deepEqual(events.at(-1).paths, [file, VIDEO_DIR]);
    assert.equal(await app.driver.executeScript('return window.__pageDrops'), 0, 'the web view saw the drop too');
    assert.equal(await app.driver.executeScript('return location.href'), 'tidewick://localhost/index.html');
  });

  it('leaves drag and drop inside the page to the page', async () => {
    await app.driver.executeScript(`
      document.body.insertAdjacentHTML('beforeend',
        '<div id="dragMe" draggable="true" style="position:fixed;z-index:2147483647;left:400px;top:600px;width:80px;height:40px;background:#8E97FF">clip</div>' +
        '<div id="dropHere" style="position:fixed;z-index:2147483647;left:800px;top:600px;width:160px;height:80px;background:#2E2E31">post</div>');
      window.__inPage = [];
      window.__hostEvents = 0;
      window.tidewickHost.onDragDrop(() => window.__hostEvents++);
      const src = document.getElementById('dragMe'), dst = document.getElementById('dropHere');
      src.addEventListener('dragstart', (e) => { e.dataTransfer.setData('text/plain', 'clip-7'); window.__inPage.push('dragstart'); });
      dst.addEventListener('dragover', (e) => e.preventDefault());
      dst.addEventListener('drop', (e) => { e.preventDefault(); window.__inPage.push('drop:' + e.dataTransfer.getData('text/plain')); });`);
    drag('--within', `${origin.x + 440},${origin.y + 620}`, `${origin.x + 880},${origin.y + 640}`);
    await app.driver.wait(() => app.driver.executeScript('return window.__inPage.length >= 2'), 5000).catch(() => {});
    assert.deepEqual(await app.driver.executeScript('return window.__inPage'), ['dragstart', 'drop:clip-7']);
    assert.equal(await app.driver.executeScript('return window.__hostEvents'), 0);
  });
});
