// A very large folder in the desktop app: time from "Choose folder" to "Loaded …", the peak of
// the app's open descriptors and half-closed connections, and the memory of the app and its
// web processes at the end.
//   TIDEWICK_APP=build/tidewick xvfb-run -a node bench/big-folder.mjs DIR [--photos N --videos M --raw K]
// DIR is made with make-corpus (small templates) when it holds no corpus yet.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, freshHome, sharedDir } from '../test/app/driver.js';

const args = process.argv.slice(2);
const dir = path.resolve(args[0] || '/tmp/tidewick-bench-100k');
const opt = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i > 0 ? args[i + 1] : dflt;
};
if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(sharedDir, 'tools/make-corpus'),
    [dir, '--photos', opt('photos', '80000'), '--videos', opt('videos', '10000'), '--raw', opt('raw', '10000')], { stdio: 'ignore' });
}
const files = JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'), 'utf8')).files.length;

const home = freshHome();
const pids = () => fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
  try {
    return fs.readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`HOME=${home.dir}`) &&
      /^(tidewick|WebKit)/.test(fs.readFileSync(`/proc/${p}/comm`, 'utf8'));
  } catch { return false; }
});
const comm = (p) => fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
const rssMiB = (p) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))[1]) / 1024;

const app = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
try {
  const { driver } = app;
  const appPid = pids().find((p) => comm(p) === 'tidewick');
  let peakFds = 0, peakCloseWait = 0, peakRss = 0;
  const sample = () => {
    try {
      const inodes = new Set();
      const fds = fs.readdirSync(`/proc/${appPid}/fd`);
      for (const fd of fds) {
        const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${appPid}/fd/${fd}`));
        if (m) inodes.add(m[1]);
      }
      const cw = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)
        .map((l) => l.trim().split(/\s+/)).filter((f) => f[3] === '08' && inodes.has(f[9])).length;
      peakFds = Math.max(peakFds, fds.length);
      peakCloseWait = Math.max(peakCloseWait, cw);
      peakRss = Math.max(peakRss, pids().reduce((s, p) => s + rssMiB(p), 0));
    } catch { /* a process changed while sampled */ }
  };
  const timer = setInterval(sample, 250);
  const t = Date.now();
  await driver.executeScript('document.getElementById("openBtn").click()');
  let text = '';
  await driver.wait(async () => /^Loaded /.test(text = await driver.executeScript(
    'return document.getElementById("status").textContent')), 3600000);
  const ms = Date.now() - t;
  clearInterval(timer);
  sample();
  console.log(`folder of ${files} files (load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]})`);
  console.log(`  choose folder to "Loaded …"      ${ms} ms   status: ${text}`);
  console.log(`  peak open descriptors (app)      ${peakFds}`);
  console.log(`  peak connections in CLOSE-WAIT   ${peakCloseWait}`);
  console.log(`  peak memory, app + web processes ${peakRss.toFixed(0)} MiB RSS`);
} finally {
  await app.quit();
  await home.remove();
}
