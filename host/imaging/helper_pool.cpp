/*
 * Runs decoders in child processes, so that a crash costs one answer and not the app. run() queues
 * pointers to its own jobs and blocks on their futures; each thread loops in serve(), takes a job,
 * passes it through runOne() to the process in its slot and fulfils the promise. One mutex guards
 * the queue, the stop flag and the helper table, and is released while a picture is decoded.
 */
#include "imaging/helper_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "core/thumbs.h"

extern char** environ;

namespace tidewick::imaging {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kAnswerMax = 256u << 20;

// Lives in run()'s vector and points into the caller's job list; the queue holds only its address.
struct Job {
  const core::ImageJob* job;
  unsigned width;
  std::promise<core::ImageAnswer> answer;
};

core::ImageAnswer failure(std::string text) { return core::ImageAnswer{false, {}, std::move(text)}; }

// One helper process and the socket to it.
struct Helper {
  // Plain values without a destructor: copies share one process and descriptor, so after stop() on
  // a copy the table entry must be reset too.
  pid_t pid = 0;
  int fd = -1;

  bool alive() const { return pid > 0; }

  // Returns an empty string on success, else the system's error text, with no descriptor left open
  // and the fields unchanged.
  std::string start(const std::vector<std::string>& argv) {
    int pair[2];
    // Close-on-exec keeps both ends out of other programs the host starts. The dup2 copies lack
    // that flag, so the helper keeps the socket as descriptors 0 and 1.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing else of the app's leaks in
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int rc = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    // The host's copy of the child's end is closed by now: held open, it would hide a helper's
    // death from receive(), which relies on end of stream.
    if (rc != 0) {
      ::close(pair[0]);
      return std::strerror(rc);
    }
    pid = child;
    fd = pair[0];
    return {};
  }

  void stop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      // Collects the killed process so that no zombie remains; only an interrupted wait is
      // repeated.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid = 0;
  }

  bool send(const core::Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // With MSG_NOSIGNAL a dead helper shows up as a failed send instead of a SIGPIPE to the app.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }

  // 0 read, 1 the helper ended or broke the protocol, 2 the deadline passed.
  int receive(std::uint8_t* into, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 2;
      pollfd p{fd, POLLIN, 0};
      // Waits in slices of a second at most and then works out the time left again: 2500 ms
      // becomes 1000, 1000 and about 500.
      const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
      if (ready < 0 && errno != EINTR) return 1;
      if (ready <= 0) continue;
      const ssize_t got = ::recv(fd, into, n, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return 1;
      into += got;
      n -= std::size_t(got);
    }
    return 0;
  }
};

}  // namespace

struct HelperPool::Impl {
  HelperOptions options;
  mutable std::mutex mutex;
  std::condition_variable queued;
  std::deque<Job*> queue;
  bool stopping = false;
  std::vector<Helper> helpers;
  std::vector<std::thread> threads;

  void serve(std::size_t slot) {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex);
        queued.wait(lock, [&] { return stopping || !queue.empty(); });
        // Stops only once the queue is empty, so jobs already queued still get their answers.
        if (stopping && queue.empty()) return;
        job = queue.front();
        queue.pop_front();
      }
      // Once the value is set, run() may return and free the job, so it must not be used after
      // this.
      job->answer.set_value(runOne(slot, *job->job, job->width));
    }
  }

  core::ImageAnswer runOne(std::size_t slot, const core::ImageJob& job, unsigned width) {
    Helper helper;
    {
      std::lock_guard lock(mutex);
      // While the pool runs, only this slot's thread changes the entry; the lock is there for
      // pids(), which reads it from other threads.
      helper = helpers[slot];
    }
    if (!helper.alive()) {
      if (std::string why = helper.start(options.argv); !why.empty())
        return failure("The image helper could not be started: " + why);
      std::lock_guard lock(mutex);
      helpers[slot] = helper;
    }
    // Header and body share this one deadline, and time spent sending counts against it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    int status = helper.send(core::encodeImageRequest(job, width)) ? 0 : 1;
    std::uint8_t header[4];
    if (status == 0) status = helper.receive(header, 4, deadline);
    core::ImageAnswer answer;
    if (status == 0) {
      const std::uint32_t n = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t(header[3]) << 24;
      // The top bit marks an error and the rest is the length: hex 05 00 00 80 is an error text of
      // 5 bytes, 05 00 00 00 a JPEG of 5 bytes.
      const std::uint32_t len = n & 0x7fffffff;
      if (len > kAnswerMax) {
        status = 1;
      } else {
        std::vector<std::uint8_t> bytes(len);
        status = helper.receive(bytes.data(), len, deadline);
        answer.ok = (n & 0x80000000u) == 0;
        if (answer.ok) answer.jpeg = std::move(bytes);
        else answer.error.assign(bytes.begin(), bytes.end());
      }
    }
    // After any other status the stream may stand mid-answer, and a late reply would be taken for
    // the next job's, so the process cannot be kept.
    if (status == 0) return answer;
    // The helper crashed, broke off or stalls on this picture: it goes, and the next job starts another.
    helper.stop();
    {
      std::lock_guard lock(mutex);
      helpers[slot] = Helper{};
    }
    const std::string what = job.video ? "video" : "picture";
    return failure(status == 2 ? "The image helper took too long over this " + what + " and was stopped"
                               : "The image helper stopped while decoding this " + what);
  }
};

HelperPool::HelperPool(HelperOptions options) : impl_(new Impl) {
  impl_->options = std::move(options);
  // At least one thread, or run() would wait forever.
  const int n = std::max(1, impl_->options.processes);
  // Sized before the first thread starts, since serve() indexes the table by slot.
  impl_->helpers.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) impl_->threads.emplace_back([this, i] { impl_->serve(std::size_t(i)); });
}

HelperPool::~HelperPool() {
  {
    // Set under the lock, so a thread between testing the condition and falling asleep cannot miss
    // the wake-up.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->queued.notify_all();
  for (auto& t : impl_->threads) t.join();
  // Comes after the joins, because runOne() uses its helper without holding the lock.
  for (auto& h : impl_->helpers) h.stop();
  delete impl_;
}

std::vector<core::ImageAnswer> HelperPool::run(const std::vector<core::ImageJob>& jobs, unsigned width) {
  // Sized once and never grown, as the queue keeps addresses of its elements.
  std::vector<Job> work(jobs.size());
  std::vector<std::future<core::ImageAnswer>> futures;
  {
    std::lock_guard lock(impl_->mutex);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      work[i].job = &jobs[i];
      work[i].width = width;
      futures.push_back(work[i].answer.get_future());
      impl_->queue.push_back(&work[i]);
    }
  }
  impl_->queued.notify_all();
  std::vector<core::ImageAnswer> answers;
  answers.reserve(jobs.size());
  // Waiting in job order lines the answers up with `jobs` even when a later one finishes first.
  for (auto& f : futures) answers.push_back(f.get());
  return answers;
}

std::vector<pid_t> HelperPool::pids() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<pid_t> out;
  for (const auto& h : impl_->helpers) out.push_back(h.pid);
  return out;
}

}  // namespace tidewick::imaging
