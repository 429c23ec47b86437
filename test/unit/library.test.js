import { test } from 'node:test';
import assert from 'node:assert/strict';
import { groupByDay, groupLabel } from '../../src/js/core/filters.js';
import {
  libraryHtml, tileHtml, badgeText, tileStateKey, EMPTY_TEXT,
} from '../../src/js/core/library-view.js';
import { fmtDur, fmtTime } from '../../src/js/core/format.js';

const at = (d, h, m = 0, s = 0) => new Date(2025, 5, d, h, m, s);
const clip = (id, date, extra = {}) => ({
  id, date, kind: 'video', raw: false, duration: 0, dateFromFile: true, rating: 0, session: 1,
  camera: 'Sony', name: `C${id}.MP4`, path: `trip/C${id}.MP4`, thumb: null, ...extra,
});

const shape = (days) => days.map((d) => [d.key, [...d.groups].map(([k, list]) => [k, list.map((c) => c.id)])]);

test('time-of-day groups: 01:00 and 22:00 form one Night group where 01:00 stands', () => {
  const clips = [clip(0, at(14, 1)), clip(1, at(14, 8)), clip(2, at(14, 12)), clip(3, at(14, 22)), clip(4, at(15, 9))];
  const days = groupByDay(clips, 'tod');
  assert.deepEqual(shape(days), [
    ['2025-06-14', [['6', [0, 3]], ['2', [1]], ['3', [2]]]],
    ['2025-06-15', [['2', [4]]]],
  ]);
  const night = days[0].groups.get('6');
  assert.equal(groupLabel('6', night, 'tod'), 'Night');
});

test('group labels: shoots with an en dash or "Shoot at", folders, cameras escaped', () => {
  const a = at(14, 9, 5);
  const b = at(14, 9, 40);
  assert.equal(groupLabel('s1', [clip(0, a), clip(1, b)], 'session'), `Shoot ${fmtTime(a)} – ${fmtTime(b)}`);
  assert.match(groupLabel('s1', [clip(0, a), clip(1, b)], 'session'), / \u2013 /);
  // Same minute: one time only.
  assert.equal(groupLabel('s2', [clip(0, a), clip(1, at(14, 9, 5, 40))], 'session'), `Shoot at ${fmtTime(a)}`);
  assert.equal(groupLabel('card/DCIM/100', [], 'folder'), 'card / DCIM / 100');
  assert.equal(groupLabel('a<b>&"c"', [], 'folder'), 'a&lt;b&gt;&amp;&quot;c&quot;');
  assert.equal(groupLabel('<Cam>', [], 'camera'), '&lt;Cam&gt;');
  assert.equal(groupLabel('all', [], 'none'), 'All clips');
});

test('folder grouping of a path without "/" keys and labels it by the path', () => {
  const clips = [clip(0, at(14, 9), { path: 'loose.mp4' }), clip(1, at(14, 10), { path: 'trip/a.mp4' })];
  assert.deepEqual(shape(groupByDay(clips, 'folder')), [['2025-06-14', [['loose.mp4', [0]], ['trip', [1]]]]]);
  assert.match(libraryHtml(clips, 'folder'), /<h3 class="grp"><bdi>loose\.mp4<\/bdi> <small>\(1\)<\/small><\/h3>/);
});

test('library markup: empty text, day sections with counts, headings unless "none"', () => {
  assert.equal(libraryHtml([], 'session'), `<div class="empty">${EMPTY_TEXT.replace("'", '&#39;')}</div>`);
  assert.match(EMPTY_TEXT, /^Nothing matches these settings\. Try other dates, or change what's shown in the Sort and Pick steps\.$/);
  const clips = [clip(0, at(14, 9)), clip(1, at(14, 9, 10)), clip(2, at(15, 9), { session: 2 })];
  const html = libraryHtml(clips, 'session');
  assert.equal(html.match(/<section class="dayblock">/g).length, 2);
  assert.match(html, /<h2 class="day">[^<]+ <small>2 items<\/small><\/h2>/);
  assert.match(html, /<small>1 items<\/small>/);
  assert.equal(html.match(/class="grp"/g).length, 2);
  assert.match(html, /<small>\(2\)<\/small>/);
  const none = libraryHtml(clips, 'none');
  assert.equal(none.match(/class="grp"/g), null);
  assert.equal(none.match(/class="grid"/g).length, 2); // one grid per day
});

test('a tile: escaped path and name, time with " *", length or photo kind, badge, preview button', () => {
  const evil = clip(7, at(14, 9, 5), { name: '<img src=x onerror=alert(1)>.mp4', path: 'a/"<b>.mp4', dateFromFile: false, duration: 75.4 });
  const html = tileHtml(evil);
  assert.ok(!html.includes('<img src=x'));
  assert.match(html, /^<div class="tile" data-id="7" title="a\/&quot;&lt;b&gt;\.mp4">/);
  assert.match(html, /<span class="fname">&lt;img src=x onerror=alert\(1\)&gt;\.mp4<\/span>/);
  assert.ok(html.includes(`<div class="meta"><span class="rate"></span>${fmtTime(evil.date)} *<span class="dur">`));
  assert.match(html, /<span class="dur">1:15<\/span>/);
  assert.match(html, /<span class="badge"><\/span><button class="play" data-play="7" title="Preview">▶<\/button><\/div>$/);

  const durOf = (c) => /<span class="dur">([^<]*)<\/span>/.exec(tileHtml(c))[1];
  assert.equal(durOf(clip(1, at(14, 9), { duration: 0 })), '');
  assert.equal(durOf(clip(1, at(14, 9), { kind: 'photo', raw: true })), 'RAW photo');
  assert.equal(durOf(clip(1, at(14, 9), { kind: 'photo' })), 'Photo');
  assert.ok(!tileHtml(clip(1, at(14, 9))).includes(' *'));

  const withThumb = tileHtml(clip(3, at(14, 9), { thumb: 'blob:x/1' }));
  assert.match(withThumb, /<div class="thumb"><img src="blob:x\/1" alt="" data-tid="3"><\/div>/);
});

test('fmtDur', () => {
  const cases = [[0, ''], [undefined, ''], [null, ''], [75.4, '1:15'], [3723, '62:03'], [5, '0:05'], [59.4, '0:59'], [2, '0:02']];
  for (const [s, want] of cases) assert.equal(fmtDur(s), want, String(s));
  // A remainder that rounds to 60 carries into the minutes.
  assert.equal(fmtDur(59.6), '1:00');
});

test('badge texts and tile state keys', () => {
  assert.equal(badgeText(undefined), '');
  assert.equal(badgeText([]), '');
  assert.equal(badgeText([3]), 'P3');
  assert.equal(badgeText([2, 5]), 'P2 P5');
  assert.equal(tileStateKey('P2 P5', true, 1), 'P2 P5|1|1');
  assert.equal(tileStateKey('', false, undefined), '|0|0');
  assert.equal(tileStateKey('', false, -1), '|0|-1');
});
