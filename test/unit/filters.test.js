import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filtered, timeOfDay, folderOf, groupKey } from '../../src/js/core/filters.js';

const clip = (id, y, mo, d, h, extra = {}) => ({
  id, kind: 'video', rating: 0, session: 1, camera: 'Sony', path: `trip/${id}.mp4`,
  date: new Date(y, mo - 1, d, h, 0), ...extra,
});

const clips = [
  clip(0, 2025, 6, 13, 10),
  clip(1, 2025, 6, 14, 0, { kind: 'photo', rating: 1 }),
  clip(2, 2025, 6, 14, 23, { rating: -1 }),
  clip(3, 2025, 6, 15, 9, { kind: 'photo' }),
];
const ids = (list) => list.map((c) => c.id);
const all = { from: '', to: '', show: 'all', rateFilter: 'all' };

test('date and kind filters, bounds inclusive, clip order kept', () => {
  const cases = [
    [{}, [0, 1, 2, 3]],
    [{ from: '2025-06-14' }, [1, 2, 3]],
    [{ to: '2025-06-14' }, [0, 1, 2]],
    [{ from: '2025-06-14', to: '2025-06-14' }, [1, 2]],
    [{ from: '2025-06-15', to: '2025-06-13' }, []], // From after To
    [{ show: 'video' }, [0, 2]],
    [{ show: 'photo' }, [1, 3]],
    [{ show: 'photo', from: '2025-06-15' }, [3]],
  ];
  for (const [f, want] of cases) assert.deepEqual(ids(filtered(clips, { ...all, ...f })), want, JSON.stringify(f));
});

test('the rating filter applies only when asked for', () => {
  const cases = [
    ['all', [0, 1, 2, 3]],
    ['unrated', [0, 3]],
    ['starred', [1]],
    ['rejected', [2]],
    ['notrejected', [0, 1, 3]],
    ['something-else', [0, 1, 3]],
  ];
  for (const [rateFilter, want] of cases) {
    assert.deepEqual(ids(filtered(clips, { ...all, rateFilter }, true)), want, rateFilter);
    assert.deepEqual(ids(filtered(clips, { ...all, rateFilter }, false)), [0, 1, 2, 3], rateFilter);
  }
  // A clip without a rating counts as not reviewed.
  assert.deepEqual(ids(filtered([clip(9, 2025, 6, 14, 1, { rating: undefined })], { ...all, rateFilter: 'unrated' }, true)), [9]);
});

test('time of day buckets by hour', () => {
  const want = {
    0: '6', 3: '6', 4: '1', 6: '1', 7: '2', 10: '2', 11: '3', 14: '3', 15: '4', 16: '4', 17: '5', 19: '5', 20: '6', 23: '6',
  };
  for (const [h, key] of Object.entries(want)) assert.equal(timeOfDay(Number(h)).key, key, `hour ${h}`);
  assert.equal(timeOfDay(1).label, 'Night');
  assert.equal(timeOfDay(5).label, 'Sunrise / early morning');
  assert.equal(timeOfDay(18).label, 'Golden hour / sunset (approx.)');
});

test('folderOf cuts at the last slash, except a leading one', () => {
  const cases = [
    ['trip/day1/a.mp4', 'trip/day1'],
    ['trip/a.mp4', 'trip'],
    ['a.mp4', 'a.mp4'],
    ['/a.mp4', '/a.mp4'],
    ['/x/a.mp4', '/x'],
  ];
  for (const [p, want] of cases) assert.equal(folderOf(p), want, p);
});

test('groupKey by each grouping', () => {
  const c = clip(5, 2025, 6, 14, 18, { session: 4, camera: 'GoPro', path: 'card/DCIM/x.mp4' });
  assert.equal(groupKey(c, 'session'), 's4');
  assert.equal(groupKey(c, 'tod'), '5');
  assert.equal(groupKey(c, 'camera'), 'GoPro');
  assert.equal(groupKey(c, 'folder'), 'card/DCIM');
  assert.equal(groupKey(c, 'none'), 'all');
  assert.equal(groupKey(c, 'whatever'), 'all');
});
