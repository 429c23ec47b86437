#!/usr/bin/env node
// Planning costs: autoPlan on 10,000 clips (in Node and in Chromium's engine), then in the real
// page with a 10,000-file folder and 1,000 posts: the Auto-plan click as a whole, and the redraws
// of the list, the calendar and the Reuse view. Prints figures; asserts nothing.
// Goals: the plan within 50 ms, each redraw within 100 ms.
// Usage: node bench/plan.mjs [corpusDir]   (made with make-corpus when missing)
// Env: TIDEWICK_PAGE (built page), TIDEWICK_SHARED.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { openPage, waitForStatus, SHARED } from '../test/e2e/helpers.js';
import { autoPlan } from '../src/js/core/autoplan.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dir = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tidewick-bench-10k'));

const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const line = (label, ms, extra = '') => console.log(`${label.padEnd(52)} ${ms.toFixed(1).padStart(7)} ms${extra}`);

// 10,000 clips over 30 days in shoots of 1 to 40, a fifth starred and a twentieth rejected.
function syntheticClips(count) {
  const clips = [];
  let t = Date.UTC(2025, 5, 1, 8);
  let session = 1;
  let left = 1;
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let i = 0; i < count; i++) {
    if (--left <= 0) {
      session++;
      left = 1 + Math.floor(rnd() * 40);
      t += 3600e3 * (1 + rnd() * 5);
    }
    t += 1000 * (5 + rnd() * 120);
    const r = rnd();
    clips.push({
      id: i + 1, session, date: new Date(t), rating: r < 0.2 ? 1 : r < 0.25 ? -1 : 0,
      camera: ['Sony', 'GoPro', 'Pixel'][i % 3], path: `trip/day${session % 30}/f${i}.mp4`,
    });
  }
  return clips;
}

const settings = { perPost: '3', perWeek: '3', startDate: '2026-03-02', today: '2026-03-01', planFrom: 'notrejected', groupBy: 'session' };

function nodeFigures() {
  const clips = syntheticClips(10000);
  const times = [];
  let r;
  for (let i = 0; i < 15; i++) {
    const t0 = performance.now();
    r = autoPlan({ clips, posts: [], settings, nextPostId: 1 });
    times.push(performance.now() - t0);
  }
  line(`autoPlan, 10,000 clips → ${r.posts.length} posts (Node)`, med(times), `  (min ${Math.min(...times).toFixed(1)})`);
}

// The same function, bundled, run by Chromium's engine.
async function chromiumFigures(page) {
  const out = await build({
    entryPoints: [path.join(root, 'src/js/core/autoplan.js')], bundle: true, write: false,
    format: 'iife', globalName: '__planner', target: 'es2022',
  });
  await page.addScriptTag({ content: out.outputFiles[0].text });
  const r = await page.evaluate(({ src, settings }) => {
    const clips = new Function(`return (${src})`)()(10000);
    const times = [];
    let n = 0;
    for (let i = 0; i < 15; i++) {
      const t0 = performance.now();
      n = window.__planner.autoPlan({ clips, posts: [], settings, nextPostId: 1 }).posts.length;
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return { med: times[times.length >> 1], min: times[0], n };
  }, { src: syntheticClips.toString(), settings });
  line(`autoPlan, 10,000 clips → ${r.n} posts (Chromium)`, r.med, `  (min ${r.min.toFixed(1)})`);
}

// Script time of one handler, and the time until the next frame has been produced.
const measure = (page, label, act, runs = 7) => page.evaluate(async ({ act, runs }) => {
  const doIt = new Function(act);
  const script = [];
  const frame = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    doIt(i);
    const t1 = performance.now();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    script.push(t1 - t0);
    frame.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 100));
  }
  const m = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
  return { script: m(script), frame: m(frame), min: Math.min(...script) };
}, { act, runs }).then((r) => console.log(`${label.padEnd(52)} script ${r.script.toFixed(1).padStart(7)} ms (min ${r.min.toFixed(1)})   to next frame ${r.frame.toFixed(1).padStart(7)} ms`));

const tab = (v) => `document.querySelector('#postsCol [data-view="${v}"]').click();`;

if (!fs.existsSync(path.join(dir, 'expected.json'))) {
  execFileSync(path.join(SHARED, 'tools/make-corpus'), [dir, '--photos', '8000', '--videos', '1000', '--raw', '1000'], { stdio: 'inherit' });
}

nodeFigures();
const ctx = await openPage({ width: 1440, height: 900, fakeHost: true });
const { page } = ctx;
try {
  await chromiumFigures(page);

  ctx.host.pick = dir;
  await page.click('#openBtn');
  const loaded = await waitForStatus(page, /^Loaded /, 600000);
  console.log(`corpus: ${dir}: ${loaded}`);
  // Hold thumbnail making back as a busy user would, so it does not mix into the figures.
  await page.evaluate(() => {
    window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50);
  });
  await page.click('[data-pane="2"] [data-go="3"]');
  await page.click('[data-pane="3"] [data-go="4"]');
  await page.fill('#startDate', '2026-03-02');
  await page.fill('#perPost', '10');
  await page.locator('#perPost').blur();
  // Re-planning asks first: answer at once, so no box's round trip is timed.
  await page.evaluate(() => { window.confirm = () => true; });
  await page.waitForTimeout(1500);

  // The whole click: plan, list of posts (the part in view; the rest follows in slices),
  // badges on 10,000 tiles, counts.
  await measure(page, 'Auto-plan click (plan + refreshPlan)', "document.getElementById('autoBtn').click();", 5);
  const t0 = Date.now();
  await page.waitForFunction(() => !document.querySelector('#postsBody .pending'), null, { polling: 10 });
  console.log(`rest of the list built in slices within ${Date.now() - t0} ms of the last click's frame`);
  const posts = await page.locator('#postsBody .post').count();
  console.log(`posts: ${posts}`);
  // A click on the current tab draws its view again (renderPosts).
  await measure(page, `list redraw, ${posts} posts (renderPosts)`, tab('list'));
  await page.evaluate(tab('calendar'));
  await measure(page, 'calendar redraw (month navigation)', "document.querySelector('[data-nav=\"' + (arguments[0] % 2 ? -1 : 1) + '\"]').click();");
  await measure(page, 'Reuse redraw (renderPosts)', tab('reuse'));
  // A list redraw through refreshPlan: select a post (badges change on its tiles too).
  await page.evaluate(() => document.querySelector('#postsCol [data-view="list"]').click());
  await measure(page, 'select a post in the list (refreshPlan)', "document.querySelector('#postsBody .post:nth-child(' + (2 + arguments[0] % 2) + ') .pdate').click();");
  await page.evaluate(() => clearInterval(window.__hold));
} finally {
  await ctx.close();
}
