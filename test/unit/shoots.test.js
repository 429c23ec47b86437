import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SHOOT_GAP_MS, sortByDate, numberShoots } from '../../src/js/core/shoots.js';

const clip = (id, date) => ({ id, date: new Date(date) });
const sessions = (list) => numberShoots(sortByDate(list)).map((c) => c.session);

test('SHOOT_GAP_MS is thirty minutes', () => {
  assert.equal(SHOOT_GAP_MS, 1800000);
});

test('shoot boundaries: exactly 30 min joins, 30 min + 1 ms splits, a new local day splits', () => {
  const t = new Date(2025, 5, 14, 10, 0).getTime();
  assert.deepEqual(sessions([clip(0, t), clip(1, t + SHOOT_GAP_MS)]), [1, 1]);
  assert.deepEqual(sessions([clip(0, t), clip(1, t + SHOOT_GAP_MS + 1)]), [1, 2]);
  // 23:50 and 00:05 of the next local day: 15 minutes apart, still two shoots.
  assert.deepEqual(sessions([clip(0, new Date(2025, 5, 14, 23, 50)), clip(1, new Date(2025, 5, 15, 0, 5))]), [1, 2]);
  // A chain of short gaps stays one shoot however long it runs.
  const chain = Array.from({ length: 6 }, (_, i) => clip(i, t + i * 25 * 60e3));
  assert.deepEqual(sessions(chain), [1, 1, 1, 1, 1, 1]);
  assert.deepEqual(sessions([]), []);
});

test('sorting is by date, earliest first, and keeps entry order for equal dates', () => {
  const t = Date.UTC(2025, 5, 14, 8);
  const list = [clip(0, t + 5000), clip(1, t), clip(2, t + 5000), clip(3, t), clip(4, 0)];
  const sorted = sortByDate(list);
  assert.deepEqual(sorted.map((c) => c.id), [4, 1, 3, 0, 2]);
  assert.deepEqual(list.map((c) => c.id), [0, 1, 2, 3, 4], 'input left as it was');
  assert.deepEqual(numberShoots(sorted).map((c) => c.session), [1, 2, 2, 2, 2]);
});

test('sorting matches a plain stable sort on lists with many equal times and no time', () => {
  let seed = 7;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  for (const [n, spread] of [[1, 1], [50, 3], [500, 40], [5000, 100000]]) {
    const list = Array.from({ length: n }, (_, i) => clip(i, rand(7) === 0 ? NaN : Date.UTC(2025, 0, 1) + rand(spread) * 1000));
    const want = list.map((c, i) => [c, i])
      .sort(([a, i], [b, j]) => ((+a.date || Infinity) - (+b.date || Infinity)) || i - j)
      .map(([c]) => c.id);
    assert.deepEqual(sortByDate(list).map((c) => c.id), want, `n=${n}`);
  }
});
