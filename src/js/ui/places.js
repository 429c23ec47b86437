// Place names for the loaded footage. The gazetteer ships inside the page (the elements of
// class `placeData`, gzip in base64, in pieces) and is unpacked and indexed by a worker after the page's first
// paint, so start-up does not wait for it; positions go to that worker in one batch per load.
// Without it (the data missing or damaged, no worker) places are left out and the status line
// says so once; the load, shoots and plan go on as they are.
import { state } from './state.js';
import { $ } from './dom.js';
import { status } from './status.js';
import { renderLibrary, outlineChanged } from './library.js';
import { newPlacesWorker } from './worker-source.js';
import { placeSources } from '../core/places.js';

export const PLACES_UNAVAILABLE = 'Place names are unavailable.';

let worker = null;
let ready = null; // promise: true once the gazetteer is open, false when it can't be
let nextId = 1;
const waiting = new Map(); // batch id -> resolve(labels | null)
const labels = new Map(); // "lat,lon" -> label or null, for every position named so far
let told = false;
let open = false; // the gazetteer is open: a batch is answered in tens of milliseconds

const keyOf = (pos) => `${pos[0]},${pos[1]}`;

// Starts the worker on the page's data; later calls give the same promise.
export function startPlaces() {
  if (ready) return ready;
  ready = new Promise((resolve) => {
    let text = '';
    for (const el of document.getElementsByClassName('placeData')) text += el.textContent;
    if (!text || typeof Worker !== 'function' || typeof DecompressionStream !== 'function') {
      resolve(false);
      return;
    }
    try {
      worker = newPlacesWorker();
    } catch {
      resolve(false);
      return;
    }
    const fail = () => {
      open = false;
      worker?.terminate();
      worker = null;
      for (const done of waiting.values()) done(null);
      waiting.clear();
      resolve(false);
    };
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'ready') {
        open = true;
        resolve(true);
      } else if (m.type === 'failed') {
        console.error('Place names:', m.error);
        fail();
      } else if (m.type === 'names') {
        waiting.get(m.id)?.(m.labels);
        waiting.delete(m.id);
      }
    };
    worker.onerror = (e) => {
      e.preventDefault?.();
      fail();
    };
    worker.postMessage({ type: 'data', text });
  });
  return ready;
}

// Labels for positions, in order; null when there is no gazetteer.
async function lookUp(positions) {
  if (!(await startPlaces()) || !worker) return null;
  const coords = new Float64Array(positions.length * 2);
  positions.forEach((p, k) => {
    coords[2 * k] = p[0];
    coords[2 * k + 1] = p[1];
  });
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    worker.postMessage({ type: 'names', id, coords }, [coords.buffer]);
  });
}

// Each clip's place from the names known so far: its own position's, else that of the nearest
// clip of its shoot with one (clips in time order, numbered into shoots).
export function assignPlaces(clips) {
  const from = placeSources(clips);
  for (let i = 0; i < clips.length; i++) {
    const j = from[i];
    clips[i].place = j >= 0 ? labels.get(keyOf(clips[j].pos)) ?? null : null;
  }
}

// Names the clips' positions not named yet and gives each clip its place. Resolves to true
// when some name is new, false when nothing was to be named, null when there is no gazetteer.
export async function nameClips(clips) {
  const todo = new Map();
  for (const c of clips) if (c.pos && !labels.has(keyOf(c.pos))) todo.set(keyOf(c.pos), c.pos);
  if (todo.size === 0) return false;
  const list = [...todo.values()];
  const got = await lookUp(list);
  if (!got) return null;
  list.forEach((p, k) => labels.set(keyOf(p), got[k]));
  assignPlaces(clips);
  return true;
}

// A load's clips before they are shown: named at once when the gazetteer is open (the load's
// first redraw then shows the places); otherwise namePlaces does it after the redraw.
export async function nameBeforeShowing(clips) {
  if (open) await nameClips(clips);
}

// The loaded clips named, then the library redrawn with their places; the status line says
// once when there are positions but no gazetteer. loadedText: the status the load just showed,
// kept in front of that notice.
export async function namePlaces(loadedText = null) {
  const clips = state.clips;
  const named = await nameClips(clips);
  if (named === null) {
    if (!told) {
      told = true;
      const shown = $('status').textContent;
      status(loadedText && shown === loadedText ? `${loadedText} · ${PLACES_UNAVAILABLE}` : PLACES_UNAVAILABLE);
    }
    return;
  }
  if (!named || state.clips !== clips) return; // nothing new, or a newer load names its own
  outlineChanged();
  renderLibrary();
}
