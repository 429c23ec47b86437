// Every tile of the library as a user finds them by scrolling it from top to bottom (a big
// library keeps only the rows near the view in the page): per tile its path, whether its time
// carries the file-date mark and its day heading's date; and the sum of the day headings' counts.
// Stacking is turned off for the walk, so that every item has a tile of its own, and back on after.
// A page script: evaluate it as it stands; it answers a promise.
export const WALK_LIBRARY = `(async () => {
  const lib = document.getElementById('library');
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = document.getElementById('stackOn');
  const stack = (on) => { box.checked = on; box.dispatchEvent(new Event('change')); };
  const stacked = box.checked;
  if (stacked) stack(false);
  const tiles = new Map();
  const was = lib.scrollTop;
  for (let top = 0; ; top = lib.scrollTop + lib.clientHeight) {
    lib.scrollTop = top;
    await frame();
    for (const t of lib.querySelectorAll('.tile')) {
      if (tiles.has(t.dataset.id)) continue;
      tiles.set(t.dataset.id, {
        rel: t.title, star: t.querySelector('.meta').textContent.includes(' *'),
        day: t.closest('.dayblock').querySelector('.day').firstChild.textContent.trim() });
    }
    if (lib.scrollTop + lib.clientHeight >= lib.scrollHeight - 1) break;
  }
  lib.scrollTop = was;
  if (stacked) stack(true);
  const counted = [...lib.querySelectorAll('.day small')].reduce((n, s) => n + parseInt(s.textContent, 10), 0);
  return { tiles: [...tiles.values()], counted };
})()`;
