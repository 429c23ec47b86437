// Review mode and the preview window in Chromium on the real fixtures: keys and buttons as a
// user presses them, the end card, the rating filter, video timing on the two players, the
// preview window, native-mode sources, and that closing gives back every URL and canvas.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pageOpener, loadFixtureFolder, waitForStatus, tempDir, FIXTURES } from './helpers.js';

const open = pageOpener();

const PICK = ['photos/Canon.jpg', 'raw/DNG.dng', 'raw/DNG-preview.dng', 'photos/door-knocker.jpg', 'photos/canon-dslr.jpg',
  'video/C0001.MP4', 'video/C0002.MP4', 'video/DJI_0001.MP4', 'photos/noexif.jpg'];
const inPick = (set) => (rel) => set.includes(rel);

// Before the page's script: logs object URLs (live ones by what they were made of), canvases,
// media sources set, and when the last key went down.
function instrument() {
  const live = new Map();
  window.__live = live;
  window.__made = [];
  const make = URL.createObjectURL;
  const revoke = URL.revokeObjectURL;
  URL.createObjectURL = function (o) {
    const u = make.call(URL, o);
    const what = (o && o.name) || (o && o.type) || '?';
    live.set(u, what);
    window.__made.push(what);
    return u;
  };
  URL.revokeObjectURL = function (u) {
    live.delete(u);
    return revoke.call(URL, u);
  };
  window.__canvases = [];
  const ce = Document.prototype.createElement;
  Document.prototype.createElement = function (tag, ...rest) {
    const el = ce.call(this, tag, ...rest);
    if (String(tag).toLowerCase() === 'canvas') window.__canvases.push(el);
    return el;
  };
  window.__srcs = [];
  const d = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
  Object.defineProperty(HTMLMediaElement.prototype, 'src', {
    ...d,
    set(v) {
      window.__srcs.push({ el: this.id, what: live.get(v) ?? decodeURIComponent(String(v)), t: performance.now() });
      d.set.call(this, v);
    },
  });
  addEventListener('keydown', () => { window.__keyAt = performance.now(); }, true);
  addEventListener('click', () => { window.__keyAt = performance.now(); }, true);
}

async function setup({ pick = PICK, hold = false } = {}) {
  const ctx = await open();
  await ctx.page.addInitScript(instrument);
  await ctx.page.reload();
  // Key presses without pause hold back thumbnail making (the clips stay as the load left them).
  if (hold) await ctx.page.evaluate(() => { window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50); });
  assert.match(await loadFixtureFolder(ctx, FIXTURES, { filter: inPick(pick) }), /^Loaded /);
  return ctx;
}

const names = (page) => page.$$eval('#library .tile', (ts) => ts.map((t) => t.title.split('/').pop()));

async function waitThumbs(page, n) {
  await page.waitForFunction((n) => document.querySelectorAll('#library .tile .thumb img').length >= n, n, { timeout: 60000, polling: 100 });
}

const rv = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const r = $('review');
  return {
    open: !r.hidden, name: $('rvName').textContent, count: $('rvCount').textContent, state: $('rvState').textContent,
    dur: $('rvDur').hidden ? null : $('rvDur').textContent,
    star: r.classList.contains('is-star'), reject: r.classList.contains('is-reject'),
    end: !$('rvEnd').hidden, summary: $('rvEndSummary').textContent,
  };
});

// "{position} of {total}, {day} {time}" as the library writes the same clip's day and time.
const countFor = (page, name, pos, total) => page.evaluate(({ name, pos, total }) => {
  const tile = [...document.querySelectorAll('#library .tile')].find((t) => t.title.endsWith('/' + name));
  const day = tile.closest('.dayblock').querySelector('.day').firstChild.textContent.trim();
  const time = tile.querySelector('.meta').childNodes[1].textContent.replace(/ \*$/, '');
  return `${pos} of ${total}, ${day} ${time}`;
}, { name, pos, total });

const press = (page, key) => page.keyboard.press(key);
const tileRatings = (page) => page.$$eval('#library .tile', (ts) => ts.map((t) => (t.classList.contains('starred') ? 1 : t.classList.contains('rejected') ? -1 : 0)));

test('keys and buttons rate and move; texts and looks follow; other keys keep their effect', async () => {
  const { page } = await setup();
  const order = await names(page);
  const n = order.length;
  await page.click('[data-go="3"]');
  await page.click('#reviewBtn');
  let s = await rv(page);
  assert.ok(s.open);
  assert.equal(s.name, order[0]);
  assert.equal(s.count, await countFor(page, order[0], 1, n));
  assert.deepEqual([s.state, s.star, s.reject, s.dur], ['', false, false, null]);

  await press(page, 's');
  s = await rv(page);
  assert.equal(s.count, await countFor(page, order[1], 2, n), 'a star moves on by itself');
  await press(page, 'ArrowLeft');
  s = await rv(page);
  assert.deepEqual([s.name, s.state, s.star, s.reject], [order[0], 'Starred', true, false]);
  await press(page, 'X');
  await press(page, 'ArrowLeft');
  s = await rv(page);
  assert.deepEqual([s.state, s.star, s.reject], ['Rejected', false, true]);
  for (const key of ['0', 'Backspace', 'Delete']) {
    await press(page, 'S');
    await press(page, 'ArrowLeft');
    await press(page, key);
    s = await rv(page);
    assert.deepEqual([s.name, s.state, s.star], [order[0], '', false], `${key} clears and stays`);
  }
  await press(page, 'ArrowLeft');
  assert.equal((await rv(page)).name, order[0], 'Previous at the first item does nothing');

  // Modified keys are not review keys; handled keys lose their default, others keep it.
  await press(page, 'Control+s');
  await press(page, 'Alt+x');
  assert.deepEqual([(await rv(page)).name, (await rv(page)).state], [order[0], '']);
  const prevented = await page.evaluate(() => {
    const out = {};
    for (const key of ['ArrowRight', 'a', 'Tab', 'Enter', ' ']) {
      const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      document.getElementById('review').dispatchEvent(e);
      out[key] = e.defaultPrevented;
    }
    return out;
  });
  assert.deepEqual(prevented, { ArrowRight: true, a: false, Tab: false, Enter: false, ' ': true });
  assert.equal((await rv(page)).name, order[1]);

  // The bottom bar's buttons.
  await page.click('[data-rv="prev"]');
  await page.click('[data-rv="star"]');
  assert.equal((await rv(page)).name, order[1]);
  await page.click('[data-rv="reject"]');
  assert.equal((await rv(page)).name, order[2]);
  await page.click('[data-rv="prev"]');
  await page.click('[data-rv="clear"]');
  assert.deepEqual([(await rv(page)).name, (await rv(page)).state], [order[1], '']);
  await page.click('[data-rv="next"]');
  assert.equal((await rv(page)).name, order[2]);

  await page.click('#rvClose');
  assert.equal((await rv(page)).open, false);
  assert.deepEqual((await tileRatings(page)).slice(0, 3), [1, 0, 0], 'the library catches up on closing');
  assert.equal(await page.textContent('#pickSummary .big'), '1 starred');
  assert.equal(await page.textContent('#pickSummary .sub'), `0 rejected, ${n - 1} not reviewed yet`);
  assert.match(await page.textContent('#status'), /^\d+ items in range, \d+ not in a post yet$/);

  // Reopening starts at the first unrated item; Escape closes.
  await page.click('#reviewBtn');
  assert.equal((await rv(page)).name, order[1]);
  await press(page, 'Escape');
  assert.equal((await rv(page)).open, false);
  // Clicking a tile in the Pick step reviews from there.
  await page.click(`.tile[title$="/${order[4]}"]`);
  assert.equal((await rv(page)).name, order[4]);
  await press(page, 'Escape');
});

test('the end card: counts, Keep looking, R, Home, ArrowLeft, Enter and Escape', async () => {
  const { page } = await setup();
  const order = await names(page);
  const n = order.length;
  await page.click('[data-go="3"]');
  await page.click('.tile[title$="/' + order[n - 2] + '"]');
  await press(page, 'x');
  await press(page, 'ArrowRight');
  let s = await rv(page);
  assert.deepEqual([s.end, s.summary], [true, `0 starred, 1 rejected, ${n - 1} not decided yet.`], 'Next at the last item');
  await press(page, 's');
  assert.equal((await rv(page)).state, '', 'review keys are not end-card keys');
  await press(page, 'ArrowLeft');
  s = await rv(page);
  assert.deepEqual([s.end, s.name], [false, order[n - 1]]);
  for (const again of ['r', 'Home', 'button']) {
    await press(page, 'ArrowRight');
    assert.equal((await rv(page)).end, true);
    if (again === 'button') await page.click('#rvAgain');
    else await press(page, again);
    s = await rv(page);
    assert.deepEqual([s.end, s.name, s.count.split(',')[0]], [false, order[0], `1 of ${n}`], again);
    for (let i = 0; i < n - 1; i++) await press(page, 'ArrowRight');
  }
  for (const done of ['Enter', 'Escape', 'button']) {
    if (!(await rv(page)).open) {
      await page.click(`.tile[title$="/${order[n - 1]}"]`);
    }
    await press(page, 'ArrowRight');
    assert.equal((await rv(page)).end, true);
    if (done === 'button') await page.click('#rvDone');
    else await press(page, done);
    s = await rv(page);
    assert.deepEqual([s.open, s.end], [false, false], done);
  }

  // Rating everything: starting review starts at the first item, and rating the last shows the
  // card without the undecided part.
  await page.click('#reviewBtn');
  assert.equal((await rv(page)).name, order[0]);
  for (let i = 0; i < n; i++) await press(page, i % 3 ? 's' : 'x');
  s = await rv(page);
  const rj = Math.ceil(n / 3);
  assert.deepEqual([s.end, s.name, s.state, s.summary], [true, order[n - 1], 'Starred', `${n - rj} starred, ${rj} rejected.`]);
  await press(page, 'Enter');
  await page.click('#reviewBtn');
  assert.equal((await rv(page)).name, order[0], 'every item rated: review starts at the first');
  await press(page, 'Escape');
});

test('rating filter: nothing starred leaves review closed; unrated items rated in review stay until it closes', async () => {
  const { page } = await setup();
  const order = await names(page);
  await page.click('[data-go="3"]');
  await page.selectOption('#rateFilter', 'starred');
  await page.click('#reviewBtn');
  assert.equal((await rv(page)).open, false);
  assert.equal(await page.textContent('#status'), "There's nothing to review with the current filters.");

  await page.selectOption('#rateFilter', 'unrated');
  await page.click('#reviewBtn');
  await press(page, 's');
  await press(page, 'x');
  await press(page, 'ArrowLeft');
  await press(page, 'ArrowLeft');
  const s = await rv(page);
  assert.equal(s.name, order[0], 'rated items stay in the list while review is open');
  assert.match(s.count, new RegExp(`^1 of ${order.length},`));
  await press(page, 'Escape');
  assert.deepEqual(await names(page), order.slice(2), 'the library no longer shows them');
});

test('videos: a 140 ms stay before loading, the next one waits on the idle player, lengths learned', async () => {
  const { page } = await setup({ pick: [...PICK, 'video/frag_0001.mp4'], hold: true });
  const order = await names(page);
  await page.click('[data-go="3"]');
  // Sources set on the two players since the last look.
  const loads = () => page.evaluate(() => window.__srcs.splice(0).filter((e) => e.el === 'rvVidA' || e.el === 'rvVidB'));
  const shownVideo = () => page.waitForFunction(() => document.querySelector('#review video:not([hidden])'), null, { timeout: 20000 });

  // A video whose header gave no length: "…" until the player knows it; the clip keeps it.
  // Thumbnails were held back until now, so nothing else has learned the length.
  await page.evaluate(() => {
    document.querySelector('.tile[title$="/frag_0001.mp4"]').click();
    clearInterval(window.__hold);
  });
  assert.equal((await rv(page)).dur, '…');
  await page.waitForFunction(() => document.getElementById('rvDur').textContent !== '…', null, { timeout: 20000 });
  assert.equal((await rv(page)).dur, '0:03');
  await press(page, 'Escape');
  assert.equal(await page.textContent('.tile[title$="/frag_0001.mp4"] .dur'), '0:03');

  const v0 = order.indexOf('C0001.MP4');
  assert.deepEqual(order.slice(v0, v0 + 3), ['C0001.MP4', 'C0002.MP4', 'DJI_0001.MP4'], 'three consecutive videos');
  const [a, b, c] = order.slice(v0, v0 + 3);

  // A video neither player holds: loaded after the stay; the next one on the other player at once.
  await loads();
  await page.click(`.tile[title$="/${b}"]`);
  const t0 = await page.evaluate(() => window.__keyAt);
  await shownVideo();
  let log = await loads();
  const front = log.find((e) => e.what === b);
  assert.ok(front, 'the shown video was loaded');
  assert.ok(front.t - t0 >= 140, `loaded ${Math.round(front.t - t0)} ms after the click`);
  const idle = log.find((e) => e.what === c);
  assert.ok(idle && idle.el !== front.el && idle.t - t0 < 140, 'the next video went to the other player at once');
  await press(page, 'Escape');

  // Moving on within the stay: the skipped video is never loaded into a player.
  await page.evaluate((name) => {
    document.querySelector(`.tile[title$="/${name}"]`).click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
  }, a);
  await page.waitForTimeout(400);
  assert.equal((await rv(page)).name, b);
  await shownVideo();
  await page.waitForFunction((n) => window.__srcs.some((e) => e.what === n), c);
  log = await loads();
  assert.ok(!log.some((e) => e.what === a), `never loaded: ${JSON.stringify(log)}`);

  // Consecutive videos start at once from the idle player: no new source on arrival.
  await page.waitForFunction(() => [...document.querySelectorAll('#review video')].every((v) => !v.getAttribute('src') || v.readyState >= 2));
  const arrival = await page.evaluate(() => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
    const v = document.querySelector('#review video:not([hidden])');
    return { visible: !!v, playing: !!v && !v.paused, name: document.getElementById('rvName').textContent };
  });
  assert.deepEqual(arrival, { visible: true, playing: true, name: c }, 'shown and playing in the same task as the key');
  assert.ok(!(await loads()).some((e) => e.what === c), 'no new load on arrival');
  await press(page, 'Escape');
});

test('preview window: captions, sound and controls, closing only by a click outside the media', async () => {
  const { page } = await setup();
  await waitThumbs(page, 8);
  const modal = () => page.evaluate(() => {
    const m = document.getElementById('modal');
    const v = m.querySelector('video');
    const img = m.querySelector('img');
    return {
      open: !m.hidden, cap: m.querySelector('.cap').textContent, video: !v.hidden, img: !img.hidden,
      vsrc: v.getAttribute('src'), isrc: img.getAttribute('src'), muted: v.muted, controls: v.controls,
    };
  });
  const caption = (name, cam) => page.evaluate(({ name, cam }) => {
    const tile = [...document.querySelectorAll('#library .tile')].find((t) => t.title.endsWith('/' + name));
    const day = tile.closest('.dayblock').querySelector('.day').firstChild.textContent.trim();
    const time = tile.querySelector('.meta').childNodes[1].textContent.replace(/ \*$/, '');
    return `${tile.title} · ${day} ${time}${cam ? ' · ' + cam : ''} · click outside to close`;
  }, { name, cam });
  const play = (name) => page.click(`.tile[title$="/${name}"] .play`, { force: true });

  // Step 2 here: the preview button works in any step.
  await play('C0002.MP4');
  let m = await modal();
  assert.deepEqual([m.open, m.video, m.img, m.muted, m.controls], [true, true, false, false, true]);
  assert.equal(m.cap, await caption('C0002.MP4', 'Sony'));
  await page.waitForFunction(() => document.querySelector('#modal video').readyState >= 2);
  await page.click('#modal video');
  assert.equal((await modal()).open, true, 'a click on the player does not close');
  await page.click('#modal', { position: { x: 20, y: 20 } });
  m = await modal();
  assert.deepEqual([m.open, m.vsrc, m.isrc], [false, null, null]);

  await play('noexif.jpg');
  m = await modal();
  assert.deepEqual([m.video, m.img], [false, true]);
  assert.equal(m.cap, await caption('noexif.jpg', null), 'no camera part for "Other"');
  await page.waitForFunction(() => document.querySelector('#modal img').naturalWidth > 0);
  await page.click('#modal img');
  assert.equal((await modal()).open, true);
  await page.click('#modal .cap');
  assert.equal((await modal()).open, false, 'the caption is outside the media');

  await play('DNG.dng');
  m = await modal();
  assert.equal(m.isrc, null);
  assert.ok(m.cap.endsWith(" · click outside to close. This format can't be previewed here."), m.cap);
  await page.click('#modal', { position: { x: 20, y: 20 } });
  assert.equal(await page.evaluate(() => [...window.__live.values()].filter((w) => w !== 'image/jpeg' && w !== 'text/javascript').length), 0,
    'every object URL of the preview window is given back');
});

test('closing review gives back every object URL, canvas and player source it took', async () => {
  const { page } = await setup();
  await waitThumbs(page, 8);
  await page.waitForTimeout(500);
  const before = await page.evaluate(() => ({ urls: [...window.__live.keys()], canvases: window.__canvases.length }));
  await page.click('[data-go="3"]');
  await page.click('#reviewBtn');
  const n = (await names(page)).length;
  const during = [];
  for (let i = 0; i < n; i++) {
    await page.waitForTimeout(350);
    during.push(await page.evaluate(() => ({
      canvas: !document.getElementById('rvCanvas').hidden,
      video: !!document.querySelector('#review video:not([hidden])'),
      live: window.__live.size,
    })));
    await press(page, 'ArrowRight');
  }
  assert.ok(during.some((d) => d.canvas) && during.some((d) => d.video), JSON.stringify(during));
  await press(page, 'Enter');
  await page.waitForTimeout(2500); // pictures are released as their decodes settle
  const after = await page.evaluate((before) => {
    const urls = [...window.__live.keys()].filter((u) => !before.urls.includes(u));
    const canvases = window.__canvases.slice(before.canvases).filter((c) => c.width * c.height > 0).length;
    const players = [...document.querySelectorAll('#review video')].map((v) => v.getAttribute('src'));
    return { urls, canvases, made: window.__canvases.length - before.canvases, players };
  }, before);
  assert.ok(after.made > 0, 'review drew photos on canvases');
  assert.deepEqual({ urls: after.urls, canvases: after.canvases, players: after.players }, { urls: [], canvases: 0, players: [null, null] });
});

test('native mode: a raw photo from its embedded preview through read_range, a video the origin refuses from memory', async () => {
  const ctx = await open({ fakeHost: true });
  const { page } = ctx;
  // The media origin refuses C0002.MP4: the player must fall back to the file's bytes.
  await page.addInitScript(() => {
    const wrap = () => {
      const h = window.tidewickHost;
      if (!h || h.__wrapped) return;
      const url = h.mediaUrl;
      h.mediaUrl = (p) => (p.endsWith('C0002.MP4') ? url(p).replace('/abs?', '/missing?') : url(p));
      h.__wrapped = true;
    };
    wrap();
  });
  await page.addInitScript(instrument);
  await page.reload();
  await page.evaluate(() => { window.__hold = setInterval(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true })), 50); });
  ctx.host.pick = FIXTURES;
  await page.click('#openBtn');
  await waitForStatus(page, /^Loaded /);
  await page.click('[data-go="3"]');
  const reads = () => ctx.host.calls.filter((c) => c.command === 'read_range' && /DNG-preview\.dng$/.test(c.args.path)).map((c) => c.args);
  const headReads = reads().length;
  await page.evaluate(() => {
    document.querySelector('.tile[title$="/DNG-preview.dng"]').click();
    clearInterval(window.__hold);
  });
  await page.waitForFunction(() => !document.getElementById('rvCanvas').hidden, null, { timeout: 20000 });
  const preview = reads().slice(headReads);
  assert.equal(preview.length, 1, JSON.stringify(preview));
  assert.ok(preview[0].start > 0 && preview[0].len > 2000, 'one read of the embedded preview');
  const size = await page.evaluate(() => [document.getElementById('rvCanvas').width, document.getElementById('rvCanvas').height]);
  assert.ok(size[0] > 0 && size[1] > 0);
  await press(page, 'Escape');

  await page.click('.tile[title$="/C0002.MP4"]');
  await page.waitForFunction(() => {
    const v = document.querySelector('#review video:not([hidden])');
    return v && v.dataset.direct && v.src.startsWith('blob:') && v.readyState >= 2;
  }, null, { timeout: 20000 });
  const direct = await page.evaluate(() => document.querySelector('#review video:not([hidden])').dataset.direct);
  await press(page, 'Escape');
  assert.equal(await page.evaluate((u) => window.__live.has(u), direct), false, 'the memory copy is released on closing');
});

// A burst of three frames 0.2 s apart (the middle one blurred) and a different photo a second
// after it, all from one camera.
async function burstFolder() {
  const dir = await tempDir('tidewick-review-burst-');
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const src = path.join(FIXTURES, 'photos/IMG_20180725_163423.jpg');
  // [name, source, before the resize, after it]
  const frames = [
    ['burst_1.jpg', src, [], []],
    ['burst_2.jpg', src, [], ['-gaussian-blur', '0x3']],
    ['burst_3.jpg', src, ['-crop', '4010x3008+24+16', '+repage'], []],
    ['other.jpg', path.join(FIXTURES, 'photos/door-knocker.jpg'), [], []],
  ];
  const times = ['12:00:00', '12:00:00', '12:00:00', '12:00:01'];
  const subsec = ['00', '20', '40', '40'];
  frames.forEach(([name, from, pre, post], k) => {
    const to = path.join(dir, name);
    execFileSync('convert', [from, ...pre, '-resize', '1200x900!', ...post, '-quality', '90', to]);
    execFileSync('exiftool', ['-q', '-overwrite_original', '-Make=Canon', '-Model=Canon EOS 1300D', '-Orientation=1', '-n',
      `-DateTimeOriginal=2025:06:14 ${times[k]}`, `-SubSecTimeOriginal=${subsec[k]}`, to]);
  });
  return dir;
}

const strip = (page) => page.$$eval('#rvStrip .frame', (fs) => fs.map((f) => ({
  name: f.title.split(' · ')[0], pick: f.classList.contains('is-pick'), shown: f.classList.contains('is-shown'),
  rating: f.classList.contains('starred') ? 1 : f.classList.contains('rejected') ? -1 : 0,
  thumb: !!f.querySelector('img:not([hidden])')?.getAttribute('src'),
})));

test('a burst is one stop: its pick large and its frames in a strip; up and down choose, B keeps the best', async () => {
  const ctx = await open();
  const { page } = ctx;
  assert.match(await loadFixtureFolder(ctx, await burstFolder(), { name: 'burst' }), /^Loaded 0 videos and 4 photos/);
  await page.click('[data-go="3"]');
  // Stacks follow the quality readings made with the thumbnails: look until the burst is one stop.
  let s;
  for (const t0 = Date.now(); Date.now() - t0 < 60000;) {
    await page.click('#reviewBtn');
    s = await rv(page);
    if (s.count.startsWith('1 of 2,')) break;
    await press(page, 'Escape');
    await page.waitForTimeout(500);
  }
  assert.match(s.count, /^1 of 2, /, 'four items, two stops');
  assert.equal(await page.textContent('#rvStack'), 'Burst of 3 · ↑↓ choose · B keeps the best');
  assert.ok(await page.isVisible('[data-rv="best"]'), 'Keep best is offered on a stack');
  let frames = await strip(page);
  assert.deepEqual(frames.map((f) => f.name), ['burst_1.jpg', 'burst_2.jpg', 'burst_3.jpg']);
  assert.ok(frames.every((f) => f.thumb), 'each frame shows its thumbnail');
  const pick = frames.find((f) => f.pick);
  assert.ok(pick && pick.shown && pick.name === s.name, 'the pick is shown large and marked');
  assert.notEqual(pick.name, 'burst_2.jpg', 'the blurred frame is not the pick');

  // Up to the first frame, then down: each frame shown becomes the pick.
  await press(page, 'ArrowUp');
  await press(page, 'ArrowUp');
  assert.equal((await rv(page)).name, 'burst_1.jpg');
  await press(page, 'ArrowDown');
  s = await rv(page);
  frames = await strip(page);
  assert.deepEqual([s.name, s.count.split(',')[0]], ['burst_2.jpg', '1 of 2'], 'the same stop');
  assert.deepEqual(frames.map((f) => [f.pick, f.shown]), [[false, false], [true, true], [false, false]]);
  // A click on a frame in the strip does the same.
  await page.click('#rvStrip .frame:nth-child(3)');
  assert.deepEqual([(await rv(page)).name, (await strip(page)).map((f) => f.pick)], ['burst_3.jpg', [false, false, true]]);
  await press(page, 'ArrowDown');
  assert.equal((await rv(page)).name, 'burst_3.jpg', 'down at the last frame stays');

  // X acts on the frame shown only, and moves on like any rating.
  await press(page, 'x');
  s = await rv(page);
  assert.deepEqual([s.name, s.count.split(',')[0]], ['other.jpg', '2 of 2']);
  assert.deepEqual([await page.isVisible('[data-rv="best"]'), await page.isVisible('#rvStack'), (await strip(page)).length], [false, false, 0],
    'a single item has no strip, note or Keep best');
  await press(page, 'ArrowLeft');
  assert.deepEqual((await strip(page)).map((f) => f.rating), [0, 0, -1]);

  // The chosen pick is kept: review opened again shows the stack by it.
  await press(page, 'Escape');
  await page.click('#reviewBtn');
  s = await rv(page);
  assert.deepEqual([s.name, s.state], ['burst_3.jpg', 'Rejected']);

  await press(page, 'b');
  s = await rv(page);
  assert.equal(s.name, 'other.jpg', 'B moves on');
  await press(page, 'ArrowLeft');
  frames = await strip(page);
  assert.deepEqual(frames.map((f) => [f.name, f.rating]), [['burst_1.jpg', -1], ['burst_2.jpg', -1], ['burst_3.jpg', 1]],
    'the pick starred, the other frames rejected');
  await press(page, 'ArrowRight');
  await press(page, 'b');
  s = await rv(page);
  assert.deepEqual([s.end, s.summary], [true, '2 starred, 2 rejected.'], 'B stars a single item; the end card counts items');
  await press(page, 'Enter');
  assert.equal(await page.textContent('#pickSummary .big'), '2 starred');
});
