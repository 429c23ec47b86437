// The posts column arrives with the planning work.
export function renderPosts() {}
