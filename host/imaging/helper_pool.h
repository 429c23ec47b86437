// The host's side of the image service: a few helper processes (`tidewick --image-helper`),
// each driven by a thread of its own that takes jobs from one shared queue. A helper that dies
// or stalls is killed; the job it held answers an error, and the next job starts a new helper.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/image_job.h"

namespace tidewick::imaging {

struct HelperOptions {
  std::vector<std::string> argv;  // the helper's command line
  int processes = 2;
  int timeoutMs = 30000;          // the longest one picture may take
};

class HelperPool {
 public:
  explicit HelperPool(HelperOptions options);
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // One answer per job, in order; jobs of one call run side by side on the helpers.
  std::vector<core::ImageAnswer> run(const std::vector<core::ImageJob>& jobs, unsigned width);

  // The helpers' process ids now running (0 for one not started yet).
  std::vector<pid_t> pids() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tidewick::imaging
