// Review's stops: with stacking on, the frames of one stack in view are one stop, shown by its
// pick, decided together with B ("keep the best") and browsed with the up and down keys. Pure:
// ids and stacks in, stops and ratings out.

// A review looking for one rating walks every item with it, frame by frame.
const UNCOLLAPSED = new Set(['starred', 'rejected']);

// items: the clips in view, in clip order ({ id }). stackOf(id): the item's stack or null.
// Gives stops in order of each one's first frame in view, each { ids (frames counted in this
// review, in shot order), shown (the frame on screen), stacked }. A stack's pick belongs to its
// stop even when the view leaves it out: it is the frame the stop is shown by.
export function buildStops(items, stackOf, { stacking = true, rateFilter = 'all' } = {}) {
  const collapse = stacking && !UNCOLLAPSED.has(rateFilter);
  const stops = [];
  const byStack = new Map();
  for (const it of items) {
    const stack = collapse ? stackOf(it.id) : null;
    if (!stack || stack.ids.length < 2 || !stack.ids.includes(it.id)) {
      stops.push({ ids: [it.id], shown: it.id, stacked: false });
      continue;
    }
    let stop = byStack.get(stack);
    if (!stop) {
      stop = { ids: [], shown: stack.pick, stacked: true };
      byStack.set(stack, stop);
      stops.push(stop);
    }
    stop.ids.push(it.id);
  }
  for (const [stack, stop] of byStack) {
    if (stop.ids.includes(stack.pick)) continue;
    stop.ids.push(stack.pick);
    const at = new Map(stack.ids.map((id, k) => [id, k]));
    stop.ids.sort((a, b) => at.get(a) - at.get(b));
  }
  return stops;
}

// Where review opens: the stop holding the given item (showing that frame); without one, the
// first stop with a frame nobody has rated; else the first stop.
export function startStop(stops, startId, ratingOf) {
  if (startId != null) {
    const i = stops.findIndex((s) => s.ids.includes(startId));
    if (i >= 0) return { i, shown: startId };
    return { i: 0, shown: stops[0]?.shown ?? null };
  }
  let i = stops.findIndex((s) => s.ids.some((id) => (ratingOf(id) || 0) === 0));
  if (i < 0) i = 0;
  return { i, shown: stops[i]?.shown ?? null };
}

// Every frame the stops count, for the end card: items, not stacks.
export function stopFrames(stops) {
  const out = [];
  for (const s of stops) for (const id of s.ids) out.push(id);
  return out;
}

// The frame step places from the current one among a stack's frames, or null past either end.
export function stepFrame(ids, current, step) {
  const k = ids.indexOf(current);
  if (k < 0) return null;
  const to = k + step;
  return to >= 0 && to < ids.length ? ids[to] : null;
}

// B on a stack: the kept frame starred, every other frame of the stack rejected. On a single
// item (ids just the kept one, or none) it is only starred.
export function keepBest(ids, keep) {
  const out = [{ id: keep, rating: 1 }];
  for (const id of ids) if (id !== keep) out.push({ id, rating: -1 });
  return out;
}

// The stack's note above the stage: what it is, and its keys.
export function stackNote(stack) {
  const n = stack.ids.length;
  let what;
  switch (stack.kind) {
    case 'bracket': what = `Exposure bracket of ${n}`; break;
    case 'pair': what = n === 2 ? 'Raw and JPEG pair' : `Raw and JPEG, ${n} files`; break;
    case 'copies': what = n === 2 ? 'Photo and 1 copy' : `Photo and ${n - 1} copies`; break;
    default: what = `Burst of ${n}`;
  }
  return `${what} · ↑↓ choose · B keeps the best`;
}
