// One media request, one answer:
//   OPTIONS                          204  access headers
//   file cannot be opened            404  access headers
//   range starts at or past the end  416  access headers, Content-Range "bytes */{size}"
//   (also a range whose last position lies below its first)
//   positioning or reading fails     500  access headers
//   whole file (no usable range, at most 64 MiB)   200  + type, Accept-Ranges, Content-Length
//   part of the file (at most 4 MiB per answer)    206  as 200, then Content-Range
#include "core/media.h"

#include <algorithm>
#include <cctype>

#include "core/media_parse.h"
#include "core/os.h"

namespace tidewick::core {
namespace {

constexpr std::uint64_t kWholeLimit = 64ull << 20;
constexpr std::uint64_t kPartLimit = 4ull << 20;

MediaResponse bare(int status) {
  MediaResponse r;
  r.status = status;
  r.headers = {{"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Allow-Headers", "Range"},
               {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
  return r;
}

MediaResponse unsatisfiable(std::uint64_t size) {
  MediaResponse r = bare(416);
  r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
  return r;
}

const std::string* findHeader(const MediaRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &value;
  }
  return nullptr;
}

}  // namespace

MediaResponse answerMedia(const MediaRequest& request, const MediaOptions& options) {
  if (request.method == "OPTIONS") return bare(204);

  const std::string path = decodeMediaPath(request.path);
  int error = 0;
  const auto native = os::toNative(path, error);
  if (!native) return bare(404);
  auto file = os::ReadFile::open(*native, error);
  if (!file) return bare(404);
  const std::uint64_t size = file->size().value_or(0);
#ifdef _WIN32
  const std::string& streamPath = path;  // the shell makes it a system path again
#else
  const std::string& streamPath = *native;
#endif
  const std::string_view type = contentTypeFor(path);

  std::optional<RequestedRange> range;
  if (const std::string* header = findHeader(request, "range")) range = parseRange(*header, size);

  std::uint64_t first = 0, last = 0;
  bool partial = false;
  if (range) {
    if (range->first >= size || range->last < range->first) return unsatisfiable(size);
    first = range->first;
    last = std::min(range->last, first + (kPartLimit - 1));
    partial = true;
  } else if (options.streamWholeFiles) {
    file.reset();
    MediaResponse r = bare(200);
    r.headers.emplace_back("Content-Type", std::string(type));
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("Content-Length", std::to_string(size));
    r.stream = MediaStream{streamPath, 0, size};
    return r;
  } else if (size <= kWholeLimit) {
    last = size == 0 ? 0 : size - 1;
  } else {
    last = kPartLimit - 1;
    partial = true;
  }

  const std::uint64_t count = size == 0 ? 0 : last - first + 1;
  if (partial && options.streamParts) {
    file.reset();
    last = std::min(last, size - 1);
    MediaResponse r = bare(206);
    r.headers.emplace_back("Content-Type", std::string(type));
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("Content-Length", std::to_string(last - first + 1));
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(size));
    r.stream = MediaStream{streamPath, first, last - first + 1};
    return r;
  }
  std::vector<std::uint8_t> body(count);
  std::uint64_t got = 0;
  if (file->seek(first) != 0) return bare(500);
  while (got < count) {
    const std::int64_t n = file->read(body.data() + got, count - got, error);
    if (n < 0) return bare(500);
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  body.resize(got);
  file.reset();  // closed before the answer goes out
  // A file cut short since its size was read has nothing left at `first`.
  if (partial && got == 0) return unsatisfiable(size);

  MediaResponse r = bare(partial ? 206 : 200);
  r.headers.emplace_back("Content-Type", std::string(type));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Length", std::to_string(got));
  if (partial)
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + got - 1) +
                                                "/" + std::to_string(size));
  r.body = std::move(body);
  return r;
}

}  // namespace tidewick::core
