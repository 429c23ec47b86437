// libFuzzer target: the image helper's request decoding. Whatever bytes arrive, decoding
// either refuses them or gives a request that encodes back to exactly those bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/thumbs.h"

using namespace tidewick::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = decodeImageRequest(data, size);
  if (!request) return 0;
  if (request->width < kThumbMinWidth || request->width > kThumbMaxWidth || request->job.path.empty()) {
    std::fprintf(stderr, "image_request_fuzz: a request out of bounds was accepted\n");
    std::abort();
  }
  const Bytes again = encodeImageRequest(request->job, request->width);
  if (again.size() != size + 4 || std::memcmp(again.data() + 4, data, size) != 0) {
    std::fprintf(stderr, "image_request_fuzz: the request does not encode back to its bytes\n");
    std::abort();
  }
  return 0;
}
