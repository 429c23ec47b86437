import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planCsv, csvField } from '../../src/js/core/plan-csv.js';
import {
  postsToExport, postFolderName, exportFolderName, exportFileName, nativeDoneText, joinPath,
} from '../../src/js/core/export-names.js';

const clip = (id, path) => ({ id, path, name: path.split('/').pop(), key: `${path}|${id}` });
const post = (id, clipIds, f = {}) => ({ id, clipIds, done: false, ...f });
const byIdOf = (clips) => new Map(clips.map((c) => [c.id, c]));

// Five posts: 2 is done, 4 has no items.
const clips = [clip(0, 'Trip/a.mp4'), clip(1, 'Trip/b.jpg'), clip(2, 'Trip/sub/c.mov'), clip(3, 'Trip/d.jpg')];
const five = [
  post(1, [0, 1], { date: '2026-12-20' }),
  post(2, [2], { date: '2026-12-22', done: true }),
  post(3, [3, 0], { date: '2026-12-24', reedit: true }),
  post(4, [], { date: '2026-12-26' }),
  post(5, [2]),
];

test('five posts: folders for 1, 3 and 5 with their names; the spreadsheet has every post', () => {
  const list = postsToExport(five);
  assert.deepEqual(list.map(({ post: p, index }) => postFolderName(p, index)),
    ['Post 01 - 2026-12-20', 'Post 03 - 2026-12-24 (re-edit)', 'Post 05']);
  const csv = planCsv(five, byIdOf(clips));
  assert.equal(csv, [
    '"Post","Date","Posted","Clips"',
    '"1","2026-12-20","no","Trip/a.mp4 ; Trip/b.jpg"',
    '"2","2026-12-22","yes","Trip/sub/c.mov"',
    '"3","2026-12-24","no","Trip/d.jpg ; Trip/a.mp4"',
    '"4","2026-12-26","no",""',
    '"5","","no","Trip/sub/c.mov"',
  ].join('\n'));
  assert.ok(!csv.endsWith('\n') && !csv.startsWith('\uFEFF'));
});

test('folder names: the number is never cut, the date and re-edit parts only when they apply', () => {
  const cases = [
    [post(1, [0]), 0, 'Post 01'],
    [post(1, [0], { date: '' }), 8, 'Post 09'],
    [post(1, [0], { reedit: true }), 2, 'Post 03 (re-edit)'],
    [post(1, [0], { date: '2027-01-02' }), 99, 'Post 100 - 2027-01-02'],
    [post(1, [0], { date: '2027-01-02', reedit: true }), 1233, 'Post 1234 - 2027-01-02 (re-edit)'],
  ];
  for (const [p, i, want] of cases) assert.equal(postFolderName(p, i), want);
});

test('items are numbered 01 to 10 in post order, names kept as they are', () => {
  const names = Array.from({ length: 10 }, (_, j) => exportFileName(j, `IMG ${j}.JPG`));
  assert.equal(names[0], '01_IMG 0.JPG');
  assert.equal(names[9], '10_IMG 9.JPG');
  assert.equal(exportFileName(99, 'x.mp4'), '100_x.mp4');
});

test('a name that would pass 255 bytes with its number loses the end of its stem, whole characters, and keeps its extension', () => {
  const bytes = (t) => Buffer.byteLength(t);
  const cases = [
    // [name, expected start, expected end]
    ['a'.repeat(251) + '.JPG', '01_' + 'a'.repeat(248), 'a.JPG'],
    ['é'.repeat(125) + '.mp4', '01_', 'é.mp4'],               // 2-byte characters: never half of one
    ['🌊'.repeat(62) + 'x.heic', '01_', '🌊.heic'],           // 4-byte ones likewise
    ['x'.repeat(300), '01_', 'x'],                             // no extension
    ['a.' + 'b'.repeat(260), '01_a.', 'b'],                    // an "extension" longer than the limit
  ];
  for (const [name, head, tail] of cases) {
    const out = exportFileName(0, name);
    assert.ok(bytes(out) <= 255 && bytes(out) >= 251, `${bytes(out)} bytes for ${name.slice(0, 12)}…`);
    assert.ok(out.startsWith(head) && out.endsWith(tail), out);
    assert.ok(!out.includes('\uFFFD'));
  }
  const fits = 'b'.repeat(248) + '.JPG'; // 255 bytes with "01_": unchanged
  assert.equal(exportFileName(0, fits), '01_' + fits);
  assert.equal(bytes(exportFileName(99, fits)), 255); // "100_" takes one more byte from the stem
});

test('the dated export folder reads local time at the moment it is asked', () => {
  assert.equal(process.env.TZ, 'Europe/Oslo', 'run with TZ=Europe/Oslo');
  // 23:05 UTC on 31 Dec 2026 is 00:05 on 1 Jan 2027 in Oslo.
  assert.equal(exportFolderName(Date.UTC(2026, 11, 31, 23, 5)), 'Tidewick export 2027-01-01 00.05');
  assert.equal(exportFolderName(Date.UTC(2026, 6, 4, 7, 9)), 'Tidewick export 2026-07-04 09.09');
});

test('which posts are exported keeps list positions, skipping done and empty posts', () => {
  assert.deepEqual(postsToExport(five).map((x) => x.index), [0, 2, 4]);
  assert.deepEqual(postsToExport([post(1, [], {}), post(2, [1], { done: true })]), []);
});

test('fields: quotes doubled, items not loaded skipped, an empty post has an empty field', () => {
  const odd = [clip(0, 'Trip "best"/say "hi".mp4'), clip(1, 'Trip/x,y.jpg')];
  const csv = planCsv([post(1, [0, 7, 1], { date: '2026-01-01' }), post(2, [])], byIdOf(odd));
  assert.equal(csv.split('\n')[1], '"1","2026-01-01","no","Trip ""best""/say ""hi"".mp4 ; Trip/x,y.jpg"');
  assert.equal(csv.split('\n')[2], '"2","","no",""');
  assert.equal(planCsv([], new Map()), '"Post","Date","Posted","Clips"');
});

test('a cell that would start a formula gets an apostrophe inside its quotes', () => {
  const cases = [
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['+1', '"\'+1"'],
    ['-2+3', '"\'-2+3"'],
    ['@SUM(A1)', '"\'@SUM(A1)"'],
    ['\tx', '"\'\tx"'],
    ['\rx', '"\'\rx"'],
    ['a=b', '"a=b"'],
    ['Trip/-x.mp4', '"Trip/-x.mp4"'],
    ['', '""'],
  ];
  for (const [text, want] of cases) assert.equal(csvField(text), want, JSON.stringify(text));
  // Only the start of the whole cell matters: a later path starting with "=" is left alone.
  const planted = [clip(0, '=cmd|x/a.mp4'), clip(1, 'Trip/=b.mp4')];
  const csv = planCsv([post(1, [0, 1]), post(2, [1, 0])], byIdOf(planted));
  assert.deepEqual(csv.split('\n').slice(1), [
    '"1","","no","\'=cmd|x/a.mp4 ; Trip/=b.mp4"',
    '"2","","no","Trip/=b.mp4 ; =cmd|x/a.mp4"',
  ]);
});

test('the closing text of a desktop export lists only the non-zero parts: cloned, linked, copied', () => {
  const tail = ". Open a post's folder when it's due and edit its clips in any app.";
  assert.equal(nativeDoneText(3, { linked: 5 }), `Exported 3 post folders (5 linked)${tail}`);
  assert.equal(nativeDoneText(3, { copied: 5 }), `Exported 3 post folders (5 copied)${tail}`);
  assert.equal(nativeDoneText(2, { linked: 1, copied: 4 }), `Exported 2 post folders (1 linked, 4 copied)${tail}`);
  assert.equal(nativeDoneText(2, { cloned: 12 }), `Exported 2 post folders (12 cloned)${tail}`);
  assert.equal(nativeDoneText(4, { cloned: 2, linked: 1, copied: 3 }), `Exported 4 post folders (2 cloned, 1 linked, 3 copied)${tail}`);
});

test('paths join with the chosen folder own separator, without doubling it at a root', () => {
  assert.equal(joinPath('/home/me/out', 'Post 01', '/'), '/home/me/out/Post 01');
  assert.equal(joinPath('/', 'Post 01', '/'), '/Post 01');
  assert.equal(joinPath('C:\\Exports', 'Post 01', '\\'), 'C:\\Exports\\Post 01');
  assert.equal(joinPath('D:\\', 'posting-plan.csv', '\\'), 'D:\\posting-plan.csv');
});
