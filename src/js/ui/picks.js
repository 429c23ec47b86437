// The rail's controls for stacks and suggested picks: the Sort step's tick box "Stack bursts and
// copies", and the Pick step's "Suggest picks" and "Undo suggestions". Suggested ratings are
// ordinary ratings, saved with the plan; which ones were suggested is kept beside it.
import { state } from './state.js';
import { $ } from './dom.js';
import { filtered, redrawLibrary, restackLibrary } from './library.js';
import { updatePickSummary, renderStats } from './frame.js';
import { status } from './status.js';
import { save } from './persist.js';
import { stackingOn, setStacking, stackOf, suggested, noteSuggested, forgetSuggested, setSuggested } from './stacks.js';
import { planChange, registerPlanSlice } from './history.js';
import { sameRatings } from '../core/history.js';
import { suggestPicks, suggestedText, undoSuggestions, undoneText, NOTHING_TO_SUGGEST } from '../core/picks.js';

function showUndo() {
  $('undoSuggestBtn').hidden = suggested().size === 0;
}

// Which ratings were suggested goes back and forth with them: "Undo suggestions" then takes
// back what it should.
registerPlanSlice('suggested', {
  capture: () => new Map(suggested()),
  same: sameRatings,
  apply: (to) => setSuggested(to),
  redraw: showUndo,
});

// The controls as the loaded folder's record has them; the loader calls it on each load.
export function showPicks() {
  $('stackOn').checked = stackingOn();
  showUndo();
}

// After ratings changed: what review's closing redraws, then the message, which the counts
// would otherwise replace.
function afterRatings(message) {
  save();
  updatePickSummary();
  redrawLibrary();
  renderStats();
  showUndo();
  status(message);
}

export function suggest() {
  if (!state.clips.length) return;
  const items = filtered(true).map((c) => ({ id: c.id, kind: c.kind, rating: c.rating || 0, q: c.quality }));
  const { changes, counts } = suggestPicks(items, stackOf);
  if (!changes.length) {
    status(NOTHING_TO_SUGGEST);
    return;
  }
  planChange('the suggested picks', { ratings: changes.map((c) => c.id), suggested: true }, () => {
    const noted = [];
    for (const { id, rating } of changes) {
      const clip = state.byId.get(id);
      if (!clip) continue;
      clip.rating = rating;
      noted.push([clip.key, rating]);
    }
    noteSuggested(noted);
  });
  afterRatings(suggestedText(counts));
}

export function undoSuggested() {
  const back = undoSuggestions(state.clips, suggested());
  planChange('taking back the suggestions', { ratings: back.map((c) => c.id), suggested: true }, () => {
    for (const clip of back) clip.rating = 0;
    forgetSuggested([...suggested().keys()]);
  });
  afterRatings(undoneText(back.length));
}

export function bindPicks() {
  $('stackOn').addEventListener('change', () => {
    setStacking($('stackOn').checked);
    restackLibrary();
  });
  $('suggestBtn').addEventListener('click', () => suggest());
  $('undoSuggestBtn').addEventListener('click', () => undoSuggested());
}
