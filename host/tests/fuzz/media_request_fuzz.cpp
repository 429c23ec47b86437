// libFuzzer target: Range headers and URL paths of media requests.
// Input: one selector byte, then the Range value, "\n", the URL path.
// Checks that no input crashes, hangs or makes an answer claim bytes it does not
// carry, or carry bytes from outside the requested part of the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/media.h"
#include "core/media_parse.h"
#include "core/utf8.h"

using namespace tidewick::core;

namespace {

constexpr std::size_t kSizes[] = {0, 1, 300, 70'000};

// Files that vanish with the process however it ends: made, opened, unlinked at once,
// and reached through /proc/self/fd.
struct Files {
  std::string paths[4], contents[4];
  Files() {
    for (int i = 0; i < 4; ++i) {
      char name[] = "/tmp/tidewick-fuzz-XXXXXX";
      const int fd = ::mkstemp(name);
      if (fd < 0) std::abort();
      ::unlink(name);
      contents[i].resize(kSizes[i]);
      for (std::size_t k = 0; k < kSizes[i]; ++k) contents[i][k] = static_cast<char>(k * 31 + k / 256);
      if (::write(fd, contents[i].data(), kSizes[i]) != static_cast<ssize_t>(kSizes[i])) std::abort();
      paths[i] = "/proc/self/fd/" + std::to_string(fd);
    }
  }
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

std::string headerValue(const MediaResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

std::string encode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : path) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  if (size == 0) return 0;
  const int which = data[0] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = rest.find('\n');
  const std::string_view range = rest.substr(0, cut);
  const std::string_view url = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

  // The parser on its own, with sizes up to the top of 64 bits.
  for (const std::uint64_t fileSize : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{kSizes[which]},
                                       UINT64_MAX, static_cast<std::uint64_t>(size) * 977}) {
    if (const auto r = parseRange(range, fileSize)) {
      check(r->last <= (fileSize == 0 ? 0 : fileSize - 1), "last beyond the end");
      check(range.substr(0, 6) == "bytes=", "accepted without bytes=");
    }
  }

  // URL paths: always valid UTF-8, never blown up.
  const std::string decoded = decodeMediaPath(url);
  check(isValidUtf8(decoded), "decoded path not UTF-8");
  check(decoded.size() <= 3 * url.size(), "decoded path grew");
  (void)contentTypeFor(decoded);

  // A real answer with this Range header: the body is exactly what the headers promise.
  const std::string& content = files.contents[which];
  MediaRequest request{"GET", encode(files.paths[which]), {{"range", std::string(range)}}};
  const MediaResponse answer = answerMedia(request);
  check(answer.status == 200 || answer.status == 206 || answer.status == 416, "unexpected status");
  if (answer.status == 416) {
    check(answer.body.empty(), "416 with a body");
    check(headerValue(answer, "Content-Range") == "bytes */" + std::to_string(content.size()), "416 range");
    return 0;
  }
  check(headerValue(answer, "Content-Length") == std::to_string(answer.body.size()), "length mismatch");
  const std::string body(answer.body.begin(), answer.body.end());
  if (answer.status == 200) {
    check(body == content, "whole answer differs from the file");
  } else {
    std::uint64_t first = 0, end = 0, total = 0;
    check(std::sscanf(headerValue(answer, "Content-Range").c_str(), "bytes %lu-%lu/%lu", &first, &end, &total) == 3,
          "content range form");
    check(total == content.size() && first <= end && end < total, "content range values");
    check(end - first + 1 == body.size() && body.size() <= (4u << 20), "part size");
    check(body == content.substr(first, body.size()), "part differs from the file");
  }
  return 0;
}
