// Bringing a folder in: the folder picker, the browser folder walk, the host scan and the loader.
import { state } from './state.js';
import { $ } from './dom.js';
import { status, goStep, render, updatePickSummary } from './frame.js';
import { restore, preparePlan, readCopyFor } from './persist.js';
import { fieldsChanged } from './plan-slices.js';
import { queueThumbs } from './thumbs.js';
import { prepareLibrary } from './library.js';
import { NATIVE, invoke, pickFolder, errText } from '../platform/host.js';
import { NativeFile } from '../platform/files.js';
import { isMedia } from '../core/media-kinds.js';
import { makeClip, loadedText } from '../core/clips.js';
import { scanOffThread } from './fact-reader.js';
import { readEntryFacts } from './fact-source.js';
import { walkOffThread } from './walker.js';
import { sortByDate, numberShoots } from '../core/shoots.js';
import { clipDay, fmtClipDay, fmtClipTime } from '../core/format.js';
import { openedFolder } from '../core/saved-plan.js';
import { dateLoad, adoptLoad, renderClocks } from './clocks.js';
import { adoptPicks } from './stacks.js';
import { showPicks } from './picks.js';
import { readAll } from '../core/read-pool.js';
import { assignPlaces, nameBeforeShowing, namePlaces } from './places.js';
import { guessCamera } from '../core/camera.js';
import { joinDevices } from '../core/devices.js';

export const LAST_FOLDER_KEY = 'reelwright-last-folder';

export const couldntOpen = (e) => `That folder couldn't be opened: ${errText(e)}`;

export async function openFolder() {
  if (NATIVE) {
    let path;
    try {
      path = await pickFolder('Choose your footage folder');
    } catch (e) {
      status(errText(e));
      return;
    }
    if (path) await loadFolderPath(path);
    return;
  }
  if (typeof window.showDirectoryPicker !== 'function') {
    $('dirInput').click();
    return;
  }
  try {
    const dir = await window.showDirectoryPicker({ mode: 'read' });
    status('Finding clips…');
    const list = [];
    await walk(dir, dir.name + '/', list);
    await loadFiles(list);
  } catch (e) {
    if (e && e.name === 'AbortError') return; // the user cancelled the picker
    console.error(e);
    status(couldntOpen(e));
  }
}

// Collects media files below a folder handle, in the order the browser lists them (see
// mediaBelow), off the page's thread. A file that vanished meanwhile is left out, any other
// failure fails the whole walk.
export async function walk(dir, prefix, out) {
  for (const e of await walkOffThread(dir, prefix)) out.push(e);
  return out;
}

const breather = () => new Promise((r) => setTimeout(r, 0));

export async function loadFolderPath(path) {
  status('Finding videos and photos…');
  try {
    const entryOf = (e) => ({ file: new NativeFile(e), rel: e.rel });
    const entries = await scanOffThread(path, entryOf)
      ?? (await invoke('scan_folder', { path })).map(entryOf);
    try {
      localStorage.setItem(LAST_FOLDER_KEY, path);
    } catch {
      // without storage the folder is just not offered for reopening
    }
    await loadFiles(entries);
  } catch (e) {
    console.error(e);
    status(errText(e));
  }
}

// Browser fallback: the hidden folder input.
export function bindFolderInput() {
  const input = $('dirInput');
  input.addEventListener('change', async () => {
    const list = [...input.files]
      .filter((f) => isMedia(f.name))
      .map((f) => ({ file: f, rel: f.webkitRelativePath || f.name }));
    try {
      await loadFiles(list);
    } catch (e) {
      console.error(e);
      status(couldntOpen(e));
    } finally {
      input.value = ''; // choosing the same folder again must count as a change
    }
  });
}

// A browser file that vanished before it was read has no time to be dated by: the browser
// gives the current time (and size 0) for a file it can no longer find. Such files are left
// out, as if the folder had not held them; only the undated few are asked. The host's files
// keep the time their scan gave.
async function withoutVanished(clips) {
  const unsure = clips.filter((c) => !c.dateFromFile && typeof Blob === 'function' && c.file instanceof Blob);
  if (unsure.length === 0) return clips;
  const gone = new Set();
  await readAll(unsure.length, async (k) => {
    const f = unsure[k].file;
    try {
      // A slice of an empty file is read without looking at the disk; such a file is read whole.
      await (f.size > 0 ? f.slice(0, 1) : f).arrayBuffer();
    } catch (e) {
      if (e && e.name === 'NotFoundError') gone.add(unsure[k]);
    }
  });
  return gone.size ? clips.filter((c) => !gone.has(c)) : clips;
}

// entries: [{ file, rel }]. Replaces the loaded footage; a folder without media leaves it as it was.
export async function loadFiles(entries) {
  if (entries.length === 0) {
    status('No videos or photos found in that folder.');
    return;
  }
  // The folder's own kept plan is read from its database while the files are read.
  const folder = openedFolder([{ path: entries[0].rel, file: entries[0].file }]);
  const copy = readCopyFor(folder);
  const progress = (done, count) => status(`Reading files… ${done} of ${count}`);
  // A date format's first use costs tens of milliseconds: paid now, while the files are read,
  // rather than in the redraw at the end.
  setTimeout(() => {
    fmtClipDay({ wall: new Date(0) });
    fmtClipTime({ wall: new Date(0) });
  }, 0);
  // Each clip is made as its facts come in, so a big folder's end holds the page only to sort.
  const made = new Array(entries.length);
  const make = (i, facts, stat) => {
    const clip = makeClip(i, stat ?? entries[i].file, entries[i].rel, facts, guessCamera);
    clip.file = entries[i].file;
    made[i] = clip;
    return clip;
  };
  const read = await readEntryFacts(entries, progress, make);
  const clips = entries.map((e, i) => made[i] ?? make(i, read.facts[i], read.stats[i]));
  const kept = await withoutVanished(clips);
  if (kept.length === 0) {
    status('No videos or photos found in that folder.');
    return;
  }
  // Each pass over a big folder's clips below takes a task of its own (40-200 ms each at
  // 100,000 clips in the app; the redraw's task that did them held the page 430-770 ms), and
  // the redraw finds them done; nothing is shown until that redraw.
  await breather();
  joinDevices(kept);
  await breather();
  const clocks = dateLoad(kept, openedFolder(kept));
  await breather();
  const byDate = sortByDate(kept);
  await breather();
  const sorted = numberShoots(byDate);
  assignPlaces(sorted);
  await nameBeforeShowing(sorted);
  await breather();
  const byId = new Map();
  for (const c of sorted) byId.set(c.id, c);
  const loaded = loadedText(sorted);
  const from = clipDay(sorted[0]);
  const to = clipDay(sorted[sorted.length - 1]);
  await breather();
  const opened = openedFolder(sorted);
  const plan = preparePlan(sorted, opened, opened === folder ? await copy : null);
  await breather();
  // Grouped as the plan to restore has it.
  await prepareLibrary(sorted, { from, to, show: $('show').value }, plan.settings?.groupBy || state.groupBy, breather);
  // The redraw below is the other half of the work: a separate task keeps each one short.
  await breather();

  for (const c of state.clips) {
    if (typeof c.thumb === 'string' && c.thumb.startsWith('blob:')) URL.revokeObjectURL(c.thumb);
  }
  state.clips = sorted;
  state.byId = byId;
  adoptLoad(clocks);
  state.posts = [];
  state.selected = null;

  $('from').value = from;
  $('to').value = to;

  const restored = restore(plan);
  fieldsChanged();
  adoptPicks(opened);
  showPicks();
  updatePickSummary();
  render();
  renderClocks();
  const said = restored ?? loaded;
  status(said);
  goStep(2);
  queueThumbs();
  namePlaces(said);
}
