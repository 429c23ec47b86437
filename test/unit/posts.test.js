// Posts and their dates: ordering, field reading, spacing, calendar arithmetic, hand edits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  sortPosts, readField, gap, startKey, addDays, respace, nextFreeDate, postNumbersByClip,
  daysSince, makePost, toggleItem, movePost, setDone, deletePost, removeItem, addEmptyPost,
  clearPlan, dropOnDay, reeditPost, selectPost, readReeditDays, storedReeditDays, starredUnused, duePosts,
} from '../../src/js/core/posts.js';
import { monthCells, shiftMonth, calendarMonth } from '../../src/js/core/calendar.js';

const TODAY = '2026-03-10';
const set = (perWeek = '3', startDate = '') => ({ perPost: '3', perWeek, startDate, today: TODAY });
const post = (id, date, extra = {}) => makePost(id, { date, ...extra });
const plan = (posts = [], selected = null, nextPostId = 100) => ({ posts, selected, nextPostId });
const shape = (posts) => posts.map((p) => [p.id, p.date ?? null]);

test('sortPosts: by date text, undated last, equal dates by id', () => {
  const posts = [post(5), post(3, '2026-03-04'), post(1, '2026-03-04'), post(2, ''), post(4, '2026-02-28')];
  assert.deepEqual(sortPosts(posts).map((p) => p.id), [4, 1, 3, 2, 5]);
});

test('reading the planning fields, and the gap they give', () => {
  const cases = [
    ['', 3, 2], ['0', 3, 2], ['abc', 3, 2], [' ', 3, 2], ['-2', 1, 7], ['0.5', 1, 7],
    ['1', 1, 7], ['2', 2, 4], ['3', 3, 2], ['4', 4, 2], ['5', 5, 1], ['21', 21, 1], ['40', 40, 1],
  ];
  for (const [text, value, days] of cases) {
    assert.equal(readField(text), value, `read ${JSON.stringify(text)}`);
    assert.equal(gap({ perWeek: text }), days, `gap ${JSON.stringify(text)}`);
  }
  assert.equal(startKey(set('3', '2026-12-24')), '2026-12-24');
  assert.equal(startKey(set('3', '')), TODAY);
});

test('respace offsets from the start day by posts per week', () => {
  const table = {
    1: [0, 7, 14, 21, 28],
    2: [0, 4, 7, 11, 14, 18, 21],
    3: [0, 2, 5, 7, 9, 12, 14],
    4: [0, 2, 4, 5, 7, 9, 11, 12, 14],
    5: [0, 1, 3, 4, 6, 7, 8, 10],
    7: [0, 1, 2, 3, 4, 5, 6, 7],
    14: [0, 1, 1, 2, 2, 3, 3],
    21: [0, 0, 1, 1, 1, 2, 2, 2, 3],
    '': [0, 2, 5, 7], // empty reads as 3
  };
  for (const [perWeek, offsets] of Object.entries(table)) {
    // Ids in reverse, so the result order shows that equal days keep list order only by id.
    const posts = offsets.map((_, i) => post(i + 1));
    respace(posts, set(perWeek, '2026-03-30'));
    assert.deepEqual(posts.map((p) => p.date), offsets.map((o) => addDays('2026-03-30', o)), `perWeek ${perWeek}`);
    assert.deepEqual(posts.map((p) => p.id), offsets.map((_, i) => i + 1));
  }
});

test('respace keeps done posts on their day (or undated) and may share a day with them', () => {
  const posts = [post(1, '2026-01-05', { done: true }), post(2, '2026-05-01'), post(3), post(4, undefined, { done: true }), post(5, '2025-01-01')];
  respace(posts, set('3', '2026-03-02'));
  assert.deepEqual(shape(posts), [[1, '2026-01-05'], [2, '2026-03-02'], [3, '2026-03-04'], [5, '2026-03-07'], [4, null]]);
  const again = [post(1, '2026-03-04', { done: true }), post(2)];
  respace(again, set('3', '2026-03-02'));
  respace(again, set('3', '2026-03-02'));
  assert.deepEqual(shape(again), [[2, '2026-03-02'], [1, '2026-03-04']]);
  // With "First post on" empty, today is the start.
  const p = [post(9)];
  respace(p, set('3', ''));
  assert.equal(p[0].date, TODAY);
});

test('addDays: month, year and leap-day roll-over, negative days, across DST', () => {
  const cases = [
    ['2026-01-30', 2, '2026-02-01'], ['2026-12-31', 1, '2027-01-01'], ['2028-02-28', 1, '2028-02-29'],
    ['2028-02-29', 1, '2028-03-01'], ['2027-02-28', 1, '2027-03-01'], ['2027-03-01', -1, '2027-02-28'],
    ['2026-03-01', -6, '2026-02-23'], ['2026-01-01', -1, '2025-12-31'], ['2026-03-28', 1, '2026-03-29'],
    // Europe/Oslo changes its clocks on 2026-03-29 and 2026-10-25.
    ['2026-03-28', 2, '2026-03-30'], ['2026-03-29', 1, '2026-03-30'], ['2026-10-24', 2, '2026-10-26'],
    ['2026-10-26', -1, '2026-10-25'], ['2026-03-02', 365, '2027-03-02'], ['0099-12-31', 1, '0100-01-01'],
  ];
  for (const [key, n, want] of cases) assert.equal(addDays(key, n), want, `${key} + ${n}`);
  // Day by day through a whole year of clock changes, never skipping or repeating a day.
  let k = '2026-01-01';
  const seen = new Set();
  for (let i = 0; i < 365; i++) { seen.add(k); k = addDays(k, 1); }
  assert.equal(k, '2027-01-01');
  assert.equal(seen.size, 365);
});

test('nextFreeDate: after the latest open dated post, else the start day', () => {
  assert.equal(nextFreeDate([], set('3', '2026-12-01')), '2026-12-01');
  assert.equal(nextFreeDate([], set('3', '')), TODAY);
  const posts = [post(1, '2026-12-20'), post(2, '2026-12-24'), post(3, '2027-02-01', { done: true }), post(4)];
  assert.equal(nextFreeDate(posts, set('3', '2026-12-01')), '2026-12-26');
  assert.equal(nextFreeDate(posts, set('1', '2026-12-01')), '2026-12-31');
  // Only done or undated posts: the start day.
  assert.equal(nextFreeDate([post(3, '2027-02-01', { done: true }), post(4)], set('3', '2026-12-01')), '2026-12-01');
});

test('postNumbersByClip lists positions in list order', () => {
  const posts = [post(1, 'a', { clipIds: [7] }), post(2, 'b', { clipIds: [5, 7] }), post(3, 'c'), post(4, 'd'), post(9, 'e', { clipIds: [5] })];
  const m = postNumbersByClip(posts);
  assert.deepEqual(m.get(5), [2, 5]);
  assert.deepEqual(m.get(7), [1, 2]);
  assert.equal(m.has(8), false);
});

test('daysSince counts whole days from local midnight', () => {
  const at = (y, mo, d, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
  assert.equal(daysSince('2026-03-10', at(2026, 3, 10, 0, 0)), 0);
  assert.equal(daysSince('2026-03-10', at(2026, 3, 10, 23, 59)), 0);
  assert.equal(daysSince('2026-03-09', at(2026, 3, 10, 0, 0)), 1);
  assert.equal(daysSince('2026-01-09', at(2026, 3, 10, 12)), 60);
  assert.equal(daysSince('2026-01-10', at(2026, 3, 10, 12)), 59);
});

test('toggling items: a first click starts a post on the next free day, a second takes the item out', () => {
  const pl = plan([post(1, '2026-03-02', { clipIds: [1] })]);
  toggleItem(pl, 4, set('3', '2026-03-01'));
  assert.equal(pl.selected, 100);
  assert.equal(pl.nextPostId, 101);
  assert.deepEqual(pl.posts.map((p) => [p.id, p.date, p.clipIds]), [[1, '2026-03-02', [1]], [100, '2026-03-04', [4]]]);
  toggleItem(pl, 5, set());
  toggleItem(pl, 4, set());
  assert.deepEqual(pl.posts[1].clipIds, [5]);
  toggleItem(pl, 5, set());
  assert.deepEqual(pl.posts[1].clipIds, [], 'the post stays, empty and selected');
  assert.equal(pl.selected, 100);
  // A selected done post is edited like any other.
  setDone(pl, 1, true);
  selectPost(pl, 1);
  toggleItem(pl, 9, set());
  assert.deepEqual(pl.posts[0].clipIds, [1, 9]);
  selectPost(pl, 1);
  assert.equal(pl.selected, null);
});

test('up/down: different dates swap dates; equal dates swap ids and the selection follows', () => {
  // Different dates.
  let pl = plan([post(1, '2026-03-02', { clipIds: [1] }), post(2, '2026-03-05', { clipIds: [2] }), post(3, '2026-03-09', { clipIds: [3] })], 2);
  assert.equal(movePost(pl, 2, -1), true);
  assert.deepEqual(pl.posts.map((p) => [p.id, p.date, p.clipIds[0]]), [[2, '2026-03-02', 2], [1, '2026-03-05', 1], [3, '2026-03-09', 3]]);
  assert.equal(pl.selected, 2);
  assert.equal(movePost(pl, 1, +1), true);
  assert.deepEqual(pl.posts.map((p) => p.clipIds[0]), [2, 3, 1]);
  // Ends do nothing.
  assert.equal(movePost(pl, 2, -1), false);
  assert.equal(movePost(pl, 1, +1), false);
  assert.deepEqual(pl.posts.map((p) => p.clipIds[0]), [2, 3, 1]);

  // Equal dates: the second of two posts on one day moves first and stays selected.
  for (const [dates, sel] of [[['2026-03-02', '2026-03-02'], 8], [[undefined, undefined], 8], [['2026-03-02', '2026-03-02'], 7]]) {
    pl = plan([post(7, dates[0], { clipIds: [70] }), post(8, dates[1], { clipIds: [80], done: true })], sel);
    const selItems = pl.posts.find((p) => p.id === sel).clipIds[0];
    movePost(pl, 8, -1);
    assert.deepEqual(pl.posts.map((p) => [p.id, p.clipIds[0]]), [[7, 80], [8, 70]]);
    assert.equal(pl.posts.find((p) => p.id === pl.selected).clipIds[0], selItems);
  }
  // A missing date passes on to the neighbour.
  pl = plan([post(1, '2026-03-02', { clipIds: [1] }), post(2, undefined, { clipIds: [2] })]);
  movePost(pl, 2, -1);
  assert.deepEqual(pl.posts.map((p) => [p.clipIds[0], p.date ?? null]), [[2, '2026-03-02'], [1, null]]);
});

test('delete, remove, clear, add empty, drop and re-edit', () => {
  const s = set('3', '2026-03-02');
  const pl = plan([post(1, '2026-03-02', { clipIds: [1, 2] }), post(2, '2026-03-04', { clipIds: [3] })], 2, 10);
  removeItem(pl, 2, 3);
  assert.deepEqual(pl.posts[1].clipIds, []);
  deletePost(pl, 2);
  assert.equal(pl.selected, null);
  assert.deepEqual(pl.posts.map((p) => p.id), [1]);
  const e = addEmptyPost(pl, s);
  assert.deepEqual([e.id, e.date, pl.selected], [10, '2026-03-04', 10]);
  // Dropping on a day with posts: id decides the place.
  pl.posts.push(post(3, '2026-03-20'));
  dropOnDay(pl, 10, '2026-03-02');
  assert.deepEqual(pl.posts.map((p) => p.id), [1, 10, 3]);
  dropOnDay(pl, 1, '2026-03-20');
  assert.deepEqual(pl.posts.map((p) => p.id), [10, 1, 3]);
  assert.equal(pl.selected, 1);
  // Re-edit: a copy on the next free day, selected; the old one marked.
  setDone(pl, 1, true);
  const r = reeditPost(pl, 1, s);
  assert.deepEqual([r.id, r.clipIds, r.done, r.reedit, r.date, pl.selected], [11, [1, 2], false, true, '2026-03-22', 11]);
  assert.equal(pl.posts.find((p) => p.id === 1).reedited, true);
  r.clipIds.push(9);
  assert.deepEqual(pl.posts.find((p) => p.id === 1).clipIds, [1, 2], 'the copy is its own list');
  clearPlan(pl);
  assert.deepEqual([pl.posts, pl.selected, pl.nextPostId], [[], null, 12]);
});

test('reuse: starred suggestions, due posts, the re-edit days field', () => {
  const clips = [1, 2, 3, 4].map((id) => ({ id, rating: id === 3 ? 0 : 1 }));
  assert.deepEqual(starredUnused(clips, [post(1, 'x', { clipIds: [2] })]).map((c) => c.id), [1, 4]);
  const now = new Date(2026, 2, 10, 12).getTime();
  const posts = [
    post(1, '2026-01-09', { done: true }), // 60 days
    post(2, '2026-01-10', { done: true }), // 59 days
    post(3, '2025-01-01', { done: true, reedited: true }),
    post(4, '2025-01-01'),
    post(5, undefined, { done: true }),
  ];
  sortPosts(posts);
  assert.deepEqual(duePosts(posts, 60, now).map((d) => [d.post.id, d.number, d.days]), [[1, 3, 60]]);
  assert.deepEqual(duePosts(posts, 59, now).map((d) => d.post.id), [1, 2]);
  for (const [text, stored, used] of [['', 60, 60], ['0', 60, 60], ['x', 60, 60], ['59', 59, 59], ['-3', -3, 1], ['0.5', 0.5, 1]]) {
    assert.equal(storedReeditDays(text), stored, text);
    assert.equal(readReeditDays(storedReeditDays(text)), used, text);
  }
});

test('calendar grid: Monday first, 28, 35 or 42 cells; months roll over', () => {
  const feb = monthCells('2027-02');
  assert.deepEqual([feb.lead, feb.days.length, feb.days[0], feb.days.at(-1)], [0, 28, '2027-02-01', '2027-02-28']);
  const mar = monthCells('2026-03');
  assert.deepEqual([mar.lead, mar.days.length, mar.days[0], mar.days.at(-1)], [6, 42, '2026-02-23', '2026-04-05']);
  assert.equal(monthCells('2026-12').days.length, 35);
  assert.equal(shiftMonth('2026-12', 1), '2027-01');
  assert.equal(shiftMonth('2026-01', -1), '2025-12');
  assert.equal(calendarMonth([post(1, '2025-05-01', { done: true }), post(2, '2026-07-04'), post(3)], TODAY), '2026-07');
  assert.equal(calendarMonth([post(1, '2025-05-01', { done: true })], TODAY), '2026-03');
});
