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
import { planChange } from './history.js';
import { settledFields, fieldsChanged } from './plan-slices.js';
import { clearedText, replacedText } from '../core/history.js';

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

const numberOf = (id) => state.posts.findIndex((p) => p.id === id) + 1;
const nameOf = (clipId) => state.byId.get(clipId)?.name ?? 'an item';

// A library tile or a starred suggestion was clicked in the Plan or Export step.
export function toggleClip(clipId) {
  let post = null;
  const made = state.selected == null || numberOf(state.selected) === 0;
  planChange(() => {
    const n = numberOf(post.id);
    if (made) return `starting Post ${n} with ${nameOf(clipId)}`;
    return post.clipIds.includes(clipId) ? `adding ${nameOf(clipId)} to Post ${n}` : `removing ${nameOf(clipId)} from Post ${n}`;
  }, { posts: true }, () => {
    post = toggleItem(state, clipId, planSettings());
  });
  refreshPlan();
}

export function addEmptyPost() {
  if (state.clips.length === 0) return;
  let post = null;
  planChange(() => `adding the empty Post ${numberOf(post.id)}`, { posts: true }, () => {
    post = addEmpty(state, planSettings());
  });
  refreshPlan();
}

export function clearPlan() {
  if (state.posts.length === 0) return;
  if (!window.confirm(CLEAR_QUESTION)) return;
  const n = state.posts.length;
  planChange('clearing the plan', { posts: true }, () => clearAll(state));
  refreshPlan();
  status(clearedText(n));
}

// "Posts per week" or "First post on" changed: every open post takes a fresh date.
export function respacePlan() {
  planChange('re-dating the posts', { posts: true, settings: true }, () => {
    respace(state.posts, planSettings());
    state.calMonth = null;
  }, { before: { settings: settledFields() } });
  fieldsChanged();
  refreshPlan();
}

export function autoPlan() {
  if (state.clips.length === 0) {
    goStep(1);
    return;
  }
  if (needsConfirm(state.posts) && !window.confirm(REPLACE_QUESTION)) return;
  const dropped = state.posts.filter((p) => !p.done).length;
  const r = planChange('the auto-plan', { posts: true, settings: true }, () => {
    const out = planFrom({
      clips: filtered(state.clips, filterValues(), false),
      posts: state.posts,
      settings: { ...planSettings(), planFrom: $('planFrom').value, groupBy: state.groupBy },
      nextPostId: state.nextPostId,
    });
    state.posts = out.posts;
    state.nextPostId = out.nextPostId;
    if (out.message) {
      // The dropped posts stay dropped; a selection pointing at one now selects nothing.
      if (!state.posts.some((p) => p.id === state.selected)) state.selected = null;
      return out;
    }
    state.selected = null;
    $('startDate').value = out.startDate;
    state.calMonth = null;
    return out;
  });
  refreshPlan();
  const back = dropped > 0 ? ' Ctrl+Z puts the old plan back.' : '';
  if (r.message) status(r.message + back);
  else if (dropped > 0) status(replacedText(state.posts.filter((p) => !p.done).length, dropped));
}

export function reedit(postId) {
  const n = numberOf(postId);
  const p = planChange(`the re-edit of Post ${n}`, { posts: true }, () => reeditPost(state, postId, planSettings()));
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
