// The registry of plan slices, run outside a page: steps over several slices, undo and redo in
// order, and what slices keep with a folder's plan copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const statusEl = { textContent: '' };
globalThis.document = { getElementById: (id) => (id === 'status' ? statusEl : null) };
const {
  registerPlanSlice, planChange, undo, redo, clearHistory, historyDepth, keptSlices, restoreSlices,
} = await import('../../src/js/ui/history.js');

// Two slices of plain data, as another module would register them.
const data = { words: { 1: 'Sunset' }, tags: [] };
const drawn = [];
registerPlanSlice('words', {
  capture: () => ({ ...data.words }),
  apply: (to) => { data.words = { ...to }; },
  redraw: () => drawn.push('words'),
  keep: { save: () => data.words, restore: (v) => { data.words = v && typeof v === 'object' ? { ...v } : {}; } },
});
registerPlanSlice('tags', {
  capture: () => [...data.tags],
  apply: (to) => { data.tags = [...to]; },
  keep: { save: () => { throw new Error('cannot save'); }, restore: () => { throw new Error('a bad record'); } },
});

test('a step over two slices is undone and redone as one; steps without a change are not kept', () => {
  clearHistory();
  planChange('naming Post 2', { words: true, tags: true }, () => {
    data.words[2] = 'Harbour';
    data.tags.push('#sea');
  });
  planChange('nothing', { words: true }, () => {});
  planChange('an unknown slice is left out', { nosuch: true, words: false }, () => {});
  assert.deepEqual(historyDepth(), { undo: 1, redo: 0 });
  drawn.length = 0;
  assert.equal(undo(), true);
  assert.deepEqual(data, { words: { 1: 'Sunset' }, tags: [] });
  assert.equal(statusEl.textContent, 'Undid naming Post 2. Ctrl+Shift+Z redoes it.');
  assert.deepEqual(drawn, ['words']);
  assert.equal(undo(), false);
  assert.equal(statusEl.textContent, 'Nothing to undo.');
  assert.equal(redo(), true);
  assert.deepEqual(data, { words: { 1: 'Sunset', 2: 'Harbour' }, tags: ['#sea'] });
  assert.equal(statusEl.textContent, 'Redid naming Post 2.');
  assert.equal(redo(), false);
  assert.equal(statusEl.textContent, 'Nothing to redo.');
  // A change whose "before" was taken earlier (a field edited before its handler ran).
  planChange('typing', { words: true }, () => { data.words[3] = 'x'; }, { before: { words: { 1: 'old' } } });
  undo();
  assert.deepEqual(data.words, { 1: 'old' });
  assert.throws(() => registerPlanSlice('words', { capture() {}, apply() {} }), /registered twice/);
});

test('slices keep their data with the folder: saved by name, given back on a load, one bad record stops no other', () => {
  data.words = { 1: 'Sunset' };
  const kept = { words: { 4: 'Ferry' }, tags: 'wrong' };
  const errors = console.error;
  console.error = () => {};
  try {
    assert.deepEqual(keptSlices(), { words: { 1: 'Sunset' } }, 'a slice that fails to save is left out');
    restoreSlices(kept);
    assert.deepEqual(data.words, { 4: 'Ferry' });
    restoreSlices(undefined); // a folder with no copy: every slice starts empty
    assert.deepEqual(data.words, {});
    restoreSlices('not an object');
    assert.deepEqual(data.words, {});
  } finally {
    console.error = errors;
  }
});
