// The thumbnail cache: IndexedDB "tidewick-thumbs", one store "t" with keys given on write.
// Opened once; if that fails the cache is absent for the rest of the page's life. A database
// deleted or closed under the page is let go, and the next use opens (and so makes) it anew.
const DB_NAME = 'tidewick-thumbs';
const STORE = 't';

let opening = null;
let current = null; // the open database, while it is usable

function openDb() {
  if (!opening) {
    opening = new Promise((resolve) => {
      try {
        const req = indexedDB.open(DB_NAME, 1);
        req.onupgradeneeded = () => {
          const db = req.result;
          if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
        };
        req.onsuccess = () => {
          const db = req.result;
          const forget = () => {
            if (current === db) {
              current = null;
              opening = null;
            }
          };
          // Someone deletes the database: close so the deletion can go ahead.
          db.onversionchange = () => {
            db.close();
            forget();
          };
          // The browser closed it (its files went away or broke).
          db.onclose = forget;
          current = db;
          resolve(db);
        };
        req.onerror = () => resolve(null);
      } catch {
        resolve(null);
      }
    });
  }
  return opening;
}

export const thumbCache = {
  // Map from key to record for the keys found; null when the cache is absent or the read fails.
  async getMany(keys) {
    const db = await openDb();
    if (!db) return null;
    return new Promise((resolve) => {
      const found = new Map();
      try {
        const tx = db.transaction(STORE, 'readonly');
        const store = tx.objectStore(STORE);
        for (const key of keys) {
          const req = store.get(key);
          req.onsuccess = () => {
            if (req.result !== undefined) found.set(key, req.result);
          };
        }
        tx.oncomplete = () => resolve(found);
        tx.onerror = () => resolve(null);
        tx.onabort = () => resolve(null);
      } catch {
        resolve(null);
      }
    });
  },

  async put(key, record) {
    return this.putMany([[key, record]]);
  },

  // [[key, record], ...] in one transaction.
  async putMany(entries) {
    const db = await openDb();
    if (!db) return;
    try {
      const tx = db.transaction(STORE, 'readwrite');
      const store = tx.objectStore(STORE);
      for (const [key, record] of entries) store.put(record, key);
      tx.onerror = (e) => e.preventDefault();
    } catch {
      // A failed write only means these thumbnails are made again next time.
    }
  },
};
