// Apps started for one test file with one home, so a restart finds the last run's data; any
// app still running when the file's tests end is quit, and the home removed.
import { after } from 'node:test';
import { startApp, freshHome } from '../driver.js';

export function appSession(home = freshHome()) {
  const running = [];
  after(async () => {
    for (const a of running.splice(0)) await a.quit();
    await home.remove();
  });
  return {
    home,
    async launch(env = {}) {
      const app = await startApp({ home, env });
      running.push(app);
      return app;
    },
    async quit(app) {
      running.splice(running.indexOf(app), 1);
      await app.quit();
    },
  };
}
