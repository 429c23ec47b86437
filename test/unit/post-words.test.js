import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cleanCaption, parseTime, stepTime, postTime, setWords, captureWords, applyWords, wordsFor, withWords, cleanWords,
  WORDS_KEY, DEFAULT_TIME, KEEP_WORD_FOLDERS,
} from '../../src/js/core/post-words.js';
import { scheduleCsv, BOM, CELL_MAX } from '../../src/js/core/schedule-csv.js';
import { postsToExport } from '../../src/js/core/export-names.js';

const clip = (id, rel, kind = 'photo') => ({ id, key: `Trip/${rel}|${100 + id}`, name: rel.split('/').pop(), path: `Trip/${rel}`, kind });
const byIdOf = (clips) => new Map(clips.map((c) => [c.id, c]));

test('captions keep what was typed; control characters go, line breaks become line feeds', () => {
  const cases = [
    ['Sunset 🌅 at "the pier"\n#sea @friend', 'Sunset 🌅 at "the pier"\n#sea @friend', 0],
    ['a\r\nb\rc', 'a\nb\nc', 0],
    ['tab\tkept', 'tab\tkept', 0],
    ['bell\u0007 nul\u0000 esc\u001b del\u007f c1\u0085', 'bell nul esc del c1', 5],
    ['=SUM(A1)', '=SUM(A1)', 0],
    ['half \ud83c pair', 'half \ufffd pair', 0],
    [42, '', 0],
  ];
  for (const [value, text, dropped] of cases) assert.deepEqual(cleanCaption(value), { text, dropped }, JSON.stringify(value));
  // 100,000 characters stay whole.
  assert.equal(cleanCaption('x'.repeat(100000)).text.length, 100000);
});

test('times: what a time field gives or a person types, on the 24-hour clock', () => {
  const cases = [
    ['18:00', '18:00'], ['6:05', '06:05'], ['1805', '18:05'], ['18.05', '18:05'], ['18:05:30', '18:05'],
    ['6 pm', '18:00'], ['12:30am', '00:30'], ['12 PM', '12:00'], ['00:00', '00:00'], ['23:59', '23:59'],
    ['24:00', null], ['12:60', null], ['13pm', null], ['18', null], ['', null], ['noon', null], [null, null],
  ];
  for (const [text, want] of cases) assert.equal(parseTime(text), want, String(text));
  assert.deepEqual([['23:50', 15], ['00:05', -15], ['18:00', 0], ['12:00', 1440 * 3 + 1]].map(([t, n]) => stepTime(t, n)),
    ['00:05', '23:50', '18:00', '12:01']);
  assert.equal(postTime({}, '07:30'), '07:30');
  assert.equal(postTime({ time: '09:00' }, '07:30'), '09:00');
  assert.equal(postTime({ time: 'soon' }, 'bad'), DEFAULT_TIME);
});

test('setWords: a platform or time it does not know, or an empty caption, leaves the member out', () => {
  const p = { id: 1, clipIds: [] };
  setWords(p, { caption: 'Hi\u0000!', platform: 'x', time: '08:15' });
  assert.deepEqual(p, { id: 1, clipIds: [], caption: 'Hi!', platform: 'x', time: '08:15' });
  setWords(p, { caption: '', platform: 'myspace', time: '8' });
  assert.deepEqual(p, { id: 1, clipIds: [] });
});

// Three posts; two have the same files (a re-edit of the first).
const clips = [clip(0, 'a.mp4', 'video'), clip(1, 'b.jpg'), clip(2, 'sub/c.jpg'), clip(3, 'd.jpg')];
const plan = () => [
  { id: 1, clipIds: [0, 1], done: true, date: '2026-12-20', caption: 'First 🌊', platform: 'instagram' },
  { id: 2, clipIds: [2], done: false, date: '2026-12-22' },
  { id: 3, clipIds: [0, 1], done: false, date: '2027-02-20', reedit: true, caption: 'Again', time: '09:30' },
];

test('captured words come back on the posts with the same files, after restarts and changes', () => {
  const rec = captureWords(plan(), byIdOf(clips), '19:00');
  assert.deepEqual(rec, {
    time: '19:00',
    posts: [
      { keys: ['Trip/a.mp4|100', 'Trip/b.jpg|101'], date: '2026-12-20', caption: 'First 🌊', platform: 'instagram' },
      { keys: ['Trip/a.mp4|100', 'Trip/b.jpg|101'], date: '2027-02-20', reedit: true, caption: 'Again', time: '09:30' },
    ],
  });
  const stored = withWords(null, '/trips/Trip', rec, 1000);

  // A fresh load: other ids, another order; the re-edit sits first now.
  const again = clips.map((c) => ({ ...c, id: c.id + 10 }));
  const posts = [
    { id: 7, clipIds: [10, 11], done: false, date: '2027-02-20', reedit: true },
    { id: 8, clipIds: [10, 11], done: true, date: '2026-12-20' },
    { id: 9, clipIds: [12], done: false, date: '2026-12-22' },
  ];
  assert.equal(applyWords(wordsFor(stored, '/trips/Trip'), posts, byIdOf(again)), '19:00');
  assert.deepEqual(posts.map((p) => [p.caption, p.platform, p.time]),
    [['Again', undefined, '09:30'], ['First 🌊', 'instagram', undefined], [undefined, undefined, undefined]]);

  // Dates that moved (a drag, a respace) still find the posts by their files, in order.
  const moved = [
    { id: 20, clipIds: [10, 11], date: '2027-03-01' },
    { id: 21, clipIds: [10, 11], date: '2027-03-02' },
  ];
  applyWords(rec, moved, byIdOf(again));
  assert.deepEqual(moved.map((p) => p.caption), ['First 🌊', 'Again']);

  // A file gone since: the post keeps the rest of its files, and its words.
  const less = again.filter((c) => c.id !== 11);
  const one = [{ id: 30, clipIds: [10], date: '2026-12-20', done: true }];
  applyWords(rec, one, byIdOf(less));
  assert.equal(one[0].caption, 'First 🌊');

  // Posts that already hold words keep them.
  const own = [{ id: 40, clipIds: [10, 11], date: '2026-12-20', caption: 'mine' }];
  applyWords(rec, own, byIdOf(again));
  assert.equal(own[0].caption, 'mine');
});

test('stored words: per folder, odd data read as absent, the 50 newest folders kept', () => {
  assert.equal(WORDS_KEY, 'tidewick-words-v1');
  assert.equal(wordsFor('{not json', 'A'), null);
  assert.equal(wordsFor(withWords(null, 'A', { time: '18:00', posts: [] }, 1), 'A'), null, 'nothing kept for nothing');
  assert.deepEqual(cleanWords({
    time: '25:00',
    posts: [
      { keys: ['k|1'], caption: 'ok\u0000', platform: 'tiktok', time: 'x', date: 5 },
      { keys: [], caption: 'no files' },
      { keys: ['k|2'], platform: 'nope' },
      'junk',
    ],
  }), { time: DEFAULT_TIME, posts: [{ keys: ['k|1'], caption: 'ok', platform: 'tiktok' }] });

  let text = null;
  for (let i = 0; i < KEEP_WORD_FOLDERS + 5; i++) {
    text = withWords(text, `F${i}`, { time: '07:00', posts: [] }, 1000 + i);
  }
  const kept = Object.keys(JSON.parse(text).folders);
  assert.equal(kept.length, KEEP_WORD_FOLDERS);
  assert.equal(kept.includes('F0'), false);
  assert.equal(wordsFor(text, `F${KEEP_WORD_FOLDERS + 4}`).time, '07:00');
});

test('the schedule: exported posts only, every field quoted and formula-safe, a BOM, CR LF rows', () => {
  const posts = [
    { id: 1, clipIds: [0, 1], done: false, date: '2026-12-20', platform: 'instagram', caption: 'Line one 🌊\n"Quoted" line' },
    { id: 2, clipIds: [2], done: true, date: '2026-12-22', caption: 'gone out' },
    { id: 3, clipIds: [3, 2], done: false, date: '2026-12-24', reedit: true, platform: 'x', caption: '=1+1', time: '08:05' },
    { id: 4, clipIds: [], done: false, date: '2026-12-26', caption: 'empty' },
    { id: 5, clipIds: [1], done: false, caption: '@friend, -20% +more' },
  ];
  const csv = scheduleCsv(postsToExport(posts), byIdOf(clips), '19:15');
  assert.equal(csv, BOM + [
    '"Date","Time","Platform","Caption","Items","Folder","Files"',
    '"2026-12-20","19:15","Instagram","Line one 🌊\n""Quoted"" line","2","Post 01 - 2026-12-20","01_a.mp4 ; 02_b.jpg"',
    '"2026-12-24","08:05","X","\'=1+1","2","Post 03 - 2026-12-24 (re-edit)","01_d.jpg ; 02_c.jpg"',
    '"","19:15","","\'@friend, -20% +more","1","Post 05","01_b.jpg"',
  ].join('\r\n'));
  assert.deepEqual([...Buffer.from(csv, 'utf8').subarray(0, 3)], [0xef, 0xbb, 0xbf]);

  // A caption longer than a cell holds is cut there; the file's rows stay whole.
  const long = [{ id: 1, clipIds: [1], done: false, date: '2026-12-20', caption: `${'🌊'.repeat(20000)}tail` }];
  const row = scheduleCsv(postsToExport(long), byIdOf(clips), '18:00').split('\r\n')[1];
  const caption = row.split('","')[3];
  assert.ok(caption.length <= CELL_MAX && caption.endsWith('…'), `cut to ${caption.length}`);
  assert.equal(caption.isWellFormed(), true);
});
