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

// File systems take names of at most 255 bytes (Windows counts 255 UTF-16 units, never more
// than the UTF-8 bytes), and a 255-byte camera name grows by the "01_" in front.
export const NAME_MAX_BYTES = 255;

const utf8Bytes = (text) => new TextEncoder().encode(text).length;

// "{jj}_{name}": the item's 1-based place in its post, then its file name unchanged. A name that
// would pass the limit loses the end of its stem, whole characters at a time, and keeps its
// extension; the number in front keeps the names of one post apart.
export function exportFileName(j, name) {
  const prefix = `${pad(j + 1)}_`;
  const full = prefix + name;
  if (utf8Bytes(full) <= NAME_MAX_BYTES) return full;
  const dot = name.lastIndexOf('.');
  let ext = dot > 0 ? name.slice(dot) : '';
  if (utf8Bytes(prefix + ext) > NAME_MAX_BYTES - 4) ext = '';
  let budget = NAME_MAX_BYTES - utf8Bytes(prefix + ext);
  let stem = '';
  for (const ch of ext ? name.slice(0, dot) : name) {
    const n = utf8Bytes(ch);
    if (n > budget) break;
    stem += ch;
    budget -= n;
  }
  return prefix + stem + ext;
}

// The closing status of a desktop export: only the non-zero parts in its parentheses, in the
// order cloned, linked, copied.
export function nativeDoneText(count, { cloned = 0, linked = 0, copied = 0 }) {
  const parts = [];
  if (cloned > 0) parts.push(`${cloned} cloned`);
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
