// The geometry of a big library that keeps only the rows near the view in the page: how many
// columns a grid has, which rows to keep, and the padding that stands in for the others so
// every grid keeps its full height.

export const TILE_MIN_W = 168;
export const GAP = 10;

// As the grid's repeat(auto-fill, minmax(168px, 1fr)) with a 10 px gap lays them out.
export function columnsFor(width) {
  return Math.max(1, Math.floor((width + GAP) / (TILE_MIN_W + GAP)));
}

export function tileWidthFor(width, cols) {
  return (width - GAP * (cols - 1)) / cols;
}

// The rows [first, end) of a grid of `rows` rows `pitch` apart (row height plus gap), whose top
// lies `top` px below the view's top, that come within `margin` px of a view `height` tall.
export function rowsNear(top, rows, pitch, height, margin) {
  if (!(pitch > 0) || rows <= 0) return [0, 0];
  const first = Math.max(0, Math.floor((-margin - top) / pitch));
  const end = Math.min(rows, Math.ceil((height + margin - top) / pitch));
  return end > first ? [first, end] : [0, 0];
}

// The rows to keep now: the ones kept so far while they still cover the view with half the
// margin to spare (so scrolling a little changes nothing), else a fresh set around the view.
export function rowsToKeep(kept, top, rows, pitch, height, margin) {
  const need = rowsNear(top, rows, pitch, height, margin / 2);
  const empty = need[1] === need[0];
  if (empty ? kept[1] === kept[0] : kept[0] <= need[0] && kept[1] >= need[1]) return kept;
  return rowsNear(top, rows, pitch, height, margin);
}

// Padding above and below the kept rows [first, end) of `rows`, so that the grid is as tall as
// with every row in place.
export function paddingFor(rows, first, end, rowH) {
  const pitch = rowH + GAP;
  if (end <= first) return [0, rows > 0 ? rows * pitch - GAP : 0];
  return [first * pitch, (rows - end) * pitch];
}
