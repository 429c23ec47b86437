// The page's local storage, read and written without ever failing: unavailable, blocked or
// full storage reads as nothing and drops the write, and the page works on.
export function readLocal(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Gives whether the text is stored.
export function writeLocal(key, text) {
  try {
    localStorage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}
