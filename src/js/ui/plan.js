// The plan's operations as the page runs them: read the Plan pane, change the state, redraw.
import { state } from './state.js';
import { $, filterValues } from './dom.js';
import { refreshPlan, status, goStep } from './frame.js';
import { invoke, errText } from '../platform/host.js';
import { now } from '../core/clock.js';
import { dayKey } from '../core/format.js';
import { filtered } from '../core/filters.js';
import {
  toggleItem, addEmptyPost as addEmpty, clearPlan as clearAll, reeditPost, respace, fmtShort, CLEAR_QUESTION,
} from '../core/posts.js';
import { autoPlan as planFrom, needsConfirm, REPLACE_QUESTION } from '../core/autoplan.js';

export function today() {
  return dayKey(now());
}

export function planSettings() {
  return {
    perPost: $('perPost').value,
    perWeek: $('perWeek').value,
    startDate: $('startDate').value,
    today: today(),
  };
}

// A library tile or a starred suggestion was clicked in the Plan or Export step.
export function toggleClip(clipId) {
  toggleItem(state, clipId, planSettings());
  refreshPlan();
}

export function addEmptyPost() {
  if (state.clips.length === 0) return;
  addEmpty(state, planSettings());
  refreshPlan();
}

export function clearPlan() {
  if (state.posts.length === 0) return;
  if (!window.confirm(CLEAR_QUESTION)) return;
  clearAll(state);
  refreshPlan();
}

// "Posts per week" or "First post on" changed: every open post takes a fresh date.
export function respacePlan() {
  respace(state.posts, planSettings());
  state.calMonth = null;
  refreshPlan();
}

export function autoPlan() {
  if (state.clips.length === 0) {
    goStep(1);
    return;
  }
  if (needsConfirm(state.posts) && !window.confirm(REPLACE_QUESTION)) return;
  const r = planFrom({
    clips: filtered(state.clips, filterValues(), false),
    posts: state.posts,
    settings: { ...planSettings(), planFrom: $('planFrom').value, groupBy: state.groupBy },
    nextPostId: state.nextPostId,
  });
  state.posts = r.posts;
  state.nextPostId = r.nextPostId;
  if (r.message) {
    // The dropped posts stay dropped; a selection pointing at one now selects nothing.
    if (!state.posts.some((p) => p.id === state.selected)) state.selected = null;
    refreshPlan();
    status(r.message);
    return;
  }
  state.selected = null;
  $('startDate').value = r.startDate;
  state.calMonth = null;
  refreshPlan();
}

export function reedit(postId) {
  const p = reeditPost(state, postId, planSettings());
  if (!p) return;
  refreshPlan();
  status(`Added a re-edit post on ${fmtShort(p.date)}. Edit it with a new song or grade.`);
}

export async function openPostFolder(post) {
  const dir = post.folder?.dir;
  if (!dir) return;
  try {
    await invoke('open_folder', { path: dir });
  } catch (e) {
    status(`Couldn't open the folder: ${errText(e)}`);
  }
}
