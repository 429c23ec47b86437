#include "core/read_heads.h"

#include <algorithm>

#include "core/os.h"

namespace tidewick::core {
namespace {

// One file's first `len` bytes into `into` (reused between files), or the read's error text.
bool readHead(const std::string& path, std::uint64_t len, Bytes& into, std::size_t& got, std::string& error) {
  int code = 0;
  got = 0;
  const auto native = os::toNative(path, code);
  if (!native) return error = os::errorText(code), false;
  const auto file = os::ReadFile::open(*native, code);
  if (!file) return error = os::errorText(code), false;
  if (into.size() < len) into.resize(len);
  while (got < len) {
    const std::int64_t n = file->read(into.data() + got, len - got, code);
    if (n < 0) return error = os::errorText(code), false;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return true;
}

}  // namespace

Outcome readHeads(const std::vector<std::string>& paths, std::uint64_t len) {
  // Room for the whole answer up front, untouched until written: growing the body as files came
  // in copied it again and again into fresh pages, and page faults were most of an answer's time.
  Bytes body;
  body.reserve(std::min<std::uint64_t>(paths.size() * (4 + len), kHeadsMaxTotal + 4 * paths.size()));
  auto header = [&body](std::uint32_t n) {
    const std::uint8_t b[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    body.insert(body.end(), b, b + 4);
  };
  // A scratch buffer per thread, reused from request to request.
  thread_local Bytes scratch;
  std::string error;
  for (const auto& path : paths) {
    std::size_t got = 0;
    if (readHead(path, len, scratch, got, error)) {
      header(std::uint32_t(got));
      body.insert(body.end(), scratch.begin(), scratch.begin() + std::ptrdiff_t(got));
    } else {
      const std::uint32_t n = std::uint32_t(std::min<std::size_t>(error.size(), 0x7fffffff));
      header(0x80000000u | n);
      body.insert(body.end(), error.begin(), error.begin() + n);
    }
  }
  // A scratch grown for an unusually long head is not kept for good.
  if (scratch.size() > (1u << 20)) Bytes().swap(scratch);
  return Outcome::ofBytes(std::move(body));
}

}  // namespace tidewick::core
