// The Plan step in Chromium, as a user clicks: auto-plan, posts by hand, the list's actions,
// the calendar with real drags, and the Reuse view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, loadFixtureFolder, FIXTURES } from './helpers.js';

let ctx;
let page;
let answer = true; // what the next confirmation box is answered
const asked = [];

before(async () => {
  ctx = await openPage({ width: 1440, height: 900 });
  page = ctx.page;
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => {
    asked.push(d.message());
    (answer ? d.accept() : d.dismiss()).catch(() => {});
  });
  const status = await loadFixtureFolder(ctx, FIXTURES, { name: 'media' });
  assert.match(status, /^Loaded 12 videos and 44 photos/);
  await page.click('[data-pane="2"] [data-go="3"]');
  await page.click('[data-pane="3"] [data-go="4"]');
});
after(() => ctx?.close());

const REPLACE = 'Replace the current plan? Posts marked Posted are kept.';
const CLEAR = "Delete every post in the plan? Your footage isn't touched.";

// The list view as shown.
const list = () => page.evaluate(() => [...document.querySelectorAll('#postsBody .post')].map((c) => ({
  num: c.querySelector('.pnum').textContent,
  date: c.querySelector('.pdate').textContent,
  tags: [...c.querySelectorAll('.tag')].map((t) => (t.title ? `${t.textContent}|${t.title}` : t.textContent)),
  items: [...c.querySelectorAll('.pic')].map((p) => p.title),
  sel: c.classList.contains('sel'),
  done: c.querySelector('input[data-act="done"]').checked,
  folder: !!c.querySelector('[data-act="folder"]'),
  empty: c.querySelector('.emptypost')?.textContent ?? null,
})));
const count = () => page.textContent('#postCount');
const statusLine = () => page.textContent('#status');
const card = (n) => page.locator('#postsBody .post').nth(n - 1);
// fmtShort as the page's locale writes it.
const short = (key) => page.evaluate((k) => {
  const [y, m, d] = k.split('-').map(Number);
  return new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' }).format(new Date(y, m - 1, d));
}, key);
const addDays = (key, n) => {
  const t = new Date(Date.UTC(...key.split('-').map((v, i) => Number(v) - (i === 1 ? 1 : 0))) + n * 864e5);
  return t.toISOString().slice(0, 10);
};
const todayKey = () => page.evaluate(() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
});
const setField = async (id, value) => {
  await page.fill(`#${id}`, value);
  await page.locator(`#${id}`).blur();
};
const tiles = () => page.evaluate(() => [...document.querySelectorAll('#library .tile')].map((t) => ({
  id: t.dataset.id, name: t.title.split('/').pop(), badge: t.querySelector('.badge').textContent,
  insel: t.classList.contains('insel'),
})));
const view = (v) => page.click(`#postsCol [data-view="${v}"]`);
const clearPlan = async () => {
  answer = true;
  await page.click('[data-pane="4"] [data-go="5"]');
  await page.click('#clearBtn');
  await page.click('[data-pane="5"] [data-go="4"]');
};

test('auto-plan fills the list: 3 a week from the start day, every item once, short posts tagged', async () => {
  assert.equal(await page.textContent('#postsBody'), 'No posts yet. Press Auto-plan posts, or click items in your footage to start one by hand.');
  assert.equal(await count(), '');
  await setField('startDate', '2026-03-02');
  await page.click('#autoBtn');
  assert.deepEqual(asked, [], 'no question with no plan yet');
  const l = await list();
  assert.equal(l.length, 19);
  assert.equal(await count(), '19 planned');
  assert.equal(await statusLine(), '56 items in range, 0 not in a post yet');
  const want = await Promise.all(l.map((_, k) => short(addDays('2026-03-02', Math.round((k * 7) / 3)))));
  assert.deepEqual(l.map((p) => p.date), want);
  assert.deepEqual(l.map((p) => p.num), l.map((_, i) => `Post ${i + 1}`));
  assert.equal(l.flatMap((p) => p.items).length, 56);
  for (const p of l) {
    assert.ok(p.items.length >= 1 && p.items.length <= 3);
    assert.deepEqual(p.tags, p.items.length < 3 ? [`${p.items.length} of 3|Fewer items than planned`] : []);
    assert.equal(p.folder, false, 'no Folder button outside the desktop app');
  }
  assert.equal(l.filter((p) => p.items.length < 3).length, 1, 'one short tail at most');
  assert.equal(l.at(-1).items.length < 3, true, 'the tail is the last post');
  // Every tile carries the number of its post.
  const t = await tiles();
  assert.ok(t.every((x) => /^P\d+$/.test(x.badge)));
  // Pictures are marked for thumbnails made later.
  assert.equal(await page.locator('#postsBody .pic img[data-tid]').count(), 56);

  // A second run asks first; "no" changes nothing.
  answer = false;
  await page.click('#autoBtn');
  assert.deepEqual(asked, [REPLACE]);
  assert.deepEqual(await list(), l);

  // "Items per post" redraws the tags at once.
  await setField('perPost', '4');
  assert.ok((await list()).every((p) => p.tags.length === 1 && p.tags[0].startsWith(`${p.items.length} of 4`)));
  await setField('perPost', '3');
});

test('auto-plan with "First post on" empty starts today and fills the field; starred only with none starred', async () => {
  answer = true;
  await setField('startDate', '');
  await page.click('#autoBtn');
  const today = await todayKey();
  assert.equal(await page.inputValue('#startDate'), today);
  assert.equal((await list())[0].date, await short(today));

  await page.selectOption('#planFrom', 'starred');
  await page.click('#autoBtn');
  assert.equal(asked.at(-1), REPLACE);
  // The plan it replaced is gone, with the way back.
  assert.equal(await statusLine(), 'Nothing is starred yet. Star some items in the Pick step first. Ctrl+Z puts the old plan back.');
  assert.equal(await count(), '');
  assert.equal(await page.textContent('#postsBody'), 'No posts yet. Press Auto-plan posts, or click items in your footage to start one by hand.');
  await page.selectOption('#planFrom', 'notrejected');
});

test('posts by hand: tiles make and fill a post; remove, up/down, Posted, delete', async () => {
  await clearPlan();
  const n = asked.length;
  await page.click('[data-pane="4"] [data-go="5"]');
  await page.click('#clearBtn'); // nothing to clear: no question
  await page.click('[data-pane="5"] [data-go="4"]');
  assert.equal(asked.length, n);
  await setField('startDate', '2026-03-02');
  const t = await tiles();
  const [a, b, c, d] = t;
  const clickTile = (x) => page.click(`#library .tile[data-id="${x.id}"] .thumb`);

  await clickTile(a);
  let l = await list();
  assert.deepEqual(l.map((p) => [p.num, p.date, p.items, p.sel]), [['Post 1', await short('2026-03-02'), [a.name], true]]);
  let now = await tiles();
  assert.deepEqual([now[0].badge, now[0].insel], ['P1', true]);
  await clickTile(b);
  await clickTile(c);
  await clickTile(a); // again: taken out
  l = await list();
  assert.deepEqual(l[0].items, [b.name, c.name]);
  assert.deepEqual(l[0].tags, ['2 of 3|Fewer items than planned']);
  assert.equal(await statusLine(), '56 items in range, 54 not in a post yet');
  now = await tiles();
  assert.deepEqual([now[0].badge, now[0].insel], ['', false]);

  // A click on the card's free space deselects; the next tile starts Post 2, two days on.
  await card(1).locator('.pdate').click();
  assert.equal((await list())[0].sel, false);
  await clickTile(d);
  await page.click('#newPostBtn');
  l = await list();
  assert.deepEqual(l.map((p) => [p.date, p.items, p.sel]), [
    [await short('2026-03-02'), [b.name, c.name], false],
    [await short('2026-03-04'), [d.name], false],
    [await short('2026-03-06'), [], true],
  ]);
  assert.equal(l[2].empty, 'Select this post, then click items to add them');
  assert.deepEqual(l[2].tags, []);

  // × on a picture removes that item only; the selection stays.
  await card(1).locator(`.pic[title="${b.name}"] .rm`).click();
  l = await list();
  assert.deepEqual([l[0].items, l[2].sel], [[c.name], true]);

  // ↑ on Post 2 swaps dates with Post 1; the first ↑ and the last ↓ do nothing.
  await card(2).locator('[data-act="up"]').click();
  l = await list();
  assert.deepEqual(l.map((p) => p.items), [[d.name], [c.name], []]);
  assert.deepEqual(l.map((p) => p.date), [await short('2026-03-02'), await short('2026-03-04'), await short('2026-03-06')]);
  await card(1).locator('[data-act="up"]').click();
  await card(3).locator('[data-act="down"]').click();
  assert.deepEqual(await list(), l);
  assert.equal(await card(1).locator('[data-act="up"]').getAttribute('title'), 'Swap date with the post before');
  assert.equal(await card(1).locator('[data-act="down"]').getAttribute('title'), 'Swap date with the post after');

  // Posted, by its label: the selection and the dates stay.
  await card(1).locator('label.posted').click();
  l = await list();
  assert.deepEqual(l.map((p) => [p.done, p.sel]), [[true, false], [false, false], [false, true]]);
  assert.equal(await count(), '3 planned, 1 done');

  // ✕ shows on hover only, and deletes without asking.
  const del = card(3).locator('[data-act="del"]');
  await page.mouse.move(5, 5);
  assert.equal(await del.evaluate((e) => getComputedStyle(e).opacity), '0');
  await card(3).hover();
  assert.equal(await del.evaluate((e) => getComputedStyle(e).opacity), '1');
  await del.click();
  assert.equal(await count(), '2 planned, 1 done');
  // The selection went with the post: the next tile starts a new post.
  await clickTile(a);
  l = await list();
  assert.equal(l.length, 3);
  assert.deepEqual(l.find((p) => p.sel).items, [a.name]);
});

test('selecting another post touches only its tiles and the old one\'s; a step switch touches none', async () => {
  await clearPlan();
  const [a, b, c] = await tiles();
  const clickTile = (x) => page.click(`#library .tile[data-id="${x.id}"] .thumb`);
  await clickTile(a);
  await clickTile(b);
  await page.click('#newPostBtn');
  await clickTile(c);
  // Tile classes and badge texts written from now on (thumbnails arriving are not counted).
  await page.evaluate(() => {
    window.__touched = new Set();
    new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        const tile = el.closest('.tile');
        if (tile && (el === tile || el.closest('.badge'))) window.__touched.add(tile.dataset.id);
      }
    }).observe(document.getElementById('library'), { subtree: true, attributes: true, attributeFilter: ['class'], childList: true, characterData: true });
  });
  const touched = () => page.evaluate(() => [...window.__touched].sort());
  await card(1).locator('.pdate').click();
  assert.deepEqual(await touched(), [a.id, b.id, c.id].sort());
  const now = new Map((await tiles()).map((x) => [x.id, [x.badge, x.insel]]));
  assert.deepEqual([now.get(a.id), now.get(b.id), now.get(c.id)], [['P1', true], ['P1', true], ['P2', false]]);
  await page.evaluate(() => window.__touched.clear());
  await page.click('[data-pane="4"] [data-go="5"]');
  await page.click('[data-pane="5"] [data-go="4"]');
  assert.deepEqual(await touched(), []);
});

test('keyboard: Tab reaches cards and their controls; Enter selects; ↑ keeps focus on the moved post', async () => {
  await clearPlan();
  await setField('startDate', '2026-03-02');
  await page.click('#newPostBtn');
  await page.click('#newPostBtn');
  await card(2).locator('.pdate').click(); // deselect
  // Tab order inside a card: the card, ↑, ↓, Posted, ✕, then the next card.
  await card(1).focus();
  const order = [];
  for (let i = 0; i < 6; i++) {
    order.push(await page.evaluate(() => {
      const a = document.activeElement;
      return a.dataset.act || (a.classList.contains('post') ? `card ${a.querySelector('.pnum').textContent}` : a.tagName);
    }));
    await page.keyboard.press('Tab');
  }
  assert.deepEqual(order, ['card Post 1', 'up', 'down', 'done', 'del', 'card Post 2']);
  // The focused ✕ is visible.
  await card(1).locator('[data-act="del"]').focus();
  assert.equal(await card(1).locator('[data-act="del"]').evaluate((e) => getComputedStyle(e).opacity), '1');

  await card(2).focus();
  await page.keyboard.press('Enter');
  assert.deepEqual((await list()).map((p) => p.sel), [false, true]);
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.pnum')?.textContent), 'Post 2');
  await page.keyboard.press(' ');
  assert.deepEqual((await list()).map((p) => p.sel), [false, false]);

  // Mark the second post by selecting it and adding a tile, then move it up by keyboard.
  await page.keyboard.press('Enter');
  const [x] = await tiles();
  await page.click(`#library .tile[data-id="${x.id}"] .thumb`);
  await card(2).locator('[data-act="up"]').focus();
  await page.keyboard.press('Enter');
  const l = await list();
  assert.deepEqual(l.map((p) => p.items), [[x.name], []]);
  assert.equal(l[0].sel, true);
  const focused = await page.evaluate(() => {
    const a = document.activeElement;
    return [a.dataset.act, a.closest('.post')?.querySelector('.pnum').textContent];
  });
  assert.deepEqual(focused, ['up', 'Post 1']);
  // Space on the Posted box ticks it.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press(' ');
  assert.deepEqual((await list()).map((p) => p.done), [true, false]);
});

// The calendar as shown: month title, weekday row, cells with their chips.
const calendar = () => page.evaluate(() => ({
  month: document.querySelector('.calmonth').textContent,
  weekdays: [...document.querySelectorAll('.wd')].map((w) => w.textContent),
  cells: [...document.querySelectorAll('.cell')].map((c) => ({
    day: c.dataset.day,
    num: c.querySelector('.dnum').textContent,
    out: c.classList.contains('out'),
    opacity: getComputedStyle(c).opacity,
    chips: [...c.querySelectorAll('.chip')].map((x) => x.textContent),
  })),
  hint: document.querySelector('.calhint').textContent,
}));

test('calendar: March 2026 has 42 cells from Monday 23 February; chips drag to other days and months', async () => {
  await clearPlan();
  await setField('perWeek', '3');
  await setField('startDate', '2026-03-02');
  await page.click('#autoBtn');
  await view('calendar');
  let cal = await calendar();
  assert.equal(cal.month, 'March 2026');
  assert.deepEqual(cal.weekdays, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
  assert.equal(cal.cells.length, 42);
  assert.deepEqual([cal.cells[0].day, cal.cells[0].num, cal.cells[0].out, cal.cells[0].opacity], ['2026-02-23', '23', true, '0.35']);
  assert.deepEqual([cal.cells[6].day, cal.cells[6].out, cal.cells[6].opacity], ['2026-03-01', false, '1']);
  assert.equal(cal.cells.at(-1).day, '2026-04-05');
  assert.equal(cal.hint, 'Drag a post to another day to move it. Click a post to select it.');
  const on = (c, day) => c.cells.find((x) => x.day === day).chips;
  assert.deepEqual(on(cal, '2026-03-02'), ['P1']);
  assert.deepEqual(on(cal, '2026-03-04'), ['P2']);
  assert.equal(await page.getAttribute('.chip >> nth=0', 'title'), 'Post 1');
  const chips = await page.locator('.chip').count();

  // A real drag: P1 onto the 5th (after P2, so it becomes Post 2 by its date).
  const cell = (day) => page.locator(`.cell[data-day="${day}"]`);
  await page.locator('.chip', { hasText: /^P1$/ }).dragTo(cell('2026-03-05'));
  cal = await calendar();
  assert.deepEqual(on(cal, '2026-03-02'), []);
  assert.deepEqual(on(cal, '2026-03-04'), ['P1']);
  assert.deepEqual(on(cal, '2026-03-05'), ['P2']);
  assert.equal(await page.locator('.chip.sel').textContent(), 'P2', 'the dropped post is selected');
  assert.equal(await page.locator('.cell.over').count(), 0);

  // Onto a day of the next month shown in the grid: the calendar stays on March. By hand,
  // to see the dashed highlight on the cell under the pointer while dragging.
  const box = async (loc) => { const b = await loc.boundingBox(); return [b.x + b.width / 2, b.y + b.height / 2]; };
  await page.mouse.move(...await box(page.locator('.chip', { hasText: /^P2$/ })));
  await page.mouse.down();
  await page.mouse.move(...await box(cell('2026-03-20')), { steps: 5 });
  const [x, y] = await box(cell('2026-04-02'));
  await page.mouse.move(x, y, { steps: 5 });
  await page.mouse.move(x + 2, y + 2); // the harness delivers a move's dragover with the next one
  assert.deepEqual(await page.$$eval('.cell.over', (els) => els.map((e) => [e.dataset.day, getComputedStyle(e).outlineStyle])), [['2026-04-02', 'dashed']]);
  await page.mouse.up();
  cal = await calendar();
  assert.equal(cal.month, 'March 2026');
  assert.equal(cal.cells.filter((c) => c.chips.length).length > 0, true);
  assert.equal(await page.locator('.chip').count(), chips);
  const moved = await page.locator('.chip.sel');
  assert.equal(await moved.evaluate((e) => e.closest('.cell').dataset.day), '2026-04-02');
  // In the list it is the post on that day.
  await view('list');
  const l = await list();
  assert.equal(l.find((p) => p.sel).date, await short('2026-04-02'));
  await view('calendar');

  // A click on a chip selects; a second clears. Done posts are faded.
  const first = page.locator('.chip').first();
  await first.click();
  assert.equal(await page.locator('.chip.sel').count(), 1);
  assert.equal(await page.locator('.chip.sel').textContent(), 'P1');
  await page.locator('.chip', { hasText: /^P1$/ }).press('Enter');
  assert.equal(await page.locator('.chip.sel').count(), 0);

  // Done posts: faded, and said so in the tooltip.
  await view('list');
  await card(1).locator('label.posted').click();
  await view('calendar');
  const done = page.locator('.chip', { hasText: /^P1$/ });
  assert.deepEqual([await done.getAttribute('title'), await done.evaluate((e) => getComputedStyle(e).opacity)], ['Post 1 (done)', '0.45']);

  // Navigation moves a month at a time.
  await page.click('[aria-label="Next month"]');
  assert.equal((await calendar()).month, 'April 2026');
  await page.click('[aria-label="Previous month"]');
  await page.click('[aria-label="Previous month"]');
  assert.equal((await calendar()).month, 'February 2026');
});

test('calendar: February 2027 takes 28 cells; today is in bold accent', async () => {
  // Changing the start day re-dates the plan and lets the calendar choose its month again.
  await setField('startDate', '2027-02-01');
  let cal = await calendar();
  assert.equal(cal.month, 'February 2027');
  assert.equal(cal.cells.length, 28);
  assert.deepEqual([cal.cells[0].day, cal.cells.at(-1).day], ['2027-02-01', '2027-02-28']);
  assert.ok(cal.cells.every((c) => !c.out));
  const today = await todayKey();
  await setField('startDate', today);
  cal = await calendar();
  const cell = page.locator(`.cell[data-day="${today}"] .dnum`);
  assert.deepEqual(await cell.evaluate((e) => [getComputedStyle(e).fontWeight, getComputedStyle(e).color]), ['700', 'rgb(142, 151, 255)']);
  assert.equal(await page.locator('.cell.today').count(), 1);
});

test('Reuse: done posts of 60 days are due, 59 not; the days field; re-edit as a new post', async () => {
  await clearPlan();
  // Days are counted in 24-hour days from local midnight, so late in the evening after the
  // clocks went back a post of 59 days counts 60: hold the page's clock at today's noon.
  await page.clock.setFixedTime(await page.evaluate(() => { const d = new Date(); d.setHours(12, 0, 0, 0); return d.getTime(); }));
  const today = await todayKey();
  // One post a day, from 60 days ago.
  await setField('perWeek', '7');
  await setField('startDate', addDays(today, -60));
  await page.click('#autoBtn');
  await view('list');
  await card(1).locator('label.posted').click();
  await card(2).locator('label.posted').click();
  await view('reuse');
  const reuse = () => page.evaluate(() => ({
    heads: [...document.querySelectorAll('.reuse h3')].map((h) => h.textContent),
    due: [...document.querySelectorAll('.due')].map((d) => ({
      line: d.firstElementChild.textContent, pics: d.querySelectorAll('.pic').length, rm: d.querySelectorAll('.rm').length,
    })),
    days: document.getElementById('reeditDays').value,
    text: document.getElementById('postsBody').textContent,
  }));
  let r = await reuse();
  assert.deepEqual(r.heads, ['Starred, not used yet (0)', 'Due a re-edit (1)']);
  assert.match(r.text, /Every starred item is already in a post\. Star more in the Pick step\./);
  assert.match(r.text, /Suggest posts that went out at least\s*days ago/);
  assert.deepEqual(r.due, [{ line: `Post 1, posted ${await short(addDays(today, -60))} (60 days ago)`, pics: 3, rm: 0 }]);
  assert.equal(r.days, '60');

  await setField('reeditDays', '59');
  r = await reuse();
  assert.equal(r.due.length, 2);
  assert.equal(r.due[1].line, `Post 2, posted ${await short(addDays(today, -59))} (59 days ago)`);
  for (const v of ['0', '']) {
    await setField('reeditDays', v);
    r = await reuse();
    assert.deepEqual([r.days, r.due.length], ['60', 1]);
  }
  await setField('reeditDays', '-5'); // used as 1
  r = await reuse();
  assert.deepEqual([r.days, r.due.length], ['1', 2]);
  await setField('reeditDays', '60');

  const before = parseInt(await count(), 10);
  await page.click('[data-reedit]');
  const added = await page.evaluate(() => document.getElementById('status').textContent);
  r = await reuse();
  assert.equal(r.due.length, 0);
  assert.match(r.text, /Nothing yet\. Posts you mark as done show up here once they're old enough\./);
  await view('list');
  const l = await list();
  assert.equal(l.length, before + 1);
  const fresh = l.find((p) => p.sel);
  assert.ok(fresh.tags.includes('Re-edit'));
  assert.equal(fresh.done, false);
  assert.equal(added, `Added a re-edit post on ${fresh.date}. Edit it with a new song or grade.`);
});

test('Reuse: a starred item is suggested until a click puts it in a post', async () => {
  await clearPlan();
  // Star the second item in review mode.
  await page.click('#stepper .node[data-step="3"] .hit');
  const [, second] = await tiles();
  await page.click(`#library .tile[data-id="${second.id}"] .thumb`);
  await page.waitForSelector('#review:not([hidden])');
  await page.keyboard.press('s');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#review', { state: 'hidden' });
  await page.click('[data-pane="3"] [data-go="4"]');
  await view('reuse');
  const sugg = () => page.$$eval('[data-sugg]', (els) => els.map((e) => [e.dataset.sugg, e.title]));
  assert.deepEqual(await sugg(), [[second.id, second.name]]);
  assert.match(await page.textContent('#postsBody'), /Starred, not used yet \(1\)Click one to add it to the selected post, or to start a new post\./);
  await page.click('[data-sugg]');
  assert.deepEqual(await sugg(), []);
  assert.equal(await count(), '1 planned');
  await view('list');
  const l = await list();
  assert.deepEqual(l.map((p) => [p.items, p.sel]), [[[second.name], true]]);
});

test('a long list: built in slices, cards kept across redraws, numbers follow the order', async () => {
  await clearPlan();
  await setField('perWeek', '7');
  await setField('startDate', '2026-03-02');
  await setField('perPost', '1');
  await page.click('#autoBtn');
  await page.waitForFunction(() => !document.querySelector('#postsBody .pending'));
  let l = await list();
  assert.equal(l.length, 56);
  assert.deepEqual(l.map((p) => p.num), l.map((_, i) => `Post ${i + 1}`));
  assert.deepEqual(l.map((p) => p.date), await Promise.all(l.map((_, i) => short(addDays('2026-03-02', i)))));
  // A thumbnail that arrives changes its card, so let the background run finish first.
  let made = -1;
  for (let still = 0; still < 8;) {
    const now = await page.$$eval('#library img[data-tid][src]', (els) => els.length);
    still = now === made ? still + 1 : 0;
    made = now;
    await page.waitForTimeout(250);
  }
  // Mark every card element, then select one and delete the first: only the touched cards
  // are new elements, the others keep theirs and show their new numbers.
  await page.$$eval('#postsBody .post', (els) => els.forEach((e, i) => { e.__mark = i + 1; }));
  await card(30).locator('.pdate').click();
  await card(1).hover();
  await card(1).locator('[data-act="del"]').click();
  l = await list();
  assert.equal(l.length, 55);
  assert.deepEqual(l.map((p) => p.num), l.map((_, i) => `Post ${i + 1}`));
  assert.deepEqual(l.map((p) => p.sel).indexOf(true), 28);
  const marks = await page.$$eval('#postsBody .post', (els) => els.map((e) => [e.__mark ?? null, e.getAttribute('aria-label').split(',')[0]]));
  // The touched card is new; a kept card is never shown in another post's place. (How many
  // untouched cards keep their elements varies from run to run: a speed matter, not asked here.)
  assert.equal(marks[28][0], null);
  assert.deepEqual(marks.filter(([m], i) => m !== null && m !== i + 2), []);
  assert.deepEqual(marks.map(([, label]) => label), marks.map((_, i) => `Post ${i + 1}`));
  await setField('perPost', '3');
});
