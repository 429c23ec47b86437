// Workers made from a source built into the page: one blob URL per source, kept for the page's
// life, so each new worker costs no new URL.
import factsSource from './facts.worker.js?text';
import qualitySource from './quality.worker.js?text';
import placesSource from './places.worker.js?text';

export function workerFactory(source) {
  let url = null;
  return () => new Worker(url ??= URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
}

// The facts worker: reads files' facts, fetches the host's scan list, walks browser folders.
export const newFactsWorker = workerFactory(factsSource);

// The quality worker: reads thumbnails' quality (see readings.js).
export const newQualityWorker = workerFactory(qualitySource);

// The places worker: unpacks the gazetteer and names positions (see places.js).
export const newPlacesWorker = workerFactory(placesSource);
