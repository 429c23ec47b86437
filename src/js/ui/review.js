// Review mode and the preview window arrive with the review work.
export function openReview() {}
export function preview() {}
export function reviewOpen() { return false; }
