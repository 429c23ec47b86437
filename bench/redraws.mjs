#!/usr/bin/env node
// Full redraws of the library in the desktop app beside the same page in Chromium, on the same
// folder in the same run: changing "Group each day by", a filter ("Show"), the rating badges
// after review (review opened and closed) and the status line. Each is timed from the change to
// the next frame (the frame's callbacks, then a 0 ms timer), first while the thumbnails are
// still arriving, then once they are all in. Prints medians and maxima side by side; asserts
// nothing.
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" node bench/redraws.mjs [FOLDER ...] [--rounds N]
//     [--base-app OLD_BINARY] [--base-page OLD_PAGE] [--no-chromium]
// Default folders: 920 items and 10,000 items made with make-corpus in /tmp.
// Env: TIDEWICK_PAGE, TIDEWICK_APP, TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { openPage, waitForStatus, SHARED } from '../test/e2e/helpers.js';

const args = process.argv.slice(2);
const opt = (name) => {
  const i = args.indexOf(name);
  if (i < 0) return null;
  const v = args[i + 1];
  args.splice(i, 2);
  return v;
};
const flag = (name) => {
  const i = args.indexOf(name);
  if (i >= 0) args.splice(i, 1);
  return i >= 0;
};
const rounds = Number(opt('--rounds') || 6);
const baseApp = opt('--base-app');
const basePage = opt('--base-page');
const noChromium = flag('--no-chromium');
const CORPORA = [
  ['/tmp/tidewick-redraw-920', ['--photos', '800', '--videos', '60', '--raw', '60']],
  ['/tmp/tidewick-redraw-10k', ['--photos', '8000', '--videos', '1000', '--raw', '1000']],
];
let folders = args.filter((a) => !a.startsWith('--'));
if (!folders.length) folders = CORPORA.map(([d]) => d);
for (const [d, how] of CORPORA) {
  if (folders.includes(d) && !fs.existsSync(path.join(d, 'expected.json'))) {
    execFileSync(path.join(SHARED, 'tools/make-corpus'), [d, ...how], { stdio: 'ignore' });
  }
}
const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// In the page: one round of every redraw; per kind [to handler's end, to next frame] in ms.
const ROUND = `
  const done = arguments[arguments.length - 1];
  const round = arguments[0];
  const $ = (id) => document.getElementById(id);
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const timed = async (act) => {
    const t0 = performance.now();
    act();
    const t1 = performance.now();
    await frame();
    return [t1 - t0, performance.now() - t0];
  };
  const change = (id, value) => () => { $(id).value = value; $(id).dispatchEvent(new Event('change', { bubbles: true })); };
  (async () => {
    const out = {};
    const groups = ['tod', 'camera', 'folder', 'none', 'session'];
    out.group = await timed(change('groupBy', groups[round % groups.length]));
    await pause(150);
    out.filter = await timed(change('show', 'photo'));
    await pause(150);
    out.filter2 = await timed(change('show', 'all'));
    await pause(150);
    document.querySelector('[data-go="3"]').click();
    $('reviewBtn').click();
    await pause(100);
    out.review = await timed(() => $('rvClose').click());
    await pause(150);
    out.status = await timed(() => { $('status').textContent = 'Working ' + round; });
    await pause(150);
    const tiles = document.querySelectorAll('#library .tile').length;
    const thumbs = document.querySelectorAll('#library .tile img').length;
    done({ out, tiles, thumbs });
  })();`;

const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const fmt = (xs) => (xs.length ? `${med(xs).toFixed(0).padStart(4)} (max ${Math.max(...xs).toFixed(0).padStart(4)})` : 'n/a');

// Rounds run while thumbnails arrive (early) and after they are all in (settled).
async function measure(run, thumbsDone) {
  const early = [];
  const settled = [];
  for (let i = 0; i < rounds; i++) early.push(await run(ROUND, i));
  const end = Date.now() + 240000;
  while (Date.now() < end && !(await thumbsDone())) await new Promise((r) => setTimeout(r, 1000));
  for (let i = 0; i < rounds; i++) settled.push(await run(ROUND, i));
  return { early, settled };
}

// Whether every tile in the page has its thumbnail and none came in for 3 s.
const THUMBS_IN = `
  const t = document.querySelectorAll('#library .tile').length;
  const i = document.querySelectorAll('#library .tile img').length;
  const w = window.__thumbWatch ||= { n: -1, since: performance.now() };
  if (i !== w.n) { w.n = i; w.since = performance.now(); }
  return i >= t || performance.now() - w.since > 3000;`;

// The page alone in Chromium, the folder given through its folder input (files read from disk).
async function chromium(dir, pageFile) {
  const ctx = await openPage({ width: 1440, height: 900, pageFile });
  try {
    const { page } = ctx;
    await page.evaluate(() => { delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker; });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
    await chooser.setFiles(dir);
    await waitForStatus(page, /^Loaded /, 600000);
    await page.waitForTimeout(500);
    return await measure(
      (body, i) => page.evaluate(`new Promise((resolve) => { const arguments = [${i}, resolve]; ${body} })`),
      () => page.evaluate(`(() => { ${THUMBS_IN} })()`));
  } finally {
    await ctx.close();
  }
}

async function app(dir, binary) {
  const { startApp } = await import('../test/app/driver.js');
  const a = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir }, binary });
  try {
    const { driver } = a;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.executeScript("document.getElementById('openBtn').click()");
    await driver.wait(async () => /^Loaded /.test(await driver.executeScript("return document.getElementById('status').textContent")), 600000);
    await new Promise((r) => setTimeout(r, 500));
    return await measure((body, i) => driver.executeAsyncScript(body, i), () => driver.executeScript(THUMBS_IN));
  } finally {
    await a.quit();
  }
}

const KINDS = [['group', 'Group each day by'], ['filter', 'Show: photos only'], ['filter2', 'Show: everything'],
  ['review', 'badges after review'], ['status', 'status line']];

function table(dir, cols) {
  const n = JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'), 'utf8')).files.length;
  console.log(`\n${dir}: ${n} items; ms from the change to the next frame, median (max) of ${rounds}; load ${load()}`);
  for (const phase of ['early', 'settled']) {
    const last = cols.map(([, r]) => r[phase].at(-1));
    console.log(`  ${phase === 'early' ? 'while thumbnails arrive' : 'all thumbnails in'} ` +
      `(tiles/with thumbnail: ${last.map((l) => `${l.tiles}/${l.thumbs}`).join(', ')})`);
    console.log(`  ${''.padEnd(22)}${cols.map(([name]) => name.padStart(20)).join('')}`);
    for (const [k, label] of KINDS) {
      console.log(`  ${label.padEnd(22)}${cols.map(([, r]) => fmt(r[phase].map((x) => x.out[k][1])).padStart(20)).join('')}`);
    }
    console.log(`  ${'(script part, group)'.padEnd(22)}${cols.map(([, r]) => fmt(r[phase].map((x) => x.out.group[0])).padStart(20)).join('')}`);
  }
}

console.log(`redraws in the app and in Chromium, ${rounds} rounds each; load ${load()}`);
for (const dir of folders) {
  const cols = [];
  if (baseApp) cols.push(['app, before', await app(dir, baseApp)]);
  cols.push(['app', await app(dir)]);
  if (basePage && !noChromium) cols.push(['Chromium, before', await chromium(dir, basePage)]);
  if (!noChromium) cols.push(['Chromium', await chromium(dir)]);
  table(dir, cols);
}
