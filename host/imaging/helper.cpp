/*
 * Turns requests on one descriptor into pictures on the other: the process first limits itself and
 * starts its decoders, then loops over length, body, decode and answer. A request is answered
 * before the next is read, so answers keep the order of requests. A closed or failing descriptor
 * ends the loop with status 0, while 1 means libvips did not start and 2 an oversized request.
 */
#include "imaging/helper.h"

#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "imaging/thumbnailer.h"
#include "imaging/video_thumbnailer.h"

namespace tidewick::imaging {
namespace {

bool readAll(int fd, std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, into, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= std::size_t(got);
  }
  return true;
}

bool writeAll(int fd, const std::uint8_t* from, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    from += put;
    n -= std::size_t(put);
  }
  return true;
}

void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

int runImageHelper(int in, int out, const char* argv0,
                   const std::function<void(const core::ImageRequest&)>& beforeDecode) {
  // Gone with the app, whatever way the app ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Ignored, a write to a closed descriptor returns an error, writeAll() gives false and the loop
  // ends normally.
  signal(SIGPIPE, SIG_IGN);
  const rlimit limit{kHelperAddressSpace, kHelperAddressSpace};
  setrlimit(RLIMIT_AS, &limit);
  // Decoders' warnings about odd files are expected here; the answers carry what matters.
  g_log_set_default_handler(quiet, nullptr);
  if (!startVips(argv0)) return 1;
  const bool videos = startVideo();

  std::vector<std::uint8_t> body;
  for (;;) {
    std::uint8_t header[4];
    if (!readAll(in, header, 4)) return 0;  // the host closed its end
    // Least significant byte first: hex 10 01 00 00 is 272.
    const std::uint32_t n = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t(header[3]) << 24;
    // Checked before the resize, so a wrong length allocates nothing.
    if (n > core::kImageRequestMax) return 2;
    body.resize(n);
    if (!readAll(in, body.data(), n)) return 0;
    const auto request = core::decodeImageRequest(body.data(), body.size());
    core::ImageAnswer answer;
    if (!request) {
      // The whole body was consumed, so the next read still starts at a header.
      answer.error = "The image helper could not read this request";
    } else {
      if (beforeDecode) beforeDecode(*request);
      if (!request->job.video) answer = makeThumbnail(request->job, request->width);
      else if (videos) answer = makeVideoThumbnail(request->job, request->width);
      else answer.error = "The video decoder (GStreamer) could not be started";
    }
    const core::Bytes framed = core::encodeImageAnswer(answer);
    if (!writeAll(out, framed.data(), framed.size())) return 0;
  }
}

}  // namespace tidewick::imaging
