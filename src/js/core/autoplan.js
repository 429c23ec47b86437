// Auto-plan: each group of footage cut into posts of n items, leftovers pooled, groups
// taking turns, starred items first, the series dated from the start day. Pure.
import { groupKey } from './filters.js';
import { readField, respace, newPost } from './posts.js';

export const REPLACE_QUESTION = 'Replace the current plan? Posts marked Posted are kept.';
export const NOTHING_STARRED = 'Nothing is starred yet. Star some items in the Pick step first.';
export const NOTHING_LEFT = "There's nothing left to plan with these settings.";

// Items per post as a whole number: a fractional entry is rounded down, and at least 1.
export function itemsPerPost(text) {
  return Math.max(1, Math.floor(readField(text)));
}

// Asked before replacing only when some post has not gone out yet.
export const needsConfirm = (posts) => posts.some((p) => !p.done);

function chunks(ids, n) {
  const out = [];
  for (let i = 0; i < ids.length; i += n) out.push(ids.slice(i, i + n));
  return out;
}

// input: {
//   clips      the candidates: the Sort step's filter without ratings, in library order
//   posts      the current plan
//   settings   { perPost, perWeek, startDate, today, planFrom, groupBy }
//   nextPostId the plan's id counter
// }
// Gives { posts, nextPostId, startDate, message }: the new plan (sorted), the counter after
// it, the "First post on" day to show (filled with today when it was empty), and the
// status text when nothing could be planned (null otherwise; the plan is then the done posts).
export function autoPlan({ clips, posts, settings, nextPostId }) {
  const n = itemsPerPost(settings.perPost);
  const starredOnly = settings.planFrom === 'starred';
  const kept = posts.filter((p) => p.done);
  const used = new Set();
  for (const p of kept) for (const id of p.clipIds) used.add(id);

  const groups = new Map();
  const time = new Map();
  for (const c of clips) {
    if (used.has(c.id) || c.rating === -1 || (starredOnly && c.rating !== 1)) continue;
    const key = groupKey(c, settings.groupBy);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = []));
    g.push(c);
    time.set(c.id, +c.date);
  }
  const plan = { posts: kept, nextPostId };
  if (groups.size === 0) {
    return { posts: kept, nextPostId, startDate: settings.startDate, message: starredOnly ? NOTHING_STARRED : NOTHING_LEFT };
  }

  const queues = [];
  let spare = [];
  for (const g of groups.values()) {
    // Stable: equal clips keep their library order.
    g.sort((a, b) => ((b.rating === 1) - (a.rating === 1)) || (a.date - b.date));
    const ids = g.map((c) => c.id);
    const full = ids.length - (ids.length % n);
    if (full) queues.push(chunks(ids.slice(0, full), n));
    spare = spare.concat(ids.slice(full));
  }
  let tail = null;
  if (spare.length) {
    spare.sort((a, b) => time.get(a) - time.get(b));
    const pool = chunks(spare, n);
    if (pool[pool.length - 1].length < n) tail = pool.pop();
    if (pool.length) queues.push(pool);
  }

  const fresh = [];
  for (let round = 0; ; round++) {
    let any = false;
    for (const q of queues) {
      if (round < q.length) {
        fresh.push(q[round]);
        any = true;
      }
    }
    if (!any) break;
  }
  if (tail) fresh.push(tail);
  for (const ids of fresh) plan.posts.push(newPost(plan, { clipIds: ids }));

  const startDate = settings.startDate || settings.today;
  respace(plan.posts, { ...settings, startDate });
  return { posts: plan.posts, nextPostId: plan.nextPostId, startDate, message: null };
}
