// The preview window: one item with sound and playback controls, from a tile's ▶ in any step.
// It closes only by a click outside the picture or player.
import { state } from './state.js';
import { $ } from './dom.js';
import { directFallback, freeDirect } from './thumbs.js';
import { mediaUrl } from '../platform/files.js';
import { hostCanDecode, hostPicture } from '../platform/images.js';
import { previewCaption, CANT_PREVIEW, bitmapWidth } from '../core/review-nav.js';

const nothing = () => {};
let modalFree = nothing;
let shownId = null; // the clip in the window, null while closed
let shows = 0; // counts clearings, so a late picture for an earlier showing is dropped

const parts = () => {
  const m = $('modal');
  return { m, video: m.querySelector('video'), img: m.querySelector('img'), cap: m.querySelector('.cap') };
};

export function preview(id) {
  const clip = state.byId.get(id);
  if (!clip) return;
  setCaption(parts().cap, clip);
  showInModal(clip);
}

// The caption's text, with the path and the camera name each isolated, so that bidi controls
// in a name cannot reorder the rest of the line.
function setCaption(cap, clip) {
  const text = previewCaption(clip);
  const isolated = (piece) => {
    const b = document.createElement('bdi');
    b.textContent = piece;
    return b;
  };
  const nodes = [isolated(clip.path)];
  let rest = text.slice(clip.path.length);
  // The camera's name, then the place's, each where it stands last in the rest of the line.
  for (const name of [clip.camera, clip.place]) {
    const at = name ? rest.lastIndexOf(` · ${name} · `) : -1;
    if (at < 0) continue;
    nodes.push(rest.slice(0, at + 3), isolated(name));
    rest = rest.slice(at + 3 + name.length);
  }
  nodes.push(rest);
  cap.replaceChildren(...nodes);
}

export function showInModal(clip) {
  const { m, video, img, cap } = parts();
  clearMedia();
  shownId = clip.id;
  if (clip.kind === 'video') {
    img.hidden = true;
    video.hidden = false;
    const { url, release } = mediaUrl(clip.file);
    modalFree = () => {
      release();
      freeDirect(video);
    };
    directFallback(video, clip.file, () => shownId === clip.id && !m.hidden);
    video.src = url;
    const p = video.play();
    if (p) p.catch(() => {});
  } else {
    video.hidden = true;
    img.hidden = false;
    // Unlike review, no look into the raw file's embedded previews here.
    const src = clip.previewBlob || (clip.raw ? null : clip.file);
    if (src === clip.file && HEIF_RE.test(clip.name || '') && hostCanDecode(clip.file)) {
      // The web view can't show HEIC itself: a screen-size JPEG from the host's image service.
      showHostPicture(clip, img, cap);
    } else if (src) {
      const { url, release } = mediaUrl(src);
      modalFree = release;
      img.src = url;
    } else {
      cap.append(CANT_PREVIEW);
    }
  }
  m.hidden = false;
}

const HEIF_RE = /\.(heic|heif)$/i;

async function showHostPicture(clip, img, cap) {
  const mine = shows;
  const width = bitmapWidth(window.innerWidth, window.devicePixelRatio);
  const jpeg = await hostPicture(clip.file, 0, clip.file.size, 1, width).catch(() => null);
  if (mine !== shows || shownId !== clip.id) return;
  if (!jpeg) {
    cap.append(CANT_PREVIEW);
    return;
  }
  const url = URL.createObjectURL(jpeg);
  modalFree = () => URL.revokeObjectURL(url);
  img.src = url;
}

function clearMedia() {
  const { video, img } = parts();
  shows++;
  video.pause();
  modalFree();
  modalFree = nothing;
  video.removeAttribute('src');
  video.load();
  img.removeAttribute('src');
}

export function closePreview() {
  clearMedia();
  shownId = null;
  $('modal').hidden = true;
}

export function previewOpen() {
  return shownId !== null;
}

export function bindPreview() {
  const { m, video, img } = parts();
  m.addEventListener('click', (e) => {
    if (e.target === video || e.target === img) return;
    closePreview();
  });
}
