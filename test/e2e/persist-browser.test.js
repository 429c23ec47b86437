// Plan persistence in Chromium: one write per burst of changes, what a load restores and how,
// stored text that is not a plan, and each folder's own plan coming back when it is opened.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageOpener, putFiles, stubPicker, waitForStatus, statusText } from './helpers.js';

const start = pageOpener();
const STORE = 'reelwright-v1';

// Small stand-in files: each is a clip dated by its file time.
const A = { 'a1.jpg': 'one', 'a2.jpg': 'two!', 'a3.jpg': 'three', 'sub/a4.jpg': 'four' };
const B = { 'b1.jpg': 'bee', 'b2.jpg': 'bees' };
const keyOf = (folder, files, rel) => `${folder}/${rel}|${Buffer.byteLength(files[rel])}`;
const ka = (rel) => keyOf('A', A, rel);

async function openWith(stored, { page } = {}) {
  const ctx = page ? { page } : await start();
  if (stored !== undefined) await ctx.page.evaluate(([k, t]) => localStorage.setItem(k, t), [STORE, stored]);
  return ctx;
}
async function load(page, name, files) {
  await putFiles(page, name, files);
  await stubPicker(page, name);
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.evaluate(() => document.getElementById('openBtn').click()); // hidden after the first load
  return waitForStatus(page, /^Loaded /);
}
const stored = async (page) => JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STORE));
const fields = (page) => page.evaluate(() => Object.fromEntries(
  ['perPost', 'perWeek', 'startDate', 'planFrom', 'groupBy'].map((id) => [id, document.getElementById(id).value])));
const settle = (page) => page.waitForTimeout(500); // past the 300 ms save delay

// Counts the page's writes of the saved plan.
async function countWrites(page) {
  await page.evaluate((k) => {
    window.__writes = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === k) window.__writes++;
      return set.call(this, key, value);
    };
  }, STORE);
  return () => page.evaluate(() => window.__writes);
}

test('nothing is written before footage is loaded; ten quick changes make one write', async () => {
  const { page } = await openWith('{"kept":true}');
  const writes = await countWrites(page);
  await page.evaluate(() => document.getElementById('planFrom').dispatchEvent(new Event('change')));
  await settle(page);
  assert.equal(writes ? await writes() : 0, 0);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORE), '{"kept":true}');

  await load(page, 'A', A);
  await settle(page);
  const before = await writes();
  await page.evaluate(async () => {
    const f = document.getElementById('perPost');
    for (let i = 1; i <= 10; i++) {
      f.value = String(i);
      f.dispatchEvent(new Event('change'));
      await new Promise((r) => setTimeout(r, 5));
    }
  });
  await settle(page);
  assert.equal(await writes() - before, 1);
  const doc = await stored(page);
  assert.deepEqual(Object.keys(doc), ['settings', 'posts', 'ratings']);
  assert.deepEqual(Object.keys(doc.settings), ['perPost', 'perWeek', 'startDate', 'groupBy', 'planFrom', 'reeditDays']);
  assert.equal(doc.settings.perPost, '10');
});

test('changes that keep coming are stored as they go, each within 300 ms, not only once they stop', async () => {
  const { page } = await openWith();
  await load(page, 'A', A);
  await settle(page);
  // A change every 100 ms for 2 s; whenever a change is 400 ms old, storage must hold it or later.
  const late = await page.evaluate(async (key) => {
    const f = document.getElementById('perPost');
    const made = [];
    const misses = [];
    for (let i = 1; i <= 20; i++) {
      f.value = String(i);
      f.dispatchEvent(new Event('change'));
      made.push([performance.now(), i]);
      await new Promise((r) => setTimeout(r, 100));
      const stored = Number(JSON.parse(localStorage.getItem(key) || '{}').settings?.perPost || 0);
      const now = performance.now();
      for (const [t, v] of made) if (now - t >= 400 && stored < v) misses.push({ age: Math.round(now - t), v, stored });
    }
    return misses;
  }, STORE);
  assert.deepEqual(late, []);
});

test('a load restores settings, ratings and posts of its files by path and size', async () => {
  const plan = {
    settings: { perPost: '5', perWeek: '2', startDate: '2026-03-02', groupBy: 'camera', planFrom: 'starred', reeditDays: 30 },
    posts: [
      { keys: [ka('a3.jpg'), 'A/renamed.jpg|3', ka('a1.jpg')], done: false, date: '2026-03-09', reedit: false, reedited: false },
      { keys: [ka('sub/a4.jpg')], done: true, date: '2026-01-01', reedit: false, reedited: true, folder: { name: 'Post 01 - 2026-01-01' } },
      { keys: ['A/a2.jpg|999'], done: false, date: '2026-03-02', reedit: false, reedited: false },
      { done: true, date: '2026-01-02' },
    ],
    ratings: { [ka('a1.jpg')]: 1, [ka('a2.jpg')]: -1, 'A/a3.jpg|1': 1 },
  };
  const { page, errors } = await openWith(JSON.stringify(plan));
  await load(page, 'A', A);
  assert.deepEqual(await fields(page), { perPost: '5', perWeek: '2', startDate: '2026-03-02', planFrom: 'starred', groupBy: 'camera' });
  await settle(page);
  const doc = await stored(page);
  // The done post is dated earlier, so it sorts first; dates kept, posts without files dropped.
  assert.deepEqual(doc.posts, [
    { keys: [ka('sub/a4.jpg')], done: true, date: '2026-01-01', reedit: false, reedited: true, folder: { name: 'Post 01 - 2026-01-01' } },
    { keys: [ka('a3.jpg'), ka('a1.jpg')], done: false, date: '2026-03-09', reedit: false, reedited: false },
  ]);
  assert.deepEqual(doc.ratings, { [ka('a1.jpg')]: 1, [ka('a2.jpg')]: -1 });
  assert.equal(doc.settings.reeditDays, 30);
  assert.deepEqual(errors, []);
});

test('rating in review writes the ratings without writing the posts out again; the text is what a full write gives', async () => {
  const plan = {
    settings: { perPost: '3', perWeek: '3', startDate: '2026-03-02', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
    posts: [{ keys: [ka('a3.jpg'), ka('a1.jpg')], done: false, date: '2026-03-09', reedit: false, reedited: false, folder: { name: 'Post 01' } }],
  };
  const { page, errors } = await openWith(JSON.stringify(plan));
  await load(page, 'A', A);
  await settle(page);
  // Counts the times the page turns posts into text: the saved plan's posts member or the plan.
  await page.evaluate(() => {
    window.__postTexts = 0;
    const plain = JSON.stringify;
    const isPosts = (v) => Array.isArray(v) && v.length > 0 && v.every((p) => p && Array.isArray(p.keys) && 'done' in p);
    JSON.stringify = function (v, ...rest) {
      if (isPosts(v) || (v && isPosts(v.posts))) window.__postTexts++;
      return plain.call(this, v, ...rest);
    };
  });
  await page.click('[data-go="3"]');
  await page.click('#reviewBtn');
  for (const key of ['s', 'x', 's', 'ArrowLeft', 'Backspace']) {
    await page.keyboard.press(key);
    await settle(page); // each key its own write
  }
  const rated = await stored(page);
  assert.equal(await page.evaluate(() => window.__postTexts), 0, 'posts written out again while only ratings changed');
  assert.deepEqual(rated.posts, plan.posts);
  assert.equal(Object.keys(rated.ratings).length, 2);
  // A change that rewrites everything gives the very same text.
  const text = await page.evaluate((k) => localStorage.getItem(k), STORE);
  await page.keyboard.press('Escape');
  await page.evaluate(() => document.getElementById('planFrom').dispatchEvent(new Event('change')));
  await settle(page);
  assert.ok(await page.evaluate(() => window.__postTexts) > 0);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORE), text);
  // The folder's own copy (written in a task of its own) holds the newest plan too.
  const copy = await page.evaluate(() => new Promise((resolve) => {
    const req = indexedDB.open('tidewick-plans');
    req.onsuccess = () => {
      const get = req.result.transaction('plans').objectStore('plans').get('A');
      get.onsuccess = () => resolve(get.result?.text ?? null);
    };
  }));
  assert.equal(copy, text);
  assert.deepEqual(errors, []);
});

test('a restored post without a date re-dates the open posts from the restored start day', async () => {
  const plan = {
    settings: { perPost: '3', perWeek: '2', startDate: '2026-05-04', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
    posts: [
      { keys: [ka('a1.jpg')], done: false, date: '2026-09-01' },
      { keys: [ka('a2.jpg')], done: true, date: '2026-05-05' },
      { keys: [ka('a3.jpg')], done: false },
      { keys: [ka('sub/a4.jpg')], done: true },
    ],
  };
  const { page } = await openWith(JSON.stringify(plan));
  await load(page, 'A', A);
  await settle(page);
  // Two a week: open posts at +0 and +4 days; done posts keep their day, or none (last).
  assert.deepEqual((await stored(page)).posts.map((p) => [p.keys[0], p.date, p.done]), [
    [ka('a1.jpg'), '2026-05-04', false],
    [ka('a2.jpg'), '2026-05-05', true],
    [ka('a3.jpg'), '2026-05-08', false],
    [ka('sub/a4.jpg'), undefined, true],
  ]);
});

test('stored text that is not a plan restores nothing and never breaks the load', async () => {
  const cases = ['{"settings":{"perPost":"9"', '[1,2,3]', 'null', '{"posts":[7]}', '{"ratings":"x","posts":[{"keys":"A/a1.jpg|3"}]}'];
  const { page, errors } = await openWith(undefined);
  for (const text of cases) {
    await page.evaluate(([k, t]) => localStorage.setItem(k, t), [STORE, text]);
    await page.evaluate(() => { document.getElementById('perPost').value = '3'; });
    assert.match(await load(page, 'A', A), /^Loaded 0 videos and 4 photos/, text);
    assert.equal((await fields(page)).perPost, '3', text);
    await settle(page);
    const doc = await stored(page);
    assert.deepEqual([doc.posts, doc.ratings], [[], {}], text);
  }
  assert.deepEqual(errors, []);
});

test('each folder keeps its own plan: A, then B, then A again and after a restart, with no click', async () => {
  const planA = {
    settings: { perPost: '3', perWeek: '3', startDate: '2026-06-01', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 },
    posts: [
      { keys: [ka('a1.jpg'), ka('a2.jpg')], done: false, date: '2026-06-01', reedit: false, reedited: false },
      { keys: [ka('a3.jpg')], done: true, date: '2026-06-03', reedit: false, reedited: true, folder: { name: 'Post 02 - 2026-06-03' } },
    ],
    ratings: { [ka('a1.jpg')]: 1, [ka('a3.jpg')]: 1, [ka('sub/a4.jpg')]: -1 },
  };
  const ctx = await openWith(JSON.stringify(planA));
  const { page, errors } = ctx;
  assert.match(await load(page, 'A', A), /^Loaded 0 videos and 4 photos/, 'the saved plan matches A: no word of restoring');
  await settle(page);
  const keptA = await page.evaluate((k) => localStorage.getItem(k), STORE);

  // B: a plan of its own, by hand (a click on a tile in the Plan step starts a post).
  await load(page, 'B', B);
  await page.click('[data-pane="2"] [data-go="3"]');
  await page.click('[data-pane="3"] [data-go="4"]');
  await page.locator('#library .tile').first().click();
  await page.evaluate(() => { document.getElementById('perWeek').value = '2'; });
  await settle(page);
  const keptB = await stored(page);
  assert.equal(keptB.posts.length, 1);
  assert.deepEqual(keptB.ratings, {});

  const loadTo = async (name, files) => {
    await putFiles(page, name, files);
    await stubPicker(page, name);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.evaluate(() => document.getElementById('openBtn').click());
    return waitForStatus(page, /^(Loaded |Restored|Couldn't)/);
  };
  assert.equal(await loadTo('A', A), 'Restored your plan for A: 2 posts, 3 ratings.');
  assert.equal(await page.textContent('#pickSummary .big'), '2 starred');
  assert.equal(await page.textContent('#postCount'), '2 planned, 1 done');
  assert.equal(await page.locator('#status button').count(), 0, 'nothing to click');
  assert.equal((await fields(page)).perWeek, '3', "A's own settings");
  await settle(page);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORE), keptA, 'the saved plan holds A again, byte for byte');

  // A restart: the same browser profile, a fresh page.
  await page.reload();
  assert.match(await loadTo('A', A), /^Loaded 0 videos and 4 photos/);
  await settle(page);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORE), keptA);
  assert.equal(await loadTo('B', B), 'Restored your plan for B: 1 post, 0 ratings.');
  assert.equal((await fields(page)).perWeek, '2', "B's own settings");
  await settle(page);
  assert.deepEqual(await stored(page), keptB);
  assert.deepEqual(errors, []);
});

test('a kept copy that cannot be read is passed over with a word, and the load goes on', async () => {
  const { page, errors } = await openWith(undefined);
  await load(page, 'B', B);
  await settle(page);
  const bad = [
    ['A', { folder: 'A', text: '{"settings":{"perPost":"9"', used: 1 }],
    ['C', { folder: 'C', text: JSON.stringify({ settings: {}, posts: {}, ratings: [] }), used: 1 }],
    ['D', { folder: 'D', text: 7, used: 1 }],
  ];
  await page.evaluate((records) => new Promise((resolve, reject) => {
    const req = indexedDB.open('tidewick-plans', 1);
    req.onsuccess = () => {
      const tx = req.result.transaction('plans', 'readwrite');
      for (const [, r] of records) tx.objectStore('plans').put(r);
      tx.oncomplete = () => { req.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
    req.onerror = () => reject(req.error);
  }), bad);
  await page.reload();
  const files = { A, C: { 'c1.jpg': 'cee' }, D: { 'd1.jpg': 'dee' } };
  for (const [name, record] of bad) {
    await putFiles(page, name, files[name]);
    await stubPicker(page, name);
    // The last folder's message would answer the wait before this load has begun.
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.evaluate(() => document.getElementById('openBtn').click());
    assert.equal(await waitForStatus(page, /^(Loaded |Restored|Couldn't)/), `Couldn't restore the earlier plan for ${name}.`);
    assert.equal(await page.evaluate(() => document.getElementById('perPost').value), '3', name);
    assert.equal(await page.locator('#library .tile').count(), Object.keys(files[name]).length, name);
    await settle(page);
    // The unreadable record is left as it was: an empty plan does not replace it.
    const now = await page.evaluate((folder) => new Promise((resolve) => {
      const req = indexedDB.open('tidewick-plans', 1);
      req.onsuccess = () => {
        const get = req.result.transaction('plans').objectStore('plans').get(folder);
        get.onsuccess = () => { req.result.close(); resolve(get.result); };
      };
    }), name);
    assert.deepEqual(now.text, record.text, name);
  }
  assert.deepEqual(errors, []);
});

test('per-folder copies keep the 50 most recently used folders', async () => {
  const { build } = await import('esbuild');
  const { ROOT } = await import('./helpers.js');
  const bundle = await build({
    entryPoints: [`${ROOT}/src/js/ui/plan-copies.js`], bundle: true, write: false, format: 'iife', globalName: 'copies',
  });
  const { page } = await start();
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  const result = await page.evaluate(async () => {
    const { putCopy, readCopy, listCopies } = window.copies;
    const takeCopy = async (folder, at) => (await readCopy(folder, at))?.text ?? null;
    for (let i = 0; i < 55; i++) await putCopy(`/f/${i}`, `plan ${i}`, 1000);
    const afterPuts = await listCopies();
    // Reading folder 5's copy counts as a use, so 6 is the one to go next.
    const five = await takeCopy('/f/5', 1000);
    await putCopy('/f/new', 'plan new', 1000);
    return { afterPuts, five, gone: await takeCopy('/f/4', 1000), list: await listCopies() };
  });
  assert.equal(result.afterPuts.length, 50);
  assert.deepEqual(result.afterPuts.slice(-2), ['/f/6', '/f/5']);
  assert.equal(result.five, 'plan 5');
  assert.equal(result.gone, null);
  assert.equal(result.list.length, 50);
  assert.deepEqual(result.list.slice(0, 2), ['/f/new', '/f/5']);
  assert.ok(!result.list.includes('/f/6'));
});

test('with storage blocked the page loads and plans without a word, and remembers nothing', async () => {
  const ctx = await start();
  const { page, errors } = ctx;
  await page.evaluate(() => {
    const blocked = () => { throw new DOMException('The operation is insecure.', 'SecurityError'); };
    Storage.prototype.getItem = blocked;
    Storage.prototype.setItem = blocked;
  });
  assert.match(await load(page, 'A', A), /^Loaded 0 videos and 4 photos/);
  await page.evaluate(() => document.getElementById('perPost').dispatchEvent(new Event('change')));
  await settle(page);
  assert.match(await statusText(page), /^Loaded 0 videos and 4 photos/);
  assert.deepEqual(errors, []);
});

test('a plan corrupted by hand: restore never throws, applies what is sound, and the next save writes a clean plan', async () => {
  const sound = { keys: [ka('a1.jpg'), ka('a2.jpg')], done: false, date: '2026-03-09', reedit: false, reedited: false };
  const clean = (over = {}) => ({
    settings: { perPost: '3', perWeek: '2', startDate: '2026-03-02', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60, ...over.settings },
    posts: over.posts ?? [],
    ratings: over.ratings ?? {},
  });
  const gone = Array.from({ length: 60000 }, (_, i) => `A/gone-${i}.jpg|${i}`);
  const cases = [
    // [what, stored text, the plan written after the load]
    ['every member of the wrong type', JSON.stringify({ settings: [1], posts: { keys: [] }, ratings: 'x' }), clean()],
    ['settings of the wrong types', JSON.stringify({
      settings: { perPost: {}, perWeek: [], startDate: 20260302, groupBy: 7, planFrom: null, reeditDays: '30' },
      posts: [sound], ratings: { [ka('a3.jpg')]: -1 },
    }), clean({ posts: [sound], ratings: { [ka('a3.jpg')]: -1 } })],
    ['posts and ratings of the wrong types among sound ones', JSON.stringify({
      settings: { perPost: '5', groupBy: 'camera' },
      posts: [7, null, 'post', [sound], { keys: 'A/a1.jpg|3' }, { ...sound, done: 'yes', date: '2026-02-30', folder: 'x', reedit: 1 }],
      ratings: { [ka('a1.jpg')]: '1', [ka('a2.jpg')]: 1, [ka('a3.jpg')]: 2, [ka('sub/a4.jpg')]: [1] },
    }), clean({
      settings: { perPost: '5', groupBy: 'camera' },
      posts: [{ ...sound, date: '2026-03-02' }], // no date left: re-dated from the start day
      ratings: { [ka('a2.jpg')]: 1 },
    })],
    ['duplicate members: the last one counts',
      `{"settings":{"perPost":"2","perPost":"7"},"ratings":{"${ka('a1.jpg')}":1,"${ka('a1.jpg')}":-1},"posts":[],"posts":[${JSON.stringify(sound)}]}`,
      clean({ settings: { perPost: '7' }, posts: [sound], ratings: { [ka('a1.jpg')]: -1 } })],
    ['huge arrays of keys of files that are gone', JSON.stringify({
      posts: [{ keys: [...gone, ka('a2.jpg')], date: '2026-03-09' }, ...gone.slice(0, 20000).map((k) => ({ keys: [k], date: '2026-04-01' }))],
      ratings: Object.fromEntries(gone.map((k) => [k, 1])),
    }), clean({ posts: [{ ...sound, keys: [ka('a2.jpg')] }] })],
    ['5 MB of text in one field', JSON.stringify({ settings: { perPost: 'x'.repeat(5e6 - 200) }, posts: [sound] }), clean({ posts: [sound] })],
  ];
  const { page, errors } = await openWith(undefined);
  for (const [what, text, want] of cases) {
    await page.evaluate(() => {
      for (const [id, v] of [['perPost', '3'], ['perWeek', '2'], ['startDate', '2026-03-02'], ['planFrom', 'notrejected'], ['groupBy', 'session']]) {
        document.getElementById(id).value = v;
      }
      document.getElementById('groupBy').dispatchEvent(new Event('change'));
    });
    await settle(page); // the save that change causes, before the document goes in
    await page.evaluate(([k, t]) => localStorage.setItem(k, t), [STORE, text]);
    assert.match(await load(page, 'A', A), /^Loaded 0 videos and 4 photos/, what);
    await page.waitForFunction(([k, w]) => localStorage.getItem(k) === w, [STORE, JSON.stringify(want)], { timeout: 10000 })
      .catch(() => {});
    assert.deepEqual(await stored(page), want, what);
  }
  assert.deepEqual(errors, []);
});
