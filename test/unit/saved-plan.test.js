import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildSavedPlan, parseSavedPlan, matchPlan, openedFolder, folderLabel,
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

test('unreadable or wrong-shaped stored text is no plan at all', () => {
  const bad = [
    null, '', 'not json', '{"settings":', 'null', '5', '"text"', '[]', '[{"keys":[]}]', 'true',
    '{"settings":"x"}', '{"settings":[]}', '{"settings":null}', '{"posts":{}}', '{"posts":"a"}',
    '{"posts":[1]}', '{"posts":[null]}', '{"posts":[{"keys":"T/a.mp4|10"}]}', '{"ratings":[]}', '{"ratings":7}',
  ];
  for (const text of bad) assert.equal(parseSavedPlan(text), null, String(text));
});

test('odd values inside a well-formed plan read as absent', () => {
  const plan = parseSavedPlan(JSON.stringify({
    settings: { perPost: 'lots', perWeek: 5, startDate: 'tomorrow', groupBy: 'colour', planFrom: 'starred', reeditDays: '30' },
    posts: [{ keys: ['T/a.mp4|10', 4, null], done: 'yes', date: 20260101, reedit: 1, folder: { dir: '/x' } }],
    ratings: { 'T/a.mp4|10': 2, 'T/b.jpg|20': '1', __proto__: 1 },
  }));
  assert.deepEqual(plan.settings, { perWeek: '5', planFrom: 'starred' });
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
