// Library view. Being written: interface only for now.
export function renderLibrary() {}
export function updateBadges() {}
