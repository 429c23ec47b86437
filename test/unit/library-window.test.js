import { test } from 'node:test';
import assert from 'node:assert/strict';
import { columnsFor, tileWidthFor, rowsNear, rowsToKeep, paddingFor, GAP } from '../../src/js/core/library-window.js';

test('columns as auto-fill lays out 168-px tiles 10 px apart', () => {
  for (const [width, cols] of [[100, 1], [345, 1], [346, 2], [1057, 5], [1058, 6], [1235, 6], [1236, 7]]) {
    assert.equal(columnsFor(width), cols, `width ${width}`);
    assert.ok(cols === 1 || tileWidthFor(width, cols) >= 168, `width ${width}`);
  }
});

test('the rows kept cover the view and its margin, and the padding keeps the grid at full height', () => {
  const rowH = 120;
  const pitch = rowH + GAP;
  const full = (rows) => rows * pitch - GAP;
  // Grid 100 rows tall starting 1000 px below the view's top; view 800 px, margin 400 px.
  assert.deepEqual(rowsNear(1000, 100, pitch, 800, 400), [0, 2]);
  assert.deepEqual(rowsNear(-5000, 100, pitch, 800, 400), [35, 48]);
  assert.deepEqual(rowsNear(-20000, 100, pitch, 800, 400), [0, 0], 'grid far above');
  assert.deepEqual(rowsNear(3000, 100, pitch, 800, 400), [0, 0], 'grid far below');
  for (const [first, end] of [[0, 0], [0, 100], [35, 48], [0, 2], [99, 100]]) {
    const [pt, pb] = paddingFor(100, first, end, rowH);
    const shown = end > first ? (end - first) * pitch - GAP : 0;
    assert.equal(pt + shown + pb, full(100), `${first}..${end}`);
    assert.equal(pt, end > first ? first * pitch : 0);
  }
  assert.deepEqual(paddingFor(0, 0, 0, rowH), [0, 0]);
});

test('small scrolls keep the rows, a move past half the margin takes a fresh set', () => {
  const pitch = 130;
  const kept = rowsNear(-5000, 100, pitch, 800, 400);
  assert.equal(rowsToKeep(kept, -5000 - 100, 100, pitch, 800, 400), kept);
  const moved = rowsToKeep(kept, -5000 - 400, 100, pitch, 800, 400);
  assert.deepEqual(moved, rowsNear(-5400, 100, pitch, 800, 400));
  assert.notDeepEqual(moved, kept);
  // Nothing kept and nothing near: stays empty; coming near: rows appear.
  assert.deepEqual(rowsToKeep([0, 0], 5000, 100, pitch, 800, 400), [0, 0]);
  assert.deepEqual(rowsToKeep([0, 0], 900, 100, pitch, 800, 400), [0, 3]);
});
