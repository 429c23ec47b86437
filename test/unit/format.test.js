import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pad, dayKey, parseDay, fmtDay, fmtTime, fmtDur, esc } from '../../src/js/core/format.js';
import { isMedia, VIDEO_RE, PHOTO_RE, RAW_RE } from '../../src/js/core/media-kinds.js';

test('pad puts a 0 only in front of single characters', () => {
  assert.deepEqual([0, 7, 10, 123, 'x'].map(pad), ['00', '07', '10', '123', '0x']);
});

test('dayKey and parseDay use the local calendar day (TZ with daylight saving)', () => {
  assert.equal(process.env.TZ, 'Europe/Oslo', 'run with TZ=Europe/Oslo');
  // 22:30 UTC on 31 March is already 1 April in Oslo (summer time, UTC+2).
  assert.equal(dayKey(new Date(Date.UTC(2025, 2, 31, 22, 30))), '2025-04-01');
  assert.equal(dayKey(new Date(Date.UTC(2025, 0, 1, 22, 59))), '2025-01-01');
  assert.equal(dayKey(new Date(Date.UTC(2025, 0, 1, 23, 0))), '2025-01-02');
  assert.equal(dayKey(new Date(0)), '1970-01-01');
  for (const key of ['2025-03-30', '2025-10-26', '2024-02-29', '1999-12-31']) {
    const d = parseDay(key);
    assert.equal(d.getHours(), 0);
    assert.equal(d.getMinutes(), 0);
    assert.equal(dayKey(d), key);
  }
  assert.equal(parseDay('0050-03-01').getFullYear(), 50);
  // The day the clocks go forward is 23 hours long.
  assert.equal(parseDay('2025-03-31') - parseDay('2025-03-30'), 23 * 3600e3);
});

test('fmtDay and fmtTime follow the default locale', () => {
  const d = new Date(2026, 11, 24, 14, 5);
  assert.equal(fmtDay(d), d.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }));
  assert.match(fmtDay(d), /2026/);
  assert.match(fmtTime(d), /^(14:05|2:05\sPM)$/);
  assert.match(fmtTime(new Date(2026, 0, 1, 9, 7)), /^0?9:07(\sAM)?$/);
});

test('fmtDur gives minutes and rounded seconds', () => {
  const cases = [[0, ''], [undefined, ''], [null, ''], [NaN, ''], [75.4, '1:15'], [3723, '62:03'],
    [5, '0:05'], [59.4, '0:59'], [59.6, '1:00'], [119.5, '2:00'], [0.4, '0:00']];
  for (const [s, want] of cases) assert.equal(fmtDur(s), want, `fmtDur(${s})`);
});

test('esc replaces the five markup characters', () => {
  assert.equal(esc(`<img src=x onerror="alert('1')">&`), '&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;&amp;');
  assert.equal(esc(42), '42');
  assert.equal(esc('plain'), 'plain');
});

test('media names: videos, photos, raw, hidden files', () => {
  const yes = ['C0001.MP4', 'a.mov', 'b.M4V', 'IMG_0001.JpEg', 'x.png', 'x.heic', 'x.HEIF', 'x.arw', 'x.CR2',
    'x.cr3', 'x.nef', 'x.dng', 'x.raf', 'x.orf', 'x.rw2', '<img src=x onerror=alert(1)>.jpg'];
  const no = ['clip.mp4.part', 'notes.txt', 'CLIP', '.DS_Store', '._C0001.MP4', '.hidden.jpg', 'mp4', 'x.jpgx'];
  for (const n of yes) assert.ok(isMedia(n), n);
  for (const n of no) assert.ok(!isMedia(n), n);
  assert.ok(VIDEO_RE.test('a.MOV') && !PHOTO_RE.test('a.MOV'));
  assert.ok(RAW_RE.test('a.Rw2') && PHOTO_RE.test('a.Rw2') && !RAW_RE.test('a.jpg'));
});

test('dayKey gives the local day in time order and out of order, in zones with odd days', async () => {
  const { execFileSync } = await import('node:child_process');
  const script = `
    import { dayKey } from ${JSON.stringify(new URL('../../src/js/core/format.js', import.meta.url).href)};
    const plain = (d) => d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
    const times = [];
    for (let t = Date.UTC(2011, 0, 1); t < Date.UTC(2019, 0, 1); t += 37 * 60e3) times.push(t);
    const shuffled = times.filter((_, i) => i % 3 === 0).reverse();
    let bad = 0;
    for (const t of [...times, ...shuffled]) if (dayKey(new Date(t)) !== plain(new Date(t))) bad++;
    console.log(bad);
  `;
  // Midnight that does not exist (Sao Paulo, Santiago), a half-hour shift (Lord Howe), an odd
  // offset (Kathmandu), and a whole day skipped (Apia, 30 December 2011).
  for (const tz of ['Europe/Oslo', 'America/Sao_Paulo', 'America/Santiago', 'Australia/Lord_Howe', 'Asia/Kathmandu', 'Pacific/Apia']) {
    const out = execFileSync(process.execPath, ['--input-type=module', '-e', script], { env: { ...process.env, TZ: tz } });
    assert.equal(String(out).trim(), '0', tz);
  }
});
