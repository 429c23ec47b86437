// Names of what an export writes, and which posts it writes. No clock of its own: callers pass "now".
import { pad, dayKey } from './format.js';

export const CSV_NAME = 'posting-plan.csv';

// Every unfinished post with at least one item, with its 0-based place in the whole list,
// so folder numbers match the list and the spreadsheet (gaps where done or empty posts sit).
export function postsToExport(posts) {
  const out = [];
  posts.forEach((post, index) => {
    if (!post.done && post.clipIds.length > 0) out.push({ post, index });
  });
  return out;
}

// "Post {nn}", then " - {date}" when dated, then " (re-edit)" for a re-edit.
export function postFolderName(post, index) {
  let name = `Post ${pad(index + 1)}`;
  if (post.date) name += ` - ${post.date}`;
  if (post.reedit) name += ' (re-edit)';
  return name;
}

// The folder a second export goes into, read at the moment of the clash test.
export function exportFolderName(nowMs) {
  const d = new Date(nowMs);
  return `Tidewick export ${dayKey(d)} ${pad(d.getHours())}.${pad(d.getMinutes())}`;
}

// "{jj}_{name}": the item's 1-based place in its post, then its file name unchanged.
export function exportFileName(j, name) {
  return `${pad(j + 1)}_${name}`;
}

// The closing status of a desktop export: only the non-zero parts in its parentheses, linked first.
export function nativeDoneText(count, linked, copied) {
  const parts = [];
  if (linked > 0) parts.push(`${linked} linked`);
  if (copied > 0) parts.push(`${copied} copied`);
  return `Exported ${count} post folders (${parts.join(', ')}). Open a post's folder when it's due and edit its clips in any app.`;
}

export function browserDoneText(count) {
  return `Exported ${count} post folders. Open a post's folder when it's due and edit its clips in any app.`;
}

// Joins a folder and a name with the chosen path's own separator, without doubling one at a root.
export function joinPath(dir, name, sep) {
  return dir.endsWith(sep) ? dir + name : dir + sep + name;
}
