// Element lookup and the filter controls read at each use.
export const $ = (id) => document.getElementById(id);

export function filterValues() {
  return { from: $('from').value, to: $('to').value, show: $('show').value, rateFilter: $('rateFilter').value };
}
