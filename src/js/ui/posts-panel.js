// The posts column: the count line and one of three views (list, calendar, reuse); clicks,
// keys and drags in the body are routed from here. The calendar and the Reuse view are drawn
// as one markup text each time; the list keeps the cards that did not change.
import { state } from './state.js';
import { $ } from './dom.js';
import { refreshPlan } from './frame.js';
import { save } from './persist.js';
import { planChange } from './history.js';
import { status } from './status.js';
import { deletedText } from '../core/history.js';
import { toggleClip, reedit, openPostFolder, today } from './plan.js';
import { NATIVE } from '../platform/host.js';
import { now } from '../core/clock.js';
import { esc } from '../core/format.js';
import {
  hasDate, fmtShort, findPost, selectPost, movePost, setDone, deletePost, removeItem, dropOnDay,
  starredUnused, duePosts, readReeditDays, storedReeditDays,
} from '../core/posts.js';
import { itemsPerPost } from '../core/autoplan.js';
import { WEEKDAYS, monthCells, shiftMonth, calendarMonth, fmtMonth } from '../core/calendar.js';
import { PLATFORMS, platformOf, postWarnings, captionLength } from '../core/platform-limits.js';
import { cleanCaption, postTime, setWords } from '../core/post-words.js';
import { planTime, readTimeField, TIME_FIELD, stepTimeField } from './words.js';

export const NO_POSTS = 'No posts yet. Press Auto-plan posts, or click items in your footage to start one by hand.';
const EMPTY_POST = 'Select this post, then click items to add them';
const CAL_HINT = 'Drag a post to another day to move it. Click a post to select it.';
const DRAG_TYPE = 'text/x-post';

const clipOf = (id) => state.byId.get(id);

// Where keyboard focus goes after a redraw, which may have replaced the focused element.
let focusAfter = null;

// The column shows in the Plan and Export steps only: elsewhere its body is drawn when it
// next shows, so a load or a redraw in the other steps never builds a big plan's cards.
let stale = false;
const columnShown = () => state.step === 4 || state.step === 5;

export function renderPosts() {
  const body = $('postsBody');
  if (!body) return;
  const n = state.posts.length;
  const d = state.posts.reduce((k, p) => k + (p.done ? 1 : 0), 0);
  $('postCount').textContent = n ? `${n} planned${d ? `, ${d} done` : ''}` : '';
  if (!columnShown()) {
    stale = true;
    return;
  }
  stale = false;
  const want = focusAfter || focusFrom(body);
  focusAfter = null;
  if (state.view === 'calendar') renderCalendar();
  else if (state.view === 'reuse') renderReuse();
  else renderList();
  if (want) restoreFocus(body, want);
}

// The column is shown again: drawn now if something changed while it was hidden.
export function postsShown() {
  if (stale && columnShown()) renderPosts();
}

// --- list ---

function picture(clip, removable) {
  const img = `<img alt="" data-tid="${clip.id}"${clip.thumb ? ` src="${esc(clip.thumb)}"` : ''}>`;
  const rm = removable
    ? `<button type="button" class="rm" data-act="rm" data-clip="${clip.id}" aria-label="Remove">×</button>`
    : '';
  return `<div class="pic" title="${esc(clip.name)}">${img}${rm}</div>`;
}

function itemsOf(post) {
  const out = [];
  for (const id of post.clipIds) {
    const c = clipOf(id);
    if (c) out.push(c);
  }
  return out;
}

const cardLabel = (n, date, sel) => `Post ${n}${date ? `, ${date}` : ''}${sel ? ', selected' : ''}`;

const number = new Intl.NumberFormat('en-US');

// "12 / 2,200" against the platform's limit, or the plain count without a platform.
function countText(post) {
  const p = platformOf(post.platform);
  const n = captionLength(post.caption || '', p);
  if (p && p.caption != null) return { text: `${number.format(n)} / ${number.format(p.caption)}`, over: n > p.caption };
  return { text: `${number.format(n)} ${n === 1 ? 'character' : 'characters'}`, over: false };
}

function warningsOf(post) {
  return postWarnings({ caption: post.caption || '', platform: post.platform || '', items: itemsOf(post) });
}

function warnsHtml(post) {
  const list = warningsOf(post);
  if (!list.length) return '';
  return `<ul class="warns">${list.map((w) => `<li>${esc(w)}</li>`).join('')}</ul>`;
}

// The selected post's fields, and the caption's count against the platform's limit.
function wordsHtml(post) {
  const { text, over } = countText(post);
  const pid = post.id;
  let opts = `<option value=""${post.platform ? '' : ' selected'}>None</option>`;
  for (const p of PLATFORMS) opts += `<option value="${p.id}"${post.platform === p.id ? ' selected' : ''}>${esc(p.name)}</option>`;
  // Labels point at their fields by id: a label around a field would take its value into
  // the field's name.
  return '<div class="words">'
    + `<div class="wfield wcap"><label for="wcap${pid}">Caption</label><textarea id="wcap${pid}" data-w="caption" rows="3"`
    + ` spellcheck="true" aria-describedby="wcount${pid}">${esc(post.caption || '')}</textarea></div>`
    + '<div class="wrow">'
    + `<div class="wfield"><label for="wplat${pid}">Platform</label><select id="wplat${pid}" data-w="platform">${opts}</select></div>`
    + `<div class="wfield wtime"><label for="wtime${pid}">Time</label><input type="text" id="wtime${pid}" data-w="time"`
    + ` value="${postTime(post, planTime())}" ${TIME_FIELD}></div>`
    + `<span class="wcount${over ? ' over' : ''}" id="wcount${pid}">${text}</span>`
    + '</div></div>';
}

// First line of the caption on a card that isn't selected.
function captionLine(post) {
  if (!post.caption) return '';
  const first = post.caption.split('\n', 1)[0];
  const line = first.length > 140 ? `${first.slice(0, 140)}…` : first;
  return `<p class="pcap">${esc(line)}</p>`;
}

// A card's markup with its number left as "#": the same text means the card can stay.
function cardHtml(post, per) {
  const items = itemsOf(post);
  const sel = post.id === state.selected;
  const date = hasDate(post) ? fmtShort(post.date) : '';
  let html = `<div class="post${sel ? ' sel' : ''}${post.done ? ' done' : ''}" data-post="${post.id}" tabindex="0"`
    + ` aria-label="${esc(cardLabel('#', date, sel))}"${sel ? ' aria-current="true"' : ''}>`
    + `<div class="phead"><b class="pnum">Post #</b><span class="pdate">${esc(date)}</span>`
    + `<span class="ptime">${postTime(post, planTime())}</span>`;
  const platform = platformOf(post.platform);
  if (platform) html += `<span class="tag plat">${esc(platform.name)}</span>`;
  if (post.reedit) html += '<span class="tag">Re-edit</span>';
  if (items.length > 0 && items.length < per) html += `<span class="tag" title="Fewer items than planned">${items.length} of ${per}</span>`;
  html += '<span class="acts">'
    + '<button type="button" class="act" data-act="up" title="Swap date with the post before" aria-label="Swap date with the post before">↑</button>'
    + '<button type="button" class="act" data-act="down" title="Swap date with the post after" aria-label="Swap date with the post after">↓</button>';
  if (NATIVE && post.folder?.dir) html += `<button type="button" class="act folder" data-act="folder" title="Open this post's folder">Folder</button>`;
  html += `<label class="posted" title="Tick once it's posted"><input type="checkbox" data-act="done"${post.done ? ' checked' : ''}> Posted</label>`
    + '<button type="button" class="act del" data-act="del" title="Delete post" aria-label="Delete post">✕</button>'
    + '</span></div>';
  if (items.length) {
    html += '<div class="items">';
    for (const c of items) html += picture(c, true);
    html += '</div>';
  } else {
    html += `<p class="emptypost">${EMPTY_POST}</p>`;
  }
  html += sel ? wordsHtml(post) : captionLine(post);
  return html + `<div class="wslot">${warnsHtml(post)}</div></div>`;
}

// The list is kept between redraws: a card whose markup is unchanged stays as it is (only its
// number is patched), so selecting or ticking a post touches two cards, not a thousand. When
// many cards must be built at once, those in view are built now and the rest in short slices
// right after, behind placeholders of about their height.
const cards = new Map(); // post id -> { sig, el, n }
let filling = 0;
const SYNC_CARDS = 40;
const SLICE_MS = 12;

function forgetList() {
  cards.clear();
  filling++;
}

function setNumber(entry, n) {
  if (entry.n === n) return;
  entry.n = n;
  entry.el.querySelector('.pnum').textContent = `Post ${n}`;
  entry.el.setAttribute('aria-label', entry.el.getAttribute('aria-label').replace(/^Post #|^Post \d+/, `Post ${n}`));
}

const tpl = document.createElement('template');
function build(entries) {
  tpl.innerHTML = entries.map((e) => e.sig).join('');
  const made = [...tpl.content.children];
  entries.forEach((e, i) => {
    e.el = made[i];
    e.n = '#';
    setNumber(e, e.want);
  });
}

function placeholder(entry) {
  const el = document.createElement('div');
  el.className = 'pending';
  // About a card's height: the header and a row of pictures per four items.
  const rows = Math.ceil(entry.items / 4);
  el.style.height = `${48 + (rows ? rows * 48 : 24)}px`;
  return el;
}

export function renderList() {
  const body = $('postsBody');
  if (!state.posts.length) {
    forgetList();
    body.innerHTML = `<p class="noposts">${esc(NO_POSTS)}</p>`;
    return;
  }
  let list = body.firstElementChild;
  if (!list || !list.classList.contains('plist')) {
    forgetList();
    body.innerHTML = '<div class="plist"></div>';
    list = body.firstElementChild;
  }
  const per = itemsPerPost($('perPost').value);
  const order = [];
  const fresh = [];
  state.posts.forEach((p, i) => {
    const sig = cardHtml(p, per);
    let e = cards.get(p.id);
    if (!e || e.sig !== sig || e.el.className === 'pending') {
      e = { sig, el: null, n: null, items: p.clipIds.length };
      fresh.push(e);
    }
    e.want = i + 1;
    order.push([p.id, e]);
  });
  const job = ++filling;
  let later = [];
  if (fresh.length <= SYNC_CARDS) {
    build(fresh);
  } else {
    // Build now the cards around the visible part of the list, by their old places.
    const view = body.getBoundingClientRect();
    const near = ([id]) => {
      const old = cards.get(id);
      if (!old?.el?.isConnected) return false;
      const r = old.el.getBoundingClientRect();
      return r.bottom >= view.top - 400 && r.top <= view.bottom + 400;
    };
    const first = Math.max(0, order.findIndex(near));
    build(order.slice(first, first + SYNC_CARDS).map(([, e]) => e).filter((e) => !e.el));
    later = fresh.filter((e) => !e.el);
    for (const e of later) e.el = placeholder(e);
  }
  cards.clear();
  for (const [id, e] of order) {
    cards.set(id, e);
    if (e.el.className !== 'pending') setNumber(e, e.want);
  }
  if (fresh.length * 2 > order.length) {
    // Mostly new: one swap of the whole content is cheaper than moving cards one by one.
    list.replaceChildren(...order.map(([, e]) => e.el));
    if (later.length) fillLater(job, later);
    return;
  }
  // Drop the cards that went, then put the rest in list order, moving only what is out of place.
  const keep = new Set(order.map(([, e]) => e.el));
  for (const el of [...list.children]) if (!keep.has(el)) el.remove();
  let at = list.firstElementChild;
  for (const [, e] of order) {
    if (e.el === at) at = at.nextElementSibling;
    else list.insertBefore(e.el, at);
  }
  if (later.length) fillLater(job, later);
}

function fillLater(job, entries) {
  let i = 0;
  const step = () => {
    if (job !== filling) return;
    const t0 = performance.now();
    while (i < entries.length && performance.now() - t0 < SLICE_MS) {
      const part = entries.slice(i, i + 10);
      i += part.length;
      const holders = part.map((e) => e.el);
      build(part);
      part.forEach((e, k) => holders[k].replaceWith(e.el));
    }
    if (i < entries.length) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

// --- calendar ---

export function renderCalendar() {
  const body = $('postsBody');
  forgetList();
  const todayKey = today();
  if (!state.calMonth) state.calMonth = calendarMonth(state.posts, todayKey);
  const month = state.calMonth;
  const byDay = new Map();
  state.posts.forEach((p, i) => {
    if (!hasDate(p)) return;
    let list = byDay.get(p.date);
    if (!list) byDay.set(p.date, (list = []));
    list.push([p, i + 1]);
  });
  let html = '<div class="cal">'
    + '<div class="calhead"><button type="button" class="calnav" data-nav="-1" aria-label="Previous month" title="Previous month">‹</button>'
    + `<b class="calmonth">${esc(fmtMonth(month))}</b>`
    + '<button type="button" class="calnav" data-nav="1" aria-label="Next month" title="Next month">›</button></div>'
    + '<div class="calgrid">';
  for (const w of WEEKDAYS) html += `<div class="wd">${w}</div>`;
  for (const day of monthCells(month).days) {
    const cls = (day.slice(0, 7) !== month ? ' out' : '') + (day === todayKey ? ' today' : '');
    html += `<div class="cell${cls}" data-day="${day}"><span class="dnum">${Number(day.slice(8))}</span>`;
    for (const [p, n] of byDay.get(day) || []) html += chipHtml(p, n);
    html += '</div>';
  }
  html += `</div><p class="calhint">${CAL_HINT}</p></div>`;
  body.innerHTML = html;
}

function chipHtml(post, n) {
  const first = clipOf(post.clipIds[0]);
  const sel = post.id === state.selected;
  const tip = `Post ${n}${post.done ? ' (done)' : ''}`;
  const time = postTime(post, planTime());
  const img = first?.thumb ? `<img alt="" src="${esc(first.thumb)}">` : '';
  // The time is drawn from data-time, so the chip's text stays its label.
  return `<div class="chip${sel ? ' sel' : ''}${post.done ? ' done' : ''}" data-chip="${post.id}" draggable="true"`
    + ` data-time="${time}" tabindex="0" role="button" aria-pressed="${sel}" title="${tip}" aria-label="${tip}, ${time}">${img}<span>P${n}</span></div>`;
}

// --- reuse ---

export function renderReuse() {
  const body = $('postsBody');
  forgetList();
  const sugg = starredUnused(state.clips, state.posts);
  const after = readReeditDays(state.reeditDays);
  const due = duePosts(state.posts, after, now());
  let html = `<section class="reuse"><h3>Starred, not used yet (${sugg.length})</h3>`
    + `<p class="note">${sugg.length ? 'Click one to add it to the selected post, or to start a new post.'
      : 'Every starred item is already in a post. Star more in the Pick step.'}</p>`;
  if (sugg.length) {
    html += '<div class="sugg">';
    for (const c of sugg) {
      const img = c.thumb ? `<img alt="" data-tid="${c.id}" src="${esc(c.thumb)}">` : `<span class="fname">${esc(c.name)}</span>`;
      html += `<button type="button" class="sg" data-sugg="${c.id}" title="${esc(c.name)}" aria-label="${esc(c.name)}">${img}</button>`;
    }
    html += '</div>';
  }
  html += `</section><section class="reuse"><h3>Due a re-edit (${due.length})</h3>`
    + '<label class="after">Suggest posts that went out at least'
    + ` <input type="number" id="reeditDays" min="1" value="${after}"> days ago</label>`
    + '<p class="note">Re-editing old footage with a new song or grade can work like a brand-new post.</p>';
  if (!due.length) {
    html += "<p class=\"note\">Nothing yet. Posts you mark as done show up here once they're old enough.</p>";
  }
  for (const { post, number, days } of due) {
    html += `<div class="due" data-due="${post.id}"><div><b>Post ${number}</b>, posted ${esc(fmtShort(post.date))} (${days} days ago)</div>`
      + `<div class="items">${itemsOf(post).map((c) => picture(c, false)).join('')}</div>`
      + `<button type="button" class="btn" data-reedit="${post.id}">Re-edit as a new post</button></div>`;
  }
  body.innerHTML = html + '</section>';
}

// --- focus across redraws ---

// What the focused element stands for, so an equivalent one can take focus after a redraw.
function focusFrom(body) {
  const a = document.activeElement;
  if (!a || a === body || !body.contains(a)) return null;
  return describe(a, body);
}

function describe(el, body) {
  if (el.id === 'reeditDays') return { sel: '#reeditDays' };
  const nav = el.closest('[data-nav]');
  if (nav) return { sel: `[data-nav="${nav.dataset.nav}"]` };
  const chip = el.closest('[data-chip]');
  if (chip) return { sel: `[data-chip="${chip.dataset.chip}"]` };
  const sg = el.closest('[data-sugg]');
  if (sg) return { sel: '[data-sugg]', index: [...body.querySelectorAll('[data-sugg]')].indexOf(sg) };
  const card = el.closest('[data-post]');
  if (card) {
    const post = findPost(state, Number(card.dataset.post));
    const act = el.closest('[data-act]');
    return {
      post, act: act?.dataset.act, clip: act?.dataset.clip, w: el.dataset.w, index: [...body.querySelectorAll('[data-post]')].indexOf(card),
    };
  }
  return null;
}

function restoreFocus(body, want) {
  let el = null;
  if (want.post !== undefined) {
    const card = want.post && state.posts.includes(want.post)
      ? body.querySelector(`[data-post="${want.post.id}"]`)
      : body.querySelectorAll('[data-post]')[Math.min(want.index, state.posts.length - 1)];
    if (card && want.w && want.post && state.posts.includes(want.post)) {
      el = card.querySelector(`[data-w="${want.w}"]`);
    } else if (card && want.act && want.post && state.posts.includes(want.post)) {
      el = want.act === 'rm'
        ? card.querySelector(`[data-act="rm"][data-clip="${want.clip}"]`) || card.querySelector('[data-act="rm"]')
        : card.querySelector(`[data-act="${want.act}"]`);
    }
    el ||= card;
  } else if (want.index !== undefined) {
    const all = body.querySelectorAll(want.sel);
    el = all[Math.min(want.index, all.length - 1)];
  } else {
    el = body.querySelector(want.sel);
  }
  (el || body).focus({ preventScroll: !el });
}

// --- routing ---

function route(target) {
  const nav = target.closest('[data-nav]');
  if (nav) {
    state.calMonth = shiftMonth(state.calMonth || calendarMonth(state.posts, today()), Number(nav.dataset.nav));
    renderPosts();
    return;
  }
  const chip = target.closest('[data-chip]');
  if (chip) {
    selectPost(state, Number(chip.dataset.chip));
    refreshPlan();
    return;
  }
  const sg = target.closest('[data-sugg]');
  if (sg) {
    toggleClip(Number(sg.dataset.sugg));
    return;
  }
  const re = target.closest('[data-reedit]');
  if (re) {
    focusAfter = { sel: '[data-reedit]', index: 0 };
    reedit(Number(re.dataset.reedit));
    return;
  }
  const card = target.closest('[data-post]');
  if (!card) return;
  const post = findPost(state, Number(card.dataset.post));
  if (!post) return;
  // The selected post's fields take clicks as fields do.
  if (target.closest('.words')) return;
  const ctl = target.closest('[data-act], label.posted');
  if (!ctl) {
    selectPost(state, post.id);
    focusAfter = { post };
    refreshPlan();
    return;
  }
  const act = ctl.dataset.act;
  // The tick box is handled by its change event; the label passes the click on to it.
  if (act === 'done' || ctl.matches('label.posted')) return;
  if (act === 'folder') {
    openPostFolder(post);
    return;
  }
  const index = state.posts.indexOf(post);
  const n = index + 1;
  focusAfter = { post, act, clip: ctl.dataset.clip, index };
  if (act === 'up' || act === 'down') {
    if (!planChange(`moving Post ${n} ${act}`, { posts: true }, () => movePost(state, post.id, act === 'up' ? -1 : 1))) {
      focusAfter = null;
      return;
    }
  } else if (act === 'del') {
    const count = post.clipIds.length;
    planChange(`deleting Post ${n}`, { posts: true }, () => deletePost(state, post.id));
    refreshPlan();
    status(deletedText(n, count));
    return;
  } else if (act === 'rm') {
    const clipId = Number(ctl.dataset.clip);
    planChange(`removing ${clipOf(clipId)?.name ?? 'an item'} from Post ${n}`, { posts: true },
      () => removeItem(state, post.id, clipId));
  } else {
    focusAfter = null;
    return;
  }
  refreshPlan();
}

function onClick(e) {
  route(e.target);
}

// Enter and Space act on a focused card or chip as a click does (buttons do so themselves).
function onKey(e) {
  const t = e.target;
  if (e.key === 'Escape' && t.dataset?.w) {
    // Escape leaves a field for its card, as it leaves other fields of the page.
    e.preventDefault();
    t.closest('[data-post]')?.focus();
    return;
  }
  if (t.dataset?.w === 'time' && stepTimeField(e)) return;
  if (e.key !== 'Enter' && e.key !== ' ') return;
  if (!t.matches('[data-post], [data-chip]')) return;
  e.preventDefault();
  route(t);
}

function onChange(e) {
  const t = e.target;
  if (t.id === 'reeditDays') {
    state.reeditDays = storedReeditDays(t.value);
    save();
    renderPosts();
    return;
  }
  if (t.dataset.w === 'platform' || t.dataset.w === 'time') {
    onWordsChange(t);
    return;
  }
  if (t.dataset.act === 'done') {
    const card = t.closest('[data-post]');
    const post = card && findPost(state, Number(card.dataset.post));
    if (!post) return;
    const n = state.posts.indexOf(post) + 1;
    planChange(t.checked ? `ticking Post ${n} as posted` : `unticking Post ${n}`, { posts: true },
      () => setDone(state, post.id, t.checked));
    focusAfter = { post, act: 'done', index: state.posts.indexOf(post) };
    refreshPlan();
  }
}

// --- the selected post's words ---

const postOfField = (el) => {
  const card = el.closest('[data-post]');
  return card ? findPost(state, Number(card.dataset.post)) : null;
};

function onWordsChange(t) {
  const post = postOfField(t);
  if (!post) return;
  if (t.dataset.w === 'platform') {
    setWords(post, { platform: t.value });
  } else {
    const was = postTime(post, planTime());
    // An emptied field goes back to the plan's time.
    const time = t.value.trim() === '' ? '' : readTimeField(t, was);
    if (time === null) return;
    setWords(post, { time: time === planTime() && !post.time ? '' : time });
  }
  focusAfter = { post, w: t.dataset.w, index: state.posts.indexOf(post) };
  refreshPlan();
}

// Typing in the caption: the post's text, count and warnings follow at once, the card stays
// (the field keeps its caret), and the plan is saved as after any change.
function onInput(e) {
  const t = e.target;
  if (t.dataset.w !== 'caption') return;
  const post = postOfField(t);
  if (!post) return;
  const { text, dropped } = cleanCaption(t.value);
  if (dropped) {
    const at = t.selectionStart - (t.value.length - text.length);
    t.value = text;
    t.setSelectionRange(Math.max(0, at), Math.max(0, at));
    status(`Left out ${dropped === 1 ? 'a control character' : `${dropped} control characters`}: a caption keeps text, line breaks and tabs.`);
  }
  setWords(post, { caption: text });
  const card = t.closest('[data-post]');
  const { text: count, over } = countText(post);
  const c = card.querySelector('.wcount');
  c.firstChild.data = count;
  if (c.classList.contains('over') !== over) c.classList.toggle('over', over);
  // Any change in the card makes the engine lay out the field's text again, which is slow for
  // a very long caption: the warnings are touched only when they change.
  const warns = warnsHtml(post);
  const slot = card.querySelector('.wslot');
  if (slot.innerHTML !== warns) slot.innerHTML = warns;
  const entry = cards.get(post.id);
  if (entry && entry.el === card) entry.sig = cardHtml(post, itemsPerPost($('perPost').value));
  save();
}

// --- dragging chips between days ---

const carriesPost = (e) => e.dataTransfer && [...e.dataTransfer.types].includes(DRAG_TYPE);

function clearHighlight(body) {
  for (const c of body.querySelectorAll('.cell.over')) c.classList.remove('over');
}

function onDragStart(e) {
  const chip = e.target.closest?.('[data-chip]');
  if (!chip) return;
  e.dataTransfer.setData(DRAG_TYPE, chip.dataset.chip);
  e.dataTransfer.effectAllowed = 'move';
}

function onDragOver(e) {
  const cell = e.target.closest?.('.cell');
  if (!cell || !carriesPost(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'move';
  if (!cell.classList.contains('over')) {
    clearHighlight(e.currentTarget);
    cell.classList.add('over');
  }
}

function onDragLeave(e) {
  const cell = e.target.closest?.('.cell');
  if (cell && !(e.relatedTarget && cell.contains(e.relatedTarget))) cell.classList.remove('over');
}

function onDrop(e) {
  const cell = e.target.closest?.('.cell');
  clearHighlight(e.currentTarget);
  if (!cell || !carriesPost(e)) return;
  e.preventDefault();
  const id = Number(e.dataTransfer.getData(DRAG_TYPE));
  if (!e.dataTransfer.getData(DRAG_TYPE) || !findPost(state, id)) return;
  const n = state.posts.findIndex((p) => p.id === id) + 1;
  planChange(`moving Post ${n} to ${fmtShort(cell.dataset.day)}`, { posts: true }, () => dropOnDay(state, id, cell.dataset.day));
  refreshPlan();
}

function onTab(e) {
  const b = e.target.closest('[data-view]');
  if (!b) return;
  state.view = b.dataset.view;
  for (const t of document.querySelectorAll('#postsCol [data-view]')) {
    t.classList.toggle('on', t === b);
    t.setAttribute('aria-pressed', String(t === b));
  }
  renderPosts();
}

function wire() {
  const body = $('postsBody');
  if (!body) return;
  body.addEventListener('click', onClick);
  body.addEventListener('keydown', onKey);
  body.addEventListener('change', onChange);
  body.addEventListener('input', onInput);
  body.addEventListener('dragstart', onDragStart);
  body.addEventListener('dragover', onDragOver);
  body.addEventListener('dragleave', onDragLeave);
  body.addEventListener('drop', onDrop);
  document.querySelector('#postsCol .tabs')?.addEventListener('click', onTab);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
else wire();
