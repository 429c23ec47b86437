// Saving and restoring the plan arrive with the persistence work.
export function save() {}
export function restore() {}
