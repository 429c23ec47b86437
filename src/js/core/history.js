// Undo and redo of plan changes. A step holds, per part of the plan it touched, what that part
// was before and after; undoing puts the "before" back in place of the "after". Posts and
// ratings are recorded as what changed, so a step costs what it touched, not the whole plan.
// Pure: no DOM, no storage.

export const HISTORY_STEPS = 100;

// Two stacks of steps: the newest last. A new step drops the steps undone before it.
export function createHistory(limit = HISTORY_STEPS) {
  const done = [];
  const undone = [];
  return {
    push(step) {
      done.push(step);
      if (done.length > limit) done.splice(0, done.length - limit);
      undone.length = 0;
    },
    // The step to undo, moved to the redo side; null when there is none.
    undo() {
      const step = done.pop() ?? null;
      if (step) undone.push(step);
      return step;
    },
    redo() {
      const step = undone.pop() ?? null;
      if (step) done.push(step);
      return step;
    },
    clear() {
      done.length = 0;
      undone.length = 0;
    },
    get depth() {
      return { undo: done.length, redo: undone.length };
    },
  };
}

// --- Plain data: copies and comparison of JSON-like values (what a post's fields hold) ---

export function cloneValue(v) {
  if (Array.isArray(v)) return v.map(cloneValue);
  if (v !== null && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v)) out[k] = cloneValue(v[k]);
    return out;
  }
  return v;
}

export function sameValue(a, b) {
  if (a === b) return true;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(b)) return false;
  const ka = Object.keys(a).filter((k) => a[k] !== undefined);
  const kb = Object.keys(b).filter((k) => b[k] !== undefined);
  if (ka.length !== kb.length) return false;
  for (const k of ka) if (!sameValue(a[k], b[k])) return false;
  return true;
}

// --- Posts ---

// Copies of the posts as they are now, every field of each, with the selection. Copies are
// shared with earlier snapshots (through `cache`, a WeakMap from post to its last copy) when
// the post has not changed, so keeping many steps of a big plan costs what changed.
// Snapshot: { posts: Map id -> frozen copy, selected }.
export function snapshotPosts(posts, selected, cache) {
  const byId = new Map();
  for (const p of posts) {
    let copy = cache?.get(p);
    if (!copy || !sameValue(copy, p)) {
      copy = Object.freeze(cloneValue(p));
      cache?.set(p, copy);
    }
    byId.set(p.id, copy);
  }
  return { posts: byId, selected };
}

// What a step keeps of two snapshots: only the posts that differ (one side may lack a post),
// and the selection; null when nothing differs. patchPosts works on these as on whole ones.
export function diffPosts(before, after) {
  const b = new Map();
  const a = new Map();
  for (const [id, copy] of before.posts) {
    const other = after.posts.get(id);
    if (other === copy || (other && sameValue(other, copy))) continue;
    b.set(id, copy);
    if (other) a.set(id, other);
  }
  for (const [id, copy] of after.posts) if (!before.posts.has(id)) a.set(id, copy);
  if (!b.size && !a.size && before.selected === after.selected) return null;
  return [{ posts: b, selected: before.selected }, { posts: a, selected: after.selected }];
}

export function samePosts(a, b) {
  if (a.selected !== b.selected || a.posts.size !== b.posts.size) return false;
  for (const [id, copy] of a.posts) {
    const other = b.posts.get(id);
    if (other !== copy && !sameValue(other, copy)) return false;
  }
  return true;
}

// Takes the posts from snapshot `from` to snapshot `to`, changing only what differs between
// the two: a field that something else changed since (an export's folder record) stays as it
// is. Posts are matched by id; the list is left in date order by `sort`. Gives the new list
// and selection.
export function patchPosts(posts, selected, to, from, sort) {
  const out = [];
  for (const p of posts) {
    if (from.posts.has(p.id) && !to.posts.has(p.id)) continue; // made by the change: goes
    const want = to.posts.get(p.id);
    const had = from.posts.get(p.id);
    if (want && had && want !== had) {
      for (const k of new Set([...Object.keys(want), ...Object.keys(had)])) {
        if (sameValue(want[k], had[k])) continue;
        if (want[k] === undefined) delete p[k];
        else p[k] = cloneValue(want[k]);
      }
    }
    out.push(p);
  }
  const here = new Set(out.map((p) => p.id));
  for (const [id, copy] of to.posts) {
    if (!from.posts.has(id) && !here.has(id)) out.push(cloneValue(copy)); // taken away by the change: back
  }
  let sel = selected;
  if (to.selected !== from.selected) sel = to.selected;
  if (sel != null && !out.some((p) => p.id === sel)) sel = null;
  sort(out);
  return { posts: out, selected: sel };
}

// --- Ratings ---

// The ratings of the given clips (all of them when ids is null): Map id -> rating.
export function snapshotRatings(clips, byId, ids) {
  const out = new Map();
  if (ids == null) {
    for (const c of clips) out.set(c.id, c.rating || 0);
  } else {
    for (const id of ids) {
      const c = byId.get(id);
      if (c) out.set(id, c.rating || 0);
    }
  }
  return out;
}

// Only the clips whose rating differs; null when none does.
export function diffRatings(before, after) {
  const b = new Map();
  const a = new Map();
  for (const [id, r] of before) {
    if (after.get(id) === r) continue;
    b.set(id, r);
    a.set(id, after.has(id) ? after.get(id) : 0);
  }
  return b.size ? [b, a] : null;
}

export function sameRatings(a, b) {
  if (a.size !== b.size) return false;
  for (const [id, r] of a) if (b.get(id) !== r) return false;
  return true;
}

// Sets the ratings that differ between `from` and `to` to their `to` value; gives the ids changed.
export function patchRatings(byId, to, from) {
  const changed = [];
  for (const [id, r] of to) {
    if (from.get(id) === r) continue;
    const c = byId.get(id);
    if (!c) continue;
    c.rating = r;
    changed.push(id);
  }
  return changed;
}

// --- Messages ---

export const NOTHING_TO_UNDO = 'Nothing to undo.';
export const NOTHING_TO_REDO = 'Nothing to redo.';
// label: what the step did, as "deleting Post 4".
export const undoneText = (label) => `Undid ${label}. Ctrl+Shift+Z redoes it.`;
export const redoneText = (label) => `Redid ${label}.`;

const items = (n) => `${n} ${n === 1 ? 'item' : 'items'}`;

export function deletedText(number, count) {
  return `Deleted Post ${number} (${items(count)}). Ctrl+Z puts it back.`;
}

export function clearedText(n) {
  return n === 1 ? 'Deleted 1 post. Ctrl+Z puts it back.' : `Deleted all ${n} posts. Ctrl+Z puts them back.`;
}

// Auto-plan took out `dropped` unfinished posts and made `made` new ones.
export function replacedText(made, dropped) {
  return `Made a new plan of ${made} ${made === 1 ? 'post' : 'posts'} in place of ${dropped}. Ctrl+Z puts the old plan back.`;
}

// "Ctrl+Z", "Ctrl+Shift+Z" and "Ctrl+Y" (Cmd on a Mac keyboard): 'undo', 'redo' or null.
export function historyKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  let key = String(e.key ?? '').toLowerCase();
  // Other keyboard layouts: the key where Z and Y are on a Latin one.
  if (!/^[a-z]$/.test(key)) key = e.code === 'KeyZ' ? 'z' : e.code === 'KeyY' ? 'y' : key;
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}
