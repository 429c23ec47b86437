// Stacks: frames that are one moment (a burst, an exposure bracket, a raw file and its JPEG) or
// one picture (copies anywhere in the folder), shown and decided as one, each with a pick.
// Pure: items in, stacks out.
//
// The rules:
// - Burst: photos of one device, each taken at most BURST_GAP_MS after the one before it (by
//   sub-second times) and looking alike: gradient hashes at most BURST_NEAR bits apart from one
//   of the last few frames and BURST_DRIFT from the burst's first, so a pan drifts out of it
//   (a streak of shake flips up to a dozen bits; another scene flips 25 or more). Frames of
//   an exposure bracket (differing exposure bias) may differ by BRACKET_NEAR. Two scenes a
//   second apart differ by far more. Nearly black frames and frames without a reading never
//   join, and break nothing.
// - Raw pair: a raw file and a JPEG of one device with the same name, taken within a second.
// - Copies: photos anywhere whose hashes are at most COPY_NEAR bits apart and shaped alike,
//   either with the very same shot time (an edited export keeps the original's) or one of them
//   without a shot time of its own (a messaging app's copy, an export without EXIF). Retakes
//   carry times of their own, so never count as copies. The original is the one with a shot
//   time, then the largest file, then the oldest.
// - Pick: the frame the user chose; else in a bracket the frame nearest 0 EV; else the
//   sharpest well-exposed frame that is not a copy.
import { isNearlyBlack, isWellExposed, isBlurred } from './quality.js';

export const BURST_GAP_MS = 2000;
export const BURST_NEAR = 14;
export const BURST_DRIFT = 20;
export const BRACKET_NEAR = 20;
export const COPY_NEAR = 4;
export const PAIR_GAP_MS = 1000;
const SHAPE_TOLERANCE = 0.03;

function popcount(v) {
  v -= (v >>> 1) & 0x55555555;
  v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
  return (((v + (v >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

// Every item's hash as two 32-bit halves in one array; items without one are never compared.
function hashTable(items) {
  const parts = new Uint32Array(items.length * 2);
  for (let i = 0; i < items.length; i++) {
    const h = items[i].q?.hash;
    if (!h) continue;
    parts[2 * i] = parseInt(h.slice(0, 8), 16);
    parts[2 * i + 1] = parseInt(h.slice(8, 16), 16);
  }
  return parts;
}

const distance = (parts, i, j) => popcount((parts[2 * i] ^ parts[2 * j]) >>> 0) + popcount((parts[2 * i + 1] ^ parts[2 * j + 1]) >>> 0);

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

// The frames a new one is compared with: a streaked or blurred frame between two sharp ones
// must not cut a burst in two.
const LOOK_BACK = 6;

function bursts(items, parts, uf, how) {
  const open = new Map(); // device -> { frames (indices, last LOOK_BACK), first }
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!usable(it) || !it.dated) continue;
    const run = open.get(it.device);
    if (run) {
      const prev = items[run.frames[run.frames.length - 1]];
      // The very same moment is a copy's (left to copies), not the next frame.
      if (it.t === prev.t && run.frames.some((j) => distance(parts, i, j) <= COPY_NEAR)) continue;
      const bracket = hasBias(it) && run.frames.some((j) => hasBias(items[j]) && items[j].bias !== it.bias);
      const near = bracket ? BRACKET_NEAR : BURST_NEAR;
      let best = Infinity;
      for (const j of run.frames) best = Math.min(best, distance(parts, i, j));
      if (it.t - prev.t <= BURST_GAP_MS && it.t >= prev.t && best <= near
        && distance(parts, i, run.first) <= Math.max(near, BURST_DRIFT)) {
        uf.join(i, run.frames[run.frames.length - 1]);
        const mark = bracket ? 2 : 1;
        how[i] |= mark;
        how[run.frames[run.frames.length - 1]] |= mark;
        run.frames.push(i);
        if (run.frames.length > LOOK_BACK) run.frames.shift();
        continue;
      }
    }
    open.set(it.device, { frames: [i], first: i });
  }
}

const RAW_RE = /\.(cr2|cr3|nef|arw|orf|rw2|raf|dng|pef|srw)$/i;

function rawPairs(items, uf, how) {
  const stemOf = (it) => `${it.device}\u0000${it.name.replace(/\.[^.]*$/, '').toLowerCase()}`;
  const raws = new Map();
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (it.kind === 'photo' && it.dated && it.name && RAW_RE.test(it.name)) raws.set(stemOf(it), i);
  }
  if (!raws.size) return;
  for (let j = 0; j < items.length; j++) {
    const it = items[j];
    if (it.kind !== 'photo' || !it.dated || !it.name || RAW_RE.test(it.name)) continue;
    const i = raws.get(stemOf(it));
    if (i !== undefined && Math.abs(items[i].t - it.t) <= PAIR_GAP_MS) {
      uf.join(i, j);
      how[i] |= 4;
      how[j] |= 4;
    }
  }
}

// Lower sorts first: the likelier original of two copies. The larger file before the older one:
// copying (a browser's file storage, a backup) resets file times, never what a file holds.
function originalOrder(a, b) {
  if (a.dated !== b.dated) return a.dated ? -1 : 1;
  if ((a.size || 0) !== (b.size || 0)) return (b.size || 0) - (a.size || 0);
  if ((a.fileTime || 0) !== (b.fileTime || 0)) return (a.fileTime || 0) - (b.fileTime || 0);
  return a.id - b.id;
}

function sameShape(a, b) {
  const ra = a.q.w / a.q.h;
  const rb = b.q.w / b.q.h;
  return Math.abs(ra - rb) <= SHAPE_TOLERANCE * Math.max(ra, rb);
}

// Copies among photos with edges to compare (a flat picture's hash says little). Two with shot
// times of their own are copies only when the times are the very same (an edited export keeps
// the original's); a picture without one goes with its nearest-looking original, one with a shot
// time first. Near hashes are found through five index chunks (at most four differing bits
// leave one chunk whole), over distinct hashes, so ten thousand equal files cost one class.
// Gives copyOf: index -> index of its original.
function copies(items, parts, uf) {
  const copyOf = new Map();
  const link = (orig, copy) => {
    if (orig === copy || copyOf.has(copy)) return;
    uf.join(orig, copy);
    copyOf.set(copy, orig);
  };
  const classes = new Map(); // hash -> { hash, part, members, dated (best), any (best) }
  const byMoment = new Map();
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!usable(it) || it.q.sharp === null) continue;
    let c = classes.get(it.q.hash);
    if (!c) classes.set(it.q.hash, (c = { hash: it.q.hash, members: [], dated: -1, any: -1 }));
    c.members.push(i);
    if (it.dated && (c.dated < 0 || originalOrder(it, items[c.dated]) < 0)) c.dated = i;
    if (c.any < 0 || originalOrder(it, items[c.any]) < 0) c.any = i;
    if (it.dated) {
      const list = byMoment.get(it.t);
      if (list) list.push(i);
      else byMoment.set(it.t, [i]);
    }
  }
  // Pictures of the very same moment.
  for (const list of byMoment.values()) {
    if (list.length < 2) continue;
    list.sort((a, b) => originalOrder(items[a], items[b]));
    for (let k = 1; k < list.length; k++) {
      for (let o = 0; o < k; o++) {
        const a = list[o];
        const b = list[k];
        if (distance(parts, a, b) <= COPY_NEAR && sameShape(items[a], items[b])) {
          link(copyOf.get(a) ?? a, b);
          break;
        }
      }
    }
  }
  // Pictures without a shot time: near classes by index.
  const list = [...classes.values()];
  const index = new Map(); // chunk number * 8192 + chunk value -> classes
  const chunksOf = (i) => {
    const hi = parts[2 * i];
    const lo = parts[2 * i + 1];
    return [hi >>> 19, (hi >>> 6) & 0x1fff, ((hi & 0x3f) << 7) | (lo >>> 25), (lo >>> 12) & 0x1fff, lo & 0xfff];
  };
  list.forEach((c, h) => {
    c.chunks = chunksOf(c.members[0]);
    for (let k = 0; k < 5; k++) {
      const key = k * 8192 + c.chunks[k];
      const l = index.get(key);
      if (l) l.push(h);
      else index.set(key, [h]);
    }
  });
  list.forEach((c, h) => {
    const undated = c.members.filter((i) => !items[i].dated);
    if (!undated.length) return;
    const near = new Set();
    for (let k = 0; k < 5; k++) for (const o of index.get(k * 8192 + c.chunks[k])) near.add(o);
    for (const u of undated) {
      // The nearest original with a shot time; else the first of those without one.
      let best = -1;
      let bestD = Infinity;
      let plain = -1;
      for (const o of near) {
        const oc = list[o];
        const d = o === h ? 0 : distance(parts, c.members[0], oc.members[0]);
        if (d > COPY_NEAR) continue;
        if (oc.dated >= 0 && sameShape(items[u], items[oc.dated])
          && (d < bestD || (d === bestD && originalOrder(items[oc.dated], items[best]) < 0))) {
          best = oc.dated;
          bestD = d;
        }
        if (oc.any >= 0 && oc.any !== u && sameShape(items[u], items[oc.any])
          && (plain < 0 || originalOrder(items[oc.any], items[plain]) < 0)) plain = oc.any;
      }
      if (best >= 0) link(best, u);
      else if (plain >= 0 && originalOrder(items[plain], items[u]) < 0) link(plain, u);
    }
  });
  return copyOf;
}

// Higher is better: a reading, then not black, well exposed, not blurred, then the detail of
// its best region (frames of one moment share a subject, so the one with most is the sharpest).
function frameScore(it) {
  const q = it.q;
  if (!q) return [0, 0, 0, 0, 0, 0];
  return [1, isNearlyBlack(q) ? 0 : 1, isWellExposed(q) ? 1 : 0, isBlurred(q) ? 0 : 1, q.focus, q.sharp ?? 0];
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
  const parts = hashTable(items);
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
