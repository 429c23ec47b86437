// Video metadata reader (movie header). Being written: interface only for now.
export const MAC_EPOCH = 2082844800;
export function fourcc(view, pos) { return String.fromCharCode(view.getUint8(pos), view.getUint8(pos + 1), view.getUint8(pos + 2), view.getUint8(pos + 3)); }
export function findMvhd() { return null; }
export async function mp4Meta() { return null; }
