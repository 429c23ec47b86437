// Raw-byte commands fetched straight from the desktop host's loopback origin, for the page's
// own workers: the bytes land in the thread that reads them, never on the page's thread.
// Texts match the bridge's: the host's own error text, or "The host did not answer: …".

// A read the host never takes up must still end (as the bridge's own reads).
const TIME_LIMIT_MS = 120000;

export async function fetchBytes(url, args) {
  const signal = typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(TIME_LIMIT_MS) : undefined;
  let response;
  try {
    response = await fetch(url, { method: 'POST', body: JSON.stringify(args), cache: 'no-store', credentials: 'omit', signal });
  } catch (e) {
    throw `The host did not answer: ${e && e.message !== undefined ? e.message : e}`;
  }
  if (!response.ok) throw await response.text();
  try {
    return await response.arrayBuffer();
  } catch (e) {
    throw `The host did not answer: ${e && e.message !== undefined ? e.message : e}`;
  }
}
