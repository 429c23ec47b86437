// Test files with a Multi-Picture Format block, as cameras write them: the main JPEG, an APP2
// "MPF" segment after its APP0/APP1 segments listing it and one more image, and that image
// appended after the main one.
#pragma once

#include <cstdint>
#include <string>

namespace tidewick::test {

struct MpfOptions {
  bool little = true;              // the MP header's byte order
  std::uint32_t type = 0x010002;   // the second image's MP type (large thumbnail, full HD)
  std::int64_t offsetShift = 0;    // added to the second image's offset (to point it elsewhere)
};

inline std::string withMpf(const std::string& jpeg, const std::string& preview, MpfOptions o = {}) {
  std::size_t p = 2;
  while (p + 4 <= jpeg.size() && std::uint8_t(jpeg[p]) == 0xff &&
         (std::uint8_t(jpeg[p + 1]) == 0xe0 || std::uint8_t(jpeg[p + 1]) == 0xe1))
    p += 2 + (std::size_t(std::uint8_t(jpeg[p + 2])) << 8 | std::uint8_t(jpeg[p + 3]));
  auto num = [&](std::uint32_t n, int bytes) {
    std::string s(std::size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[std::size_t(o.little ? i : bytes - 1 - i)] = char(n >> (8 * i));
    return s;
  };
  auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, const std::string& value) {
    return num(tag, 2) + num(type, 2) + num(count, 4) + value;
  };
  const std::size_t ifdLen = 2 + 3 * 12 + 4;
  const std::uint32_t entriesAt = std::uint32_t(8 + ifdLen);
  const std::size_t segLen = 2 + 4 + entriesAt + 32;
  const std::size_t headerAt = p + 2 + 2 + 4;
  const std::size_t total = jpeg.size() + 2 + segLen;
  const std::uint32_t previewOffset = std::uint32_t(std::int64_t(total - headerAt) + o.offsetShift);
  std::string seg = "\xff\xe2";
  seg += char(segLen >> 8);
  seg += char(segLen & 0xff);
  seg += std::string("MPF\0", 4);
  seg += o.little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  seg += num(8, 4) + num(3, 2);
  seg += entry(0xb000, 7, 4, "0100") + entry(0xb001, 4, 1, num(2, 4)) + entry(0xb002, 7, 32, num(entriesAt, 4));
  seg += num(0, 4);
  seg += num(0x20030000, 4) + num(std::uint32_t(total), 4) + num(0, 4) + num(0, 2) + num(0, 2);
  seg += num(o.type, 4) + num(std::uint32_t(preview.size()), 4) + num(previewOffset, 4) + num(0, 2) + num(0, 2);
  return jpeg.substr(0, p) + seg + jpeg.substr(p) + preview;
}

}  // namespace tidewick::test
