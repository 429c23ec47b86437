// Stacks as the library shows them. Stacking is decided per section (one group of one day),
// over the clips that passed the filters: the frames of a stack found there become one tile,
// the stack's pick, or the first of them when the pick is not among them, standing where the
// first of them stands and counting them. An opened stack shows its other frames right after it.
// Day and group counts stay counts of clips: a stacked tile only hides frames, never items.

// clips: a section's clips in tile order. stackOf(id): the clip's stack ({ id, pick }) or null.
// open: the ids of the stacks the user opened.
// Gives { tiles, marks }: tiles the clips that get a tile, in order (clips itself when nothing
// stacks here); marks per tile id that is part of a stack: { of: stack id, n: frames here, open }
// for the tile standing for it, { of: stack id, last } for the other frames of an opened one.
export function stackTiles(clips, stackOf, open) {
  const here = new Map(); // stack -> { rep, n, frames (only when open), placed }
  let stacked = false;
  for (const c of clips) {
    const s = stackOf(c.id);
    if (!s) continue;
    let h = here.get(s);
    if (!h) {
      h = { rep: c, n: 0, frames: open.has(s.id) ? [] : null, placed: false };
      here.set(s, h);
    } else {
      stacked = true;
    }
    h.n++;
    if (c.id === s.pick) h.rep = c;
    if (h.frames) h.frames.push(c);
  }
  const marks = new Map();
  if (!stacked) return { tiles: clips, marks };
  const tiles = [];
  for (const c of clips) {
    const s = stackOf(c.id);
    const h = s && here.get(s);
    if (!h || h.n < 2) {
      tiles.push(c);
      continue;
    }
    if (h.placed) continue;
    h.placed = true;
    tiles.push(h.rep);
    marks.set(h.rep.id, { of: s.id, n: h.n, open: Boolean(h.frames) });
    if (!h.frames) continue;
    const rest = h.frames.filter((f) => f !== h.rep);
    rest.forEach((f, i) => {
      tiles.push(f);
      marks.set(f.id, { of: s.id, last: i === rest.length - 1 });
    });
  }
  return { tiles, marks };
}
