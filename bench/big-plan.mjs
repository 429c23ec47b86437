// A big saved plan for benchmarks: for clip keys (in clip order), the first `rated` rated and
// `posts` posts of 10 items, every fifth done and every other one exported.
export function bigPlanText(keys, { rated, posts: count }) {
  const ratings = {};
  keys.slice(0, rated).forEach((k, i) => { ratings[k] = i % 3 ? 1 : -1; });
  const posts = [];
  for (let p = 0; p < count; p++) {
    const day = new Date(Date.UTC(2027, 0, 1 + Math.floor(p / 3))).toISOString().slice(0, 10);
    const post = { keys: keys.slice(p * 10, p * 10 + 10), done: p % 5 === 0, date: day, reedit: false, reedited: false };
    if (p % 2) post.folder = { name: `Post ${p + 1} - ${day}`, dir: `/home/me/Export/Post ${p + 1} - ${day}` };
    posts.push(post);
  }
  const settings = { perPost: '3', perWeek: '3', startDate: '2027-01-01', groupBy: 'session', planFrom: 'notrejected', reeditDays: 60 };
  return JSON.stringify({ settings, posts, ratings });
}
