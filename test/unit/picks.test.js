import { test } from 'node:test';
import assert from 'node:assert/strict';
import { suggestPicks, suggestedText, undoSuggestions } from '../../src/js/core/picks.js';
import { cleanPicks, picksFor, withPicks, emptyPicks, PICKS_KEY } from '../../src/js/core/picks-store.js';

const SHARP = { focus: 300, sharp: 2, mean: 120, p5: 20, p95: 230 };
const BLUR = { ...SHARP, focus: 10, sharp: 0.4 };
const BLACK = { ...SHARP, sharp: null, mean: 2, p95: 6 };
const DARK = { ...SHARP, mean: 30, p95: 60 };

test('suggestions: what each unrated item gets, and why', () => {
  const stack = { ids: [1, 2, 3, 4, 5], pick: 2, copies: new Map([[5, 2]]) };
  const blurredPick = { ids: [10, 11], pick: 10, copies: new Map() };
  const unreadPick = { ids: [20, 21], pick: 20, copies: new Map() };
  const stackOf = (id) => [stack, blurredPick, unreadPick].find((s) => s.ids.includes(id)) ?? null;
  const items = [
    { id: 1, kind: 'photo', rating: 0, q: BLUR },  // other frame, blurred
    { id: 2, kind: 'photo', rating: 0, q: SHARP }, // the pick
    { id: 3, kind: 'photo', rating: 0, q: SHARP }, // another sharp frame of the burst
    { id: 4, kind: 'photo', rating: 1, q: BLUR },  // starred by hand: kept
    { id: 5, kind: 'photo', rating: 0, q: SHARP }, // a copy
    { id: 6, kind: 'photo', rating: 0, q: SHARP }, // a sharp single
    { id: 7, kind: 'photo', rating: 0, q: BLUR },  // a blurred single
    { id: 8, kind: 'photo', rating: 0, q: BLACK }, // pocket shot
    { id: 9, kind: 'photo', rating: 0, q: DARK },  // too dark but not black: left alone
    { id: 10, kind: 'photo', rating: 0, q: BLUR }, // a blurred pick: left for the user
    { id: 11, kind: 'photo', rating: 0, q: BLUR },
    { id: 12, kind: 'video', rating: 0, q: BLUR }, // a video's one frame: no blur verdict
    { id: 13, kind: 'video', rating: 0, q: BLACK },
    { id: 14, kind: 'photo', rating: 0, q: null },  // no reading: nothing
    { id: 15, kind: 'photo', rating: -1, q: SHARP }, // rejected by hand: kept
    { id: 16, kind: 'photo', rating: 0 }, // not read yet: nothing, but counted
    { id: 17, kind: 'video', rating: 1 }, // not read yet but rated: not counted
    { id: 20, kind: 'photo', rating: 0 }, // a pick not read yet: counted; its other frame is rejected
    { id: 21, kind: 'photo', rating: 0 },
  ];
  const { changes, counts } = suggestPicks(items, stackOf);
  assert.deepEqual(changes.map((c) => [c.id, c.rating, c.reason]), [
    [1, -1, 'blurred'], [2, 1, 'pick'], [3, -1, 'burst'], [5, -1, 'copy'], [6, 1, 'single'], [7, -1, 'blurred'],
    [8, -1, 'dark'], [11, -1, 'blurred'], [13, -1, 'dark'], [21, -1, 'burst'],
  ]);
  assert.deepEqual(counts, { stars: 2, rejects: 8, blurred: 3, dark: 2, copies: 1, others: 2, unread: 2 });
  // Items still waiting for their thumbnails are said, so a partial run doesn't pass for the whole.
  assert.equal(suggestedText(counts), 'Suggested 2 stars and 8 rejects (3 blurred, 2 too dark, 1 copies, 2 other frames of bursts).'
    + ' 2 items aren\'t read yet: press Suggest picks again once their thumbnails are in.');
  assert.equal(suggestedText({ ...counts, unread: 1 }).split(').')[1], " 1 item isn't read yet: press Suggest picks again once their thumbnails are in.");
  assert.equal(suggestedText({ ...counts, unread: 0 }), 'Suggested 2 stars and 8 rejects (3 blurred, 2 too dark, 1 copies, 2 other frames of bursts).');
});

test('undoing suggestions: only ratings still as suggested go back', () => {
  const clips = [{ key: 'a|1', rating: 1 }, { key: 'b|1', rating: 1 }, { key: 'c|1', rating: -1 }, { key: 'd|1', rating: 1 }];
  const suggested = new Map([['a|1', 1], ['b|1', -1], ['c|1', -1]]); // b was changed by hand since
  assert.deepEqual(undoSuggestions(clips, suggested).map((c) => c.key), ['a|1', 'c|1']);
});

test('the picks record beside the plan: round trip per folder, nothing trusted', () => {
  const p = emptyPicks();
  p.stack = false;
  p.chosen = ['x/a.jpg|10', 'x/b.jpg|20'];
  p.suggested = new Map([['x/a.jpg|10', 1], ['x/c.jpg|30', -1]]);
  let text = withPicks(null, '/trip', p, 1000);
  text = withPicks(text, '/other', { ...emptyPicks(), chosen: ['y|1'] }, 2000);
  const back = picksFor(text, '/trip');
  assert.equal(back.stack, false);
  assert.deepEqual(back.chosen, p.chosen);
  assert.deepEqual([...back.suggested], [...p.suggested]);
  assert.deepEqual(picksFor(text, '/nowhere'), emptyPicks());
  // A folder back to the defaults takes no room.
  assert.ok(!JSON.parse(withPicks(text, '/trip', emptyPicks(), 3000)).folders['/trip']);
  for (const bad of ['{', '[]', '{"folders":3}', JSON.stringify({ folders: { '/trip': { stack: 'no', chosen: [1, 'k', 'k'], suggested: { a: 2, b: -1 } } } })]) {
    const got = picksFor(bad, '/trip');
    assert.equal(got.stack, true);
    assert.ok(got.chosen.every((k) => typeof k === 'string'));
    assert.ok([...got.suggested.values()].every((r) => r === 1 || r === -1));
  }
  assert.deepEqual(cleanPicks(JSON.parse(JSON.stringify({ chosen: [1, 'k', 'k'] }))).chosen, ['k']);
  assert.equal(PICKS_KEY, 'tidewick-picks-v1');
});
