// The plan's own parts in the history: the posts (every field of each, and the selection), the
// ratings, and the planning fields that a plan change can move with it ("Posts per week" and
// "First post on" re-date the posts, auto-plan fills an empty start day).
import { state } from './state.js';
import { $ } from './dom.js';
import { refreshPlan, render, renderStats, updatePickSummary } from './frame.js';
import { updateBadges, redrawLibrary } from './library.js';
import { renderPosts } from './posts-panel.js';
import { save, fieldSettings } from './persist.js';
import { reviewOpen, ratingsChanged } from './review.js';
import { registerPlanSlice } from './history.js';
import { sortPosts } from '../core/posts.js';
import {
  snapshotPosts, diffPosts, patchPosts, snapshotRatings, diffRatings, patchRatings,
} from '../core/history.js';

const copies = new WeakMap(); // post -> its last copy, shared by the snapshots while it is unchanged

registerPlanSlice('posts', {
  capture: () => snapshotPosts(state.posts, state.selected, copies),
  diff: diffPosts,
  apply(to, from) {
    const r = patchPosts(state.posts, state.selected, to, from, sortPosts);
    state.posts = r.posts;
    state.selected = r.selected;
  },
  redraw: () => refreshPlan(),
});

// Scope: a list of clip ids (what the change may rate), or true for every clip.
let rerated = [];
registerPlanSlice('ratings', {
  capture: (scope) => snapshotRatings(state.clips, state.byId, scope === true ? null : scope),
  diff: diffRatings,
  apply(to, from) {
    rerated.push(...patchRatings(state.byId, to, from));
  },
  redraw() {
    const ids = rerated;
    rerated = [];
    save();
    if (reviewOpen()) {
      ratingsChanged(ids);
      return;
    }
    updatePickSummary();
    // The rating filter may now show or hide the items; otherwise their marks are enough.
    if ($('rateFilter').value === 'all') updateBadges();
    else redrawLibrary();
    renderStats();
  },
});

// --- Planning fields ---

// The fields as of the last change the page has seen: a field's change event comes after its
// value changed, so the step that follows takes its "before" from here.
let settled = null;
export function settledFields() {
  return settled ?? fieldSettings();
}
export function fieldsChanged() {
  settled = fieldSettings();
}
// After the field's own handler (which may take a step from the settled fields), on the way up.
const FIELD_IDS = new Set(['perPost', 'perWeek', 'startDate', 'planFrom', 'groupBy', 'reeditDays']);
document.addEventListener('change', (e) => {
  if (FIELD_IDS.has(e.target?.id)) fieldsChanged();
});

let regroup = false;
registerPlanSlice('settings', {
  capture: fieldSettings,
  apply(to, from) {
    for (const id of ['perPost', 'perWeek', 'startDate', 'planFrom']) {
      if (to[id] !== from[id]) $(id).value = to[id];
    }
    if (to.groupBy !== from.groupBy) {
      state.groupBy = to.groupBy;
      $('groupBy').value = to.groupBy;
      regroup = true;
    }
    if (to.reeditDays !== from.reeditDays) state.reeditDays = to.reeditDays;
    state.calMonth = null;
    fieldsChanged();
  },
  redraw() {
    if (regroup) render();
    else renderPosts();
    regroup = false;
    save();
  },
});
