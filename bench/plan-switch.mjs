#!/usr/bin/env node
// Switching between two folders of 10,000 photos, each with a plan of its own (1,000 posts of
// 10 items, 5,000 ratings): every switch brings the folder's plan back from its kept copy.
// Baseline in the same run: the same switch to a third folder of the same files with no plan.
// Prints per switch: the time to the status line's "Restored …" (or "Loaded …"), the page work
// of the restore (reading and matching the plan, then applying it, from the page's own
// performance measures), and the longest task of the page from the click until 3 s after
// (the save that follows included), as the longest gap of a message-channel heartbeat.
// Asserts nothing.
//
//   xvfb-run -a node bench/plan-switch.mjs [--app] [--chromium] [--rounds N]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bigPlanText } from './big-plan.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SHARED = process.env.TIDEWICK_SHARED || path.resolve(root, '../shared');
const args = process.argv.slice(2);
let withApp = args.includes('--app');
let withChromium = args.includes('--chromium');
if (!withApp && !withChromium) withApp = withChromium = true;
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || 3;
const CLIPS = 10000;
const RATED = 5000;
const POSTS = 1000;
const base = path.join(os.tmpdir(), 'tidewick-switch10k');
const A = path.join(base, 'TripA');
if (!fs.existsSync(path.join(A, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'),
    [A, '--photos', String(CLIPS), '--videos', '0', '--photo-template', 'photos/Canon.jpg'], { stdio: 'inherit' });
}
// The same files under other folder names (hard links): other keys, so other plans.
for (const name of ['TripB', 'TripC']) {
  if (!fs.existsSync(path.join(base, name))) execFileSync('cp', ['-al', A, path.join(base, name)]);
}
const media = (dir) => {
  const out = [];
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(d, e.name), r);
      else if (/\.jpe?g$/i.test(e.name)) out.push(r);
    }
  };
  walk(dir, '');
  return out.sort();
};
const files = media(A);
const keysOf = (top) => files.map((r) => `${top}/${r}|${fs.statSync(path.join(A, r)).size}`).sort();

const planText = (keys) => bigPlanText(keys, { rated: RATED, posts: POSTS });

const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// In the page: from the click on "Choose folder" to 3 s after the load's status text, the gaps
// of a message-channel heartbeat and the restore's measures. Calls back with the figures.
const SWITCH = `
  const done = arguments[arguments.length - 1];
  const gaps = [];
  let last = performance.now();
  let beating = true;
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const t = performance.now();
    if (t - last > 16) gaps.push({ at: last, ms: t - last });
    last = t;
    if (beating) ch.port2.postMessage(0);
  };
  ch.port2.postMessage(0);
  performance.clearMeasures();
  const status = document.getElementById('status');
  status.textContent = '';
  const t0 = performance.now();
  document.getElementById('openBtn').click();
  const poll = setInterval(() => {
    const text = status.textContent;
    if (!/^(Loaded |Restored|Couldn't)/.test(text)) return;
    clearInterval(poll);
    const t1 = performance.now();
    setTimeout(() => {
      beating = false;
      const m = (name) => performance.getEntriesByName(name).reduce((s, e) => s + e.duration, 0);
      const longest = gaps.reduce((a, g) => (g.ms > a.ms ? g : a), { ms: 0, at: 0 });
      done({ text, ms: t1 - t0, prepare: m('tidewick:plan-prepare'), apply: m('tidewick:plan-restore'),
        longest: longest.ms, longestAt: longest.at - t0, over50: gaps.filter((g) => g.ms > 50).length,
        posts: document.getElementById('postCount').textContent });
    }, 3000);
  }, 5);`;

function line(label, r) {
  return `${label}: ${(r.ms / 1000).toFixed(2)} s to "${r.text.slice(0, 60)}"; restore ${r.prepare.toFixed(1)} ms reading and matching + ${r.apply.toFixed(1)} ms applying;`
    + ` longest page task ${r.longest.toFixed(0)} ms (at ${(r.longestAt / 1000).toFixed(2)} s), tasks over 50 ms: ${r.over50}; ${r.posts || 'no posts'}`;
}

async function rounds(label, run) {
  const figs = { plan: [], none: [] };
  for (let i = 0; i < ROUNDS; i++) {
    for (const [trip, kind] of [['TripA', 'plan'], ['TripB', 'plan'], ['TripC', 'none']]) {
      const r = await run(trip);
      figs[kind].push(r);
      console.log(line(`${label} round ${i + 1}, ${trip}${kind === 'none' ? ' (no plan: baseline)' : ''}`, r));
    }
  }
  const sum = (xs, f) => median(xs.map(f));
  console.log(`${label}: medians with a plan: restore ${sum(figs.plan, (r) => r.prepare + r.apply).toFixed(1)} ms of page work,`
    + ` longest task ${sum(figs.plan, (r) => r.longest).toFixed(0)} ms, switch ${(sum(figs.plan, (r) => r.ms) / 1000).toFixed(2)} s;`
    + ` baseline without a plan: longest task ${sum(figs.none, (r) => r.longest).toFixed(0)} ms, switch ${(sum(figs.none, (r) => r.ms) / 1000).toFixed(2)} s`
    + ` (goal: restore <= 100 ms of page work); load average ${load()}`);
}

async function app() {
  const { startApp, freshHome } = await import('../test/app/driver.js');
  const home = freshHome();
  let current = null;
  const open = async (trip) => {
    if (current) await current.quit();
    current = await startApp({ home, env: { TIDEWICK_TEST_PICK_FOLDER: path.join(base, trip) } });
    await current.driver.manage().setTimeouts({ script: 600000 });
    return current.driver;
  };
  try {
    // Each trip's plan goes in through the saved plan once, and its copy is kept.
    for (const trip of ['TripA', 'TripB']) {
      const driver = await open(trip);
      await driver.executeScript('localStorage.setItem("reelwright-v1", arguments[0])', planText(keysOf(trip)));
      const r = await driver.executeAsyncScript(SWITCH);
      console.log(line(`app, first load of ${trip} (from the saved plan)`, r));
    }
    // The picker answers with one folder per start: each switch is a start of the app, whose
    // first load is timed (the page starts fresh, so the numbers hold for a switch within a run).
    await rounds('app', async (trip) => (await open(trip)).executeAsyncScript(SWITCH));
  } finally {
    if (current) await current.quit();
    await home.remove();
  }
}

async function chromium() {
  const { openPage, putFolder, stubPicker } = await import('../test/e2e/helpers.js');
  const ctx = await openPage();
  try {
    const { page } = ctx;
    for (const trip of ['TripA', 'TripB', 'TripC']) await putFolder(ctx, A, { name: trip, filter: (r) => /\.jpe?g$/i.test(r) });
    const run = async (trip) => {
      await stubPicker(page, trip);
      return page.evaluate(`new Promise((d) => (function () { ${SWITCH} }).apply(null, [d]))`);
    };
    for (const trip of ['TripA', 'TripB']) {
      await page.evaluate((t) => localStorage.setItem('reelwright-v1', t), planText(keysOf(trip)));
      console.log(line(`chromium, first load of ${trip} (from the saved plan)`, await run(trip)));
    }
    await rounds('chromium', run);
  } finally {
    await ctx.close();
  }
}

console.log(`switching folders of ${CLIPS} photos with plans of ${POSTS} posts and ${RATED} ratings; ${os.cpus().length} cores, load average ${load()}`);
if (withApp) await app();
if (withChromium) await chromium();
