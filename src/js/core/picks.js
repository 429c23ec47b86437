// "Suggest picks": ratings proposed from quality readings and stacks, for items nobody has
// rated; and taking them back. Pure: the caller applies and stores the changes.
import { isNearlyBlack, isBlurred, isSharp, isWellExposed } from './quality.js';

// items: the items in view, each { id, kind, rating, q }. stackOf(id): the item's stack or null
// (buildStacks). Gives { changes: [{ id, rating, reason }], counts } where reason is 'pick',
// 'single' (stars), 'blurred', 'dark', 'copy' or 'burst' (rejects). Rated items are never changed.
// q undefined: not read yet (counts.unread); q null: nothing to read.
// A stack's pick is starred even when it is outside the view, as long as one of its frames is in it
// and the pick is unrated; a pick that is itself blurred or black is left for the user.
export function suggestPicks(items, stackOf) {
  const changes = [];
  const done = new Set();
  const counts = { stars: 0, rejects: 0, blurred: 0, dark: 0, copies: 0, others: 0, unread: 0 };
  const put = (id, rating, reason) => {
    done.add(id);
    changes.push({ id, rating, reason });
    if (rating === 1) counts.stars++;
    else {
      counts.rejects++;
      if (reason === 'blurred') counts.blurred++;
      else if (reason === 'dark') counts.dark++;
      else if (reason === 'copy') counts.copies++;
      else counts.others++;
    }
  };
  for (const it of items) {
    if (done.has(it.id) || (it.rating || 0) !== 0) continue;
    const q = it.q;
    const stack = stackOf(it.id);
    if (stack && stack.ids.length > 1) {
      if (it.id === stack.pick) {
        if (q && !isNearlyBlack(q) && !isBlurred(q)) put(it.id, 1, 'pick');
        else if (isNearlyBlack(q)) put(it.id, -1, 'dark');
        else if (q === undefined) counts.unread++;
        continue;
      }
      if (stack.copies.has(it.id)) put(it.id, -1, 'copy');
      else if (isNearlyBlack(q)) put(it.id, -1, 'dark');
      else if (isBlurred(q) && it.kind === 'photo') put(it.id, -1, 'blurred');
      else put(it.id, -1, 'burst');
      continue;
    }
    if (!q) { // no reading: nothing to go on
      if (q === undefined) counts.unread++;
      continue;
    }
    if (isNearlyBlack(q)) put(it.id, -1, 'dark');
    // One frame of a video says little of its focus: a blurred one is left for the user.
    else if (isBlurred(q)) { if (it.kind === 'photo') put(it.id, -1, 'blurred'); }
    else if (isSharp(q) && isWellExposed(q)) put(it.id, 1, 'single');
  }
  return { changes, counts };
}

export function suggestedText(c) {
  // While thumbnails are still being made most items have no reading: say so, or the
  // suggestions look complete.
  const unread = c.unread ? ` ${c.unread} ${c.unread === 1 ? "item isn't" : "items aren't"} read yet: press Suggest picks again once their thumbnails are in.` : '';
  return `Suggested ${c.stars} stars and ${c.rejects} rejects (${c.blurred} blurred, ${c.dark} too dark, `
    + `${c.copies} copies, ${c.others} other frames of bursts).${unread}`;
}

export const NOTHING_TO_SUGGEST = 'Nothing to suggest: every item in view is rated, or not read yet.';

// Taking suggestions back: suggested is a Map from item key to the rating suggested. Items still
// holding that rating go back to unrated; the user's own later changes stay. Gives the keys to
// reset and the count.
export function undoSuggestions(clips, suggested) {
  const reset = [];
  for (const c of clips) {
    const r = suggested.get(c.key);
    if (r !== undefined && (c.rating || 0) === r) reset.push(c);
  }
  return reset;
}

export function undoneText(n) {
  return n === 1 ? 'Took back 1 suggested rating.' : `Took back ${n} suggested ratings.`;
}
