// The plan spreadsheet: every post of the plan, one row each, every field quoted.

// A cell that a spreadsheet app would read as a formula gets a leading apostrophe, so a
// folder or file name can never run one when the plan is opened.
const FORMULA_START = /^[=+\-@\t\r]/;

export function csvField(value) {
  let text = String(value);
  if (FORMULA_START.test(text)) text = "'" + text;
  return '"' + text.replace(/"/g, '""') + '"';
}

// posts: the plan in list order; byId: clip id -> clip. Items that are not loaded are skipped.
export function planCsv(posts, byId) {
  const rows = [['Post', 'Date', 'Posted', 'Clips']];
  posts.forEach((post, i) => {
    const paths = [];
    for (const id of post.clipIds) {
      const clip = byId.get(id);
      if (clip) paths.push(clip.path);
    }
    rows.push([String(i + 1), post.date || '', post.done ? 'yes' : 'no', paths.join(' ; ')]);
  });
  return rows.map((r) => r.map(csvField).join(',')).join('\n');
}
