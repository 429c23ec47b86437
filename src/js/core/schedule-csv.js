// The posting schedule: one row per exported post with its day, time, platform and caption,
// its post folder and the files in it, for a scheduler's bulk import or a colleague.
import { csvField } from './plan-csv.js';
import { postFolderName, exportFileName } from './export-names.js';
import { platformOf } from './platform-limits.js';
import { postTime } from './post-words.js';

export const SCHEDULE_NAME = 'posting-schedule.csv';

// Excel opens a CSV file by double-click in the computer's legacy code page unless the file
// starts with a UTF-8 byte-order mark, which turns emoji and accents into mojibake; LibreOffice,
// Numbers and Google Sheets read the mark as UTF-8 and drop it.
export const BOM = '\ufeff';

// A spreadsheet cell holds at most 32,767 characters (Excel's limit; a longer field spills into
// the cells after it there). caption.txt keeps the whole caption.
export const CELL_MAX = 32767;

// Room is left for the apostrophe a formula-like caption gets in front.
function cell(text) {
  if (text.length < CELL_MAX) return text;
  let end = CELL_MAX - 2;
  if (/[\ud800-\udbff]/.test(text[end - 1])) end--; // never half a pair
  return text.slice(0, end) + '…';
}

// list: [{ post, index }] as postsToExport gives it; byId: clip id -> clip; planTime: the
// plan's usual time. Rows end in CR LF (RFC 4180); line breaks inside a caption stay line feeds,
// which spreadsheet apps show as line breaks in the cell.
export function scheduleCsv(list, byId, planTime) {
  const rows = [['Date', 'Time', 'Platform', 'Caption', 'Items', 'Folder', 'Files']];
  for (const { post, index } of list) {
    const files = [];
    let j = 0;
    for (const id of post.clipIds) {
      const clip = byId.get(id);
      if (clip) files.push(exportFileName(j, clip.name));
      j++;
    }
    rows.push([
      post.date || '',
      postTime(post, planTime),
      platformOf(post.platform)?.name || '',
      cell(post.caption || ''),
      String(files.length),
      postFolderName(post, index),
      files.join(' ; '),
    ]);
  }
  return BOM + rows.map((r) => r.map(csvField).join(',')).join('\r\n');
}
