// The user's decisions per site origin, kept in the extension's own
// IndexedDB: only the extension's pages and its background can reach it, never
// a content script or a page. The background is the one writer; the options
// page asks it.
//
// A record: {use: 'allow' | 'deny', manage: 'allow' | 'deny' | undefined}.
'use strict';

const DECISIONS_DB = 'tarvel-decisions';
const DECISIONS_STORE = 'origins';

let decisionsDb = null;

function openDecisions() {
  if (!decisionsDb) {
    decisionsDb = new Promise((resolve, reject) => {
      const request = indexedDB.open(DECISIONS_DB, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(DECISIONS_STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    decisionsDb.catch(() => (decisionsDb = null));
  }
  return decisionsDb;
}

// Every record, as a Map origin -> record.
async function loadDecisions() {
  const db = await openDecisions();
  return new Promise((resolve, reject) => {
    const all = new Map();
    const cursor = db.transaction(DECISIONS_STORE).objectStore(DECISIONS_STORE).openCursor();
    cursor.onsuccess = () => {
      const at = cursor.result;
      if (!at) return resolve(all);
      all.set(String(at.key), at.value);
      at.continue();
    };
    cursor.onerror = () => reject(cursor.error);
  });
}

// Writes one record, or removes it when record is null.
async function storeDecision(origin, record) {
  const db = await openDecisions();
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(DECISIONS_STORE, 'readwrite');
    const store = transaction.objectStore(DECISIONS_STORE);
    if (record) store.put(record, origin);
    else store.delete(origin);
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
  });
}
