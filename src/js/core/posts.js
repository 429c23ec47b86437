// Posts and their dates: built by the planning work. Only what the library needs so far.
export function postNumbersByClip(posts) {
  const map = new Map();
  posts.forEach((p, i) => {
    for (const id of p.clipIds) {
      if (!map.has(id)) map.set(id, []);
      map.get(id).push(i + 1);
    }
  });
  return map;
}
// Adding/removing a clip to/from the selected post arrives with the planning work.
export function toggleClip() {}
