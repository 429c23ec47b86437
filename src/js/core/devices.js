// One camera, one device. A clip whose camera is only guessed from its file name ("Sony" for
// C0012.MP4) takes the name of the camera of that maker that names itself in its own files
// nearest to it: on the same card (the folder holding DCIM, PRIVATE, …), else in the nearest
// folder both lie under. Where two such cameras are equally near, nothing says which, and the
// clip keeps its guess. Names that differ only in letter case ("Sony ILCE-7M4" in a movie,
// "SONY ILCE-7M4" in EXIF) are one device, spelt as most of its items spell it. Pure.
import { PHONE_MAKER } from './shot-clock.js';

// The folders a camera's card holds at its top.
const CARD_ROOTS = new Set(['dcim', 'private', 'avchd', 'mp_root', 'xdroot', 'm4root']);

// Which named cameras a guess from the file name can stand for.
const MAKER_OF_GUESS = {
  Sony: /^sony\b/i,
  Canon: /^canon\b/i,
  GoPro: /^gopro\b/i,
  DJI: /^dji\b/i,
  Pixel: /^(google\b|pixel\b)/i,
  Phone: PHONE_MAKER,
};

// The folders above a folder, nearest first, down to the loaded folder's top; with `onCard`, a
// folder on a card stops at the card's own folder.
function foldersFrom(folder, onCard) {
  const parts = folder === '' ? [] : folder.split('/');
  let stop = 0;
  if (onCard) {
    for (let i = 1; i < parts.length; i++) {
      if (CARD_ROOTS.has(parts[i].toLowerCase())) {
        stop = i;
        break;
      }
    }
  }
  const out = [];
  for (let n = parts.length; n >= stop; n--) out.push(parts.slice(0, n).join('/'));
  return out;
}

const folderOf = (path) => {
  const p = String(path);
  return p.slice(0, Math.max(0, p.lastIndexOf('/')));
};

// clips: [{ path, camera, cameraGuessed }]; sets `camera` (and clears `cameraGuessed` where a
// guess found its camera). Gives the clips.
export function joinDevices(clips) {
  // One spelling per device: the one most of its items have.
  const counts = new Map(); // spelling -> items
  for (const c of clips) if (!c.cameraGuessed) counts.set(c.camera, (counts.get(c.camera) || 0) + 1);
  const best = new Map(); // lower-case name -> spelling
  for (const [name, n] of counts) {
    const key = name.toLowerCase();
    const b = best.get(key);
    if (b === undefined || n > counts.get(b)) best.set(key, name);
  }
  const spelling = new Map();
  for (const name of counts.keys()) spelling.set(name, best.get(name.toLowerCase()));
  // Where the named cameras are: folder -> set of device names, in every folder above them.
  const own = new Map(); // a named item's own folder -> its devices
  const guessed = new Map(); // guess + folder -> clips
  for (const c of clips) {
    const folder = folderOf(c.path);
    if (c.cameraGuessed) {
      if (!MAKER_OF_GUESS[c.camera]) continue;
      const k = `${c.camera}\n${folder}`;
      let list = guessed.get(k);
      if (!list) guessed.set(k, (list = { guess: c.camera, folder, clips: [] }));
      list.clips.push(c);
      continue;
    }
    c.camera = spelling.get(c.camera);
    let set = own.get(folder);
    if (!set) own.set(folder, (set = new Set()));
    set.add(c.camera);
  }
  if (!guessed.size) return clips;
  const devicesIn = new Map();
  for (const [folder, set] of own) {
    for (const f of foldersFrom(folder, false)) {
      let all = devicesIn.get(f);
      if (!all) devicesIn.set(f, (all = new Set()));
      for (const d of set) all.add(d);
    }
  }
  for (const { guess, folder, clips: list } of guessed.values()) {
    const maker = MAKER_OF_GUESS[guess];
    let device = null;
    for (const f of foldersFrom(folder, true)) {
      const found = [...(devicesIn.get(f) ?? [])].filter((d) => maker.test(d));
      if (found.length === 0) continue;
      if (found.length === 1) device = found[0];
      break;
    }
    if (device === null) continue;
    for (const c of list) {
      c.camera = device;
      c.cameraGuessed = false;
    }
  }
  return clips;
}
