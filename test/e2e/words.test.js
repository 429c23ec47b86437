// A post's words in Chromium: the selected card's Caption, Platform and Time, the warnings of
// the platform's limits, the calendar's times; the words following their posts through the
// list's moves, a calendar drag, auto-plan, a restart and another folder; the export's
// caption.txt files and posting-schedule.csv beside an unchanged posting-plan.csv.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { pageOpener, putFiles, stubPicker, waitForStatus, statusText } from './helpers.js';

const start = pageOpener();
const SHOTS = process.env.TIDEWICK_SHOTS || '';

// Stand-in photos: each is a clip dated by its file time.
const A = { 'a1.jpg': 'one', 'a2.jpg': 'two!', 'a3.jpg': 'three', 'a4.jpg': 'four', 'a5.jpg': 'five!', 'sub/a6.jpg': 'six' };
const B = { 'b1.jpg': 'bee', 'b2.jpg': 'bees' };
const key = (rel, files = A, name = 'A') => `${name}/${rel}|${Buffer.byteLength(files[rel])}`;
const SETTINGS = { perPost: '3', perWeek: '3', startDate: '2026-12-20', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 };
const PLAN = {
  settings: SETTINGS,
  posts: [
    { keys: ['a1.jpg', 'a2.jpg', 'a3.jpg', 'a4.jpg', 'a5.jpg'].map((r) => key(r)), done: false, date: '2026-12-20', reedit: false, reedited: false },
    { keys: [key('sub/a6.jpg')], done: false, date: '2026-12-22', reedit: false, reedited: false },
    { keys: [key('a2.jpg')], done: false, date: '2026-12-24', reedit: false, reedited: false },
  ],
  ratings: {},
};

async function load(page, name, files) {
  await putFiles(page, name, files);
  await stubPicker(page, name);
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.evaluate(() => document.getElementById('openBtn').click()); // hidden after the first load
  await waitForStatus(page, /^(Loaded |Restored your plan for )/);
  await page.evaluate(() => document.querySelector('#rail [data-go="4"]').click());
}

async function planned(plan = PLAN) {
  const ctx = await start();
  await ctx.page.evaluate((text) => localStorage.setItem('reelwright-v1', text), JSON.stringify(plan));
  await load(ctx.page, 'A', A);
  return ctx;
}

const card = (page, n) => page.locator('#postsBody .post').nth(n - 1);
const select = async (page, n) => {
  await card(page, n).locator('.phead .pnum').click();
  await page.waitForSelector('#postsBody .post.sel .words');
};
// The list as shown: per card its items, the time in its header, its platform tag, its caption
// line or field, and its warnings.
const cards = (page) => page.evaluate(() => [...document.querySelectorAll('#postsBody .post')].map((c) => ({
  items: [...c.querySelectorAll('.pic')].map((p) => p.title).join(' '),
  time: c.querySelector('.ptime').textContent,
  platform: c.querySelector('.tag.plat')?.textContent ?? '',
  caption: c.querySelector('textarea')?.value ?? c.querySelector('.pcap')?.textContent ?? '',
  warns: [...c.querySelectorAll('.warns li')].map((l) => l.textContent),
  done: c.classList.contains('done'),
})));
const settle = (page) => page.waitForTimeout(500); // past the 300 ms save delay
const stored = async (page, k) => JSON.parse(await page.evaluate((k) => localStorage.getItem(k), k));

test('the selected card: Caption, Platform and Time; count and warnings as typed; the calendar shows times', async () => {
  const { page, errors } = await planned();
  await select(page, 1);
  const sel = card(page, 1);
  // The fields are found by their labels.
  const caption = sel.getByLabel('Caption', { exact: true });
  const platform = sel.getByLabel('Platform', { exact: true });
  const time = sel.getByLabel('Time', { exact: true });
  assert.equal(await platform.inputValue(), '');
  assert.equal(await time.inputValue(), '18:00');
  assert.equal(await sel.locator('.wcount').textContent(), '0 characters');
  // Only the selected card has fields.
  assert.equal(await page.locator('#postsBody .words').count(), 1);

  await caption.click();
  await page.keyboard.type('Sunset 🌅 at the pier');
  await page.keyboard.press('Enter');
  await page.keyboard.type('#sea @friend');
  assert.equal(await sel.locator('.wcount').textContent(), '33 characters');
  assert.equal(await caption.evaluate((t) => t === document.activeElement), true, 'typing keeps the field');

  await platform.selectOption('x');
  assert.equal(await platform.evaluate((t) => t === document.activeElement), true, 'the redraw keeps focus on the field');
  let c = (await cards(page))[0];
  assert.deepEqual(c.warns, ['5 photos: X takes up to 4']);
  assert.equal(c.platform, 'X');
  assert.equal(await sel.locator('.wcount').textContent(), '34 / 280'); // the emoji weighs 2 on X

  // A control character pasted in is left out, with a word why.
  await caption.fill('Bell\u0007 here');
  assert.equal(await caption.inputValue(), 'Bell here');
  assert.match(await statusText(page), /^Left out a control character/);

  // 100,000 characters are kept, counted and warned about; nothing is cut.
  await caption.fill('w'.repeat(100000));
  c = (await cards(page))[0];
  assert.deepEqual(c.warns, ['5 photos: X takes up to 4', 'Caption of 100,000 characters: X takes 280']);
  assert.equal(await sel.locator('.wcount').textContent(), '100,000 / 280');
  assert.equal(await sel.locator('.wcount.over').count(), 1);
  await caption.fill('Sunset 🌅\n#sea');

  // Its own time, and the plan's for the others.
  await time.fill('07:45');
  await time.blur();
  assert.deepEqual((await cards(page)).map((x) => x.time), ['07:45', '18:00', '18:00']);
  await page.fill('#postTime', '19:30');
  await page.locator('#postTime').blur();
  assert.deepEqual((await cards(page)).map((x) => x.time), ['07:45', '19:30', '19:30']);
  // ↑ and ↓ move a time by quarter hours; a time that can't be read is refused and put back.
  const own = card(page, 1).getByLabel('Time', { exact: true });
  await own.press('ArrowUp');
  assert.equal(await card(page, 1).getByLabel('Time', { exact: true }).inputValue(), '08:00');
  await card(page, 1).getByLabel('Time', { exact: true }).press('ArrowDown');
  await card(page, 1).getByLabel('Time', { exact: true }).press('ArrowDown');
  assert.deepEqual((await cards(page)).map((x) => x.time), ['07:30', '19:30', '19:30']);
  await card(page, 1).getByLabel('Time', { exact: true }).fill('7.45 am');
  await card(page, 1).getByLabel('Time', { exact: true }).press('Enter');
  assert.equal(await card(page, 1).getByLabel('Time', { exact: true }).inputValue(), '07:45');
  await card(page, 1).getByLabel('Time', { exact: true }).fill('25:00');
  await card(page, 1).getByLabel('Time', { exact: true }).press('Enter');
  assert.equal(await statusText(page), 'Write a time as hours and minutes on the 24-hour clock, such as 18:00.');
  assert.equal(await card(page, 1).getByLabel('Time', { exact: true }).inputValue(), '07:45');
  assert.deepEqual((await cards(page)).map((x) => x.time), ['07:45', '19:30', '19:30']);

  // Escape leaves a field for its card.
  await card(page, 1).getByLabel('Caption', { exact: true }).focus();
  await page.keyboard.press('Escape');
  assert.equal(await card(page, 1).evaluate((el) => el === document.activeElement), true);
  // A click in a field doesn't deselect the post.
  await card(page, 1).getByLabel('Caption', { exact: true }).click();
  assert.equal(await page.locator('#postsBody .post.sel').count(), 1);
  if (SHOTS) await card(page, 1).screenshot({ path: path.join(SHOTS, 'card-words.png') });

  // Another post selected: the first keeps its words, shows its caption's first line and warnings.
  await select(page, 2);
  c = (await cards(page))[0];
  assert.deepEqual([c.caption, c.platform, c.time, c.warns], ['Sunset 🌅', 'X', '07:45', ['5 photos: X takes up to 4']]);

  await page.click('#postsCol [data-view="calendar"]');
  await page.click('.calnav[data-nav="1"]'); // from November to December 2026 if needed
  const month = await page.textContent('.calmonth');
  if (!/December 2026/.test(month)) await page.click('.calnav[data-nav="-1"]');
  const chips = await page.evaluate(() => [...document.querySelectorAll('.chip')].map((x) => [x.textContent, x.getAttribute('aria-label'),
    getComputedStyle(x, '::after').content]));
  const [t1, t2] = ['07:45', '19:30'];
  assert.deepEqual(chips, [
    ['P1', `Post 1, ${t1}`, `"${t1}"`],
    ['P2', `Post 2, ${t2}`, `"${t2}"`],
    ['P3', `Post 3, ${t2}`, `"${t2}"`],
  ]);
  if (SHOTS) await page.locator('#postsCol').screenshot({ path: path.join(SHOTS, 'calendar-times.png') });
  assert.deepEqual(errors, []);
});

// Types the words of post n through its card.
async function write(page, n, { caption, platform, time }) {
  await select(page, n);
  const sel = card(page, n);
  if (caption !== undefined) await sel.getByLabel('Caption', { exact: true }).fill(caption);
  if (platform !== undefined) await sel.getByLabel('Platform', { exact: true }).selectOption(platform);
  if (time !== undefined) {
    await card(page, n).getByLabel('Time', { exact: true }).fill(time);
    await card(page, n).getByLabel('Time', { exact: true }).blur();
  }
}

test('words follow their posts: moves, a calendar drag, auto-plan, a restart, another folder and back', async () => {
  const { page } = await planned();
  await write(page, 1, { caption: 'Five of them\n🌊', platform: 'instagram' });
  await write(page, 2, { caption: 'Six, alone', time: '09:15' });
  const six = 'a6.jpg';
  const byItems = async () => Object.fromEntries((await cards(page)).map((c) => [c.items, [c.caption.split('\n')[0], c.platform, c.time]]));
  const want = { 'a1.jpg a2.jpg a3.jpg a4.jpg a5.jpg': ['Five of them', 'Instagram', '18:00'], [six]: ['Six, alone', '', '09:15'], 'a2.jpg': ['', '', '18:00'] };
  assert.deepEqual(await byItems(), want);

  // ↓ on post 2: dates swap, so the posts change places; the words stay with their items.
  await card(page, 2).locator('[data-act="down"]').click();
  assert.deepEqual((await cards(page)).map((c) => c.items), ['a1.jpg a2.jpg a3.jpg a4.jpg a5.jpg', 'a2.jpg', six]);
  assert.deepEqual(await byItems(), want);

  // A drag in the calendar to the 30th: the post moves to the end, with its words.
  await page.click('#postsCol [data-view="calendar"]');
  const m = await page.textContent('.calmonth');
  if (!/December 2026/.test(m)) await page.click(`.calnav[data-nav="${/November/.test(m) ? 1 : -1}"]`);
  await page.locator('.chip', { hasText: /^P1$/ }).dragTo(page.locator('.cell[data-day="2026-12-30"]'));
  await page.click('#postsCol [data-view="list"]');
  assert.deepEqual((await cards(page)).map((c) => c.items), ['a2.jpg', six, 'a1.jpg a2.jpg a3.jpg a4.jpg a5.jpg']);
  assert.deepEqual(await byItems(), want);

  // Undo and redo of the drag move the post back and forth; its words go with it.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Control+z');
  assert.deepEqual((await cards(page)).map((c) => c.items), ['a1.jpg a2.jpg a3.jpg a4.jpg a5.jpg', 'a2.jpg', six]);
  assert.deepEqual(await byItems(), want);
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual((await cards(page)).map((c) => c.items), ['a2.jpg', six, 'a1.jpg a2.jpg a3.jpg a4.jpg a5.jpg']);
  assert.deepEqual(await byItems(), want);

  // The saved plan keeps its own members only; the words are stored beside it, per folder.
  await settle(page);
  const plan = await stored(page, 'reelwright-v1');
  for (const p of plan.posts) assert.deepEqual(Object.keys(p), ['keys', 'done', 'date', 'reedit', 'reedited']);
  const words = await stored(page, 'tidewick-words-v1');
  assert.deepEqual(Object.keys(words.folders), ['A']);
  assert.equal(words.folders.A.posts.length, 2);

  // A restart: the words come back with the plan.
  await page.reload();
  await load(page, 'A', A);
  assert.deepEqual(await byItems(), want);

  // Auto-plan keeps the posts marked Posted, and their words; the others are replaced.
  await card(page, 2).locator('input[data-act="done"]').check();
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => d.accept().catch(() => {}));
  await page.click('#autoBtn');
  await page.waitForFunction(() => document.querySelectorAll('#postsBody .post').length > 1);
  const after = await cards(page);
  const kept = after.filter((c) => c.done);
  assert.deepEqual(kept.map((c) => [c.items, c.caption, c.time]), [[six, 'Six, alone', '09:15']]);
  assert.ok(after.filter((c) => !c.done).every((c) => c.caption === '' && c.platform === '' && c.time === '18:00'));
  await write(page, 1, { caption: 'Fresh one', platform: 'tiktok' });
  const items1 = (await cards(page))[0].items;
  await settle(page);

  // Folder B replaces the saved plan; back in A, A's own plan comes back whole by itself.
  await load(page, 'B', B);
  assert.deepEqual((await cards(page)), []);
  await settle(page);
  await load(page, 'A', A);
  await page.waitForFunction(() => /^Restored your plan for A:/.test(document.getElementById('status').textContent));
  const back = await cards(page);
  assert.deepEqual(back.filter((c) => c.caption).map((c) => [c.items, c.caption, c.platform]).sort(),
    [[six, 'Six, alone', ''], [items1, 'Fresh one', 'TikTok']].sort());
});

test('export: caption.txt in each post folder with a caption, the schedule beside the unchanged plan', async () => {
  const { page, errors } = await planned();
  const captions = [
    'Morning at the pier 🌅\n"Best" light, it\'s true\n#sea #sunrise',
    '=HYPERLINK("http://x")',
    '@friend — thanks! 🙌🏽',
  ];
  await write(page, 1, { caption: captions[0], platform: 'instagram' });
  await write(page, 2, { caption: captions[1], platform: 'x', time: '07:05' });
  await write(page, 3, { caption: captions[2], platform: 'youtube' });
  await page.click('#postsBody .post.sel .pnum'); // nothing selected
  await page.evaluate(() => document.querySelector('#rail [data-go="5"]').click());
  await putFiles(page, 'Out', {});
  await stubPicker(page, 'Out');
  await page.click('#exportBtn');
  assert.match(await waitForStatus(page, /^Export/), /^Exported 3 post folders/);

  const read = (rel) => page.evaluate(async (rel) => {
    let d = await (await navigator.storage.getDirectory()).getDirectoryHandle('Out');
    const parts = rel.split('/');
    for (const p of parts.slice(0, -1)) d = await d.getDirectoryHandle(p);
    return [...new Uint8Array(await (await (await d.getFileHandle(parts.at(-1))).getFile()).arrayBuffer())];
  }, rel).then((b) => Buffer.from(b));
  const names = await page.evaluate(async () => {
    const out = [];
    async function visit(dir, prefix) {
      for await (const [n, h] of dir.entries()) {
        if (h.kind === 'directory') await visit(h, `${prefix}${n}/`);
        else out.push(prefix + n);
      }
    }
    await visit(await (await navigator.storage.getDirectory()).getDirectoryHandle('Out'), '');
    return out.sort();
  });
  assert.deepEqual(names, [
    'Post 01 - 2026-12-20/01_a1.jpg', 'Post 01 - 2026-12-20/02_a2.jpg', 'Post 01 - 2026-12-20/03_a3.jpg',
    'Post 01 - 2026-12-20/04_a4.jpg', 'Post 01 - 2026-12-20/05_a5.jpg', 'Post 01 - 2026-12-20/caption.txt',
    'Post 02 - 2026-12-22/01_a6.jpg', 'Post 02 - 2026-12-22/caption.txt',
    'Post 03 - 2026-12-24/01_a2.jpg', 'Post 03 - 2026-12-24/caption.txt',
    'posting-plan.csv', 'posting-schedule.csv',
  ]);
  assert.deepEqual(await read('Post 01 - 2026-12-20/caption.txt'), Buffer.from(captions[0], 'utf8'));
  assert.deepEqual(await read('Post 02 - 2026-12-22/caption.txt'), Buffer.from(captions[1], 'utf8'));
  assert.deepEqual(await read('Post 03 - 2026-12-24/caption.txt'), Buffer.from(captions[2], 'utf8'));

  // The plan spreadsheet is what it was before posts had words.
  const PLAN_CSV = [
    '"Post","Date","Posted","Clips"',
    '"1","2026-12-20","no","A/a1.jpg ; A/a2.jpg ; A/a3.jpg ; A/a4.jpg ; A/a5.jpg"',
    '"2","2026-12-22","no","A/sub/a6.jpg"',
    '"3","2026-12-24","no","A/a2.jpg"',
  ].join('\n');
  assert.deepEqual(await read('posting-plan.csv'), Buffer.from(PLAN_CSV, 'utf8'));
  const SCHEDULE = '\ufeff' + [
    '"Date","Time","Platform","Caption","Items","Folder","Files"',
    '"2026-12-20","18:00","Instagram","Morning at the pier 🌅\n""Best"" light, it\'s true\n#sea #sunrise","5","Post 01 - 2026-12-20","01_a1.jpg ; 02_a2.jpg ; 03_a3.jpg ; 04_a4.jpg ; 05_a5.jpg"',
    '"2026-12-22","07:05","X","\'=HYPERLINK(""http://x"")","1","Post 02 - 2026-12-22","01_a6.jpg"',
    '"2026-12-24","18:00","YouTube Shorts","\'@friend — thanks! 🙌🏽","1","Post 03 - 2026-12-24","01_a2.jpg"',
  ].join('\r\n');
  const schedule = await read('posting-schedule.csv');
  assert.deepEqual([...schedule.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(schedule.toString('utf8'), SCHEDULE);

  // "Download plan as a spreadsheet" offers both, with the same bytes.
  assert.equal(await page.isVisible('#csvMenu'), false);
  await page.click('#csvBtn');
  assert.equal(await page.getAttribute('#csvBtn', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'csvPlanBtn');
  for (const [btn, name, bytes] of [['#csvScheduleBtn', 'posting-schedule.csv', schedule], ['#csvPlanBtn', 'posting-plan.csv', Buffer.from(PLAN_CSV)]]) {
    if (!(await page.isVisible('#csvMenu'))) await page.click('#csvBtn');
    const download = page.waitForEvent('download');
    await page.click(btn);
    const d = await download;
    assert.equal(d.suggestedFilename(), name);
    assert.deepEqual(await fsp.readFile(await d.path()), bytes);
    assert.equal(await page.isVisible('#csvMenu'), false);
  }
  // Escape closes the choice and goes back to the button.
  await page.click('#csvBtn');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#csvMenu'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'csvBtn');
  await page.click('#csvBtn');
  await page.click('#exportSummary');
  assert.equal(await page.isVisible('#csvMenu'), false);
  assert.deepEqual(errors, []);
});

test('a caption of 100,000 characters with control characters: kept whole in caption.txt, cut to a cell in the schedule', async () => {
  const { page } = await planned({ ...PLAN, posts: [PLAN.posts[1]] });
  const long = `${'Wave 🌊, '.repeat(12500)}end`; // 100,003 characters as seen
  await select(page, 1);
  await card(page, 1).getByLabel('Caption', { exact: true }).fill(`\u0001${long}\u0000`);
  assert.match(await statusText(page), /^Left out 2 control characters/);
  assert.deepEqual((await cards(page))[0].warns, ['Caption of 100,003 characters: no platform takes more than 63,206']);
  await card(page, 1).getByLabel('Platform', { exact: true }).selectOption('facebook');
  assert.deepEqual((await cards(page))[0].warns, ['Caption of 100,003 characters: Facebook takes 63,206']);
  await page.click('#postsBody .post.sel .pnum');
  await page.evaluate(() => document.querySelector('#rail [data-go="5"]').click());
  await putFiles(page, 'Out', {});
  await stubPicker(page, 'Out');
  await page.click('#exportBtn');
  assert.match(await waitForStatus(page, /^Export/), /^Exported 1 post folders/);
  const text = (rel) => page.evaluate(async (rel) => {
    let d = await (await navigator.storage.getDirectory()).getDirectoryHandle('Out');
    const parts = rel.split('/');
    for (const p of parts.slice(0, -1)) d = await d.getDirectoryHandle(p);
    return (await d.getFileHandle(parts.at(-1))).getFile().then((f) => f.text());
  }, rel);
  assert.equal(await text('Post 01 - 2026-12-22/caption.txt'), long);
  // Two rows of seven fields: the long caption stays inside its quotes, cut with an ellipsis.
  const rows = (await text('posting-schedule.csv')).replace(/^\ufeff/, '').split('\r\n');
  assert.equal(rows.length, 2);
  const fields = rows[1].slice(1, -1).split('","');
  assert.equal(fields.length, 7);
  assert.ok(fields[3].length <= 32767 && fields[3].endsWith('…') && long.startsWith(fields[3].slice(0, -1)));
  assert.deepEqual(fields.filter((_, i) => i !== 3), ['2026-12-22', '18:00', 'Facebook', '1', 'Post 01 - 2026-12-22', '01_a6.jpg']);
});
