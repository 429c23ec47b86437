// Where an item was shot, as its files write it: a latitude and longitude in degrees. Pure.
// A position is [lat, lon]; none is null. 0,0 (a receiver that had no fix writes it) and
// anything off the globe count as none.

export function position(lat, lon) {
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
  if (lat === 0 && lon === 0) return null;
  return [lat, lon];
}

// EXIF: degrees, minutes and seconds (three rationals, each possibly fractional) and the
// hemisphere's letter ("N"/"S", "E"/"W"). A missing letter is read as north or east; any
// other letter makes the value none.
export function exifCoordinate(dms, ref, negative) {
  if (!Array.isArray(dms) || dms.length !== 3 || !dms.every((v) => Number.isFinite(v) && v >= 0)) return null;
  const [d, m, s] = dms;
  if (m >= 60 || s >= 60) return null;
  const r = typeof ref === 'string' ? ref.trim().toUpperCase() : '';
  const value = d + m / 60 + s / 3600;
  if (r === '') return value;
  if (r === negative) return -value;
  return r === 'N' || r === 'E' ? value : null;
}

// One ISO 6709 number: sign, whole part, fraction. The whole part's length tells the form:
// degrees, degrees and minutes, or degrees, minutes and seconds (lat 2/4/6 digits, lon 3/5/7;
// shorter degree fields are accepted, since some phones don't pad them).
function iso6709Part(sign, whole, fraction, degDigits) {
  const frac = fraction ? Number('0' + fraction) : 0;
  const n = whole.length;
  let value;
  if (n <= degDigits) value = Number(whole) + frac;
  else if (n === degDigits + 2) {
    const min = Number(whole.slice(-2)) + frac;
    if (min >= 60) return NaN;
    value = Number(whole.slice(0, -2)) + min / 60;
  } else if (n === degDigits + 4) {
    const min = Number(whole.slice(-4, -2));
    const sec = Number(whole.slice(-2)) + frac;
    if (min >= 60 || sec >= 60) return NaN;
    value = Number(whole.slice(0, -4)) + min / 60 + sec / 3600;
  } else return NaN;
  return sign === '-' ? -value : value;
}

const ISO6709 = /^([+-])(\d+)(\.\d+)?([+-])(\d+)(\.\d+)?/; // an altitude and "/" may follow

// "+35.6586+139.7454+035.000/" (the movie location phones write) → position or null.
export function iso6709Position(text) {
  const m = ISO6709.exec(typeof text === 'string' ? text.trim() : '');
  if (!m) return null;
  return position(iso6709Part(m[1], m[2], m[3], 2), iso6709Part(m[4], m[5], m[6], 3));
}
