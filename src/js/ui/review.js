// Review mode: the footage one item at a time, full window, rated with single keys; with
// stacking on, a stack is one stop shown by its pick, its frames in a strip below the stage.
// Texts change before any media work; photos are decoded ahead at screen width; a video loads
// after a short stay, and the next one waits ready on the second player.
import { state } from './state.js';
import { $, filterValues } from './dom.js';
import { updatePickSummary, renderStats } from './frame.js';
import { status } from './status.js';
import { filtered, renderLibrary, revealTile } from './library.js';
import { saveRatings } from './persist.js';
import { planChange } from './history.js';
import { photoCanvas } from './decoder.js';
import { directFallback, freeDirect } from './thumbs.js';
import { asBlob, mediaUrl } from '../platform/files.js';
import { hostCanDecode, hostPicture } from '../platform/images.js';
import { stackingOn, stackOf, choosePick, onStacksChanged, holdRestacks } from './stacks.js';
import { fmtDur } from '../core/format.js';
import {
  VIDEO_DELAY_MS, NOTHING_TO_REVIEW, countText, stateText, endSummary, bitmapWidth,
  holdPositions, nextVideo, moveFrom, afterRating, photoSourcePlan, reviewAction,
} from '../core/review-nav.js';
import { buildStops, startStop, stopFrames, stepFrame, keepBest, stackNote } from '../core/review-stops.js';

export { preview, showInModal } from './preview.js';

// Decodes running at once: one per decode worker. Jobs wait their turn, nearest first, so a
// job dropped while the user races ahead is never decoded at all.
const DECODES_IN_FLIGHT = 2;

// Choosing a pick restacks the whole folder: done once the user stops browsing a stack, so the
// keys that browse it never wait for it.
const CHOOSE_DELAY_MS = 300;

const rv = {
  open: false,
  stops: [],          // { ids, shown, stacked }, fixed when review opens
  list: [],           // the clip each stop shows, by position
  i: 0,
  bitmaps: new Map(), // clip id -> decode job: a promise of a canvas or null
  vids: [],           // two player slots
  active: 0,
  timer: null,
  endShown: false,
  session: 0,         // counts openings, so a decode from an earlier one is never shown
  strip: false,       // the list has stacks: the strip's row is kept, so the stage never jumps
  choosing: null,     // a pick chosen but not yet handed on: { id, timer }
};

const waiting = []; // decode jobs not started yet: { clip, begin, cancelled }
let running = 0;
const rank = new Map(); // clip id -> its place in the order of what to decode first

export function reviewOpen() {
  return rv.open;
}

const shown = () => rv.list[rv.i];
const clipOf = (id) => state.byId.get(id);

// The stack of the stop shown, as it stands now, or null for a single item.
function stackShown() {
  const stop = rv.stops[rv.i];
  if (!stop || !stop.stacked) return null;
  const s = stackOf(stop.shown);
  return s && s.ids.length > 1 ? s : null;
}

// A stack's pick, counting one chosen in review that is not handed on yet.
function pickOf(stack) {
  const c = rv.choosing;
  return c && stack.ids.includes(c.id) ? c.id : stack.pick;
}

function chooseLater(id) {
  if (rv.choosing) clearTimeout(rv.choosing.timer);
  rv.choosing = { id, timer: setTimeout(chooseNow, CHOOSE_DELAY_MS) };
}

function chooseNow() {
  const c = rv.choosing;
  if (!c) return;
  clearTimeout(c.timer);
  rv.choosing = null;
  if (stackOf(c.id)?.pick !== c.id) choosePick(c.id);
}

// The stage's size, kept by an observer so that showing an item never has to ask for layout.
let stage = { w: 0, h: 0 };

// The picture or player as large as the stage allows, so its outline hugs the picture.
function fit(el) {
  const w = el.videoWidth ?? el.width;
  const h = el.videoHeight ?? el.height;
  if (!w || !h || !stage.w || !stage.h) return;
  const k = Math.min(stage.w / w, stage.h / h);
  el.style.width = `${Math.floor(w * k)}px`;
  el.style.height = `${Math.floor(h * k)}px`;
}

function watchStage() {
  const el = document.querySelector('#review .stage');
  new ResizeObserver(([e]) => {
    stage = { w: e.contentRect.width, h: e.contentRect.height };
    for (const m of el.children) if (!m.hidden && !m.classList.contains('poster')) fit(m);
  }).observe(el);
}
const isShown = (clip) => rv.open && shown()?.id === clip.id;

function slots() {
  if (!rv.vids.length) {
    rv.vids = [$('rvVidA'), $('rvVidB')].map((el) => ({ el, id: null, url: null, free: null }));
  }
  return rv.vids;
}

export function openReview(startId = null) {
  const items = filtered(true);
  if (!items.length) {
    status(NOTHING_TO_REVIEW);
    return;
  }
  rv.stops = buildStops(items, stackOf, { stacking: stackingOn(), rateFilter: filterValues().rateFilter });
  const start = startStop(rv.stops, startId, (id) => clipOf(id)?.rating);
  rv.i = start.i;
  rv.stops[rv.i].shown = start.shown;
  rv.list = rv.stops.map((s) => clipOf(s.shown));
  rv.strip = rv.stops.some((s) => s.stacked);
  $('review').classList.toggle('has-strip', rv.strip);
  rv.open = true;
  rv.session++;
  rv.returnFocus = document.activeElement;
  const overlay = $('review');
  overlay.hidden = false;
  overlay.focus({ preventScroll: true });
  rvEnd(false);
  rvShow();
}

export function rvShow() {
  clearTimeout(rv.timer);
  rv.timer = null;
  const clip = shown();
  if (!clip) return;
  const overlay = $('review');

  // Texts and state first: quick key presses never wait for media.
  $('rvName').textContent = clip.name;
  $('rvCount').textContent = countText(rv.i, rv.list.length, clip);
  $('rvState').textContent = stateText(clip.rating);
  showStack();
  const dur = $('rvDur');
  dur.hidden = clip.kind !== 'video';
  if (clip.kind === 'video') dur.textContent = clip.duration ? fmtDur(clip.duration) : '…';
  overlay.classList.toggle('is-star', clip.rating === 1);
  overlay.classList.toggle('is-reject', clip.rating === -1);

  const poster = overlay.querySelector('.poster');
  if (clip.thumb) {
    if (poster.getAttribute('src') !== clip.thumb) poster.src = clip.thumb;
    poster.hidden = false;
  } else {
    poster.hidden = true;
    poster.removeAttribute('src');
  }

  for (const s of slots()) {
    s.el.pause();
    s.el.hidden = true;
  }
  $('rvCanvas').hidden = true;

  if (clip.kind === 'photo') {
    const session = rv.session;
    getBitmap(clip).then((canvas) => {
      if (!canvas || !isShown(clip) || rv.session !== session) return;
      const cur = $('rvCanvas');
      if (canvas !== cur) {
        cur.removeAttribute('id');
        canvas.id = 'rvCanvas';
        cur.replaceWith(canvas);
      }
      fit(canvas);
      canvas.hidden = false;
      poster.hidden = true;
    });
  } else {
    const vids = slots();
    if (vids[1 - rv.active].id === clip.id) rv.active = 1 - rv.active;
    const slot = vids[rv.active];
    if (slot.id === clip.id) startVideo(slot, clip);
    else {
      rv.timer = setTimeout(() => {
        rv.timer = null;
        if (isShown(clip)) startVideo(slot, clip);
      }, VIDEO_DELAY_MS);
    }
  }
  prefetch();
}

function startVideo(slot, clip) {
  loadInto(slot, clip);
  const v = slot.el;
  // A slot may be reloaded with another clip before its events arrive.
  const current = () => isShown(clip) && slot.id === clip.id && rv.vids[rv.active] === slot;
  const onMeta = () => {
    if (!current()) return;
    const d = v.duration;
    if (Number.isFinite(d) && d > 0) {
      if (!clip.duration) clip.duration = d;
      $('rvDur').textContent = fmtDur(clip.duration);
    }
  };
  const onFrame = () => {
    if (!current()) return;
    fit(v);
    v.hidden = false;
    $('review').querySelector('.poster').hidden = true;
  };
  if (v.readyState >= HTMLMediaElement.HAVE_METADATA) onMeta();
  else v.addEventListener('loadedmetadata', onMeta, { once: true });
  if (v.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) onFrame();
  else v.addEventListener('loadeddata', onFrame, { once: true });
  try {
    v.currentTime = 0;
  } catch {
    // not seekable yet; it starts at 0 anyway
  }
  const p = v.play();
  if (p) p.catch(() => {});
}

export function photoSource(clip) {
  const plan = photoSourcePlan(clip);
  if (!plan) return null;
  if (plan.blob) return clip.previewBlob;
  if (plan.whole) return clip.file;
  return clip.file.slice(plan.start, plan.end);
}

function dropCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

function pumpDecodes() {
  while (running < DECODES_IN_FLIGHT && waiting.length) {
    // Nearest to the shown item first, those ahead before those behind (prefetch's order).
    let best = 0;
    let bestRank = Infinity;
    for (let k = 0; k < waiting.length; k++) {
      const r = rank.get(waiting[k].clip.id) ?? Infinity;
      if (r < bestRank) { bestRank = r; best = k; }
    }
    const w = waiting.splice(best, 1)[0];
    running++;
    w.begin().finally(() => {
      running--;
      pumpDecodes();
    });
  }
}

// A decode job waits for a free decoder; a job dropped before its turn gives null at once.
function queued(clip, work) {
  return new Promise((resolve) => {
    const w = {
      clip,
      cancel: () => resolve(null),
      begin: () => work().then(resolve, () => resolve(null)),
    };
    waiting.push(w);
    pumpDecodes();
  });
}

// In the desktop app the host's image service makes the screen-size picture: it shrinks JPEGs
// while decoding, uses a JPEG's own screen-size preview where it has one, and reads HEIC, which
// the web view cannot. A raw file's preview kept by the thumbnail maker goes to it by its place
// in the file. Gives the picture (already turned), or null.
async function hostScreenPicture(clip, width, orient) {
  const plan = photoSourcePlan(clip);
  if (!plan || !hostCanDecode(clip.file)) return null;
  let range = plan.whole ? [0, clip.file.size] : [plan.start, plan.end];
  if (plan.blob) {
    if (!clip.raw || !clip.previewRange) return null;
    range = clip.previewRange;
  }
  const jpeg = await hostPicture(clip.file, range[0], range[1], orient, width).catch(() => null);
  return jpeg ? photoCanvas(jpeg, width, 1) : null;
}

export function getBitmap(clip) {
  let job = rv.bitmaps.get(clip.id);
  if (job) return job;
  const width = bitmapWidth(window.innerWidth, window.devicePixelRatio);
  job = queued(clip, async () => {
    const orient = clip.raw ? clip.orient || 1 : 1;
    const picture = await hostScreenPicture(clip, width, orient);
    if (picture) return picture;
    const bytes = await asBlob(photoSource(clip));
    if (!bytes) return null;
    return photoCanvas(bytes, width, orient);
  }).catch(() => null);
  rv.bitmaps.set(clip.id, job);
  return job;
}

function cancelWaiting(keep) {
  for (let k = waiting.length - 1; k >= 0; k--) {
    if (!keep.has(waiting[k].clip.id)) waiting.splice(k, 1)[0].cancel();
  }
}

export function prefetch() {
  const hold = new Set();
  const order = holdPositions(rv.list, rv.i).map((j) => rv.list[j]);
  // On a stack, the frames the up and down keys go to come right after the shown photo and the
  // next one: browsing the stack is as likely as moving on.
  const stack = stackShown();
  if (stack) {
    const frames = [1, -1].map((step) => clipOf(stepFrame(stack.ids, shown().id, step)));
    order.splice(Math.min(2, order.length), 0, ...frames.filter((c) => c && c.kind === 'photo'));
  }
  rank.clear();
  for (const clip of order) {
    if (hold.has(clip.id)) continue;
    hold.add(clip.id);
    rank.set(clip.id, rank.size);
  }
  for (const clip of order) getBitmap(clip);
  cancelWaiting(hold);
  for (const [id, job] of rv.bitmaps) {
    if (hold.has(id)) continue;
    rv.bitmaps.delete(id);
    job.then(dropCanvas);
  }
  preloadNextVideo();
}

export function preloadNextVideo() {
  const next = nextVideo(rv.list, rv.i);
  const idle = slots()[1 - rv.active];
  if (next && idle.id !== next.id) loadInto(idle, next);
}

export function loadInto(slot, clip) {
  if (slot.id === clip.id) return;
  if (slot.free) slot.free();
  slot.id = clip.id;
  const { url, release } = mediaUrl(clip.file);
  slot.url = url;
  slot.free = () => {
    release();
    freeDirect(slot.el);
  };
  directFallback(slot.el, clip.file, () => slot.id === clip.id);
  slot.el.preload = 'auto';
  slot.el.src = url;
}

export function releaseSlot(slot) {
  const el = slot.el;
  el.pause();
  el.removeAttribute('src');
  el.load();
  if (slot.free) slot.free();
  slot.free = null;
  slot.id = null;
  slot.url = null;
}

export function rvMove(step) {
  const to = moveFrom(rv.i, step, rv.list.length);
  if (to.end) {
    rvEnd(true);
    return;
  }
  if (to.i !== rv.i) {
    rv.i = to.i;
    rvShow();
  }
}

// Ratings act on the frame shown, whichever frame of a stack that is.
const RATE_WORDS = { 1: 'starring', '-1': 'rejecting', 0: 'clearing the rating of' };

export function rvRate(rating) {
  const clip = shown();
  if (!clip) return;
  planChange(`${RATE_WORDS[rating]} ${clip.name}`, { ratings: [clip.id] }, () => {
    clip.rating = rating;
  });
  saveRatings();
  moveOn(rating);
}

function moveOn(rating) {
  const next = afterRating(rating, rv.i, rv.list.length);
  if (next === 'next') {
    rvMove(1);
    return;
  }
  rvShow();
  if (next === 'end') rvEnd(true);
}

// B, "keep the best": the frame shown is starred (and becomes its stack's pick), the stack's
// other frames rejected; a single item is only starred.
export function rvKeepBest() {
  const clip = shown();
  if (!clip) return;
  const stack = stackShown();
  planChange(`keeping ${clip.name} as the best`, { ratings: stack ? stack.ids : [clip.id] }, () => {
    for (const { id, rating } of keepBest(stack ? stack.ids : [], clip.id)) {
      const c = clipOf(id);
      if (c) c.rating = rating;
    }
  });
  if (stack && pickOf(stack) !== clip.id) chooseLater(clip.id);
  saveRatings();
  moveOn(1);
}

// Up and down: the stack's frame before or after the one shown becomes the pick and is shown.
export function rvFrame(step) {
  const stack = stackShown();
  const to = stack && stepFrame(stack.ids, shown().id, step);
  if (to != null) showFrame(to);
}

// A frame of the stack shown becomes its pick and is shown (review may have opened on another).
function showFrame(id) {
  const clip = clipOf(id);
  const stack = stackShown();
  if (!clip || !stack || !stack.ids.includes(id)) return;
  if (pickOf(stack) !== id) chooseLater(id);
  if (clip === shown()) {
    showStack();
    return;
  }
  rv.stops[rv.i].shown = id;
  rv.list[rv.i] = clip;
  rvShow();
}

// The note and strip of a stack, the "Keep best" button; nothing of them on a single item.
function showStack() {
  const stack = stackShown();
  const note = $('rvStack');
  note.hidden = !stack;
  if (stack) note.textContent = stackNote(stack);
  $('review').classList.toggle('on-stack', Boolean(stack));
  renderStrip(stack);
}

// The strip: one small thumbnail per frame (the thumbnails the library already made), the
// pick marked, each frame's rating shown. Frames are kept and only re-marked while the stop
// stays the same, so moving through a stack never reloads its thumbnails.
function renderStrip(stack) {
  const strip = $('rvStrip');
  if (!stack) {
    if (strip.childElementCount) strip.replaceChildren();
    return;
  }
  const ids = stack.ids;
  const same = strip.childElementCount === ids.length
    && ids.every((id, k) => strip.children[k].dataset.id === String(id));
  if (!same) {
    strip.replaceChildren(...ids.map((id) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'frame';
      b.dataset.id = String(id);
      b.append(document.createElement('img'), document.createElement('span'));
      b.lastChild.className = 'mark';
      b.firstChild.alt = '';
      return b;
    }));
  }
  const pick = pickOf(stack);
  const on = shown().id;
  for (const b of strip.children) {
    const c = clipOf(Number(b.dataset.id));
    if (!c) continue;
    const img = b.firstChild;
    if (c.thumb && img.getAttribute('src') !== c.thumb) img.src = c.thumb;
    img.hidden = !c.thumb;
    b.classList.toggle('is-pick', c.id === pick);
    b.classList.toggle('is-shown', c.id === on);
    b.classList.toggle('starred', c.rating === 1);
    b.classList.toggle('rejected', c.rating === -1);
    b.lastChild.textContent = c.id === pick ? 'Pick' : '';
    b.title = `${c.name}${c.id === pick ? ' · pick' : ''}${stateText(c.rating) ? ` · ${stateText(c.rating)}` : ''}`;
  }
}

// Ratings were undone or redone while review is open: the stop holding the first of them is
// shown, with that frame, so the user sees what changed.
export function ratingsChanged(ids) {
  if (!rv.open) return;
  const id = ids[0];
  const i = id === undefined ? -1 : rv.stops.findIndex((s) => s.ids.includes(id));
  if (i >= 0) {
    rv.i = i;
    rv.stops[i].shown = id;
    rv.list[i] = clipOf(id);
    if (rv.endShown) rvEnd(false);
  }
  rvShow();
}

export function rvEnd(show) {
  rv.endShown = show;
  if (show) {
    $('rvEndSummary').textContent = endSummary(stopFrames(rv.stops).map(clipOf).filter(Boolean));
    for (const s of slots()) s.el.pause();
  }
  $('rvEnd').hidden = !show;
}

function keepLooking() {
  rvEnd(false);
  rv.i = 0;
  rvShow();
}

function finish() {
  rvEnd(false);
  closeReview();
}

export function closeReview() {
  if (!rv.open) return;
  chooseNow();
  clearTimeout(rv.timer);
  rv.timer = null;
  for (const s of slots()) releaseSlot(s);
  cancelWaiting(new Set());
  for (const job of rv.bitmaps.values()) job.then(dropCanvas);
  rv.bitmaps.clear();
  rv.open = false;
  rv.endShown = false;
  const overlay = $('review');
  overlay.hidden = true;
  $('rvEnd').hidden = true;
  $('rvCanvas').hidden = true;
  const poster = overlay.querySelector('.poster');
  poster.removeAttribute('src');
  overlay.classList.remove('is-star', 'is-reject', 'on-stack', 'has-strip');
  $('rvStrip').replaceChildren();
  // The library comes back showing the item last shown, or the nearest one it still shows.
  const near = [];
  for (let d = 0; d < Math.min(rv.list.length, 200); d++) {
    if (rv.list[rv.i + d]) near.push(rv.list[rv.i + d].id);
    if (d > 0 && rv.list[rv.i - d]) near.push(rv.list[rv.i - d].id);
  }
  rv.list = [];
  rv.stops = [];
  const back = rv.returnFocus;
  rv.returnFocus = null;
  if (back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
  updatePickSummary();
  renderLibrary();
  near.some((id) => revealTile(id));
  renderStats();
}

function togglePlayer() {
  const v = slots()[rv.active].el;
  if (v.hidden || !v.getAttribute('src')) return;
  if (v.paused) {
    const p = v.play();
    if (p) p.catch(() => {});
  } else {
    v.pause();
  }
}

const ACTIONS = {
  star: () => rvRate(1),
  reject: () => rvRate(-1),
  clear: () => rvRate(0),
  best: () => rvKeepBest(),
  next: () => rvMove(1),
  prev: () => rvMove(-1),
  up: () => rvFrame(-1),
  down: () => rvFrame(1),
  close: () => closeReview(),
  space: togglePlayer,
  finish,
  again: keepLooking,
  back: () => rvEnd(false),
};

function onKey(e) {
  if (!rv.open) return;
  const action = reviewAction(e, rv.endShown);
  if (!action) return;
  e.preventDefault();
  ACTIONS[action]();
}

const BAR = {
  prev: () => rvMove(-1), next: () => rvMove(1), star: () => rvRate(1), reject: () => rvRate(-1), clear: () => rvRate(0),
  best: () => rvKeepBest(),
};

export function bindReview() {
  for (const b of document.querySelectorAll('#review [data-rv]')) {
    b.addEventListener('click', () => BAR[b.dataset.rv]());
  }
  $('rvClose').addEventListener('click', () => closeReview());
  $('rvAgain').addEventListener('click', keepLooking);
  $('rvDone').addEventListener('click', finish);
  $('rvStrip').addEventListener('click', (e) => {
    const b = e.target.closest('.frame');
    if (b && rv.open && !rv.endShown) showFrame(Number(b.dataset.id));
  });
  // The open list stays as it is; only the shown stack's note and strip follow.
  onStacksChanged(() => {
    if (rv.open) showStack();
  });
  holdRestacks(() => rv.open);
  document.addEventListener('keydown', onKey);
  watchStage();
}
