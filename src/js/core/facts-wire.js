// Facts as text, for facts read outside the page (the desktop host reads them itself): a shot
// date travels as its milliseconds since 1970, everything else as JSON has it.
export function encodeFacts(facts) {
  if (!facts) return null;
  return facts.date instanceof Date ? { ...facts, date: facts.date.getTime() } : facts;
}

export function decodeFacts(facts) {
  if (!facts || typeof facts !== 'object') return null;
  return typeof facts.date === 'number' ? { ...facts, date: new Date(facts.date) } : facts;
}
