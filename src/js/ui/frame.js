// Steps, the status line and the redraw routines the rest of the page calls after a change.
import { state } from './state.js';
import { $ } from './dom.js';
import { renderStepper } from './stepper.js';
import { renderLibrary, updateBadges, inRange } from './library.js';
import { renderPosts, postsShown } from './posts-panel.js';
import { save } from './persist.js';
import { status } from './status.js';

export function goStep(n) {
  let step = Math.min(5, Math.max(1, Math.trunc(Number(n)) || 1));
  if (step > 1 && state.clips.length === 0) step = 1;
  state.step = step;
  $('work').dataset.step = String(step);
  for (const pane of document.querySelectorAll('#rail .pane')) {
    pane.hidden = pane.dataset.pane !== String(step);
  }
  renderStepper();
  postsShown();
  if (step === 3) updatePickSummary();
  if (step === 5) renderExportSummary();
  updateBadges();
}

export { status };

export function render() {
  renderLibrary();
  renderPosts();
  renderStats();
  save();
}

export function refreshPlan() {
  if (state.step === 5) renderExportSummary();
  renderPosts();
  updateBadges();
  renderStats();
  save();
  // The set of hidden items changed with the plan.
  if ($('hideUsed').checked) renderLibrary();
}

export function renderStats() {
  if (state.clips.length === 0) return;
  const used = new Set();
  for (const p of state.posts) for (const id of p.clipIds) used.add(id);
  const clips = inRange();
  const unused = clips.filter((c) => !used.has(c.id)).length;
  status(`${clips.length} items in range, ${unused} not in a post yet`);
}

function fillSummary(el, big, sub) {
  el.replaceChildren();
  const a = document.createElement('div');
  a.className = 'big';
  a.textContent = big;
  const b = document.createElement('div');
  b.className = 'sub';
  b.textContent = sub;
  el.append(a, b);
}

export function updatePickSummary() {
  let starred = 0;
  let rejected = 0;
  let rest = 0;
  for (const c of inRange()) {
    if (c.rating === 1) starred++;
    else if (c.rating === -1) rejected++;
    else rest++;
  }
  fillSummary($('pickSummary'), `${starred} starred`, `${rejected} rejected, ${rest} not reviewed yet`);
}

export function renderExportSummary() {
  const el = $('exportSummary');
  if (state.posts.length === 0) {
    fillSummary(el, 'Nothing yet', 'Plan some posts first.');
    return;
  }
  const open = state.posts.filter((p) => !p.done && p.clipIds.length > 0).length;
  const posted = state.posts.filter((p) => p.done).length;
  if (open > 0) {
    fillSummary(el, `${open} to post`,
      posted > 0 ? `${posted} posted so far.` : "Export them, then edit each one when it's due.");
  } else {
    fillSummary(el, 'All posted', `${posted} posts done.`);
  }
}

// The "Next" and "Back to planning" buttons carry the step they lead to.
export function bindStepButtons() {
  for (const b of document.querySelectorAll('#rail [data-go]')) {
    b.addEventListener('click', () => goStep(Number(b.dataset.go)));
  }
}
