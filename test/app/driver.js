// Starts the real desktop app under WebKitWebDriver and gives a selenium-webdriver session.
// Each start uses fresh XDG folders unless `home` is passed (to test what survives a restart).
//
//   const app = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: '/tmp/x' } });
//   await app.driver.executeScript('return typeof window.tidewickHost');
//   await app.quit();
//
// Needs an X display (CTest runs the app suites under xvfb-run) and TIDEWICK_APP, the binary.
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, Capabilities } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
export const appBinary = process.env.TIDEWICK_APP || path.join(process.env.TIDEWICK_BUILD || path.join(repoRoot, 'build'), 'tidewick');
export const sharedDir = process.env.TIDEWICK_SHARED || path.resolve(repoRoot, '../shared');
export const APP_ORIGIN = 'tidewick://localhost';
export const START_URL = `${APP_ORIGIN}/index.html`;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, deadline) {
  while (Date.now() < deadline) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// A fresh home for the app's per-user data: { dir, env } with XDG_DATA_HOME and XDG_CACHE_HOME.
export function freshHome() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tidewick-home-'));
  for (const sub of ['data', 'cache', 'config', 'runtime']) mkdirSync(path.join(dir, sub), { mode: 0o700 });
  return {
    dir,
    env: {
      HOME: dir,
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
    },
    // Makes a recorder the desktop's default for folders and web links: whatever the app hands
    // to the desktop lands, one URI a line, in the file this returns (see opened()).
    installRecorder() {
      const log = path.join(dir, 'opened.txt');
      const script = path.join(dir, 'record-open.sh');
      writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`);
      chmodSync(script, 0o755);
      mkdirSync(path.join(dir, 'data', 'applications'), { recursive: true });
      writeFileSync(path.join(dir, 'data', 'applications', 'tidewick-test-recorder.desktop'),
        `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nNoDisplay=true\n` +
        'MimeType=inode/directory;x-scheme-handler/http;x-scheme-handler/https;\n');
      writeFileSync(path.join(dir, 'config', 'mimeapps.list'),
        '[Default Applications]\ninode/directory=tidewick-test-recorder.desktop\n' +
        'x-scheme-handler/http=tidewick-test-recorder.desktop\nx-scheme-handler/https=tidewick-test-recorder.desktop\n');
      return log;
    },
    opened() {
      const log = path.join(dir, 'opened.txt');
      return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    },
    async remove() {
      // The web processes outlive the app by a moment and may still be writing their caches.
      for (let attempt = 0; ; attempt++) {
        try { rmSync(dir, { recursive: true, force: true }); return; } catch (e) {
          if (attempt >= 50) throw e;
          await new Promise((r) => setTimeout(r, 200));
        }
      }
    },
  };
}

// The build folder may sit below a folder only its owner can enter (a mktemp clone, say); the
// app holds its page and scripts inside, so a copy of the one file serves another user.
function binaryFor(uid) {
  const dir = mkdtempSync(path.join(os.tmpdir(), `tidewick-bin-${uid}-`));
  chmodSync(dir, 0o755);
  const copy = path.join(dir, 'tidewick');
  copyFileSync(appBinary, copy);
  chmodSync(copy, 0o755);
  return copy;
}

// Starts WebKitWebDriver and, through it, the app. Options:
//   home     a freshHome() to reuse (default: a new one, removed on quit)
//   env      extra environment for the app
//   waitForPage  wait until the start page has loaded (default true)
//   uid      run the driver and the app as this user id (and group id) instead, for tests of
//            permissions that root would pass; the home and the display access must be theirs
//   binary   another build of the app to start
export async function startApp({ home, env = {}, waitForPage = true, uid, binary } = {}) {
  const ownHome = !home;
  home = home || freshHome();
  const port = await freePort();
  // The driver passes its environment on to the app it starts.
  const command = uid === undefined
    ? ['WebKitWebDriver', [`--port=${port}`]]
    : ['setpriv', [`--reuid=${uid}`, `--regid=${uid}`, '--clear-groups', 'WebKitWebDriver', `--port=${port}`]];
  const driverProcess = spawn(command[0], command[1], {
    env: { ...process.env, ...home.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (d) => { driverLog += d; });
  const started = Date.now();
  try {
    await waitForPort(port, Date.now() + 15000);
    const caps = new Capabilities();
    caps.set('browserName', 'Tidewick');
    caps.set('webkitgtk:browserOptions', { binary: binary || (uid === undefined ? appBinary : binaryFor(uid)), args: [] });
    const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    // A loaded machine can take a while over a video or a large read.
    await driver.manage().setTimeouts({ script: 120000 });
    if (waitForPage) await waitUntilLoaded(driver);
    const app = {
      driver,
      home,
      driverPid: driverProcess.pid,  // the app is its child
      startedMs: Date.now() - started,
      log: () => driverLog,
      async quit() {
        try { await driver.quit(); } catch { /* the app may already be gone */ }
        driverProcess.kill('SIGTERM');
        await new Promise((r) => (driverProcess.exitCode !== null ? r() : driverProcess.once('exit', r)));
        if (ownHome) await home.remove();
      },
    };
    return app;
  } catch (e) {
    driverProcess.kill('SIGTERM');
    if (ownHome) await home.remove();
    e.message += `\n--- WebKitWebDriver ---\n${driverLog}`;
    throw e;
  }
}

// Waits until the app's start page has finished loading.
export async function waitUntilLoaded(driver, timeoutMs = 20000) {
  await driver.wait(async () => {
    try {
      return await driver.executeScript(
        `return location.href === ${JSON.stringify(START_URL)} && document.readyState === 'complete'`);
    } catch {
      return false;
    }
  }, timeoutMs, 'the start page did not load');
}

// Runs `body` (source of an async function taking `host`) in the page; returns its value,
// or {error} with the rejection text, so tests see exactly what the page would see.
export async function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const fn = (${body});
    Promise.resolve().then(() => fn(window.tidewickHost, ...Array.prototype.slice.call(arguments, 0, -1)))
      .then((value) => done({ value }), (error) => done({ error: typeof error === 'string' ? error : 'NOT A STRING: ' + String(error) }));
  `, ...args);
}

// The shell delivers drops as messages on the bridge's channel: learn the channel from one
// ordinary command (kept in window.__channel), so a test can hand the page the drag events the
// shell would send with shellDrag().
export async function learnChannel(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const seen = (e) => {
      const d = e.data;
      if (!d || typeof d !== 'object') return;
      const key = Object.keys(d).find((k) => d[k] === 'call');
      if (key) { window.__channel = key; window.removeEventListener('message', seen); }
    };
    window.addEventListener('message', seen);
    window.tidewickHost.invoke('test_log', { msg: 'hello' }).then(() => done(), () => done());
  `);
}

export function shellDrag(driver, event) {
  return driver.executeScript(
    'window.postMessage({ [window.__channel]: "drag", event: arguments[0] }, location.origin)', event);
}
