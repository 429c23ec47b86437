// Stacks: frames that are one moment (a burst, an exposure bracket, a raw file and its JPEG) or
// one picture (copies anywhere in the folder), shown and decided as one, each with a pick.
// Pure: items in, stacks out.
//
// The rules:
// - Burst: photos of one device, each taken at most BURST_GAP_MS after the one before it (by
//   sub-second times) and looking alike: gradient hashes at most BURST_NEAR bits apart from the
//   frame before and BURST_DRIFT from the burst's first, so a pan drifts out of it. Frames of
//   an exposure bracket (differing exposure bias) may differ by BRACKET_NEAR. Two scenes a
//   second apart differ by far more. Nearly black frames and frames without a reading never
//   join, and break nothing.
// - Raw pair: a raw file and a JPEG of one device with the same name, taken within a second.
// - Copies: photos anywhere whose hashes are at most COPY_NEAR bits apart, shaped alike, and
//   either of one moment or one of them without a shot time of its own (a messaging app's copy,
//   an export without EXIF). Retakes minutes apart carry their own times, so never count as
//   copies. The original is the one with a shot time, then the oldest file, then the largest.
// - Pick: the frame the user chose; else in a bracket the frame nearest 0 EV; else the
//   sharpest well-exposed frame that is not a copy.
import { hashParts, hashDistance, isNearlyBlack, isWellExposed, isBlurred } from './quality.js';

export const BURST_GAP_MS = 2000;
export const BURST_NEAR = 10;
export const BURST_DRIFT = 16;
export const BRACKET_NEAR = 20;
export const COPY_NEAR = 4;
export const PAIR_GAP_MS = 1000;
const SAME_MOMENT_MS = 1000;
const SHAPE_TOLERANCE = 0.03;

function unionFind(n) {
  const parent = new Int32Array(n);
  for (let i = 0; i < n; i++) parent[i] = i;
  const find = (i) => {
    while (parent[i] !== i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  return {
    find,
    join(a, b) {
      const ra = find(a);
      const rb = find(b);
      if (ra !== rb) parent[Math.max(ra, rb)] = Math.min(ra, rb);
    },
  };
}

const usable = (it) => it.kind === 'photo' && it.q && it.q.hash && !isNearlyBlack(it.q);
const hasBias = (it) => typeof it.bias === 'number' && Number.isFinite(it.bias);

function bursts(items, parts, uf, how) {
  const open = new Map(); // device -> { prev, first }
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!usable(it) || !it.dated) continue;
    const run = open.get(it.device);
    if (run) {
      const prev = items[run.prev];
      const bracket = hasBias(it) && hasBias(prev) && it.bias !== prev.bias;
      const near = bracket ? BRACKET_NEAR : BURST_NEAR;
      if (it.t - prev.t <= BURST_GAP_MS && it.t >= prev.t
        && hashDistance(parts[i], parts[run.prev]) <= near
        && hashDistance(parts[i], parts[run.first]) <= Math.max(near, BURST_DRIFT)) {
        uf.join(i, run.prev);
        const mark = bracket ? 2 : 1;
        how[i] |= mark;
        how[run.prev] |= mark;
        run.prev = i;
        continue;
      }
    }
    open.set(it.device, { prev: i, first: i });
  }
}

const RAW_RE = /\.(cr2|cr3|nef|arw|orf|rw2|raf|dng|pef|srw)$/i;

function rawPairs(items, uf, how) {
  const byStem = new Map();
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (it.kind !== 'photo' || !it.dated || !it.name) continue;
    const stem = it.name.replace(/\.[^.]*$/, '').toLowerCase();
    const key = `${it.device}\u0000${stem}`;
    const list = byStem.get(key);
    if (list) list.push(i);
    else byStem.set(key, [i]);
  }
  for (const list of byStem.values()) {
    if (list.length < 2) continue;
    for (const i of list) {
      if (!RAW_RE.test(items[i].name)) continue;
      for (const j of list) {
        if (j !== i && !RAW_RE.test(items[j].name) && Math.abs(items[i].t - items[j].t) <= PAIR_GAP_MS) {
          uf.join(i, j);
          how[i] |= 4;
          how[j] |= 4;
        }
      }
    }
  }
}

// Lower sorts first: the likelier original of two copies.
function originalOrder(a, b) {
  if (a.dated !== b.dated) return a.dated ? -1 : 1;
  if ((a.fileTime || 0) !== (b.fileTime || 0)) return (a.fileTime || 0) - (b.fileTime || 0);
  if ((a.size || 0) !== (b.size || 0)) return (b.size || 0) - (a.size || 0);
  return a.id - b.id;
}

function sameShape(a, b) {
  const ra = a.q.w / a.q.h;
  const rb = b.q.w / b.q.h;
  return Math.abs(ra - rb) <= SHAPE_TOLERANCE * Math.max(ra, rb);
}

function couldBeCopies(a, b) {
  if (!sameShape(a, b)) return false;
  return !a.dated || !b.dated || Math.abs(a.t - b.t) <= SAME_MOMENT_MS;
}

// Copies: every photo with edges to compare (a flat picture's hash says little), first by equal
// hashes, then by near ones through five index chunks (at most four differing bits leave one
// chunk whole). Gives copyOf: index -> index of its original.
function copies(items, parts, uf) {
  const byHash = new Map();
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!usable(it) || it.q.sharp === null) continue;
    const list = byHash.get(it.q.hash);
    if (list) list.push(i);
    else byHash.set(it.q.hash, [i]);
  }
  const copyOf = new Map();
  const link = (orig, copy) => {
    uf.join(orig, copy);
    if (!copyOf.has(copy)) copyOf.set(copy, orig);
  };
  // Within one hash: each picture with a time of its own is matched with those of its moment;
  // pictures without one go with the class's first original.
  const heads = []; // [hash, index of the class's original]
  for (const [hash, list] of byHash) {
    list.sort((a, b) => originalOrder(items[a], items[b]));
    const dated = list.filter((i) => items[i].dated).sort((a, b) => items[a].t - items[b].t);
    for (let k = 1; k < dated.length; k++) {
      const a = items[dated[k - 1]];
      const b = items[dated[k]];
      if (couldBeCopies(a, b)) {
        const [o, c] = originalOrder(a, b) <= 0 ? [dated[k - 1], dated[k]] : [dated[k], dated[k - 1]];
        link(o, c);
      }
    }
    const head = list[0];
    for (const i of list) if (!items[i].dated && i !== head && couldBeCopies(items[head], items[i])) link(head, i);
    heads.push([hash, head]);
  }
  // Near hashes, class by class.
  const CHUNKS = [[0, 4], [4, 7], [7, 10], [10, 13], [13, 16]];
  const index = CHUNKS.map(() => new Map());
  heads.forEach(([hash], h) => {
    CHUNKS.forEach(([a, b], k) => {
      const key = hash.slice(a, b);
      const list = index[k].get(key);
      if (list) list.push(h);
      else index[k].set(key, [h]);
    });
  });
  const seen = new Set();
  for (const m of index) {
    for (const list of m.values()) {
      if (list.length < 2) continue;
      for (let x = 0; x < list.length; x++) {
        for (let y = x + 1; y < list.length; y++) {
          const hx = list[x];
          const hy = list[y];
          const pairKey = hx * heads.length + hy;
          if (seen.has(pairKey)) continue;
          seen.add(pairKey);
          const i = heads[hx][1];
          const j = heads[hy][1];
          if (hashDistance(parts[i], parts[j]) > COPY_NEAR || !couldBeCopies(items[i], items[j])) continue;
          const [o, c] = originalOrder(items[i], items[j]) <= 0 ? [i, j] : [j, i];
          link(o, c);
        }
      }
    }
  }
  return copyOf;
}

// Higher is better: a reading, then not black, well exposed, not blurred, then sharpness.
function frameScore(it) {
  const q = it.q;
  if (!q) return [0, 0, 0, 0, 0];
  return [1, isNearlyBlack(q) ? 0 : 1, isWellExposed(q) ? 1 : 0, isBlurred(q) ? 0 : 1, q.sharp ?? 0, q.focus];
}

function better(a, b) {
  const sa = frameScore(a);
  const sb = frameScore(b);
  for (let k = 0; k < sa.length; k++) if (sa[k] !== sb[k]) return sa[k] > sb[k];
  return a.t < b.t;
}

// The pick of a stack's members (indices): chosen, else bracket, else best frame.
function pickOf(members, items, copyOf, chosen) {
  let pick = -1;
  let rank = -Infinity;
  for (const i of members) {
    const r = chosen.get(items[i].id);
    if (r !== undefined && r > rank) {
      rank = r;
      pick = i;
    }
  }
  if (pick >= 0) return pick;
  const candidates = members.filter((i) => !copyOf.has(i));
  const pool = candidates.length ? candidates : members;
  const biased = pool.filter((i) => hasBias(items[i]));
  const biases = new Set(biased.map((i) => items[i].bias));
  let from = pool;
  if (biases.size > 1) {
    const nearest = Math.min(...biased.map((i) => Math.abs(items[i].bias)));
    from = biased.filter((i) => Math.abs(items[i].bias) === nearest);
  }
  let best = from[0];
  for (const i of from) if (better(items[i], items[best])) best = i;
  return best;
}

// items: in shot order, each { id, kind: 'photo'|'video', name, device, t (true instant, ms),
// dated (the time is the file's own), fileTime, size, bias (EV or null), q (reading or null) }.
// chosen: Map from item id to when the user chose it as a pick (later wins).
// Gives { stacks, byId }: stacks in order of their first frame, each { id (its first frame's
// id), ids (frames in shot order), pick (an id), kind ('burst', 'bracket', 'pair' or 'copies'),
// copies (Map from a copy's id to its original's id) }; byId maps each stacked item's id to its stack.
export function buildStacks(items, chosen = new Map()) {
  const n = items.length;
  const parts = items.map((it) => (it.q && it.q.hash ? hashParts(it.q.hash) : null));
  const uf = unionFind(n);
  const how = new Uint8Array(n); // links each item took part in: 1 burst, 2 bracket, 4 pair
  bursts(items, parts, uf, how);
  rawPairs(items, uf, how);
  const copyOf = copies(items, parts, uf);

  const groups = new Map();
  for (let i = 0; i < n; i++) {
    const r = uf.find(i);
    const list = groups.get(r);
    if (list) list.push(i);
    else groups.set(r, [i]);
  }
  const stacks = [];
  const byId = new Map();
  for (const members of groups.values()) {
    if (members.length < 2) continue;
    members.sort((a, b) => a - b);
    const pick = pickOf(members, items, copyOf, chosen);
    const copiesHere = new Map();
    let links = 0;
    for (const i of members) {
      links |= how[i];
      if (copyOf.has(i)) copiesHere.set(items[i].id, items[copyOf.get(i)].id);
    }
    let kind = 'copies';
    if (links & 2) kind = 'bracket';
    else if (links & 1) kind = 'burst';
    else if (links & 4) kind = 'pair';
    const stack = { id: items[members[0]].id, ids: members.map((i) => items[i].id), pick: items[pick].id, kind, copies: copiesHere };
    stacks.push(stack);
    for (const i of members) byId.set(items[i].id, stack);
  }
  return { stacks, byId };
}
