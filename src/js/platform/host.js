// The one module that talks to the desktop host's bridge object.
const bridge = typeof window === 'object' && typeof window.tidewickHost === 'object' && window.tidewickHost !== null
  ? window.tidewickHost : null;

// Native mode: the host injected its bridge before this script ran. Fixed for the page's life.
export const NATIVE = bridge !== null;

// The host rejects with a plain text; keep it that way whatever shape the rejection takes.
export function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

export async function invoke(command, args) {
  if (!bridge) throw 'No desktop host';
  try {
    return await bridge.invoke(command, args);
  } catch (e) {
    throw errText(e);
  }
}

// The chosen folder's absolute path, or null when the user cancels.
export async function pickFolder(title) {
  const r = await bridge.pickFolder({ title });
  const p = Array.isArray(r) ? r[0] : r;
  return typeof p === 'string' && p ? p : null;
}

export function message(text, okCancel = false) {
  return bridge.message(text, { okCancel });
}

// handler({ type: 'enter' | 'over' | 'leave' | 'drop', paths }) for drops the host delivers as paths.
export function onDragDrop(handler) {
  if (bridge && typeof bridge.onDragDrop === 'function') {
    bridge.onDragDrop(handler);
    return true;
  }
  return false;
}

// handler({ type: 'saved', folder, name } | { type: 'failed', error }) when a download the page
// started ends: the host saves it in the user's download folder.
export function onDownload(handler) {
  if (bridge && typeof bridge.onDownload === 'function') {
    bridge.onDownload(handler);
    return true;
  }
  return false;
}

// Where the page's own workers fetch a raw-byte command (read_heads, read_range) themselves;
// null when the host offers no such address.
export function hostCommandUrl(command) {
  return bridge && typeof bridge.commandUrl === 'function' ? bridge.commandUrl(command) : null;
}

export function hostMediaUrl(absPath) {
  return bridge.mediaUrl(absPath);
}
