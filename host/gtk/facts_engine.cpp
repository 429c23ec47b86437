/*
 * Runs the metadata reader script over batches of files on a fixed set of detached threads, each
 * with its own JavaScript context. A caller queues a job, wakes the threads and blocks until one
 * of them has filled in the answer. While a job runs, the script pulls file bytes through
 * hostReadInto, which finds the batch in a thread-local pointer. One mutex guards the queue, the
 * list of loops and the jobs' done flags.
 */
#include "gtk/facts_engine.h"

#include <jsc/jsc.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tidewick::gtk {
namespace scripts {
extern const char* const hostReaders;
}

namespace {

// Two engines, one per core of the machines we measure on; a load keeps both busy.
constexpr int kEngines = 2;

// Lives on the stack of run(), and the queue holds only a pointer to it. That works because run()
// does not return before done is set.
struct Job {
  core::FactsBatch* batch;
  std::uint64_t now;
  core::FactsAnswer answer;
  bool done = false;
};

class Engines {
 public:
  static Engines& shared() {
    static auto* engines = new Engines;  // lives for the whole process, like its threads
    return *engines;
  }

  core::FactsAnswer run(core::FactsBatch& batch, std::uint64_t now) {
    Job job{&batch, now, {}};
    std::unique_lock lock(mutex_);
    queue_.push_back(&job);
    // A wakeup sent before a thread starts waiting still ends its next iteration, so a job queued
    // between its queue check and its wait is not missed. Threads that find the queue empty wait
    // again.
    for (GMainContext* loop : loops_) g_main_context_wakeup(loop);
    finished_.wait(lock, [&] { return job.done; });
    return std::move(job.answer);
  }

 private:
  Engines() {
    for (int k = 0; k < kEngines; ++k) std::thread([this] { serve(); }).detach();
  }

  // The batch being read on this thread, for hostReadInto.
  static thread_local core::FactsBatch* current;

  // Called from the script as hostReadInto(index, start, buffer); -1 means the arguments were
  // unusable. NaN, infinite and negative numbers are turned away before the casts, which are
  // undefined for them.
  static double readInto(double index, double start, JSCValue* buffer, gpointer) {
    if (!current || !std::isfinite(index) || !std::isfinite(start) || index < 0 || start < 0) return -1;
    if (!jsc_value_is_array_buffer(buffer)) return -1;
    gsize size = 0;
    auto* data = static_cast<std::uint8_t*>(jsc_value_array_buffer_get_data(buffer, &size));
    if (!data && size > 0) return -1;
    return double(current->readAt(std::size_t(index), std::uint64_t(start), data, size));
  }

  // Clears the exception as well, since the context is reused and a leftover one would make the
  // next job look failed.
  static std::string exceptionText(JSCContext* context) {
    JSCException* e = jsc_context_get_exception(context);
    std::string text = e ? jsc_exception_get_message(e) : "no message";
    jsc_context_clear_exception(context);
    return text;
  }

  void serve() {
    GMainContext* loop = g_main_context_new();
    g_main_context_push_thread_default(loop);
    {
      std::lock_guard lock(mutex_);
      loops_.push_back(loop);
    }
    JSCContext* context = jsc_context_new();
    JSCValue* read = jsc_value_new_function(context, "hostReadInto", G_CALLBACK(readInto), nullptr, nullptr,
                                            G_TYPE_DOUBLE, 3, G_TYPE_DOUBLE, G_TYPE_DOUBLE, JSC_TYPE_VALUE);
    jsc_context_set_value(context, "hostReadInto", read);
    g_object_unref(read);
    // A failed start is remembered, not fatal: the thread keeps taking jobs and answers each with
    // this text, so callers do not wait forever.
    std::string broken;
    g_object_unref(jsc_context_evaluate(context, scripts::hostReaders, -1));
    if (jsc_context_get_exception(context)) broken = exceptionText(context);
    JSCValue* readFactsOf = jsc_context_get_value(context, "readFactsOf");
    if (broken.empty() && !jsc_value_is_function(readFactsOf)) broken = "readFactsOf is missing";

    for (;;) {
      Job* job;
      // Waiting turns this thread's main context, so what the engine posts to its own thread
      // (the inspector's requests) is answered meanwhile.
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          if (!queue_.empty()) {
            job = queue_.front();
            queue_.pop_front();
            break;
          }
        }
        g_main_context_iteration(loop, TRUE);  // run() wakes it for a job
      }
      core::FactsAnswer answer;
      if (!broken.empty()) {
        answer.error = "The metadata readers could not start: " + broken;
      } else {
        current = job->batch;
        answer = runOne(context, readFactsOf, *job->batch, job->now);
        current = nullptr;
      }
      // Taken only after the reading, so the engines can work side by side. Once it is released
      // the caller may return and destroy the job, so nothing may touch it afterwards.
      std::lock_guard lock(mutex_);
      job->answer = std::move(answer);
      job->done = true;
      finished_.notify_all();
    }
  }

  // The engine settles every pending job when a call returns, and every read is answered at
  // once, so the facts are in when readFactsOf has returned.
  static core::FactsAnswer runOne(JSCContext* context, JSCValue* readFactsOf, core::FactsBatch& batch,
                                  std::uint64_t now) {
    core::FactsAnswer answer;
    const std::string files = batch.describe();
    // Two calls per batch: readFactsOf starts the reading and returns a function, and calling that
    // function yields the facts as a JSON string.
    JSCValue* take = jsc_value_function_call(readFactsOf, G_TYPE_STRING, files.c_str(), G_TYPE_DOUBLE,
                                             double(now), G_TYPE_NONE);
    if (jsc_context_get_exception(context)) {
      answer.error = "The metadata readers stopped: " + exceptionText(context);
      g_clear_object(&take);
      return answer;
    }
    JSCValue* json = jsc_value_is_function(take) ? jsc_value_function_call(take, G_TYPE_NONE) : nullptr;
    g_clear_object(&take);
    if (jsc_context_get_exception(context) || !json || !jsc_value_is_string(json)) {
      answer.error = "The metadata readers stopped: " + exceptionText(context);
      g_clear_object(&json);
      return answer;
    }
    char* text = jsc_value_to_string(json);
    answer.ok = true;
    answer.json = text;
    g_free(text);
    g_object_unref(json);
    return answer;
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<Job*> queue_;
  std::vector<GMainContext*> loops_;
};

thread_local core::FactsBatch* Engines::current = nullptr;

}  // namespace

// Script failures already arrive in answer.error; the catch covers exceptions on the calling
// thread, such as std::thread failing on first use.
core::FactsAnswer readFactsInEngine(core::FactsBatch& batch, std::uint64_t now) {
  try {
    return Engines::shared().run(batch, now);
  } catch (const std::exception& e) {
    core::FactsAnswer answer;
    answer.error = e.what();
    return answer;
  }
}

}  // namespace tidewick::gtk
