import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createHistory, snapshotPosts, samePosts, diffPosts, patchPosts, snapshotRatings, sameRatings, diffRatings, patchRatings,
  cloneValue, sameValue, historyKey, deletedText, clearedText, replacedText,
} from '../../src/js/core/history.js';
import {
  sortPosts, deletePost, movePost, toggleItem, setDone, removeItem, clearPlan, dropOnDay, reeditPost,
} from '../../src/js/core/posts.js';
import { autoPlan } from '../../src/js/core/autoplan.js';

test('the step stacks: newest first, a limit, and a new step drops what was undone', () => {
  const h = createHistory(3);
  for (const s of ['a', 'b', 'c', 'd']) h.push(s);
  assert.deepEqual(h.depth, { undo: 3, redo: 0 });
  assert.equal(h.undo(), 'd');
  assert.equal(h.undo(), 'c');
  assert.equal(h.redo(), 'c');
  assert.deepEqual(h.depth, { undo: 2, redo: 1 });
  h.push('e');
  assert.equal(h.redo(), null, 'the undone step is gone once a new one is made');
  assert.deepEqual([h.undo(), h.undo(), h.undo()], ['e', 'c', 'b'], 'a fell off the end');
  assert.equal(h.redo(), 'b');
  h.clear();
  assert.deepEqual(h.depth, { undo: 0, redo: 0 });
});

// A plan as the page holds it, and one step of history run over an operation, as the page does.
const settings = { perPost: '3', perWeek: '3', startDate: '2026-03-02', today: '2026-03-01' };
function planOf() {
  const posts = [
    { id: 1, clipIds: [10, 11], done: false, date: '2026-03-02' },
    { id: 2, clipIds: [12], done: true, date: '2026-03-02', folder: { name: 'Post 02 - 2026-03-02', dir: '/x' } },
    { id: 3, clipIds: [13, 14, 15], done: false, date: '2026-03-04', caption: 'Sunset', words: { tags: ['#sea'] } },
    { id: 4, clipIds: [], done: false, date: undefined },
  ];
  return { posts, selected: 3, nextPostId: 5 };
}
// As a step keeps them: only what changed.
function step(plan, op) {
  const cache = new WeakMap();
  const whole = snapshotPosts(plan.posts, plan.selected, cache);
  op(plan);
  const after = snapshotPosts(plan.posts, plan.selected, cache);
  const d = diffPosts(whole, after);
  return { before: d?.[0], after: d?.[1], whole, wholeAfter: after };
}
function patch(plan, to, from) {
  const r = patchPosts(plan.posts, plan.selected, to, from, sortPosts);
  plan.posts = r.posts;
  plan.selected = r.selected;
}
const view = (plan) => JSON.parse(JSON.stringify({ posts: plan.posts, selected: plan.selected }));

test('posts: every operation undoes to the plan before it and redoes to the plan after it', () => {
  const clips = Array.from({ length: 8 }, (_, i) => ({ id: 10 + i, rating: i === 7 ? -1 : 0, date: new Date(2026, 2, 1, 10, i), session: 1, kind: 'photo', camera: 'X', path: `T/${i}.jpg` }));
  const cases = [
    ['delete the selected post', (p) => deletePost(p, 3)],
    ['delete a done post with its folder record', (p) => deletePost(p, 2)],
    ['move up across equal dates (ids swap)', (p) => movePost(p, 2, -1)],
    ['move down to another date', (p) => movePost(p, 1, 1)],
    ['add an item, starting a post', (p) => { p.selected = null; toggleItem(p, 16, settings); }],
    ['remove an item', (p) => removeItem(p, 3, 14)],
    ['tick as posted', (p) => setDone(p, 1, true)],
    ['drop on a day', (p) => dropOnDay(p, 4, '2026-03-01')],
    ['re-edit', (p) => reeditPost(p, 2, settings)],
    ['clear the plan', (p) => clearPlan(p)],
    ['auto-plan replacing a hand-made plan', (p) => {
      const r = autoPlan({ clips, posts: p.posts, settings: { ...settings, planFrom: 'notrejected', groupBy: 'none' }, nextPostId: p.nextPostId });
      p.posts = r.posts;
      p.nextPostId = r.nextPostId;
      p.selected = null;
    }],
  ];
  for (const [what, op] of cases) {
    const plan = planOf();
    const start = view(plan);
    const { before, after, whole, wholeAfter } = step(plan, op);
    const end = view(plan);
    assert.notDeepEqual(end, start, `${what}: the operation changed something`);
    assert.equal(samePosts(whole, wholeAfter), false, what);
    assert.ok(before.posts.size + after.posts.size < 2 * plan.posts.length + 8, `${what}: the step keeps what changed`);
    patch(plan, before, after);
    assert.deepEqual(view(plan), start, `${what}: undone`);
    patch(plan, after, before);
    assert.deepEqual(view(plan), end, `${what}: redone`);
    patch(plan, before, after);
    assert.deepEqual(view(plan), start, `${what}: undone again`);
  }
});

test('posts: snapshots share unchanged posts, carry fields added by others, and never follow later edits', () => {
  const plan = planOf();
  const { whole: before, wholeAfter: after, before: kept } = step(plan, (p) => removeItem(p, 1, 11));
  assert.equal(before.posts.get(3), after.posts.get(3), 'an unchanged post is one copy in both');
  assert.notEqual(before.posts.get(1), after.posts.get(1));
  assert.deepEqual([...kept.posts.keys()], [1], 'the step keeps the one post that changed');
  assert.deepEqual(before.posts.get(3).words, { tags: ['#sea'] });
  assert.equal(diffPosts(before, before), null);
  plan.posts[0].clipIds.push(99); // a later edit in place
  plan.posts.find((p) => p.id === 3).words.tags.push('#x');
  assert.deepEqual(after.posts.get(1).clipIds, [10]);
  assert.deepEqual(before.posts.get(3).words.tags, ['#sea']);
  assert.ok(samePosts(snapshotPosts(plan.posts, 3), snapshotPosts(plan.posts, 3)));
  assert.ok(!samePosts(snapshotPosts(plan.posts, 3), snapshotPosts(plan.posts, 1)), 'the selection counts');
});

test('posts: undo changes only what the step changed; an export record made since stays', () => {
  const plan = planOf();
  const { before, after } = step(plan, (p) => removeItem(p, 3, 14));
  const post = plan.posts.find((p) => p.id === 3);
  post.folder = { name: 'Post 03 - 2026-03-04', dir: '/out/Post 03 - 2026-03-04' }; // export, not a step
  patch(plan, before, after);
  const back = plan.posts.find((p) => p.id === 3);
  assert.deepEqual(back.clipIds, [13, 14, 15]);
  assert.deepEqual(back.folder, { name: 'Post 03 - 2026-03-04', dir: '/out/Post 03 - 2026-03-04' });
  // A selected post that is gone after the patch selects nothing.
  const p2 = planOf();
  const s = step(p2, (p) => { p.selected = 4; });
  deletePost(p2, 4);
  patch(p2, s.after, s.before);
  assert.equal(p2.selected, null);
});

test('ratings: only the clips asked for are captured, and a patch sets only what differs', () => {
  const clips = [{ id: 1, rating: 1 }, { id: 2, rating: 0 }, { id: 3, rating: -1 }];
  const byId = new Map(clips.map((c) => [c.id, c]));
  const before = snapshotRatings(clips, byId, [2, 9]);
  assert.deepEqual([...before], [[2, 0]], 'an id with no clip is left out');
  clips[1].rating = 1;
  const after = snapshotRatings(clips, byId, [2]);
  assert.ok(!sameRatings(before, after));
  assert.deepEqual(diffRatings(snapshotRatings(clips, byId, null), snapshotRatings(clips, byId, null)), null);
  assert.deepEqual(diffRatings(new Map([[1, 1], [2, 0]]), new Map([[1, 1], [2, -1]])), [new Map([[2, 0]]), new Map([[2, -1]])]);
  assert.deepEqual(patchRatings(byId, before, after), [2]);
  assert.equal(clips[1].rating, 0);
  assert.deepEqual([...snapshotRatings(clips, byId, null)], [[1, 1], [2, 0], [3, -1]]);
  // A review run of 20 keys is 20 steps; undoing all of them gives the ratings back in order.
  const h = createHistory();
  const run = [1, -1, 0, 1, 1, -1, 1, 0, -1, 1, 1, 1, -1, -1, 0, 1, 1, -1, 1, 1];
  run.forEach((r, k) => {
    const id = 1 + (k % 3);
    const b = snapshotRatings(clips, byId, [id]);
    byId.get(id).rating = r;
    h.push({ b, a: snapshotRatings(clips, byId, [id]) });
  });
  const last = clips.map((c) => c.rating);
  for (let k = 0; k < 20; k++) { const s = h.undo(); patchRatings(byId, s.b, s.a); }
  assert.deepEqual(clips.map((c) => c.rating), [1, 0, -1]);
  assert.equal(h.undo(), null);
  for (let k = 0; k < 20; k++) { const s = h.redo(); patchRatings(byId, s.a, s.b); }
  assert.deepEqual(clips.map((c) => c.rating), last);
});

test('plain values: copies are deep, equality ignores members left undefined', () => {
  const v = { a: [1, { b: 2 }], c: 'x', d: undefined };
  const c = cloneValue(v);
  assert.notEqual(c.a[1], v.a[1]);
  assert.ok(sameValue(c, { a: [1, { b: 2 }], c: 'x' }));
  assert.ok(!sameValue({ a: [1] }, { a: { 0: 1 } }));
  assert.ok(!sameValue({ a: 1 }, { a: 1, b: null }));
  assert.ok(!sameValue([1, 2], [1, 2, 3]));
});

test('keys: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; other keys and Alt do nothing', () => {
  const cases = [
    [{ key: 'z', ctrlKey: true }, 'undo'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 'y', ctrlKey: true }, 'redo'],
    [{ key: 'z', metaKey: true }, 'undo'],
    [{ key: 'я', code: 'KeyZ', ctrlKey: true }, 'undo'],
    [{ key: 'z' }, null],
    [{ key: 'z', ctrlKey: true, altKey: true }, null],
    [{ key: 'Y', ctrlKey: true, shiftKey: true }, null],
    [{ key: 'x', ctrlKey: true }, null],
  ];
  for (const [e, want] of cases) assert.equal(historyKey(e), want, JSON.stringify(e));
});

test('the messages that name the way back', () => {
  assert.equal(deletedText(4, 3), 'Deleted Post 4 (3 items). Ctrl+Z puts it back.');
  assert.equal(deletedText(1, 1), 'Deleted Post 1 (1 item). Ctrl+Z puts it back.');
  assert.equal(clearedText(8), 'Deleted all 8 posts. Ctrl+Z puts them back.');
  assert.equal(clearedText(1), 'Deleted 1 post. Ctrl+Z puts it back.');
  assert.equal(replacedText(12, 6), 'Made a new plan of 12 posts in place of 6. Ctrl+Z puts the old plan back.');
});
