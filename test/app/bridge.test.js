// The bridge as the page sees it: window.tidewickHost in the real app, driven by WebKitWebDriver.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { appBinary, freshHome, inPage, sharedDir, startApp } from './driver.js';

const VIDEO_DIR = path.join(sharedDir, 'fixtures/media/video');
const C0001 = path.join(VIDEO_DIR, 'C0001.MP4');

describe('the bridge in the desktop app', () => {
  let app, home, work, picked;
  const call = (command, args) => inPage(app.driver, 'async (h, c, a) => h.invoke(c, a)', command, args);

  before(async () => {
    home = freshHome();
    home.installRecorder();
    work = path.join(home.dir, 'work');
    picked = path.join(home.dir, 'Picked folder');
    mkdirSync(picked, { recursive: true });
    app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: picked } });
  });
  after(async () => {
    await app?.quit();
    await home?.remove();
  });

  it('is in place before the page\'s first script line runs', async () => {
    // The page decides native mode once, at its first line, and marks <html> with it.
    const seen = await app.driver.executeScript(
      'return [document.documentElement.classList.contains("native"), typeof window.tidewickHost]');
    assert.deepEqual(seen, [true, 'object']);
    const api = await app.driver.executeScript('return Object.keys(window.tidewickHost).sort()');
    assert.deepEqual(api, ['commandUrl', 'invoke', 'mediaUrl', 'message', 'onDownload', 'onDragDrop', 'pickFolder']);
    // The loopback address of a command, for the page's own workers.
    const url = await app.driver.executeScript('return window.tidewickHost.commandUrl("read_heads")');
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/.*cmd\/read_heads$/);
  });

  it('answers every command with its JSON result', async () => {
    // Member order is checked in the page: WebDriver does not keep it on the way back.
    const scan = await inPage(app.driver, `async (h, dir) => {
      const list = await h.invoke('scan_folder', { path: dir });
      return { keys: Object.keys(list[0]), list };
    }`, VIDEO_DIR);
    assert.deepEqual(scan.value.keys, ['path', 'rel', 'name', 'size', 'mtime']);
    const entry = scan.value.list.find((e) => e.name === 'C0001.MP4');
    assert.equal(entry.path, C0001);
    assert.equal(entry.rel, 'video/C0001.MP4');
    assert.equal(entry.size, readFileSync(C0001).length);

    const target = path.join(work, 'Plan', 'posting-plan.csv');
    assert.deepEqual(await call('write_text', { path: target, contents: 'Post,Date\n1,ø\n' }), { value: null });
    assert.equal(readFileSync(target, 'utf8'), 'Post,Date\n1,ø\n');
    assert.deepEqual(await call('make_dir', { path: path.join(work, 'a', 'b') }), { value: null });
    assert.ok(existsSync(path.join(work, 'a', 'b')));
    assert.deepEqual(await call('path_exists', { path: work }), { value: true });
    assert.deepEqual(await call('path_exists', { path: target }), { value: false });
    assert.deepEqual(await call('test_log', { msg: 'hello' }), { value: null });

    const exported = await call('export_file', { src: target, destDir: path.join(work, 'Post 1'), name: '01.csv', mode: 'copy' });
    assert.deepEqual(exported, { value: 'copied' });
    assert.equal(readFileSync(path.join(work, 'Post 1', '01.csv'), 'utf8'), 'Post,Date\n1,ø\n');
    const linked = await call('export_file', { src: target, destDir: path.join(work, 'Post 1'), name: '02.csv', mode: 'link' });
    assert.deepEqual(linked, { value: 'linked' });
  });

  it('gives read_range bytes as an ArrayBuffer, many at once', async () => {
    const got = await inPage(app.driver, `async (h, file) => {
      const starts = [0, 100, 1000, 5000, 9000, 20000, 28000, 28400];
      const buffers = await Promise.all(starts.map((start) => h.invoke('read_range', { path: file, start, len: 64 })));
      return buffers.map((b) => [b instanceof ArrayBuffer, Array.from(new Uint8Array(b))]);
    }`, C0001);
    const bytes = readFileSync(C0001);
    const starts = [0, 100, 1000, 5000, 9000, 20000, 28000, 28400];
    got.value.forEach(([isBuffer, data], i) => {
      assert.equal(isBuffer, true);
      assert.deepEqual(data, Array.from(bytes.subarray(starts[i], starts[i] + 64)));
    });
    const empty = await inPage(app.driver, `async (h, file) => (await h.invoke('read_range', { path: file, start: 1e9, len: 10 })).byteLength`, C0001);
    assert.deepEqual(empty, { value: 0 });
  });

  it('carries byte answers through its web-process extension, the same as the loopback route', async () => {
    // Random bytes, so a shifted or partly copied answer can't pass; big ranges take the
    // memory-file way, small ones the message value.
    const file = path.join(home.dir, 'bytes.bin');
    const data = randomBytes(3 * 1024 * 1024 + 17);
    writeFileSync(file, data);
    const ranges = [[0, 100], [12345, 70000], [1, 2 * 1024 * 1024 + 5], [0, 1e9], [data.length - 3, 10], [data.length + 5, 10]];
    const fnv = (bytes) => {
      let h = 0x811c9dc5;
      for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
      return h;
    };
    const expected = ranges.map(([start, len]) => {
      const part = data.subarray(Math.min(start, data.length), Math.min(start + len, data.length));
      return [part.length, fnv(part)];
    });
    const readAll = `async (h, file, ranges) => {
      const fnv = ${fnv.toString()};
      const fetched = () => performance.getEntriesByType('resource').filter((e) => e.name.includes('/cmd/read_range')).length;
      const before = fetched();
      const got = [];
      for (const [start, len] of ranges) {
        const b = await h.invoke('read_range', { path: file, start, len });
        got.push([b.byteLength, fnv(new Uint8Array(b))]);
      }
      const hooks = Object.getOwnPropertyNames(window).filter((n) => /^tidewickBytes/.test(n)).length;
      return { got, fetches: fetched() - before, hooks };
    }`;
    const direct = await inPage(app.driver, readAll, file, ranges);
    assert.deepEqual(direct.value, { got: expected, fetches: 0, hooks: 0 });

    // Every answer's memory file is closed on both sides: 300 big reads and 300 failures later,
    // neither the app nor the page's process holds more descriptors than before.
    const processes = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return { pid, comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) };
      } catch { return null; }
    }).filter(Boolean);
    const appPid = processes.find((p) => p.ppid === app.driverPid && p.comm === 'tidewick').pid;
    const webPid = processes.find((p) => String(p.ppid) === appPid && p.comm.startsWith('WebKitWebProces')).pid;
    const fds = () => [appPid, webPid].map((pid) => readdirSync(`/proc/${pid}/fd`).length);
    const before = fds();
    const many = await inPage(app.driver, `async (h, file) => {
      let bytes = 0, failures = 0;
      for (let i = 0; i < 300; i++) {
        bytes += (await h.invoke('read_range', { path: file, start: i, len: 128 * 1024 })).byteLength;
        await h.invoke('read_range', { path: file + '.missing', start: 0, len: 128 * 1024 }).catch(() => failures++);
      }
      return { bytes, failures };
    }`, file);
    assert.deepEqual(many.value, { bytes: 300 * 128 * 1024, failures: 300 });
    const after = fds();
    assert.ok(after[0] - before[0] < 20 && after[1] - before[1] < 20, `descriptors before ${before}, after ${after}`);

    // The same build without its extension (a copy of the binary alone) reads over the loopback origin.
    const alone = mkdtempSync(path.join(home.dir, 'alone-'));
    const binary = path.join(alone, 'tidewick');
    copyFileSync(appBinary, binary);
    chmodSync(binary, 0o755);
    const other = await startApp({ binary });
    try {
      const fallback = await inPage(other.driver, readAll, file, ranges);
      assert.deepEqual(fallback.value, { got: expected, fetches: ranges.length, hooks: 0 });
    } finally {
      await other.quit();
    }
  });

  it('rejects with the exact error texts, as plain strings', async () => {
    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['Path_exists', { path: '/' }, 'Command Path_exists not found'],
      ['export_file', { src: C0001, destdir: work, name: 'x.mp4', mode: 'copy' },
        'invalid args `destDir` for command `export_file`: command export_file missing required key destDir'],
      ['write_text', { path: path.join(work, 'x.txt') },
        'invalid args `contents` for command `write_text`: command write_text missing required key contents'],
      ['read_range', { path: C0001, start: -1, len: 4 }, null],
      ['read_range', { path: C0001, start: 0.5, len: 4 }, null],
      ['read_range', { path: '/no/such/file', start: 0, len: 4 }, 'No such file or directory (os error 2)'],
      ['read_range', { path: VIDEO_DIR, start: 0, len: 4 }, 'Is a directory (os error 21)'],
      ['scan_folder', { path: C0001 }, "That isn't a folder. Choose or drop a folder of footage."],
    ];
    for (const [command, args, text] of cases) {
      const got = await call(command, args);
      assert.equal(typeof got.error, 'string', `${command} ${JSON.stringify(args)} → ${JSON.stringify(got)}`);
      if (text) assert.equal(got.error, text);
      else assert.match(got.error, /^invalid args `start` for command `read_range`: /);
    }
    // The lower-case destdir changed nothing on disk.
    assert.equal(existsSync(path.join(work, 'x.mp4')), false);
    // A failed command never ends the app.
    assert.deepEqual(await call('path_exists', { path: work }), { value: true });
  });

  it('opens folders and web links through the desktop\'s default handlers', async () => {
    const folder = path.join(work, 'Post folder with spaces');
    mkdirSync(folder, { recursive: true });
    assert.deepEqual(await call('open_folder', { path: folder }), { value: null });
    await app.driver.executeScript(`
      const a = document.createElement('a');
      a.id = 'webLink'; a.href = 'https://example.com/guide?x=1'; a.textContent = 'guide';
      document.body.prepend(a);`);
    await app.driver.findElement({ id: 'webLink' }).click();
    await app.driver.wait(async () => home.opened().length >= 2, 10000, 'handlers were not started');
    // GIO hands a local file:// URI to a handler as its path.
    const opened = home.opened().map((u) => (u.startsWith('file:') ? fileURLToPath(u) : u)).sort();
    assert.deepEqual(opened, [folder, 'https://example.com/guide?x=1'].sort());
  });

  it('stays on its own origin: scripted navigation and window.open are refused', async () => {
    const before = await app.driver.getAllWindowHandles();
    const opened = await app.driver.executeScript('return window.open("https://example.com/") === null');
    assert.equal(opened, true);
    await app.driver.executeScript('location.href = "https://example.com/"');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.driver.executeScript('return location.href'), 'tidewick://localhost/index.html');
    assert.equal((await app.driver.getAllWindowHandles()).length, before.length);
  });

  it('serves the embedded documents on the app origin, and 404 for anything else', async () => {
    const got = await inPage(app.driver, `async () => {
      const one = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type'), (await r.text()).length]; };
      return [await one('/index.html'), await one('/README.md'), await one('/nope.html')];
    }`);
    const readme = readFileSync(path.join(import.meta.dirname, '../../src/README.md'), 'utf8');
    assert.equal(got.value[0][0], 200);
    assert.equal(got.value[0][1], 'text/html; charset=utf-8');
    assert.deepEqual(got.value[1], [200, 'text/markdown; charset=utf-8', readme.length]);
    assert.equal(got.value[2][0], 404);
  });

  it('keeps the host out of reach of a frame of another origin', async () => {
    const sentinel = path.join(work, 'from-frame.txt');
    // Learn the relay's message shape the way only the app's own page can: by watching a call.
    const result = await inPage(app.driver, `async (h, sentinel) => {
      let shape = null;
      const spy = (e) => { if (e.data && typeof e.data === 'object' && typeof e.data.body === 'string') shape = e.data; };
      window.addEventListener('message', spy);
      await h.invoke('test_log', { msg: 'x' });
      window.removeEventListener('message', spy);
      const key = Object.keys(shape).find((k) => shape[k] === 'call');
      const forged = { [key]: 'call', id: 999999, body: JSON.stringify({ kind: 'invoke', command: 'write_text',
        args: JSON.stringify({ path: sentinel, contents: 'forged' }) }) };
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>' +
        'const report = {};' +
        'report.ownHost = typeof window.tidewickHost;' +
        'report.handlers = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tidewick);' +
        'report.bytesHooks = Object.getOwnPropertyNames(window).filter((n) => /^tidewickBytes/.test(n)).length;' +
        'try { report.parentHost = typeof parent.tidewickHost; } catch (e) { report.parentHost = "blocked"; }' +
        'parent.postMessage(' + JSON.stringify(forged) + ', "*");' +
        'parent.postMessage({ frameReport: report }, "*");' +
        '<\\/script>';
      const report = await new Promise((resolve) => {
        window.addEventListener('message', (e) => { if (e.data && e.data.frameReport) resolve(e.data.frameReport); });
        document.body.appendChild(frame);
      });
      await new Promise((r) => setTimeout(r, 500));
      frame.remove();
      return report;
    }`, sentinel);
    assert.deepEqual(result.value, { ownHost: 'undefined', handlers: 'undefined', bytesHooks: 0, parentHost: 'blocked' });
    assert.equal(existsSync(sentinel), false, 'a forged call from the frame reached the host');
    // The same forged call from the page itself does arrive, so the check above can fail.
    const control = path.join(work, 'from-page.txt');
    await inPage(app.driver, `async (h, control) => h.invoke('write_text', { path: control, contents: 'ok' })`, control);
    assert.equal(readFileSync(control, 'utf8'), 'ok');
  });

  it('answers pickFolder with the chosen path (test hook under WebDriver)', async () => {
    const got = await inPage(app.driver, `async (h) => h.pickFolder({ title: 'Choose a folder of footage' })`);
    assert.deepEqual(got, { value: picked });
  });

  it('blocks on confirm() and follows the answer', async () => {
    for (const [answer, expected] of [['accept', true], ['dismiss', false]]) {
      await app.driver.executeScript(`
        window.__steps = ['before'];
        setTimeout(() => { const ok = confirm('Replace the current plan?'); window.__steps.push('after:' + ok); }, 0);`);
      const alert = await app.driver.wait(async () => {
        try { return await app.driver.switchTo().alert(); } catch { return null; }
      }, 5000);
      assert.equal(await alert.getText(), 'Replace the current plan?');
      await (answer === 'accept' ? alert.accept() : alert.dismiss());
      const steps = await app.driver.executeScript('return window.__steps');
      assert.deepEqual(steps, ['before', 'after:' + expected]);
    }
  });

  it('shows message() as a box the driver can answer', async () => {
    await app.driver.executeScript(`
      window.__answer = 'pending';
      window.tidewickHost.message('Overwrite the export?', { okCancel: true }).then((ok) => { window.__answer = ok; });`);
    const alert = await app.driver.wait(async () => {
      try { return await app.driver.switchTo().alert(); } catch { return null; }
    }, 5000);
    assert.equal(await alert.getText(), 'Overwrite the export?');
    await alert.dismiss();
    await app.driver.wait(() => app.driver.executeScript('return window.__answer !== "pending"'), 5000);
    assert.equal(await app.driver.executeScript('return window.__answer'), false);
  });
});
