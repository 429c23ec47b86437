// The Export step: one folder per unfinished post with its items numbered in post order, plus
// the plan spreadsheet; in the desktop app through the host, in the browser into a folder the
// user grants. And the spreadsheet on its own as a download.
import { state } from './state.js';
import { $ } from './dom.js';
import { refreshPlan } from './frame.js';
import { status } from './status.js';
import { NATIVE, invoke, pickFolder, errText, onDownload } from '../platform/host.js';
import { planCsv as csvOf } from '../core/plan-csv.js';
import { scheduleCsv as scheduleOf, SCHEDULE_NAME } from '../core/schedule-csv.js';
import { planTime } from './words.js';
import {
  CSV_NAME, postsToExport, postFolderName, exportFolderName, exportFileName,
  nativeDoneText, browserDoneText, joinPath,
} from '../core/export-names.js';
import { now } from '../core/clock.js';

export const NOTHING_TO_EXPORT = 'There are no unfinished posts with items to export.';
export const NEEDS_CHROME = 'Exporting folders needs Chrome or Edge. Downloading the plan as a spreadsheet instead.';
export const DEST_TITLE = 'Choose where to put the post folders';
export const URL_KEEP_MS = 2000;

let running = 0;

// True while post folders are being written; thumbnail making waits meanwhile, since both
// want the same disk and the host's threads.
export function exportRunning() {
  return running > 0;
}

export function planCsv() {
  return csvOf(state.posts, state.byId);
}

export const CAPTION_NAME = 'caption.txt';

// The schedule of the posts an export writes, with the names it gives their folders and files.
export function scheduleCsv() {
  return scheduleOf(postsToExport(state.posts), state.byId, planTime());
}

const itemCount = (list) => list.reduce((n, { post }) => n + post.clipIds.length, 0);

// Progress counts at most twice a second, and always the last one: each change of the status
// line costs the page a redraw of the window (with a big library, often 100 ms), and the next
// item's answer waits behind it. At every 100 ms that tripled the time of 1,000 links.
const PROGRESS_MS = 500;
function progressLine() {
  // The first count after the first interval: an export done sooner shows only its result.
  let shown = performance.now();
  return (text, last) => {
    const t = performance.now();
    if (!last && t - shown < PROGRESS_MS) return;
    shown = t;
    status(text);
  };
}

export async function exportFolders() {
  const list = postsToExport(state.posts);
  if (list.length === 0) {
    status(NOTHING_TO_EXPORT);
    return;
  }
  if (NATIVE) {
    await exportNative(list);
    return;
  }
  if (typeof window.showDirectoryPicker !== 'function') {
    window.alert(NEEDS_CHROME);
    downloadCsv({ withSchedule: true });
    return;
  }
  let chosen;
  try {
    chosen = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    if (e && e.name === 'AbortError') return;
    status(`Couldn't open that folder: ${errText(e)}`);
    return;
  }

  // Post folders of an earlier export are never mixed with a new one.
  let target = chosen;
  try {
    for (const { post, index } of list) {
      if (await hasFolder(chosen, postFolderName(post, index))) {
        target = await chosen.getDirectoryHandle(exportFolderName(now()), { create: true });
        break;
      }
    }
  } catch (e) {
    console.error(e);
    return;
  }

  const total = itemCount(list);
  const progress = progressLine();
  let copied = 0;
  running++;
  try {
    for (const { post, index } of list) {
      const name = postFolderName(post, index);
      const dir = await target.getDirectoryHandle(name, { create: true });
      post.folder = { name };
      for (let j = 0; j < post.clipIds.length; j++) {
        const clip = state.byId.get(post.clipIds[j]);
        await copyInto(dir, exportFileName(j, clip.name), clip.file);
        copied++;
        progress(`Copying files… ${copied} of ${total}`, copied === total);
      }
      if (post.caption) await writeInto(dir, CAPTION_NAME, post.caption);
    }
    refreshPlan();
    await writeInto(target, CSV_NAME, planCsv());
    await writeInto(target, SCHEDULE_NAME, scheduleCsv());
    status(browserDoneText(list.length));
  } catch (e) {
    console.error(e);
    status(`Export stopped after ${copied} files: ${errText(e)}`);
  } finally {
    running--;
  }
}

// Pipes the file into dir/name, replacing what an earlier export left there (kept whole until
// the new copy is complete). A file this copy created is taken away again when it fails.
async function copyInto(dir, name, file) {
  const existed = await dir.getFileHandle(name).then(() => true, () => false);
  const handle = await dir.getFileHandle(name, { create: true });
  try {
    await file.stream().pipeTo(await handle.createWritable());
  } catch (e) {
    if (!existed) await dir.removeEntry(name).catch(() => {});
    throw e;
  }
}

// A text file, written as UTF-8.
async function writeInto(dir, name, text) {
  const out = await (await dir.getFileHandle(name, { create: true })).createWritable();
  await out.write(text);
  await out.close();
}

// A folder of that name directly inside dir (a file of that name is no clash).
async function hasFolder(dir, name) {
  try {
    await dir.getDirectoryHandle(name);
    return true;
  } catch (e) {
    if (e && (e.name === 'NotFoundError' || e.name === 'TypeMismatchError')) return false;
    throw e;
  }
}

// list: [{ post, index }] as postsToExport gives it.
export async function exportNative(list) {
  let chosen;
  try {
    chosen = await pickFolder(DEST_TITLE);
  } catch (e) {
    status(`Couldn't open that folder: ${errText(e)}`);
    return;
  }
  if (!chosen) return;
  const sep = chosen.includes('\\') ? '\\' : '/';

  let dest = chosen;
  try {
    for (const { post, index } of list) {
      if (await invoke('path_exists', { path: joinPath(chosen, postFolderName(post, index), sep) })) {
        dest = joinPath(chosen, exportFolderName(now()), sep);
        break;
      }
    }
  } catch (e) {
    console.error(e);
    return;
  }

  const mode = $('linkFiles').checked ? 'link' : 'copy';
  const total = itemCount(list);
  const progress = progressLine();
  const counts = { cloned: 0, linked: 0, copied: 0 };
  let done = 0;
  running++;
  try {
    for (const { post, index } of list) {
      const name = postFolderName(post, index);
      const dir = joinPath(dest, name, sep);
      post.folder = { name, dir };
      for (let j = 0; j < post.clipIds.length; j++) {
        const clip = state.byId.get(post.clipIds[j]);
        const how = await invoke('export_file', { src: clip.file.path, destDir: dir, name: exportFileName(j, clip.name), mode });
        counts[how === 'cloned' || how === 'linked' ? how : 'copied']++;
        done++;
        progress(`Exporting… ${done} of ${total}`, done === total);
      }
      if (post.caption) await invoke('write_text', { path: joinPath(dir, CAPTION_NAME, sep), contents: post.caption });
    }
    await invoke('write_text', { path: joinPath(dest, CSV_NAME, sep), contents: planCsv() });
    await invoke('write_text', { path: joinPath(dest, SCHEDULE_NAME, sep), contents: scheduleCsv() });
    refreshPlan();
    status(nativeDoneText(list.length, counts));
  } catch (e) {
    console.error(e);
    status(`Export stopped after ${done} files: ${errText(e)}`);
  } finally {
    running--;
  }
}

export const NO_POSTS_TO_DOWNLOAD = 'Plan some posts first, then download the plan.';

function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), URL_KEEP_MS);
}

// The plan spreadsheet alone; the route of a browser that can't write folders downloads the
// schedule after it.
export function downloadCsv({ withSchedule = false } = {}) {
  if (state.posts.length === 0) {
    status(NO_POSTS_TO_DOWNLOAD);
    return;
  }
  download(CSV_NAME, planCsv(), 'text/csv');
  if (withSchedule) download(SCHEDULE_NAME, scheduleCsv(), 'text/csv;charset=utf-8');
}

export function downloadSchedule() {
  if (state.posts.length === 0) {
    status(NO_POSTS_TO_DOWNLOAD);
    return;
  }
  download(SCHEDULE_NAME, scheduleCsv(), 'text/csv;charset=utf-8');
}

// "Download plan as a spreadsheet" offers the two spreadsheets under it.
function setMenu(open) {
  $('csvBtn').setAttribute('aria-expanded', String(open));
  $('csvMenu').hidden = !open;
}

function toggleMenu() {
  if (state.posts.length === 0) {
    setMenu(false);
    status(NO_POSTS_TO_DOWNLOAD);
    return;
  }
  const open = $('csvMenu').hidden;
  setMenu(open);
  if (open) $('csvPlanBtn').focus();
}

// In the desktop app the host saves the download itself and says where it went.
export function downloadText(event) {
  return event.type === 'saved'
    ? `Saved the plan as "${event.name}" in ${event.folder}.`
    : `Couldn't save the plan: ${event.error}`;
}

export function bindExport() {
  $('exportBtn').addEventListener('click', () => exportFolders());
  $('csvBtn').addEventListener('click', () => toggleMenu());
  $('csvPlanBtn').addEventListener('click', () => {
    setMenu(false);
    downloadCsv();
  });
  $('csvScheduleBtn').addEventListener('click', () => {
    setMenu(false);
    downloadSchedule();
  });
  // A click anywhere else puts the choice away.
  document.addEventListener('click', (e) => {
    if (!$('csvMenu').hidden && !e.target.closest('#csvMenu, #csvBtn')) setMenu(false);
  });
  $('csvMenu').addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    setMenu(false);
    $('csvBtn').focus();
  });
  onDownload((event) => status(downloadText(event)));
}
