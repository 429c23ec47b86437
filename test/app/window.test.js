// The window, what survives a restart, and how start-up fails.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { appBinary, freshHome, startApp } from './driver.js';

const buildDir = process.env.TIDEWICK_BUILD || path.dirname(appBinary);
const windowTool = path.join(buildDir, 'test-tools', 'tidewick-x-window');

function childrenOf(pid) {
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(Number).filter((p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch { return false; }
  });
}
const alive = (pid) => existsSync(`/proc/${pid}`) && !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));

describe('the app window', () => {
  const home = freshHome();
  after(() => home.remove());

  it('opens at 1440 × 900 on the page background, not smaller than 1024 × 640', async () => {
    const app = await startApp({ home });
    try {
      const d = app.driver;
      const inner = () => d.executeScript('return [window.innerWidth, window.innerHeight]');
      assert.deepEqual(await inner(), [1440, 900]);
      assert.equal(await d.getTitle(), 'Tidewick');
      // The screenshot of the window as it opens, kept for people to look at.
      // Painting without compositing (no graphics card), WebKit's screenshot waits for the next
      // paint, which a still page never makes: keep one coming while it is taken.
      await d.executeScript('window.__repaint = setInterval(() => { const s = document.body.style; s.outline = s.outline ? "" : "1px solid transparent"; }, 50)');
      writeFileSync(path.join(buildDir, 'app-window.png'), Buffer.from(await d.takeScreenshot(), 'base64'));
      await d.executeScript('clearInterval(window.__repaint); document.body.style.outline = ""');
      // What the X server shows, not what WebKit reports: the page's text and controls are on
      // screen (a window left at its bare background has two colours with the empty screen).
      const screen = path.join(buildDir, 'app-screen.png');
      spawnSync('import', ['-display', process.env.DISPLAY, '-window', 'root', screen]);
      const colours = Number(spawnSync('convert', [screen, '-format', '%k', 'info:'], { encoding: 'utf8' }).stdout);
      assert.ok(colours > 16, `the screen shows ${colours} colours: the page was not drawn`);
      const bg = await d.executeScript('return getComputedStyle(document.body).backgroundColor');
      assert.equal(bg, 'rgb(27, 27, 28)');
      await d.manage().window().setRect({ width: 600, height: 400 });
      const [w, h] = await inner();
      assert.ok(w >= 1024 && h >= 640, `shrunk to ${w} × ${h}`);
    } finally {
      await app.quit();
    }
  });

  it('keeps localStorage and IndexedDB across a restart', async () => {
    const first = await startApp({ home });
    try {
      const stored = await first.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        localStorage.setItem('reelwright-v1', JSON.stringify({ posts: [1, 2, 3] }));
        const open = indexedDB.open('tidewick-thumbs', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('thumbs');
        open.onsuccess = () => {
          const tx = open.result.transaction('thumbs', 'readwrite');
          tx.objectStore('thumbs').put({ w: 160 }, 'C0001.MP4|28428');
          tx.oncomplete = () => { open.result.close(); done('stored'); };
          tx.onerror = () => done('failed: ' + tx.error);
        };
        open.onerror = () => done('failed: ' + open.error);`);
      assert.equal(stored, 'stored');
    } finally {
      await first.quit();
    }
    assert.ok(existsSync(path.join(home.env.XDG_DATA_HOME, 'app.tidewick.desktop')), 'no per-user data folder');

    const second = await startApp({ home });
    try {
      const back = await second.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const saved = localStorage.getItem('reelwright-v1');
        const open = indexedDB.open('tidewick-thumbs', 1);
        open.onsuccess = () => {
          const req = open.result.transaction('thumbs').objectStore('thumbs').get('C0001.MP4|28428');
          req.onsuccess = () => done({ saved, thumb: req.result });
          req.onerror = () => done({ saved, thumb: 'failed' });
        };
        open.onerror = () => done({ saved, thumb: 'failed: ' + open.error });`);
      assert.deepEqual(back, { saved: '{"posts":[1,2,3]}', thumb: { w: 160 } });
    } finally {
      await second.quit();
    }
  });

  it('runs as a plain desktop app: one window, and closing it ends the app and its web processes',
    { skip: !existsSync(windowTool) && 'tidewick-x-window was not built' }, async () => {
      const env = { ...process.env, ...home.env };
      delete env.WEBKIT_INSPECTOR_SERVER;
      const app = spawn(appBinary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      app.stderr.on('data', (d) => { stderr += d; });
      const exited = new Promise((resolve) => app.once('exit', (code) => resolve(code)));
      try {
        const seen = spawnSync(windowTool, ['--wait', 'Tidewick'], { encoding: 'utf8', timeout: 40000 });
        assert.equal(seen.status, 0, 'no window titled Tidewick appeared');
        assert.equal(seen.stdout.trim(), '1440x900 1024x640');
        let helpers = [];
        for (let i = 0; i < 100 && helpers.length < 2; i++) {
          helpers = childrenOf(app.pid);
          await new Promise((r) => setTimeout(r, 100));
        }
        assert.ok(helpers.length >= 2, 'the web view\'s processes did not start');
        assert.equal(spawnSync(windowTool, ['--close', 'Tidewick']).status, 0);
        assert.equal(await exited, 0, stderr);
        for (let i = 0; i < 100 && helpers.some(alive); i++) await new Promise((r) => setTimeout(r, 100));
        assert.deepEqual(helpers.filter(alive), [], 'web processes outlived the app by 10 s');
      } finally {
        app.kill('SIGKILL');
      }
    });

  it('fails start-up with the error text and status 101 when no window can be made', () => {
    const env = { ...process.env, ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    delete env.WEBKIT_INSPECTOR_SERVER;
    const run = spawnSync(appBinary, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 101);
    assert.match(run.stderr, /^error while running Reelwright: \S/m);
  });

  it('carries its version', () => {
    const run = spawnSync(appBinary, ['--version'], { encoding: 'utf8', timeout: 20000 });
    assert.equal(run.stdout.trim(), 'Tidewick 0.3.6');
  });
});
