import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildSavedPlan, parseSavedPlan, parsePlanCopy, matchPlan, openedFolder, folderLabel, restoredText, unreadableCopyText,
} from '../../src/js/core/saved-plan.js';

const clip = (id, path, size, rating = 0, file = null) => ({ id, path, key: `${path}|${size}`, rating, file });
const settings = { perPost: '4', perWeek: '2', startDate: '', groupBy: 'camera', planFrom: 'starred', reeditDays: 45 };

test('the saved plan: members in order, ratings without zeros, date and folder only when set', () => {
  const clips = [clip(0, 'T/a.mp4', 10, 1), clip(1, 'T/b.jpg', 20, 0), clip(2, 'T/c.jpg', 30, -1)];
  const byId = new Map(clips.map((c) => [c.id, c]));
  const posts = [
    { id: 7, clipIds: [2, 99, 0], done: false, date: '2026-12-24', folder: { name: 'Post 01 - 2026-12-24', dir: '/x/Post 01 - 2026-12-24' } },
    { id: 3, clipIds: [], done: true, date: undefined, reedit: true },
    { id: 4, clipIds: [1], done: false, date: '', reedited: true },
  ];
  const text = JSON.stringify(buildSavedPlan(settings, posts, clips, byId));
  assert.equal(text, JSON.stringify({
    settings: { perPost: '4', perWeek: '2', startDate: '', groupBy: 'camera', planFrom: 'starred', reeditDays: 45 },
    posts: [
      { keys: ['T/c.jpg|30', 'T/a.mp4|10'], done: false, date: '2026-12-24', reedit: false, reedited: false,
        folder: { name: 'Post 01 - 2026-12-24', dir: '/x/Post 01 - 2026-12-24' } },
      { keys: [], done: true, reedit: true, reedited: false },
      { keys: ['T/b.jpg|20'], done: false, reedit: false, reedited: true },
    ],
    ratings: { 'T/a.mp4|10': 1, 'T/c.jpg|30': -1 },
  }));
  // And it reads back as it was written.
  const back = parseSavedPlan(text);
  // An empty "First post on" reads as absent, so restoring leaves the field as it is.
  assert.deepEqual(back.settings, { perPost: '4', perWeek: '2', groupBy: 'camera', planFrom: 'starred', reeditDays: 45 });
  assert.deepEqual([...back.ratings], [['T/a.mp4|10', 1], ['T/c.jpg|30', -1]]);
  assert.equal(back.posts[0].folder.dir, '/x/Post 01 - 2026-12-24');
});

test('matching: keys by path and size, order kept, posts left empty dropped, ratings of others 0', () => {
  const plan = parseSavedPlan(JSON.stringify({
    posts: [
      { keys: ['T/gone.mp4|1', 'T/b.jpg|20', 'T/a.mp4|10'], done: true, date: '2026-01-02', reedit: true, folder: { name: 'Post 01' } },
      { keys: ['T/a.mp4|11'], done: false, date: '2026-01-03' },      // size changed: dropped
      { done: false },                                                // no keys: dropped
      { keys: ['T/a.mp4|10', 'T/a.mp4|10'] },                          // no date; duplicate key once
    ],
    ratings: { 'T/a.mp4|10': 1, 'T/b.jpg|20': -1, 'T/moved/b.jpg|20': 1, 'T/c.jpg|30': 0 },
  }));
  const clips = [clip(5, 'T/a.mp4', 10), clip(6, 'T/b.jpg', 20), clip(7, 'T/c.jpg', 30)];
  const found = matchPlan(plan, clips);
  assert.deepEqual([...found.ratings], [[5, 1], [6, -1]]);
  assert.deepEqual(found.posts, [
    { clipIds: [6, 5], done: true, reedit: true, reedited: false, date: '2026-01-02', folder: { name: 'Post 01' } },
    { clipIds: [5], done: false, reedit: false, reedited: false },
  ]);
});

test('stored text that is not a JSON object is no plan at all', () => {
  const bad = [null, '', 'not json', '{"settings":', 'null', '5', '"text"', '[]', '[{"keys":[]}]', 'true', '{"a":1}}'];
  for (const text of bad) assert.equal(parseSavedPlan(text), null, String(text));
});

test('a plan edited or corrupted by hand: each wrong member reads as absent and the rest still applies', () => {
  const good = {
    settings: { perPost: '4', perWeek: '2', startDate: '2026-03-02', groupBy: 'tod', planFrom: 'starred', reeditDays: 30 },
    posts: [{ keys: ['T/a.mp4|10', 'T/b.jpg|20'], done: true, date: '2026-03-09', reedit: true, reedited: false, folder: { name: 'P', dir: '/x/P' } }],
    ratings: { 'T/a.mp4|10': 1, 'T/b.jpg|20': -1 },
  };
  const clips = [clip(5, 'T/a.mp4', 10), clip(6, 'T/b.jpg', 20)];
  const wrong = [null, 7, 'text', true, [], {}, [1, 'x', null]];
  const applied = (doc) => {
    const plan = parseSavedPlan(typeof doc === 'string' ? doc : JSON.stringify(doc));
    assert.ok(plan, 'still a plan');
    const found = matchPlan(plan, clips);
    return { settings: plan.settings, ratings: [...found.ratings], posts: found.posts };
  };
  const full = applied(good);
  assert.deepEqual(full.ratings, [[5, 1], [6, -1]]);
  assert.equal(full.posts.length, 1);

  // Every member, and every member of settings and of a post, with every wrong type.
  for (const v of wrong) {
    for (const top of ['settings', 'posts', 'ratings']) {
      const got = applied({ ...good, [top]: v });
      for (const other of ['settings', 'posts', 'ratings'].filter((m) => m !== top)) {
        assert.deepEqual(got[other], full[other], `${top}=${JSON.stringify(v)} keeps ${other}`);
      }
    }
    for (const field of Object.keys(good.settings)) {
      const got = applied({ ...good, settings: { ...good.settings, [field]: v } });
      const want = { ...full.settings };
      delete want[field];
      if (field === 'perPost' && v === 7) want.perPost = '7'; // a number is a fine field text
      if (field === 'perWeek' && v === 7) want.perWeek = '7';
      if (field === 'reeditDays' && v === 7) want.reeditDays = 7;
      assert.deepEqual(got.settings, want, `settings.${field}=${JSON.stringify(v)}`);
      assert.deepEqual([got.ratings, got.posts], [full.ratings, full.posts]);
    }
    for (const field of ['done', 'date', 'reedit', 'reedited', 'folder']) {
      const got = applied({ ...good, posts: [{ ...good.posts[0], [field]: v }] });
      assert.deepEqual(got.posts[0].clipIds, [5, 6], `post.${field}=${JSON.stringify(v)}`);
      if (v !== true) assert.equal(got.posts[0][field] === undefined || got.posts[0][field] === false, true, field);
    }
    // Keys of the wrong type: the post has nothing left and is dropped; the others stay.
    const got = applied({ ...good, posts: [{ ...good.posts[0], keys: v }, good.posts[0], v] });
    assert.deepEqual(got.posts, full.posts, `keys=${JSON.stringify(v)}`);
  }

  // Dates that look like day keys but name no day.
  for (const date of ['2026-02-30', '2026-13-01', '2026-00-10', '9999-99-99', '2026-1-05']) {
    assert.equal(applied({ ...good, posts: [{ ...good.posts[0], date }] }).posts[0].date, undefined, date);
    assert.equal(applied({ ...good, settings: { startDate: date } }).settings.startDate, undefined, date);
  }
  assert.equal(applied({ ...good, posts: [{ ...good.posts[0], date: '2028-02-29' }] }).posts[0].date, '2028-02-29');

  // Duplicate members: the last one counts, as JSON.parse reads them.
  const dup = '{"ratings":{"T/a.mp4|10":-1,"T/a.mp4|10":1},"settings":{"perPost":"2"},"settings":{"perPost":"6"}}';
  assert.deepEqual(applied(dup).ratings, [[5, 1]]);
  assert.equal(applied(dup).settings.perPost, '6');

  // Keys of files that no longer exist, in bulk, around the two that do.
  const gone = Array.from({ length: 200000 }, (_, i) => `T/gone-${i}.jpg|${i}`);
  const big = applied({
    posts: [{ keys: [...gone, 'T/b.jpg|20', 'T/a.mp4|10', 'T/b.jpg|20'] }, ...gone.slice(0, 50000).map((k) => ({ keys: [k] }))],
    ratings: Object.fromEntries(gone.map((k) => [k, 1])),
  });
  assert.deepEqual(big.posts.map((p) => p.clipIds), [[6, 5]]);
  assert.deepEqual(big.ratings, []);
});

test('odd values inside a well-formed plan read as absent', () => {
  const plan = parseSavedPlan(JSON.stringify({
    settings: { perPost: 'lots', perWeek: 5, startDate: 'tomorrow', groupBy: 'colour', planFrom: 'starred', reeditDays: '30' },
    posts: [{ keys: ['T/a.mp4|10', 4, null], done: 'yes', date: 20260101, reedit: 1, folder: { dir: '/x' } }],
    ratings: { 'T/a.mp4|10': 2, 'T/b.jpg|20': '1', __proto__: 1 },
  }));
  assert.deepEqual(plan.settings, { perWeek: '5', planFrom: 'starred' });
  assert.equal(parseSavedPlan('{"settings":{"groupBy":"place"}}').settings.groupBy, 'place', 'grouping by place is kept');
  assert.deepEqual(plan.posts, [{ keys: ['T/a.mp4|10'], done: false, reedit: false, reedited: false }]);
  assert.equal(plan.ratings.size, 0);
  // An own "__proto__" member in stored JSON is just a key.
  const proto = parseSavedPlan('{"ratings":{"__proto__":1,"toString":-1}}');
  assert.deepEqual([...proto.ratings], [['__proto__', 1], ['toString', -1]]);
  assert.deepEqual(matchPlan(proto, [clip(1, 'T/constructor', 1)]).ratings.size, 0);
});

test('the folder as opened comes from a clip of the load', () => {
  const native = (abs, rel) => [{ id: 0, path: rel, file: { path: abs } }];
  assert.equal(openedFolder(native('/media/card/DCIM/100/a.mp4', 'DCIM/100/a.mp4')), '/media/card/DCIM');
  assert.equal(openedFolder(native('/a.mp4', 'Footage/a.mp4')), '/');
  assert.equal(openedFolder(native('C:\\Trips\\Rome\\x\\a.mp4', 'Rome/x/a.mp4')), 'C:\\Trips\\Rome');
  assert.equal(openedFolder([{ id: 0, path: 'Rome/x/a.mp4', file: {} }]), 'Rome');
  assert.equal(openedFolder([{ id: 0, path: 'a.mp4', file: {} }]), '');
  assert.equal(openedFolder([]), '');
  assert.equal(folderLabel('/media/card/DCIM'), 'DCIM');
  assert.equal(folderLabel('C:\\Trips\\Rome\\'), 'Rome');
  assert.equal(folderLabel('/'), '/');
});

test('a folder kept copy must have the shape the page writes; inside it, reads as the saved plan', () => {
  const sound = JSON.stringify({ settings: { perPost: '4' }, posts: [{ keys: ['T/a.jpg|1'], done: true }], ratings: { 'T/a.jpg|1': 1 } });
  assert.deepEqual(parsePlanCopy(sound), parseSavedPlan(sound));
  const bad = [
    null, '', 'not json', '{"settings":{}', '[]', 'null',
    '{"posts":[],"ratings":{}}', '{"settings":{},"ratings":{}}', '{"settings":{},"posts":[]}',
    '{"settings":[],"posts":[],"ratings":{}}', '{"settings":{},"posts":{},"ratings":{}}', '{"settings":{},"posts":[],"ratings":[]}',
  ];
  for (const text of bad) assert.equal(parsePlanCopy(text), null, String(text));
  // The saved plan itself is read member by member: the same texts give a plan where they are objects.
  assert.notEqual(parseSavedPlan('{"posts":[],"ratings":{}}'), null);
});

test('the texts of a restored plan and of a copy that cannot be read name the folder', () => {
  assert.equal(restoredText('/media/me/Trip', 8, 35), 'Restored your plan for Trip: 8 posts, 35 ratings.');
  assert.equal(restoredText('Trip', 1, 1), 'Restored your plan for Trip: 1 post, 1 rating.');
  assert.equal(unreadableCopyText('C:\\Cards\\Trip\\'), "Couldn't restore the earlier plan for Trip.");
});
