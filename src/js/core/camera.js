// Camera names from file-naming habits. Being written: interface only for now.
export function guessCamera() { return ''; }
