// The loopback HTTP origin: media answers for <video>/<img> and the raw bytes of read_range.
// Bound to 127.0.0.1 on a random port, on a thread of its own. Every request must carry the
// per-run token as its first path segment and the exact Host; everything else is refused.
//   /TOKEN/media/ENCODED_PATH   the core's media answers, one thread per request
//   /TOKEN/cmd/read_range       POST, JSON arguments in the body; bytes, or the error text
//   /TOKEN/cmd/read_heads       the same for many files' first bytes in one body
//   /TOKEN/cmd/make_thumbs      the same for JPEG thumbnails from the image service
#pragma once

#include <string>

#include "core/commands.h"

namespace tidewick::gtk {

struct LoopbackOptions {
  std::string appOrigin;          // the only Origin allowed to call commands
  bool streamWholeFiles = false;  // range-less media requests answered 200, streamed
  core::Platform platform;        // services the byte commands may use (the image service)
};

class LoopbackServer {
 public:
  explicit LoopbackServer(LoopbackOptions options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Starts the server thread and waits until it listens; false with a reason when it cannot.
  bool start(std::string& error);
  void stop();

  // "http://127.0.0.1:PORT/TOKEN/"
  const std::string& base() const { return base_; }

 private:
  struct Impl;
  Impl* impl_;
  std::string base_;
};

}  // namespace tidewick::gtk
