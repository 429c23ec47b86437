// What each platform takes in one post, and the warnings a post gets for the platform chosen.
// Pure. The numbers are what each platform's own app takes for every account; they change
// now and then: update them here, and the cards and the tests of the limits follow.
//
// Sources (read January 2027):
// - Instagram: Meta for Developers, "Instagram Platform > Content Publishing" (carousels of
//   photos and videos mixed; through that API, which schedulers use, 10 items); the app takes
//   20 items since 2024 (storrito.com, "How Instagram's 20-slide carousels work"), a video in
//   a carousel up to 60 seconds, a Reel up to 3 minutes; captions 2,200 characters with at most
//   30 hashtags (the publishing API's caption rules).
// - TikTok: newsroom.tiktok.com, "Photo Mode" (October 2022: photos only, captions 2,200
//   characters); up to 35 photos; videos up to 10 minutes in the app. Some accounts are offered
//   4,000 characters in the app, the Content Posting API takes 2,200: 2,200 holds everywhere.
// - YouTube Shorts: YouTube Help, "Upload YouTube Shorts" (up to 3 minutes since 15 October
//   2024, square or vertical); a Short's caption is its title, 100 characters.
// - Facebook: posts take 63,206 characters of text, photos and videos mixed.
// - X: help.x.com, "How to post photos, GIFs and videos" (4 photos or 1 video in a post; videos
//   up to 2 minutes 20 seconds without Premium); developer.x.com, "Counting characters" (280,
//   weighted: most Latin, Greek and Cyrillic characters count 1, others such as CJK 2, an emoji
//   2, a link 23).
//
// Fields (absent: no limit of that kind):
//   caption   the most characters of text
//   weighted  count characters as X does
//   hashtags  the most hashtags in the text
//   items     the most photos and videos together in one post
//   photos, videos   the most of each in one post
//   videoS    the longest video, in seconds
//   carouselVideoS   the longest video in a post of several items
//   mix       false when one post can't hold both photos and videos
export const PLATFORMS = [
  { id: 'instagram', name: 'Instagram', caption: 2200, hashtags: 30, items: 20, videoS: 180, carouselVideoS: 60, mix: true },
  { id: 'tiktok', name: 'TikTok', caption: 2200, photos: 35, videoS: 600, mix: false },
  { id: 'youtube', name: 'YouTube Shorts', caption: 100, videoS: 180, mix: false },
  { id: 'facebook', name: 'Facebook', caption: 63206, mix: true },
  { id: 'x', name: 'X', caption: 280, weighted: true, photos: 4, videos: 1, videoS: 140, mix: false },
];

const BY_ID = new Map(PLATFORMS.map((p) => [p.id, p]));

// The platform of that id, or null for none (and for an id this version doesn't know).
export function platformOf(id) {
  return BY_ID.get(id) || null;
}

// The longest caption any platform takes: with no platform chosen, only a caption longer than
// this is worth a word.
export const ANY_CAPTION_MAX = Math.max(...PLATFORMS.map((p) => p.caption || 0));

let graphemes = null;
function segments(text) {
  graphemes ||= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  return graphemes.segment(text);
}

// Characters as the user sees them: an emoji with its modifiers, or a letter with its accents,
// counts once.
export function visibleLength(text) {
  // Plain ASCII has one character per code unit: no need to segment.
  if (!/[^\x00-\x7f]/.test(text)) return text.length;
  let n = 0;
  for (const _ of segments(text)) n++;
  return n;
}

const LINK = /\bhttps?:\/\/[^\s]+/giu;
const LINK_WEIGHT = 23;
const PICTOGRAPH = /\p{Extended_Pictographic}/u;

// Weight 1 for code points in X's light ranges, 2 for the rest.
function lightCodePoint(cp) {
  return (cp <= 4351) || (cp >= 8192 && cp <= 8205) || (cp >= 8208 && cp <= 8223) || (cp >= 8242 && cp <= 8247);
}

// X's count: an emoji (with its joiners and modifiers) counts 2, a link 23.
export function weightedLength(text) {
  const plain = text.normalize('NFC');
  let n = 0;
  let rest = '';
  let last = 0;
  for (const m of plain.matchAll(LINK)) {
    rest += plain.slice(last, m.index) + ' ';
    n += LINK_WEIGHT - 1;
    last = m.index + m[0].length;
  }
  rest += plain.slice(last);
  if (!/[^\x00-\x7f]/.test(rest)) return n + rest.length; // ASCII weighs 1 a character
  for (const { segment } of segments(rest)) {
    if (PICTOGRAPH.test(segment)) {
      n += 2;
      continue;
    }
    for (const ch of segment) n += lightCodePoint(ch.codePointAt(0)) ? 1 : 2;
  }
  return n;
}

// The caption's length as the platform counts it (as shown on the card).
export function captionLength(text, platform) {
  if (!text) return 0;
  return platform && platform.weighted ? weightedLength(text) : visibleLength(text);
}

const HASHTAG = /(^|[^\p{L}\p{N}_&#])#[\p{L}\p{N}_]*\p{L}[\p{L}\p{N}_]*/gu;

export function hashtagCount(text) {
  if (!text || !text.includes('#')) return 0;
  let n = 0;
  for (const _ of text.matchAll(HASHTAG)) n++;
  return n;
}

const number = new Intl.NumberFormat('en-US');
const fmt = (n) => number.format(n);

// m:ss, rounded up: a clip of 180.2 s is over a limit of 3:00 and reads 3:01.
export function clockText(seconds) {
  const s = Math.ceil(seconds);
  const m = Math.floor(s / 60);
  return `${m}:${String(s % 60).padStart(2, '0')}`;
}

const plural = (n, one, many) => `${fmt(n)} ${n === 1 ? one : many}`;

// The warnings of one post, short texts in a fixed order. post: { caption, platform (id or
// ''), items: [{ kind: 'video'|'photo', duration (seconds, 0 unknown) }] }.
export function postWarnings({ caption = '', platform = '', items = [] }) {
  const p = platformOf(platform);
  const out = [];
  if (!p) {
    const n = captionLength(caption, null);
    if (n > ANY_CAPTION_MAX) out.push(`Caption of ${fmt(n)} characters: no platform takes more than ${fmt(ANY_CAPTION_MAX)}`);
    return out;
  }
  const videos = items.filter((i) => i.kind === 'video');
  const photos = items.length - videos.length;
  if (p.items != null && items.length > p.items) out.push(`${fmt(items.length)} items: ${p.name} takes up to ${fmt(p.items)}`);
  if (p.mix === false && photos > 0 && videos.length > 0) {
    out.push(p.photos != null && p.videos != null
      ? `Photos and a video: ${p.name} takes ${plural(p.photos, 'photo', 'photos')} or ${plural(p.videos, 'video', 'videos')}, not both`
      : `Photos and videos: ${p.name} takes one or the other in a post`);
  } else {
    if (p.photos != null && photos > p.photos) out.push(`${fmt(photos)} photos: ${p.name} takes up to ${fmt(p.photos)}`);
    if (p.videos != null && videos.length > p.videos) out.push(`${fmt(videos.length)} videos: ${p.name} takes ${p.videos === 1 ? 'one' : `up to ${fmt(p.videos)}`}`);
  }
  if (p.videoS != null) {
    const longest = videos.reduce((m, v) => Math.max(m, Number(v.duration) || 0), 0);
    if (longest > p.videoS) {
      out.push(`A video of ${clockText(longest)}: ${p.name} takes up to ${clockText(p.videoS)}`);
    } else if (p.carouselVideoS != null && items.length > 1 && longest > p.carouselVideoS) {
      out.push(`A video of ${clockText(longest)} among several items: ${p.name} takes up to ${clockText(p.carouselVideoS)} there`);
    }
  }
  const n = captionLength(caption, p);
  if (p.caption != null && n > p.caption) out.push(`Caption of ${fmt(n)} characters: ${p.name} takes ${fmt(p.caption)}`);
  if (p.hashtags != null) {
    const tags = hashtagCount(caption);
    if (tags > p.hashtags) out.push(`${fmt(tags)} hashtags: ${p.name} takes ${fmt(p.hashtags)}`);
  }
  return out;
}
