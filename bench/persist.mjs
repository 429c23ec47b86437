#!/usr/bin/env node
// Saving and restoring a large plan in Chromium: 10,000 clips, 5,000 ratings, 1,000 posts.
// The page's save and restore steps (build the saved plan, JSON, local storage; read, check,
// match by key, make the posts, sort or re-date) run on the bundled core modules in a real
// page. Prints medians and the stored size; asserts nothing.   node bench/persist.mjs
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../test/e2e/helpers.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const entry = `
  export { buildSavedPlan, parseSavedPlan, matchPlan } from './src/js/core/saved-plan.js';
  export { planTextWriter } from './src/js/core/plan-text.js';
  export { newPost, respace, sortPosts } from './src/js/core/posts.js';`;
const bundle = await build({
  stdin: { contents: entry, resolveDir: root }, bundle: true, write: false, format: 'iife', globalName: 'core',
});

const server = await startServer();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  const r = await page.evaluate(({ CLIPS, RATED, POSTS, RUNS }) => {
    const { buildSavedPlan, parseSavedPlan, matchPlan, newPost, respace, sortPosts, planTextWriter } = window.core;
    const clips = [];
    for (let i = 0; i < CLIPS; i++) {
      const path = `Trip 2026/DCIM/${100 + Math.floor(i / 999)}MSDCF/DSC${String(i).padStart(5, '0')}.JPG`;
      clips.push({ id: i, path, key: `${path}|${3000000 + i * 7}`, rating: i < RATED ? (i % 3 ? 1 : -1) : 0 });
    }
    const byId = new Map(clips.map((c) => [c.id, c]));
    const per = Math.floor(CLIPS / POSTS);
    const posts = [];
    for (let p = 0; p < POSTS; p++) {
      const day = new Date(Date.UTC(2027, 0, 1 + Math.floor(p / 3))).toISOString().slice(0, 10);
      posts.push({ id: p + 1, clipIds: Array.from({ length: per }, (_, j) => p * per + j), done: p % 5 === 0, date: day,
        folder: p % 2 ? { name: `Post ${p + 1} - ${day}`, dir: `/home/me/Export/Post ${p + 1} - ${day}` } : undefined });
    }
    const settings = { perPost: '3', perWeek: '3', startDate: '2027-01-01', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 };
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];

    const saves = [];
    const writes = [];
    for (let i = 0; i < RUNS; i++) {
      const t = performance.now();
      const text = JSON.stringify(buildSavedPlan(settings, posts, clips, byId));
      const t1 = performance.now();
      localStorage.setItem('reelwright-v1', text);
      saves.push(performance.now() - t);
      writes.push(performance.now() - t1);
    }
    // The write after a rating in review: the posts' text kept from the last write.
    const writer = planTextWriter();
    writer.text(settings, posts, clips, byId, true);
    const rated = [];
    const ratedWrites = [];
    for (let i = 0; i < RUNS; i++) {
      clips[RATED + i].rating = 1;
      const t = performance.now();
      const { text } = writer.text(settings, posts, clips, byId, false);
      const t1 = performance.now();
      localStorage.setItem('reelwright-v1', text);
      rated.push(performance.now() - t);
      ratedWrites.push(performance.now() - t1);
    }
    for (let i = 0; i < RUNS; i++) clips[RATED + i].rating = 0;
    const reads = [];
    function restore() {
      const state = { posts: [], selected: null, nextPostId: 1 };
      const t = performance.now();
      const stored = localStorage.getItem('reelwright-v1');
      reads.push(performance.now() - t);
      const plan = parseSavedPlan(stored);
      const found = matchPlan(plan, clips);
      for (const c of clips) c.rating = found.ratings.get(c.id) || 0;
      for (const f of found.posts) state.posts.push(newPost(state, f));
      if (found.posts.some((p) => !p.date)) respace(state.posts, { ...settings, today: '2027-01-01' });
      else sortPosts(state.posts);
      return state.posts.length;
    }
    const restores = [];
    let restored = 0;
    for (let i = 0; i < RUNS; i++) {
      const t = performance.now();
      restored = restore();
      restores.push(performance.now() - t);
    }
    const text = localStorage.getItem('reelwright-v1');
    return { rated: median(rated), ratedWrite: median(ratedWrites), save: median(saves), write: median(writes), read: median(reads), restore: median(restores), chars: text.length, bytes: new TextEncoder().encode(text).length, restored };
  }, { CLIPS: 10000, RATED: 5000, POSTS: 1000, RUNS: 21 });
  console.log(`plan: 10,000 clips, 5,000 ratings, 1,000 posts of 10 items; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  console.log(`saveNow: ${r.save.toFixed(1)} ms median (goal <= 20 ms), of which local storage ${r.write.toFixed(1)} ms`);
  console.log(`saveNow after a rating (posts' text kept): ${r.rated.toFixed(1)} ms median, of which local storage ${r.ratedWrite.toFixed(1)} ms`);
  console.log(`restore: ${r.restore.toFixed(1)} ms median (goal <= 20 ms), of which local storage ${r.read.toFixed(1)} ms; ${r.restored} posts back`);
  console.log(`stored size: ${r.chars} characters (${(r.bytes / 1024).toFixed(0)} KiB as UTF-8)`);
} finally {
  await browser.close();
  await server.close();
}
