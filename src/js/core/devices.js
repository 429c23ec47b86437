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

// The folders above a relative path, nearest first, down to the loaded folder's top; with
// `onCard`, a path on a card stops at the card's own folder.
function foldersAbove(path, onCard) {
  const parts = String(path).split('/');
  parts.pop();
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

// clips: [{ path, camera, cameraGuessed }]; sets `camera` (and clears `cameraGuessed` where a
// guess found its camera). Gives the clips.
export function joinDevices(clips) {
  // One spelling per device.
  const spellings = new Map(); // lower-case name -> Map(spelling -> items)
  for (const c of clips) {
    if (c.cameraGuessed) continue;
    const key = c.camera.toLowerCase();
    let m = spellings.get(key);
    if (!m) spellings.set(key, (m = new Map()));
    m.set(c.camera, (m.get(c.camera) || 0) + 1);
  }
  const spelling = new Map();
  for (const [key, m] of spellings) {
    let best = null;
    for (const [name, n] of m) if (best === null || n > m.get(best)) best = name;
    spelling.set(key, best);
  }
  // Where the named cameras are: folder -> set of device names.
  const devicesIn = new Map();
  for (const c of clips) {
    if (c.cameraGuessed) continue;
    c.camera = spelling.get(c.camera.toLowerCase());
    for (const f of foldersAbove(c.path, false)) {
      let set = devicesIn.get(f);
      if (!set) devicesIn.set(f, (set = new Set()));
      set.add(c.camera);
    }
  }
  const memo = new Map(); // guess + folder -> device or null
  for (const c of clips) {
    if (!c.cameraGuessed) continue;
    const maker = MAKER_OF_GUESS[c.camera];
    if (!maker) continue;
    const folder = c.path.slice(0, Math.max(0, c.path.lastIndexOf('/')));
    const memoKey = `${c.camera}\n${folder}`;
    let device = memo.get(memoKey);
    if (device === undefined) {
      device = null;
      for (const f of foldersAbove(c.path, true)) {
        const found = [...(devicesIn.get(f) ?? [])].filter((d) => maker.test(d));
        if (found.length === 0) continue;
        if (found.length === 1) device = found[0];
        break;
      }
      memo.set(memoKey, device);
    }
    if (device !== null) {
      c.camera = device;
      c.cameraGuessed = false;
    }
  }
  return clips;
}
