// One copy of the saved plan per folder opened, so that each folder keeps its own plan however
// many others are opened in between. IndexedDB "tidewick-plans", records
// { folder, text, used, slices? } keyed by the folder as opened: text is the saved plan's text
// for that folder, slices what other parts of the plan keep with it; only the most recently
// used are kept. Opened once; if that fails there are no copies for the rest of the page's life.
const DB_NAME = 'tidewick-plans';
const STORE = 'plans';
export const KEEP_FOLDERS = 50;

let opening = null;
let lastUsed = 0;

function openDb() {
  if (!opening) {
    opening = new Promise((resolve) => {
      try {
        const req = indexedDB.open(DB_NAME, 1);
        req.onupgradeneeded = () => {
          const store = req.result.createObjectStore(STORE, { keyPath: 'folder' });
          store.createIndex('used', 'used');
        };
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => resolve(null);
        req.onblocked = () => resolve(null);
      } catch {
        resolve(null);
      }
    });
  }
  return opening;
}

// Strictly increasing within a page's life, so "most recent" is never a tie.
function usedStamp(nowMs) {
  lastUsed = Math.max(nowMs, lastUsed + 1);
  return lastUsed;
}

function finished(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error);
    tx.onerror = () => reject(tx.error);
  });
}

// Stores the plan text for a folder and drops the least recently used beyond the limit.
export async function putCopy(folder, text, nowMs, slices = null) {
  const db = await openDb();
  if (!db) return;
  const tx = db.transaction(STORE, 'readwrite');
  const store = tx.objectStore(STORE);
  const rec = { folder, text, used: usedStamp(nowMs) };
  if (slices && Object.keys(slices).length) rec.slices = slices;
  store.put(rec);
  const count = store.count();
  count.onsuccess = () => {
    let extra = count.result - KEEP_FOLDERS;
    if (extra <= 0) return;
    const cursor = store.index('used').openCursor();
    cursor.onsuccess = () => {
      const c = cursor.result;
      if (!c || extra <= 0) return;
      c.delete();
      extra--;
      c.continue();
    };
  };
  await finished(tx);
}

// The copy kept for a folder: null when there is none (or no database), { text, slices } for a
// record, { bad: true } for a record that is not one of ours or that could not be read.
// Finding it counts as a use.
export async function readCopy(folder, nowMs) {
  const db = await openDb();
  if (!db) return null;
  let out = null;
  try {
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    const got = store.get(folder);
    got.onsuccess = () => {
      const rec = got.result;
      if (rec === undefined) return;
      if (!rec || typeof rec !== 'object' || typeof rec.text !== 'string') {
        out = { bad: true };
        return;
      }
      out = { text: rec.text, slices: rec.slices };
      store.put({ ...rec, used: usedStamp(nowMs) });
    };
    await finished(tx);
  } catch {
    return { bad: true };
  }
  return out;
}

// The folders kept, most recently used first (for tests and diagnostics).
export async function listCopies() {
  const db = await openDb();
  if (!db) return [];
  const tx = db.transaction(STORE, 'readonly');
  const all = tx.objectStore(STORE).index('used').getAll();
  await finished(tx);
  return all.result.map((r) => r.folder).reverse();
}
