// Folders dropped on the library column, drops the host delivers as paths, and the reopen offer.
import { $ } from './dom.js';
import { status } from './status.js';
import { walk, loadFiles, loadFolderPath, couldntOpen, LAST_FOLDER_KEY } from './loader.js';
import { NATIVE, invoke, onDragDrop } from '../platform/host.js';

const NEEDS_CHROME = 'Dropping folders needs Chrome or Edge. Use Choose folder instead.';

function setOver(on) {
  const zone = $('drop');
  if (zone) zone.classList.toggle('over', on);
}

let hostDrops = false; // the host hands us dropped paths itself

async function onPageDrop(e) {
  e.preventDefault();
  setOver(false);
  const items = [...((e.dataTransfer && e.dataTransfer.items) || [])];
  const item = items.find((i) => i.kind === 'file');
  if (hostDrops && item) return; // the host's drop event loads it, by path
  if (!item || typeof item.getAsFileSystemHandle !== 'function') {
    status(NEEDS_CHROME);
    return;
  }
  // Ask for the handle now: the drag data is gone once this handler returns.
  const pending = item.getAsFileSystemHandle();
  let handle;
  try {
    handle = await pending;
  } catch (err) {
    status(couldntOpen(err));
    return;
  }
  if (!handle) {
    status(NEEDS_CHROME);
    return;
  }
  if (handle.kind !== 'directory') {
    status('Drop a folder, not a single file.');
    return;
  }
  status('Finding videos and photos…');
  try {
    const list = [];
    await walk(handle, handle.name + '/', list);
    await loadFiles(list);
  } catch (err) {
    console.error(err);
    status(couldntOpen(err));
  }
}

async function onHostDrag(ev) {
  const type = ev && ev.type;
  if (type === 'enter' || type === 'over') { setOver(true); return; }
  if (type === 'leave') { setOver(false); return; }
  if (type !== 'drop') return;
  setOver(false);
  const path = Array.isArray(ev.paths) ? ev.paths[0] : null;
  if (!path) return;
  if (await folderExists(path)) await loadFolderPath(path);
  else status('Drop a folder of footage, not a single file.');
}

// The host's folder test; a failed call counts as no folder.
async function folderExists(path) {
  try {
    return (await invoke('path_exists', { path })) === true;
  } catch {
    return false;
  }
}

export function bindDrops() {
  const lib = $('library');
  lib.addEventListener('dragover', (e) => {
    e.preventDefault();
    setOver(true);
  });
  lib.addEventListener('dragleave', (e) => {
    if (!lib.contains(e.relatedTarget)) setOver(false);
  });
  lib.addEventListener('drop', onPageDrop);
  if (NATIVE) hostDrops = onDragDrop(onHostDrag);
}

// Once at start-up in the desktop app: offer the folder opened last, if it is still there.
export async function offerReopen() {
  if (!NATIVE) return;
  let path = null;
  try {
    path = localStorage.getItem(LAST_FOLDER_KEY);
  } catch {
    return;
  }
  if (!path) return;
  if (!(await folderExists(path))) return;
  const btn = $('lastBtn');
  btn.textContent = 'Reopen ' + (path.split(/[\\/]/).filter(Boolean).pop() || path);
  btn.title = path;
  btn.hidden = false;
  btn.addEventListener('click', () => loadFolderPath(path));
}
