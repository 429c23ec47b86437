// Start-up wiring, in the documented order.
import { NATIVE } from './platform/host.js';
import { state } from './ui/state.js';
import { $ } from './ui/dom.js';
import { goStep, render, bindStepButtons } from './ui/frame.js';
import { bindStepper } from './ui/stepper.js';
import { openFolder, bindFolderInput } from './ui/loader.js';
import { bindDrops, offerReopen } from './ui/drop.js';
import { renderLibrary } from './ui/library.js';
import { renderPosts } from './ui/posts-panel.js';
import { autoPlan, addEmptyPost, clearPlan, respacePlan } from './ui/plan.js';
import { save, flushSave } from './ui/persist.js';
import { bindExport } from './ui/export.js';
import { openReview, bindReview } from './ui/review.js';
import { bindPreview } from './ui/preview.js';
import { bindClocks } from './ui/clocks.js';
import { bindPicks } from './ui/picks.js';
import { bindHistoryKeys } from './ui/history.js';
import { startPlaces } from './ui/places.js';
import { bindPlanTime } from './ui/words.js';

if (NATIVE) document.documentElement.classList.add('native');

// Bound where their code is defined: the step indicator and the rail's step buttons.
bindStepper(goStep);
bindStepButtons();

state.groupBy = $('groupBy').value;

for (const id of ['openBtn', 'dropOpenBtn', 'reopenBtn']) $(id).addEventListener('click', () => openFolder());

$('groupBy').addEventListener('change', () => {
  state.groupBy = $('groupBy').value;
  render();
});
for (const id of ['from', 'to', 'show', 'hideUsed']) $(id).addEventListener('change', () => render());
$('rateFilter').addEventListener('change', () => renderLibrary());
$('perPost').addEventListener('change', () => {
  renderPosts();
  save();
});
for (const id of ['perWeek', 'startDate']) $(id).addEventListener('change', () => respacePlan());
$('planFrom').addEventListener('change', () => save());
bindPlanTime(() => {
  renderPosts();
  save();
});

bindFolderInput();
bindDrops();

$('reviewBtn').addEventListener('click', () => openReview());
bindPicks();
bindReview();
bindPreview();
bindClocks();
bindHistoryKeys();

state.reeditDays = 60;
goStep(1);
$('autoBtn').addEventListener('click', () => autoPlan());
$('newPostBtn').addEventListener('click', () => addEmptyPost());
$('clearBtn').addEventListener('click', () => clearPlan());
bindExport();
// A change made just before the window closes is still written.
window.addEventListener('pagehide', () => flushSave());

offerReopen();

// The place names' data follows this script in the page: it is unpacked once the page is
// parsed and its first frame is on screen.
const afterPaint = () => requestAnimationFrame(() => setTimeout(startPlaces, 0));
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', afterPaint, { once: true });
else afterPaint();
