// A pool of threads for blocking file work (scan, ranged reads, export).
// Jobs answer through their own callback; the pool never touches GTK.
#pragma once

#include <functional>

namespace tidewick::gtk {

class WorkerPool {
 public:
  static WorkerPool& shared();
  // Runs `job` on a pool thread. Any number may be queued; each runs on its own thread.
  void run(std::function<void()> job);

 private:
  WorkerPool();
  struct Impl;
  Impl* impl_;
};

// Runs `fn` on the main loop's thread (the default main context).
void onMainThread(std::function<void()> fn);

}  // namespace tidewick::gtk
