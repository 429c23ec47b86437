// A large folder loaded twice in a row: every read goes through the loopback origin, and the
// app's descriptors and half-closed connections stay bounded however many reads it answers.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, freshHome, sharedDir } from './driver.js';

const FD_BOUND = 400;

const corpus = fs.mkdtempSync(path.join(os.tmpdir(), 'tidewick-25k-'));
const home = freshHome();
after(async () => {
  fs.rmSync(corpus, { recursive: true, force: true });
  await home.remove();
});

// The app is the process named tidewick running with this test's home.
function appPid() {
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'tidewick') continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home.dir}`)) return pid;
    } catch { /* gone meanwhile */ }
  }
  return null;
}

// Open descriptors, and of them the TCP sockets our side still holds after the peer closed.
function gauges(pid) {
  const inodes = new Set();
  let fds = 0;
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    fds++;
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch { /* closed meanwhile */ }
  }
  let closeWait = 0;
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f[3] === '08' && inodes.has(f[9])) closeWait++;
  }
  return { fds, closeWait };
}

test('loading 25,000 files twice keeps the descriptors bounded', { timeout: 1500000 }, async () => {
  execFileSync(path.join(sharedDir, 'tools/make-corpus'),
    [corpus, '--photos', process.env.TW_FDS_PHOTOS || '22000', '--videos', '2000', '--raw', '1000', '--force'], { stdio: 'ignore' });
  const listed = JSON.parse(fs.readFileSync(path.join(corpus, 'expected.json'), 'utf8'));
  const names = (Array.isArray(listed) ? listed : listed.files || Object.keys(listed))
    .map((e) => (typeof e === 'string' ? e : e.path || e.rel || e.file));
  const videos = names.filter((n) => /\.(mp4|mov|m4v)$/i.test(n)).length;
  const photos = names.length - videos;
  if (!process.env.TW_FDS_PHOTOS) assert.equal(names.length, 25000);

  const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: corpus } });
  try {
    const { driver } = app;
    const pid = appPid();
    assert.ok(pid, 'found the app process');
    const peak = { fds: 0, closeWait: 0 };
    const sampler = setInterval(() => {
      try {
        const g = gauges(pid);
        peak.fds = Math.max(peak.fds, g.fds);
        peak.closeWait = Math.max(peak.closeWait, g.closeWait);
      } catch { /* sampled while the process changed */ }
    }, 100);
    try {
      for (const round of [1, 2]) {
        await driver.executeScript('document.getElementById("status").textContent = ""');
        // The same road as "Choose folder" from any step.
        const started = Date.now();
        await driver.executeScript('document.getElementById("openBtn").click()');
        let last = '';
        await driver.wait(async () => /^Loaded /.test(last = await driver.executeScript(
          'return document.getElementById("status").textContent')), 900000)
          .catch((e) => { throw new Error(`load ${round} never finished; the status says "${last}"; ${JSON.stringify(gauges(pid))}`, { cause: e }); });
        const text = await driver.executeScript('return document.getElementById("status").textContent');
        assert.match(text, new RegExp(`^Loaded ${videos} videos and ${photos} photos`), `load ${round}`);
        console.log(`load ${round}: ${Date.now() - started} ms`);
        // Thumbnails are being made now too, through the same origin.
        await new Promise((r) => setTimeout(r, 3000));
        const now = gauges(pid);
        assert.ok(now.fds < FD_BOUND, `load ${round}: ${now.fds} descriptors open`);
        assert.ok(now.closeWait < 10, `load ${round}: ${now.closeWait} connections in CLOSE-WAIT`);
      }
    } finally {
      clearInterval(sampler);
    }
    assert.ok(peak.fds < FD_BOUND, `peak of ${peak.fds} descriptors`);
    console.log(`peak descriptors ${peak.fds}, peak CLOSE-WAIT ${peak.closeWait}`);
  } finally {
    await app.quit();
  }
});
