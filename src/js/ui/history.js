// Undo and redo of plan changes, and the registry of the plan's parts ("slices") that take part
// in them and in each folder's kept plan. A slice is registered once by the module that owns
// its data:
//
//   registerPlanSlice(name, {
//     capture(scope),      // what the slice holds now, as a value later changes never alter;
//                          // scope is what planChange was given for it (true, or a list of ids)
//     apply(to, from),     // put `to` back in place of `from` (undo gives before/after, redo
//                          // after/before); change only what differs between the two
//     same(a, b),          // optional: whether two captures are equal (default: deep equality)
//     diff(a, b),          // optional instead of same: null when equal, else [a', b'], the part
//                          // of each that the step keeps (what changed), as apply takes them
//     redraw(),            // optional: after a step was undone or redone, once per slice
//     keep: { save(), restore(value) },  // optional: a JSON value kept with the folder's plan
//                          // copy, given back (or undefined) when a folder loads
//   })
//
// A change to the plan runs through planChange(label, scope, fn): the slices named in scope
// are captured before and after fn, and the step is kept when any of them changed.
import { status } from './status.js';
import { createHistory, sameValue, historyKey, undoneText, redoneText, NOTHING_TO_UNDO, NOTHING_TO_REDO } from '../core/history.js';

const slices = new Map();
const history = createHistory();

export function registerPlanSlice(name, def) {
  if (slices.has(name)) throw new Error(`plan slice "${name}" is registered twice`);
  slices.set(name, { same: sameValue, ...def });
}

// Runs fn as one step of the plan's history. scope: { [slice]: true | ids }; before: captures
// to use as the "before" of a slice whose change already happened (a field the user edited).
// Gives what fn gives.
export function planChange(label, scope, fn, { before = {} } = {}) {
  const parts = [];
  for (const [name, arg] of Object.entries(scope)) {
    const s = slices.get(name);
    if (!s || arg === false || arg == null) continue;
    parts.push({ name, s, arg, before: name in before ? before[name] : s.capture(arg) });
  }
  const result = fn();
  const changed = [];
  for (const p of parts) {
    const after = p.s.capture(p.arg);
    if (p.s.diff) {
      const d = p.s.diff(p.before, after);
      if (d) changed.push({ name: p.name, before: d[0], after: d[1] });
    } else if (!p.s.same(p.before, after)) {
      changed.push({ name: p.name, before: p.before, after });
    }
  }
  if (changed.length) history.push({ label: typeof label === 'function' ? label() : label, parts: changed });
  return result;
}

function replay(step, back) {
  const parts = back ? [...step.parts].reverse() : step.parts;
  for (const p of parts) {
    const s = slices.get(p.name);
    if (back) s.apply(p.before, p.after);
    else s.apply(p.after, p.before);
  }
  for (const p of parts) slices.get(p.name).redraw?.();
}

function travel(back) {
  const step = back ? history.undo() : history.redo();
  if (!step) {
    status(back ? NOTHING_TO_UNDO : NOTHING_TO_REDO);
    return false;
  }
  replay(step, back);
  status((back ? undoneText : redoneText)(step.label));
  return true;
}

export const undo = () => travel(true);
export const redo = () => travel(false);

// A new load: ids of clips and posts mean nothing any more.
export function clearHistory() {
  history.clear();
}

export function historyDepth() {
  return history.depth;
}

// --- Each folder's kept extras ---

// { [slice]: value } of every slice that keeps something with the folder's plan.
export function keptSlices() {
  const out = {};
  for (const [name, s] of slices) {
    if (!s.keep) continue;
    try {
      const v = s.keep.save();
      if (v !== undefined) out[name] = v;
    } catch (e) {
      console.error(e); // the plan's copy is still kept, without this slice
    }
  }
  return out;
}

export function restoreSlices(values) {
  const v = values && typeof values === 'object' && !Array.isArray(values) ? values : {};
  for (const [name, s] of slices) {
    if (!s.keep) continue;
    try {
      s.keep.restore(Object.prototype.hasOwnProperty.call(v, name) ? v[name] : undefined);
    } catch (e) {
      console.error(e); // one slice's bad record never stops the load
    }
  }
}

// --- Keys ---

function inTextField(el) {
  if (!el || el === document.body) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  if (el.tagName !== 'INPUT') return false;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(el.type);
}

export function bindHistoryKeys() {
  document.addEventListener('keydown', (e) => {
    const what = historyKey(e);
    if (!what || inTextField(e.target)) return;
    e.preventDefault();
    if (what === 'undo') undo();
    else redo();
  });
}
