#include "gtk/worker_pool.h"

#include <glib.h>

#include <exception>
#include <iostream>

namespace tidewick::gtk {

struct WorkerPool::Impl {
  GThreadPool* pool = nullptr;
};

namespace {

using Job = std::function<void()>;

void runJob(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  try {
    (*job)();
  } catch (const std::exception& e) {
    // Callers turn their own failures into answers; this only keeps a stray throw from ending the app.
    std::cerr << "tidewick: background job failed: " << e.what() << "\n";
  }
  delete job;
}

}  // namespace

WorkerPool::WorkerPool() : impl_(new Impl) {
  // The page keeps about eight reads in flight while thumbnails and a scan may run too.
  impl_->pool = g_thread_pool_new(runJob, nullptr, 16, FALSE, nullptr);
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool;  // lives for the whole process
  return *pool;
}

void WorkerPool::run(std::function<void()> job) {
  g_thread_pool_push(impl_->pool, new Job(std::move(job)), nullptr);
}

void onMainThread(std::function<void()> fn) {
  auto* boxed = new Job(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace tidewick::gtk
