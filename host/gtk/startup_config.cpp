/*
 * Fills the caller's configuration on a second thread and turns the outcome into one of three
 * results. The entry function keeps a job record on its own stack, pointing at the caller's
 * objects; the thread works through it, and the join makes the outcome readable without a lock.
 * Checks stop at the first failure, so a failed run can leave the configuration partly filled.
 */
#include "gtk/startup_config.h"

#include <glib.h>
#include <pthread.h>

#include <cstdlib>
#include <exception>

#include "core/version.h"
#include "resources/resources.h"

namespace tidewick::gtk {
namespace {

constexpr size_t kConfigStack = 8u * 1024 * 1024;

struct Job {
  StartupConfig* config;
  std::string* error;
  bool ok = false;
};

bool assemble(StartupConfig& config, std::string& error) {
  config.identity.version = core::version();
  if (config.identity.version.empty()) {
    error = "the version is missing";
    return false;
  }
  // g_get_user_*_dir honour XDG_DATA_HOME / XDG_CACHE_HOME and fall back to ~/.local/share, ~/.cache.
  gchar* data = g_build_filename(g_get_user_data_dir(), config.identity.identifier.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), config.identity.identifier.c_str(), nullptr);
  config.dataDir = data;
  config.cacheDir = cache;
  g_free(data);
  g_free(cache);
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  // Set but empty counts as not automated.
  config.automated = inspector && *inspector;
  if (!resources::verifyAll(error)) return false;
  // Lookup names begin with a slash: "index.html" is sought as "/index.html".
  if (!resources::find("/" + config.window.page)) {
    error = "the start page " + config.window.page + " is not embedded";
    return false;
  }
  return true;
}

void* runJob(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception escaping a thread's start routine would end the process, so it becomes the error
  // text.
  try {
    job->ok = assemble(*job->config, *job->error);
  } catch (const std::exception& e) {
    *job->error = e.what();
    job->ok = false;
  }
  return nullptr;
}

}  // namespace

ConfigResult assembleStartupConfig(StartupConfig& config, std::string& error) {
  Job job{&config, &error};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ConfigResult::NoThread;
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kConfigStack) == 0 &&
                 pthread_create(&thread, &attr, runJob, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return ConfigResult::NoThread;
  // The thread writes into job, which lives in this frame, so returning earlier would leave it a
  // dangling pointer.
  pthread_join(thread, nullptr);
  return job.ok ? ConfigResult::Ok : ConfigResult::Failed;
}

}  // namespace tidewick::gtk
