// Photo metadata reader (EXIF). Being written: interface only for now.
export function parseTiff() { return null; }
export function exifDate() { return null; }
export async function photoMeta() { return null; }
