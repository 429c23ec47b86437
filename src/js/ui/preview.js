// The preview window: one item with sound and playback controls, from a tile's ▶ in any step.
// It closes only by a click outside the picture or player.
import { state } from './state.js';
import { $ } from './dom.js';
import { directFallback, freeDirect } from './thumbs.js';
import { mediaUrl } from '../platform/files.js';
import { previewCaption, CANT_PREVIEW } from '../core/review-nav.js';

const nothing = () => {};
let modalFree = nothing;
let shownId = null; // the clip in the window, null while closed

const parts = () => {
  const m = $('modal');
  return { m, video: m.querySelector('video'), img: m.querySelector('img'), cap: m.querySelector('.cap') };
};

export function preview(id) {
  const clip = state.byId.get(id);
  if (!clip) return;
  parts().cap.textContent = previewCaption(clip);
  showInModal(clip);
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
    if (src) {
      const { url, release } = mediaUrl(src);
      modalFree = release;
      img.src = url;
    } else {
      cap.textContent += CANT_PREVIEW;
    }
  }
  m.hidden = false;
}

function clearMedia() {
  const { video, img } = parts();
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
