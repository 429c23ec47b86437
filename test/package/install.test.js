// The Debian package as a user meets it: installed with apt-get, started from the menu's command
// far from the build tree, then purged without a trace. Changes the system's packages, so it needs
// root and a machine where tidewick is not installed already; CTest's package-install-cleanup
// purges what this left behind if it stopped half-way (the marker file says it installed).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freshHome, inPage, repoRoot, sharedDir, startApp } from '../app/driver.js';

const deb = process.env.TIDEWICK_DEB;
const buildDir = process.env.TIDEWICK_BUILD || path.join(repoRoot, 'build');
const marker = path.join(buildDir, 'package-test', 'installed');
const windowTool = path.join(buildDir, 'test-tools', 'tidewick-x-window');
const BINARY = '/usr/bin/tidewick';
const EXTENSION = '/usr/lib/tidewick/web-extensions/libtidewick-bytes.so';
const MEDIA = path.join(sharedDir, 'fixtures/media');

const run = (command, args, options = {}) => spawnSync(command, args, { encoding: 'utf8', timeout: 600000, ...options });
const apt = (args, options = {}) => run('apt-get', ['-y', '-q', '-o', 'DPkg::Lock::Timeout=300', ...args], {
  env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, ...options,
});
const installed = () => run('dpkg-query', ['-W', '-f=${Status}', 'tidewick']).stdout === 'install ok installed';

function whyNot() {
  if (!deb || !existsSync(deb)) return `no package at ${deb} (make package builds it)`;
  if (process.getuid() !== 0) return 'installing a package needs root';
  if (!process.env.DISPLAY) return 'needs an X display (CTest runs it under xvfb-run)';
  if (installed() && !existsSync(marker)) return 'tidewick is already installed on this machine; the test would replace it';
  return false;
}
const skip = whyNot();

function purge() {
  const result = apt(['purge', 'tidewick']);
  if (result.status === 0) rmSync(marker, { force: true });
  return result;
}

// Processes whose parent is pid, with their command names.
function childrenOf(pid) {
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map((p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      return { pid: Number(p), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) };
    } catch { return null; }
  }).filter((p) => p && p.ppid === pid);
}
const mappedFiles = (pid) => new Set(readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')
  .map((line) => line.split(/\s+/).slice(5).join(' ')).filter((f) => f.startsWith('/')));

describe('the Debian package, installed', { skip }, () => {
  let files = [];  // what the package holds, from its own list
  let far;         // a working folder far from the build tree

  before(() => {
    files = run('dpkg-deb', ['-c', deb]).stdout.split('\n').filter(Boolean)
      .map((line) => ({ dir: line.startsWith('d'), path: line.slice(line.indexOf('./') + 1).replace(/\/$/, '') }))
      .filter((e) => e.path);
    far = mkdtempSync(path.join(os.tmpdir(), 'tidewick-elsewhere-'));
    assert.ok(path.relative(repoRoot, far).startsWith('..'), `${far} is inside the source tree`);
    // Nothing of the build tree reaches the installed app through the environment.
    for (const name of Object.keys(process.env)) if (name.startsWith('TIDEWICK_')) delete process.env[name];
    process.chdir(far);
  });
  after(() => {
    if (existsSync(marker)) purge();
    process.chdir('/');
    rmSync(far, { recursive: true, force: true });
  });

  it('installs with apt-get install ./build/tidewick_*.deb, and the menu finds its command and icon', () => {
    mkdirSync(path.dirname(marker), { recursive: true });
    writeFileSync(marker, `${deb}\n`);
    const result = apt(['install', `./${path.basename(deb)}`], { cwd: path.dirname(deb) });
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.ok(installed(), 'dpkg does not list tidewick as installed');
    for (const f of files.filter((e) => !e.dir)) assert.ok(existsSync(f.path), `${f.path} was not installed`);

    const entry = readFileSync('/usr/share/applications/app.tidewick.desktop', 'utf8');
    const exec = entry.match(/^Exec=(\S+)/m)[1];
    assert.equal(run('sh', ['-c', `command -v ${exec}`]).stdout.trim(), BINARY);
    const icon = entry.match(/^Icon=(.+)$/m)[1];
    for (const dir of ['32x32', '128x128', '256x256']) {
      assert.ok(existsSync(`/usr/share/icons/hicolor/${dir}/apps/${icon}.png`), `no ${dir} icon named ${icon}`);
    }
    assert.ok(existsSync(`/usr/share/icons/hicolor/scalable/apps/${icon}.svg`), `no scalable icon named ${icon}`);
    assert.equal(run(BINARY, ['--version']).stdout.trim(), 'Tidewick 0.3.6');
  });

  it('starts from a folder far from the build tree and opens its 1440 × 900 window; closing it ends the app',
    { skip: !existsSync(windowTool) && 'tidewick-x-window was not built' }, async () => {
      assert.ok(installed(), 'the package is not installed');
      const home = freshHome();
      const app = spawn(BINARY, [], { cwd: far, env: { ...process.env, ...home.env }, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      app.stderr.on('data', (d) => { stderr += d; });
      const exited = new Promise((resolve) => { app.once('exit', resolve); app.once('error', resolve); });
      try {
        const seen = run(windowTool, ['--wait', 'Tidewick'], { timeout: 40000 });
        assert.equal(seen.status, 0, `no window titled Tidewick appeared\n${stderr}`);
        assert.equal(seen.stdout.trim(), '1440x900 1024x640');
        assert.equal(readlinkSync(`/proc/${app.pid}/cwd`), far);
        assert.equal(run(windowTool, ['--close', 'Tidewick']).status, 0);
        assert.equal(await exited, 0, stderr);
      } finally {
        app.kill('SIGKILL');
        await home.remove();
      }
    });

  it('loads its page and answers the bridge, with the byte channel\'s extension taken from /usr/lib', async () => {
    assert.ok(installed(), 'the package is not installed');
    const app = await startApp({ binary: BINARY });
    try {
      const d = app.driver;
      assert.deepEqual(await d.executeScript(
        'return [document.documentElement.classList.contains("native"), typeof window.tidewickHost, innerWidth, innerHeight, document.title]'),
      [true, 'object', 1440, 900, 'Tidewick']);

      const appProcess = childrenOf(app.driverPid).find((p) => p.comm === 'tidewick');
      assert.ok(appProcess, 'the app is not the driver\'s child');
      assert.equal(readlinkSync(`/proc/${appProcess.pid}/exe`), BINARY);
      assert.equal(readlinkSync(`/proc/${appProcess.pid}/cwd`), far);

      const scan = await inPage(d, 'async (h, dir) => (await h.invoke("scan_folder", { path: dir })).map((e) => e.rel).sort()', MEDIA);
      assert.ok(scan.value.includes('media/video/C0001.MP4') && scan.value.includes('media/photos/heic-iphone.heic'), JSON.stringify(scan));

      // Bytes come through the extension (no loopback fetch) and match the file.
      const file = path.join(MEDIA, 'video/C0001.MP4');
      const bytes = readFileSync(file);
      const read = await inPage(d, `async (h, file, len) => {
        const fetched = () => performance.getEntriesByType('resource').filter((e) => e.name.includes('/cmd/read_range')).length;
        const before = fetched();
        const b = await h.invoke('read_range', { path: file, start: 100, len });
        return { bytes: Array.from(new Uint8Array(b)), fetches: fetched() - before };
      }`, file, 512);
      assert.deepEqual(read.value, { bytes: Array.from(bytes.subarray(100, 612)), fetches: 0 });
      const web = childrenOf(appProcess.pid).find((p) => p.comm.startsWith('WebKitWebProces'));
      assert.ok(web, 'no web process');
      const webMaps = mappedFiles(web.pid);
      assert.ok(webMaps.has(EXTENSION), `the web process did not load ${EXTENSION}`);
      for (const pid of [appProcess.pid, web.pid]) {
        const fromTree = [...mappedFiles(pid)].filter((f) => !path.relative(repoRoot, f).startsWith('..'));
        assert.deepEqual(fromTree, [], `process ${pid} maps files of the source tree`);
      }

      // The image helper (the installed binary again) decodes a JPEG, a HEIC photo and a video's frame.
      const pictures = [
        { path: path.join(MEDIA, 'photos/Canon.jpg'), video: false },
        { path: path.join(MEDIA, 'photos/heic-iphone.heic'), video: false },
        { path: path.join(MEDIA, 'video/C0001.MP4'), video: true },
      ].map((p) => ({ ...p, len: readFileSync(p.path).length }));
      const thumbs = await inPage(d, `async (h, pictures) => {
        const body = await h.invoke('make_thumbs', { width: 96, images: pictures.map((p) => {
          const one = { path: p.path, start: 0, len: p.len, orient: 1 };
          if (p.video) one.video = true;
          return one;
        }) });
        const view = new DataView(body);
        const out = [];
        for (let at = 0, k = 0; k < pictures.length; k++) {
          const n = view.getUint32(at, true), len = n & 0x7fffffff;
          const part = new Uint8Array(body, at + 4, len);
          at += 4 + len;
          if (n & 0x80000000) { out.push(new TextDecoder().decode(part)); continue; }
          const picture = await createImageBitmap(new Blob([part], { type: 'image/jpeg' }));
          out.push([part[0], part[1], Math.max(picture.width, picture.height) > 0]);
        }
        return out;
      }`, pictures);
      assert.deepEqual(thumbs.value, [[0xff, 0xd8, true], [0xff, 0xd8, true], [0xff, 0xd8, true]], JSON.stringify(thumbs));
    } finally {
      await app.quit();
    }
  });

  it('leaves no file of the package behind after apt-get purge', () => {
    const result = purge();
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.notEqual(run('dpkg-query', ['-W', '-f=${Status}', 'tidewick']).stdout, 'install ok installed');
    assert.equal(run('dpkg-query', ['-L', 'tidewick']).status, 1, 'dpkg still knows files of tidewick');
    // A folder may stay only while another package still owns it (/usr/share/applications, say).
    const left = files.filter((e) => existsSync(e.path) && (!e.dir || run('dpkg-query', ['-S', e.path]).status !== 0));
    assert.deepEqual(left.map((e) => e.path), []);
  });
});
