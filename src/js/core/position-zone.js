// The time zone of a position, from a compact zone-boundary table (approximate within a few
// kilometres of a border; at sea, the nautical zones). Pure; a lookup costs well under a
// microsecond, so the clock rule asks it for every item.
import tzlookup from '@photostructure/tz-lookup';

const known = new Map(); // zone name -> whether this engine's Intl knows it

function intlKnows(zone) {
  let ok = known.get(zone);
  if (ok === undefined) {
    try {
      new Intl.DateTimeFormat('en-US', { timeZone: zone });
      ok = true;
    } catch {
      ok = false;
    }
    known.set(zone, ok);
  }
  return ok;
}

// pos: [lat, lon] or null → an IANA zone name, or null.
export function zoneOfPosition(pos) {
  if (!Array.isArray(pos)) return null;
  let zone;
  try {
    zone = tzlookup(pos[0], pos[1]);
  } catch {
    return null;
  }
  return typeof zone === 'string' && intlKnows(zone) ? zone : null;
}
