// One file's facts from its metadata reader; null when the reader gave nothing or failed
// (an unreadable file still becomes a clip, dated by its file time).
import { VIDEO_RE } from './media-kinds.js';
import { mp4Meta } from './mp4.js';
import { photoMeta } from './photo.js';

export async function factsOf(file) {
  try {
    return VIDEO_RE.test(file.name) ? await mp4Meta(file) : await photoMeta(file);
  } catch {
    return null;
  }
}
