// Pictures made by the desktop host's image service (libvips, in helper processes): JPEGs of a
// given width from a file or a byte range of it. Reaches formats the web view cannot decode
// (HEIC) and is faster than decoding in the page; every caller keeps the page's decoder as fallback.
import { NATIVE, invoke, errText } from './host.js';
import { NativeFile } from './files.js';
import { splitHeads } from '../core/head-source.js';

let available = NATIVE; // until the host shows it has no image service

// True when `file` can go to the host's image service.
export function hostCanDecode(file) {
  return available && file instanceof NativeFile;
}

// images: [{ file: NativeFile, start, end, orient, video }]. Gives one { jpeg: Blob } or { error }
// per image, in order; a picture that can't be made fails alone. For a video (the whole file) the
// host takes one frame near its start, upright.
export async function hostPictures(images, width) {
  const args = {
    images: images.map((i) => {
      const one = { path: i.file.path, start: i.start, len: Math.max(0, i.end - i.start), orient: i.orient || 1 };
      if (i.video) one.video = true;
      return one;
    }),
    width: Math.round(width),
  };
  let body;
  try {
    body = await invoke('make_thumbs', args);
  } catch (e) {
    const text = errText(e);
    if (/^(Command make_thumbs not found|This host has no image service)/.test(text)) available = false;
    return images.map(() => ({ error: text }));
  }
  if (!(body instanceof ArrayBuffer)) {
    available = false; // a host without the binary form
    return images.map(() => ({ error: 'The host has no image service' }));
  }
  return splitHeads(body, images.length).map((r) => (r.error !== undefined ? r : { jpeg: new Blob([r.head], { type: 'image/jpeg' }) }));
}

// One picture (a video's frame when video is true): a JPEG Blob, or null on any failure.
export async function hostPicture(file, start, end, orient, width, video = false) {
  if (!hostCanDecode(file)) return null;
  const [r] = await hostPictures([{ file, start, end, orient, video }], width);
  return r && r.jpeg ? r.jpeg : null;
}
