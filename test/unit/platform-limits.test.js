import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PLATFORMS, ANY_CAPTION_MAX, postWarnings, captionLength, weightedLength, visibleLength, hashtagCount, clockText,
} from '../../src/js/core/platform-limits.js';

const photos = (n) => Array.from({ length: n }, () => ({ kind: 'photo', duration: 0 }));
const videos = (n, duration = 30) => Array.from({ length: n }, () => ({ kind: 'video', duration }));
const tags = (n) => Array.from({ length: n }, (_, i) => `#tag${i}`).join(' ');

// Every limit of the table: a case just over it that warns, and one just inside it that doesn't.
// [platform, what, post, warning or null]
const CASES = [
  ['instagram', 'items', { items: photos(21) }, '21 items: Instagram takes up to 20'],
  ['instagram', 'items', { items: [...photos(19), ...videos(1)] }, null],
  ['instagram', 'video', { items: videos(1, 180.2) }, 'A video of 3:01: Instagram takes up to 3:00'],
  ['instagram', 'video', { items: videos(1, 180) }, null],
  ['instagram', 'carousel video', { items: [...photos(1), ...videos(1, 61)] }, 'A video of 1:01 among several items: Instagram takes up to 1:00 there'],
  ['instagram', 'carousel video', { items: [...photos(1), ...videos(1, 60)] }, null],
  ['instagram', 'caption', { caption: 'a'.repeat(2201) }, 'Caption of 2,201 characters: Instagram takes 2,200'],
  ['instagram', 'caption', { caption: 'a'.repeat(2200) }, null],
  ['instagram', 'hashtags', { caption: tags(31) }, '31 hashtags: Instagram takes 30'],
  ['instagram', 'hashtags', { caption: tags(30) }, null],
  ['tiktok', 'photos', { items: photos(36) }, '36 photos: TikTok takes up to 35'],
  ['tiktok', 'photos', { items: photos(35) }, null],
  ['tiktok', 'mix', { items: [...photos(1), ...videos(1)] }, 'Photos and videos: TikTok takes one or the other in a post'],
  ['tiktok', 'mix', { items: videos(3) }, null],
  ['tiktok', 'video', { items: videos(1, 601) }, 'A video of 10:01: TikTok takes up to 10:00'],
  ['tiktok', 'video', { items: videos(1, 600) }, null],
  ['tiktok', 'caption', { caption: 'é'.repeat(2201) }, 'Caption of 2,201 characters: TikTok takes 2,200'],
  ['tiktok', 'caption', { caption: 'é'.repeat(2200) }, null],
  ['youtube', 'video', { items: videos(1, 181) }, 'A video of 3:01: YouTube Shorts takes up to 3:00'],
  ['youtube', 'video', { items: videos(1, 179.9) }, null],
  ['youtube', 'mix', { items: [...videos(1), ...photos(2)] }, 'Photos and videos: YouTube Shorts takes one or the other in a post'],
  ['youtube', 'mix', { items: photos(2) }, null],
  ['youtube', 'caption', { caption: 'b'.repeat(101) }, 'Caption of 101 characters: YouTube Shorts takes 100'],
  ['youtube', 'caption', { caption: 'b'.repeat(100) }, null],
  ['facebook', 'caption', { caption: 'c'.repeat(63207) }, 'Caption of 63,207 characters: Facebook takes 63,206'],
  ['facebook', 'caption', { caption: 'c'.repeat(63206), items: [...photos(40), ...videos(3, 4000)] }, null],
  ['x', 'photos', { items: photos(5) }, '5 photos: X takes up to 4'],
  ['x', 'photos', { items: photos(4) }, null],
  ['x', 'videos', { items: videos(2) }, '2 videos: X takes one'],
  ['x', 'videos', { items: videos(1) }, null],
  ['x', 'mix', { items: [...photos(1), ...videos(1)] }, 'Photos and a video: X takes 4 photos or 1 video, not both'],
  ['x', 'mix', { items: photos(1) }, null],
  ['x', 'video', { items: videos(1, 140.5) }, 'A video of 2:21: X takes up to 2:20'],
  ['x', 'video', { items: videos(1, 140) }, null],
  // Emoji count 2 on X: 140 of them fill the post, one more is over.
  ['x', 'caption', { caption: '🌊'.repeat(141) }, 'Caption of 282 characters: X takes 280'],
  ['x', 'caption', { caption: '🌊'.repeat(140) }, null],
  ['', 'no platform', { caption: 'd'.repeat(ANY_CAPTION_MAX + 1), items: photos(50) }, 'Caption of 63,207 characters: no platform takes more than 63,206'],
  ['', 'no platform', { caption: 'd'.repeat(ANY_CAPTION_MAX), items: [...photos(50), ...videos(2, 9999)] }, null],
];

test('each limit warns just past it and not at it', () => {
  for (const [platform, what, post, want] of CASES) {
    const got = postWarnings({ platform, ...post });
    assert.deepEqual(got, want ? [want] : [], `${platform || 'none'} ${what}`);
  }
});

test('every limit of the table has its cases above', () => {
  const kinds = { items: 'items', photos: 'photos', videos: 'videos', videoS: 'video', carouselVideoS: 'carousel video', caption: 'caption', hashtags: 'hashtags' };
  for (const p of PLATFORMS) {
    for (const [field, what] of Object.entries(kinds)) {
      if (p[field] == null) continue;
      const cases = CASES.filter(([id, w]) => id === p.id && w === what);
      assert.deepEqual(cases.map(([, , , warn]) => warn === null), [false, true], `${p.id} ${field}`);
    }
    if (p.mix === false) assert.equal(CASES.filter(([id, w]) => id === p.id && w === 'mix').length, 2, `${p.id} mix`);
  }
});

test('several faults give several warnings, in a fixed order', () => {
  assert.deepEqual(postWarnings({ platform: 'x', caption: 'x'.repeat(300), items: [...photos(5), ...videos(1, 200)] }), [
    'Photos and a video: X takes 4 photos or 1 video, not both',
    'A video of 3:20: X takes up to 2:20',
    'Caption of 300 characters: X takes 280',
  ]);
  // An unknown platform id reads as none.
  assert.deepEqual(postWarnings({ platform: 'myspace', items: photos(99) }), []);
});

test('counting characters: as seen, and as X weighs them', () => {
  const cases = [
    // text, as seen, X's weight
    ['hello', 5, 5],
    ['👋🏽', 1, 2], // emoji with a skin tone: one character, weight 2
    ['👨‍👩‍👧', 1, 2], // a family joined by ZWJs
    ['e\u0301', 1, 1], // e + combining accent: NFC makes it é
    ['日本語', 3, 6],
    ['see https://example.com/a/very/long/path?x=1 now', 48, 4 + 23 + 4],
    ['line\nbreak\ttab', 14, 14],
    ['', 0, 0],
  ];
  for (const [text, seen, weight] of cases) {
    assert.equal(visibleLength(text), seen, `seen ${JSON.stringify(text)}`);
    assert.equal(weightedLength(text), weight, `X ${JSON.stringify(text)}`);
  }
  assert.equal(captionLength('日本語', PLATFORMS.find((p) => p.id === 'x')), 6);
  assert.equal(captionLength('日本語', PLATFORMS.find((p) => p.id === 'instagram')), 3);
});

test('hashtags: words after # that hold a letter, not numbers, anchors or doubled marks', () => {
  const cases = [
    ['#sea #sunset_2026 #海', 3],
    ['issue #1 and #2024', 0],
    ['a#b c&#x27; ##', 0],
    ['#one,#two.#three', 3],
    ['no tags', 0],
  ];
  for (const [text, n] of cases) assert.equal(hashtagCount(text), n, text);
});

test('clock texts round up to the next second', () => {
  assert.deepEqual([0, 59.01, 60, 180.2, 3600].map(clockText), ['0:00', '1:00', '1:00', '3:01', '60:00']);
});
