// Records kept per folder in one stored text, { folders: { [folder]: record } }, beside the
// saved plan: only the most recently changed folders are kept, by a time stamp member of each
// record. Reading it back trusts nothing. Pure: the caller does the storage.
const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

function parseFolders(text) {
  if (typeof text !== 'string') return { folders: {} };
  try {
    const doc = JSON.parse(text);
    return isRecord(doc) && isRecord(doc.folders) ? doc : { folders: {} };
  } catch {
    return { folders: {} };
  }
}

// The stored record of a folder as it is (the caller checks it), or undefined.
export function folderRecord(text, folder) {
  if (!folder || typeof text !== 'string') return undefined;
  const { folders } = parseFolders(text);
  return Object.prototype.hasOwnProperty.call(folders, folder) ? folders[folder] : undefined;
}

// The stored text with the folder's record put in, or taken out when record is null; the
// `keep` records with the newest `stamp` member are kept.
export function withFolderRecord(text, folder, record, { stamp, keep }) {
  const folders = {};
  for (const [k, v] of Object.entries(parseFolders(text).folders)) if (k !== folder && isRecord(v)) folders[k] = v;
  if (folder && record) folders[folder] = record;
  const kept = Object.entries(folders)
    .sort((a, b) => (Number(b[1][stamp]) || 0) - (Number(a[1][stamp]) || 0))
    .slice(0, keep);
  return JSON.stringify({ folders: Object.fromEntries(kept) });
}
