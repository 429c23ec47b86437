/*
 * Packs image jobs and their results into little-endian bytes and reads jobs back. makeThumbs
 * gives the whole batch to the image service, then writes one record per job in job order. The
 * request pair carries a single job as fixed fields followed by its path. Batch and single answers
 * both go through appendRecord, so their record layouts cannot drift apart.
 */
#include "core/thumbs.h"

#include <algorithm>
#include <cstring>

namespace tidewick::core {
namespace {

// Three 4-byte and two 8-byte fields make 28; the length prefix is not counted.
constexpr std::size_t kHead = 28;  // an image request's fixed fields, before the path

void put32(Bytes& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
}
void put64(Bytes& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
}
// Starts at the highest byte and shifts down: bytes 10 01 (hex) give 0x0110, which is 272.
std::uint64_t get(const std::uint8_t* p, int bytes) {
  std::uint64_t n = 0;
  for (int i = bytes - 1; i >= 0; --i) n = n << 8 | p[i];
  return n;
}

void appendRecord(Bytes& body, const ImageAnswer& a) {
  // The header's top bit marks an error, so a JPEG's size must fit in the lower 31 bits.
  if (a.ok && a.jpeg.size() < 0x80000000u) {
    put32(body, std::uint32_t(a.jpeg.size()));
    body.insert(body.end(), a.jpeg.begin(), a.jpeg.end());
    return;
  }
  const std::string text = a.ok ? "The thumbnail came out too large" : a.error.empty() ? "No thumbnail" : a.error;
  const std::uint32_t n = std::uint32_t(std::min<std::size_t>(text.size(), 0x7fffffff));
  put32(body, 0x80000000u | n);
  body.insert(body.end(), text.begin(), text.begin() + n);
}

}  // namespace

unsigned clampThumbWidth(std::uint64_t width) {
  return unsigned(std::clamp<std::uint64_t>(width, kThumbMinWidth, kThumbMaxWidth));
}

Outcome makeThumbs(const std::vector<ImageJob>& jobs, std::uint64_t width, const ImageService& service) {
  if (!service) return Outcome::ofError("This host has no image service");
  Bytes body;
  if (jobs.empty()) return Outcome::ofBytes(std::move(body));
  std::vector<ImageAnswer> answers = service(jobs, clampThumbWidth(width));
  // Walks the jobs, not the answers, so a short reply still yields a record for each job and
  // surplus answers are ignored.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (i < answers.size()) appendRecord(body, answers[i]);
    else appendRecord(body, ImageAnswer{false, {}, "The image service gave no answer"});
  }
  return Outcome::ofBytes(std::move(body));
}

Bytes encodeImageRequest(const ImageJob& job, unsigned width) {
  Bytes out;
  // The prefix leaves out its own four bytes: a 10-byte path gives 38, in a message of 42.
  put32(out, std::uint32_t(kHead + job.path.size()));
  put32(out, width);
  put32(out, job.orient);
  put32(out, job.video ? 1 : 0);
  put64(out, job.start);
  put64(out, job.len);
  out.insert(out.end(), job.path.begin(), job.path.end());
  return out;
}

std::optional<ImageRequest> decodeImageRequest(const std::uint8_t* data, std::size_t size) {
  // The + 1 demands at least one byte of path.
  if (size < kHead + 1 || size > kImageRequestMax) return std::nullopt;
  ImageRequest r;
  r.width = unsigned(get(data, 4));
  r.job.orient = unsigned(get(data + 4, 4));
  const std::uint64_t kind = get(data + 8, 4);
  r.job.video = kind == 1;
  r.job.start = get(data + 12, 8);
  r.job.len = get(data + 20, 8);
  r.job.path.assign(reinterpret_cast<const char*>(data + kHead), size - kHead);
  // An out-of-range width is refused here, not clamped as in makeThumbs.
  if (r.width < kThumbMinWidth || r.width > kThumbMaxWidth || kind > 1) return std::nullopt;
  if (r.job.path.find('\0') != std::string::npos) return std::nullopt;
  return r;
}

Bytes encodeImageAnswer(const ImageAnswer& answer) {
  Bytes out;
  appendRecord(out, answer);
  return out;
}

}  // namespace tidewick::core
