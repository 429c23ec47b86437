import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planTextWriter } from '../../src/js/core/plan-text.js';
import { buildSavedPlan } from '../../src/js/core/saved-plan.js';

const SETTINGS = { perPost: '3', perWeek: '3', startDate: '2027-01-01', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 };

function folder(keys) {
  const clips = keys.map((key, id) => ({ id, key, rating: 0 }));
  return { clips, byId: new Map(clips.map((c) => [c.id, c])) };
}

const plain = (s, posts, { clips, byId }) => JSON.stringify(buildSavedPlan(s, posts, clips, byId));

test('the text is the plain saved plan byte for byte', () => {
  const cases = [
    ['nothing rated, no posts', ['a/1.jpg|10', 'a/2.jpg|20'], {}, []],
    ['ratings of both signs, in clip order', ['a/1.jpg|10', 'a/2.jpg|20', 'a/3.jpg|30'], { 2: 1, 0: -1 }, []],
    ['names needing escapes', ['tür/"quoted"\\n.jpg|1', 'a/\u2028line.jpg|2', 'emoji/🌊.heic|3'], { 0: 1, 1: -1, 2: 1 }, []],
    ['odd ratings are not written', ['a|1', 'b|2', 'c|3'], { 0: 2, 1: 0.5, 2: -1 }, []],
    ['a key that reads as an array index', ['7', 'a|1'], { 0: 1, 1: 1 }, []],
    ['the same key twice', ['a|1', 'b|2', 'a|1'], { 0: 1, 1: 1, 2: -1 }, []],
    ['"__proto__" as a key', ['__proto__', 'b|2'], { 0: 1, 1: -1 }, []],
    ['posts with and without dates and folders', ['a|1', 'b|2', 'c|3'], { 1: 1 }, [
      { id: 1, clipIds: [2, 0], done: true, date: '2027-01-04', folder: { name: 'Post 1 - 2027-01-04', dir: '/x/Post 1' } },
      { id: 2, clipIds: [1, 9], done: false, reedit: true },
      { id: 3, clipIds: [], done: false },
    ]],
  ];
  for (const [name, keys, ratings, posts] of cases) {
    const f = folder(keys);
    for (const [i, r] of Object.entries(ratings)) f.clips[Number(i)].rating = r;
    const { text, hasWork } = planTextWriter().text(SETTINGS, posts, f.clips, f.byId);
    assert.equal(text, plain(SETTINGS, posts, f), name);
    assert.equal(hasWork, posts.length > 0 || Object.keys(JSON.parse(text).ratings).length > 0, name);
  }
});

test('ratings alone changing reuse the posts text; anything else writes them again', () => {
  const f = folder(Array.from({ length: 50 }, (_, i) => `trip/DSC${i}.JPG|${1000 + i}`));
  const posts = [{ id: 1, clipIds: [0, 1, 2], done: false, date: '2027-01-01' }, { id: 2, clipIds: [3], done: false, date: '2027-01-03' }];
  const w = planTextWriter();
  const check = (postsChanged, settings = SETTINGS) => {
    assert.equal(w.text(settings, posts, f.clips, f.byId, postsChanged).text, plain(settings, posts, f));
  };
  check(true);
  assert.equal(w.postsSerialised, 1);
  for (let i = 0; i < 10; i++) {
    f.clips[i].rating = i % 2 ? 1 : -1;
    check(false);
  }
  f.clips[3].rating = 0;
  check(false, { ...SETTINGS, perPost: '5' }); // settings are always written afresh
  assert.equal(w.postsSerialised, 1, 'ratings and settings alone never write the posts again');

  posts.push({ id: 3, clipIds: [7], done: false, date: '2027-01-05' });
  check(false); // one more post: seen even when told nothing but ratings changed
  posts[0].done = true;
  check(true);
  assert.equal(w.postsSerialised, 3);
  const other = folder(['b|1']);
  assert.equal(w.text(SETTINGS, posts, other.clips, other.byId, false).text, plain(SETTINGS, posts, other), 'another load');
  assert.equal(w.postsSerialised, 4);
});
