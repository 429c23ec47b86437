// libFuzzer target: decoding corrupt pictures as the image helper does (libvips, JPEG/PNG/HEIF
// loaders only). Input: a width byte, an orientation byte, then the picture's bytes. Every
// answer must be an error text or a JPEG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "imaging/thumbnailer.h"

using namespace tidewick;

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  if (!imaging::startVips((*argv)[0])) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned width = 16 + data[0] * 2u;
  const unsigned orient = data[1] % 9;
  // A smaller pixel limit than the app's keeps each case quick; the limit itself is the same code.
  const core::ImageAnswer a = imaging::thumbnailOfBytes(data + 2, size - 2, width, orient, 4'000'000);
  if (a.ok ? a.jpeg.size() < 4 || a.jpeg[0] != 0xff || a.jpeg[1] != 0xd8 : a.error.empty()) {
    std::fprintf(stderr, "image_decode_fuzz: neither a JPEG nor an error text\n");
    std::abort();
  }
  return 0;
}
