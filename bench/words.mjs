#!/usr/bin/env node
// The cost of a keystroke in a post's caption, in the real page in Chromium: the card's count and
// warnings follow each input event, and the plan is saved within 300 ms. Captions of 200, 2,200
// and 100,000 characters (plain and emoji), on Instagram and on X (weighted count), in a plan of
// 300 posts; beside it the same keystroke in a plain textarea with no handler (the baseline).
// Prints figures; asserts nothing. Goal: the handler adds at most a few milliseconds to what the
// engine itself takes for the field (a caption of 100,000 characters is slow to lay out anyway).
// Usage: node bench/words.mjs   Env: TIDEWICK_PAGE (built page).
import { openPage, putFiles, stubPicker, waitForStatus } from '../test/e2e/helpers.js';

const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const max = (a) => Math.max(...a);

const files = {};
for (let i = 0; i < 900; i++) files[`f${String(i).padStart(4, '0')}.jpg`] = `x${i}`;

const ctx = await openPage({});
const { page } = ctx;
await putFiles(page, 'Trip', files);
await stubPicker(page, 'Trip');
await page.click('#openBtn');
await waitForStatus(page, /^Loaded /);
await page.evaluate(() => document.querySelector('#rail [data-go="4"]').click());
await page.click('#autoBtn');
await page.waitForFunction(() => document.querySelectorAll('#postsBody .post').length >= 300);
await page.locator('#postsBody .post .pnum').first().click();
await page.waitForSelector('#postsBody .post.sel textarea');

// One keystroke: the text with one more character, an input event, and the frame after it.
async function keystrokes(selector, text, n = 30) {
  return page.evaluate(async ({ selector, text, n }) => {
    const f = document.querySelector(selector);
    f.value = text;
    f.dispatchEvent(new Event('input', { bubbles: true }));
    const times = [];
    const handler = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      f.value += 'a';
      const t1 = performance.now();
      f.dispatchEvent(new Event('input', { bubbles: true }));
      handler.push(performance.now() - t1);
      f.getBoundingClientRect(); // the layout the next frame needs
      times.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 20));
    }
    return { times, handler };
  }, { selector, text, n });
}

// The baseline field as wide and high as the card's, so the engine lays out as many lines.
await page.evaluate(() => {
  const card = document.querySelector('#postsBody .post.sel textarea').getBoundingClientRect();
  const t = document.createElement('textarea');
  t.id = 'benchPlain';
  t.style.cssText = `position:fixed;left:0;top:0;width:${card.width}px;height:${card.height}px;font:inherit`;
  document.body.append(t);
});

const captions = [
  ['200 plain', 'word '.repeat(40)],
  ['2,200 with emoji', 'sea 🌊 sun 🌅 '.repeat(200).slice(0, 2200)],
  ['100,000 plain', 'w'.repeat(100000)],
  ['100,000 with emoji', '🌊 wave '.repeat(12500)],
];
console.log('a keystroke, with the layout after it: median / slowest; of it the page\'s own handler; the same in a plain field');
for (const platform of ['instagram', 'x']) {
  await page.locator('#postsBody .post.sel select').selectOption(platform);
  for (const [label, text] of captions) {
    const base = await keystrokes('#benchPlain', text);
    const got = await keystrokes('#postsBody .post.sel textarea', text);
    console.log(`${label.padEnd(20)} ${platform.padEnd(10)} ${med(got.times).toFixed(1).padStart(7)} / ${max(got.times).toFixed(1).padStart(7)} ms`
      + `   handler ${med(got.handler).toFixed(1)} / ${max(got.handler).toFixed(1)} ms   plain field ${med(base.times).toFixed(1)} / ${max(base.times).toFixed(1)} ms`);
  }
}
// The write that follows: the plan and the words store, 300 ms after the first keystroke.
const write = await page.evaluate(async () => {
  await new Promise((r) => setTimeout(r, 400));
  const set = Storage.prototype.setItem;
  let ms = 0;
  Storage.prototype.setItem = function (k, v) {
    const t0 = performance.now();
    set.call(this, k, v);
    ms += performance.now() - t0;
  };
  const f = document.querySelector('#postsBody .post.sel textarea');
  f.value += 'b';
  const t0 = performance.now();
  f.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((r) => setTimeout(r, 400));
  Storage.prototype.setItem = set;
  return { storage: ms, words: localStorage.getItem('tidewick-words-v1').length, t0 };
});
console.log(`storage writes after one keystroke (100,000-character caption): ${write.storage.toFixed(1)} ms, words store ${write.words} characters`);
await ctx.close();
