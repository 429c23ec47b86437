// The page's single model; every panel is drawn from it.
export const state = {
  clips: [],          // loaded footage in shot-time order
  byId: new Map(),    // clip id -> clip
  posts: [],          // the plan, in date order
  selected: null,     // selected post id
  nextPostId: 1,      // ids for new posts; only ever goes up
  step: 1,
  view: 'list',       // posts column: 'list' | 'calendar' | 'reuse'
  groupBy: 'session', // taken from the "Group each day by" select at start-up
  reeditDays: 60,
  calMonth: null,
  clocks: { devices: {}, zone: null }, // the loaded folder's clock corrections     // 'YYYY-MM' the calendar shows; null lets it choose
};
