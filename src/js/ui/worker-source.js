// Workers made from a source built into the page: one blob URL per source, kept for the page's
// life, so each new worker costs no new URL.
export function workerFactory(source) {
  let url = null;
  return () => new Worker(url ??= URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
}
