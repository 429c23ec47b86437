// Auto-plan as a function of the clips, the plan and the settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { autoPlan, itemsPerPost, needsConfirm, NOTHING_STARRED, NOTHING_LEFT } from '../../src/js/core/autoplan.js';
import { makePost } from '../../src/js/core/posts.js';

// A clip per name; `session` is the shoot; minutes give the shot time on 2026-02-01.
let nextClip = 1;
const clip = (name, session, minute, rating = 0, extra = {}) => ({
  id: nextClip++, name, session, rating, date: new Date(2026, 1, 1, 8, minute), camera: 'Cam', path: `trip/${name}`, ...extra,
});
const settings = (extra = {}) => ({
  perPost: '3', perWeek: '3', startDate: '2026-03-02', today: '2026-02-20', planFrom: 'notrejected', groupBy: 'session', ...extra,
});
const names = (clips, posts) => {
  const byId = new Map(clips.map((c) => [c.id, c.name]));
  return posts.map((p) => p.clipIds.map((id) => byId.get(id)));
};
const run = (clips, extra = {}, posts = [], nextPostId = 1) => autoPlan({ clips, posts, settings: settings(extra), nextPostId });

function worked() {
  const a = [1, 2, 3, 4, 5, 6, 7].map((i) => clip(`a${i}`, 1, i, i === 5 ? 1 : 0));
  const b = [1, 2].map((i) => clip(`b${i}`, 2, 40 + i));
  const c = [1, 2, 3, 4].map((i) => clip(`c${i}`, 3, 80 + i));
  return [...a, ...b, ...c];
}

test('the worked example: chunks per shoot, pooled leftovers, turns, one tail, dates', () => {
  const clips = worked();
  const r = run(clips, {}, [], 40);
  assert.equal(r.message, null);
  assert.deepEqual(names(clips, r.posts), [['a5', 'a1', 'a2'], ['c1', 'c2', 'c3'], ['a7', 'b1', 'b2'], ['a3', 'a4', 'a6'], ['c4']]);
  assert.deepEqual(r.posts.map((p) => p.date), ['2026-03-02', '2026-03-04', '2026-03-07', '2026-03-09', '2026-03-11']);
  assert.deepEqual(r.posts.map((p) => p.id), [40, 41, 42, 43, 44]);
  assert.equal(r.nextPostId, 45);
  assert.ok(r.posts.every((p) => !p.done && !p.reedit));
});

test('"Don\'t group": starred first, then time; one short post last', () => {
  const clips = Array.from({ length: 10 }, (_, i) => clip(`x${i}`, i + 1, i * 60, i === 6 || i === 8 ? 1 : 0));
  const r = run(clips, { groupBy: 'none' });
  assert.deepEqual(names(clips, r.posts), [['x6', 'x8', 'x0'], ['x1', 'x2', 'x3'], ['x4', 'x5', 'x7'], ['x9']]);
});

test('every group smaller than n: all pooled in time order', () => {
  // Shoots interleave in time: the pool is in shot order, not in group order.
  const clips = [clip('p1', 1, 1), clip('p2', 1, 5), clip('q1', 2, 2), clip('r1', 3, 3), clip('r2', 3, 6, 1)];
  const r = run(clips);
  assert.deepEqual(names(clips, r.posts), [['p1', 'q1', 'r1'], ['p2', 'r2']]);
});

test('n = 1 takes turns between groups, one post per clip', () => {
  const clips = [clip('a1', 1, 1), clip('a2', 1, 2), clip('a3', 1, 3), clip('b1', 2, 40), clip('c1', 3, 80), clip('c2', 3, 81)];
  const r = run(clips, { perPost: '1' });
  assert.deepEqual(names(clips, r.posts).flat(), ['a1', 'b1', 'c1', 'a2', 'c2', 'a3']);
});

test('a pool that divides exactly leaves no tail', () => {
  const clips = [clip('a1', 1, 1), clip('a2', 1, 2), clip('a3', 1, 3), clip('a4', 1, 4), clip('b1', 2, 40), clip('b2', 2, 41), clip('b3', 2, 42), clip('b4', 2, 43), clip('c1', 3, 80)];
  const r = run(clips);
  assert.deepEqual(names(clips, r.posts), [['a1', 'a2', 'a3'], ['b1', 'b2', 'b3'], ['a4', 'b4', 'c1']]);
  assert.ok(r.posts.every((p) => p.clipIds.length === 3));
});

test('done posts are kept with their dates and their clips never planned again; rejects never planned', () => {
  const clips = worked();
  const id = (n) => clips.find((c) => c.name === n).id;
  clips.find((c) => c.name === 'c2').rating = -1;
  const done = makePost(7, { clipIds: [id('a5'), id('b1')], done: true, date: '2026-03-04' });
  const undone = makePost(8, { clipIds: [id('a1')], date: '2026-02-01' });
  assert.equal(needsConfirm([done, undone]), true);
  assert.equal(needsConfirm([done]), false);
  const r = run(clips, {}, [done, undone], 9);
  const planned = r.posts.filter((p) => !p.done);
  assert.deepEqual(names(clips, planned), [['a1', 'a2', 'a3'], ['c1', 'c3', 'c4'], ['a4', 'a6', 'a7'], ['b2']]);
  const got = r.posts.map((p) => [p.id, p.date, p.done]);
  // The done post shares 03-04 with a new one and sorts first by its smaller id.
  assert.deepEqual(got, [[9, '2026-03-02', false], [7, '2026-03-04', true], [10, '2026-03-04', false], [11, '2026-03-07', false], [12, '2026-03-09', false]]);
  const all = planned.flatMap((p) => p.clipIds);
  assert.ok(!all.includes(id('a5')) && !all.includes(id('b1')) && !all.includes(id('c2')));
});

test('"Starred only", and the two nothing-to-plan texts', () => {
  const clips = worked();
  const r = run(clips, { planFrom: 'starred' });
  assert.deepEqual(names(clips, r.posts), [['a5']]);
  for (const c of clips) c.rating = c.rating === 1 ? 0 : c.rating;
  const done = makePost(3, { clipIds: [clips[0].id], done: true, date: '2026-01-01' });
  const open = makePost(4, { clipIds: [clips[1].id], date: '2026-01-02' });
  const none = run(clips, { planFrom: 'starred', startDate: '' }, [done, open], 5);
  assert.deepEqual([none.message, none.posts, none.startDate, none.nextPostId], [NOTHING_STARRED, [done], '', 5]);
  for (const c of clips) c.rating = -1;
  assert.equal(run(clips).message, NOTHING_LEFT);
  assert.equal(run([]).message, NOTHING_LEFT);
});

test('more than 7 a week: posts share days in the order they were appended', () => {
  const clips = Array.from({ length: 8 }, (_, i) => clip(`s${i}`, (i % 2) + 1, i));
  const r = run(clips, { perPost: '1', perWeek: '14' });
  assert.deepEqual(names(clips, r.posts).flat(), ['s0', 's1', 's2', 's3', 's4', 's5', 's6', 's7']);
  assert.deepEqual(r.posts.map((p) => p.date.slice(8)), ['02', '03', '03', '04', '04', '05', '05', '06']);
});

test('First post on: filled with today when empty; fractional items per post round down', () => {
  const clips = worked();
  const r = run(clips, { startDate: '' });
  assert.equal(r.startDate, '2026-02-20');
  assert.equal(r.posts[0].date, '2026-02-20');
  assert.deepEqual([itemsPerPost('2.9'), itemsPerPost('0.4'), itemsPerPost(''), itemsPerPost('0'), itemsPerPost('20')], [2, 1, 3, 3, 20]);
  assert.deepEqual(run(clips, { perPost: '3.7' }).posts.map((p) => p.clipIds.length), [3, 3, 3, 3, 1]);
});

test('groups follow the Sort step\'s grouping: time of day puts 01:00 and 22:00 together', () => {
  const day = (h, name) => clip(name, 1, 0, 0, { date: new Date(2026, 1, 1, h) });
  const clips = [day(1, 'n1'), day(8, 'm1'), day(9, 'm2'), day(22, 'n2')];
  const r = run(clips, { perPost: '2', groupBy: 'tod' });
  assert.deepEqual(names(clips, r.posts), [['n1', 'n2'], ['m1', 'm2']]);
});

test('grouped by place: a three-place trip takes turns between places, not between the shoots at one place', () => {
  const shoot = (prefix, session, place, start, count = 3) => Array.from({ length: count }, (_, i) => clip(`${prefix}${i + 1}`, session, start + i, 0, { place }));
  const clips = [
    ...shoot('m', 1, 'Nishiki Market, Kyoto', 0), ...shoot('t', 2, 'Gion, Kyoto', 60),
    ...shoot('n', 3, 'Nishiki Market, Kyoto', 120), ...shoot('h', 4, 'Fushimi, Kyoto', 180),
    ...shoot('o', 5, 'Nishiki Market, Kyoto', 240), ...shoot('u', 6, null, 300, 2),
  ];
  const placeOf = new Map(clips.map((c) => [c.name, c.place ?? 'none']));
  const places = (r) => names(clips, r.posts).map((p) => placeOf.get(p[0]));
  // By shoot, the market comes back every other post.
  assert.deepEqual(places(run(clips)), [
    'Nishiki Market, Kyoto', 'Gion, Kyoto', 'Nishiki Market, Kyoto', 'Fushimi, Kyoto', 'Nishiki Market, Kyoto', 'none',
  ]);
  // By place, each place has its turn; the market's three shoots are one queue, in time order.
  const r = run(clips, { groupBy: 'place' });
  assert.deepEqual(names(clips, r.posts), [['m1', 'm2', 'm3'], ['t1', 't2', 't3'], ['h1', 'h2', 'h3'], ['n1', 'n2', 'n3'], ['o1', 'o2', 'o3'], ['u1', 'u2']]);
  assert.deepEqual(places(r), ['Nishiki Market, Kyoto', 'Gion, Kyoto', 'Fushimi, Kyoto', 'Nishiki Market, Kyoto', 'Nishiki Market, Kyoto', 'none']);
});
