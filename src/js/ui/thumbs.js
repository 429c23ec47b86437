// Thumbnails and their cache. Being written: interface only for now.
export function queueThumbs() {}
