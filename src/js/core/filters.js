// Which clips pass the Sort step's days and kinds, and optionally the Pick step's rating filter.
import { dayKey } from './format.js';

// f: { from, to, show, rateFilter } as the controls hold them ('' = no bound).
export function filtered(clips, f, withRating = false) {
  const from = f.from || '';
  const to = f.to || '';
  const show = f.show || 'all';
  const rate = f.rateFilter || 'all';
  return clips.filter((c) => {
    const k = dayKey(c.date);
    if (from && k < from) return false;
    if (to && k > to) return false;
    if (show !== 'all' && show !== c.kind) return false;
    if (!withRating) return true;
    const r = c.rating || 0;
    switch (rate) {
      case 'all': return true;
      case 'unrated': return r === 0;
      case 'starred': return r === 1;
      case 'rejected': return r === -1;
      default: return r !== -1;
    }
  });
}
