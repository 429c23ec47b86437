// The saved plan's text, made again at every save with what did not change taken from the last
// one: a large plan's posts are the bulk of the text and do not change while the user rates.
// The text is always exactly JSON.stringify(buildSavedPlan(...)). Pure: no storage, no DOM.
import { buildSavedPlan } from './saved-plan.js';

// A clip key that JSON.stringify of an object would not write as a plain member in the order
// given: an array index (written first) or "__proto__" (not an own member when assigned).
const ODD_KEY = /^(0|[1-9]\d*)$/;
const oddKey = (k) => typeof k !== 'string' || k === '__proto__' || (ODD_KEY.test(k) && Number(k) < 4294967295);

export function planTextWriter() {
  let postsText = null;
  let postsFor = null; // { posts, byId, count }: what postsText was made from
  let members = new WeakMap(); // clip -> [its key, '"key":' as JSON]
  let serialised = 0;

  // The ratings member's text, or null when the clips' keys need the plain way.
  function ratingsText(clips) {
    let out = '';
    const seen = new Set();
    let n = 0;
    for (const c of clips) {
      if (c.rating !== 1 && c.rating !== -1) continue;
      let m = members.get(c);
      if (!m || m[0] !== c.key) {
        if (oddKey(c.key)) return null;
        m = [c.key, JSON.stringify(c.key) + ':'];
        members.set(c, m);
      }
      if (seen.has(c.key)) return null;
      seen.add(c.key);
      out += (n++ ? ',' : '') + m[1] + (c.rating === 1 ? '1' : '-1');
    }
    return { text: `{${out}}`, count: n };
  }

  return {
    // settings as buildSavedPlan takes them; postsChanged: false when nothing of the posts (or
    // the clips they name) changed since the last text. Gives { text, hasWork }.
    text(settings, posts, clips, byId, postsChanged = true) {
      const doc = buildSavedPlan(settings, [], [], byId);
      const same = !postsChanged && postsFor && postsFor.posts === posts && postsFor.byId === byId
        && postsFor.count === posts.length;
      if (!same) {
        postsText = JSON.stringify(buildSavedPlan(settings, posts, [], byId).posts);
        postsFor = { posts, byId, count: posts.length };
        serialised++;
      }
      let ratings = ratingsText(clips);
      if (ratings === null) {
        const all = buildSavedPlan(settings, [], clips, byId).ratings;
        ratings = { text: JSON.stringify(all), count: Object.keys(all).length };
      }
      const text = `{"settings":${JSON.stringify(doc.settings)},"posts":${postsText},"ratings":${ratings.text}}`;
      return { text, hasWork: posts.length > 0 || ratings.count > 0 };
    },
    // How many times the posts were written out in full (for tests).
    get postsSerialised() {
      return serialised;
    },
    // A new load: nothing of the last text is reused.
    reset() {
      postsText = null;
      postsFor = null;
      members = new WeakMap();
    },
  };
}
