// Where a JPEG file keeps smaller copies of its picture: the "large thumbnails" of its
// Multi-Picture Format block (APP2 "MPF"), which many cameras write at screen size. Decoding
// one of those costs a fraction of the full picture.
#pragma once

#include <cstdint>
#include <vector>

namespace tidewick::core {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t len = 0;
  bool operator==(const ByteRange&) const = default;
};

// How much of a file's start to read for jpegPreviews: its APP segments come first.
inline constexpr std::size_t kJpegHeadBytes = 256 << 10;

// The large thumbnails that `head` (the first bytes of a JPEG file of `fileSize` bytes) lists,
// in the order listed, each within the file. Nothing for anything that is not a JPEG with an
// MPF block, and for a block that is damaged.
std::vector<ByteRange> jpegPreviews(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize);

}  // namespace tidewick::core
