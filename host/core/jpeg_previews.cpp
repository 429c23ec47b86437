/*
 * Walks a JPEG's segments from the start of the file to the APP2 block marked MPF, then goes
 * through that block's image list and collects where the large thumbnails lie. Positions inside
 * the block are checked against the bytes at hand, while the pictures' ranges are checked against
 * the file size, since a picture may lie beyond the bytes passed in.
 */
#include "core/jpeg_previews.h"

#include <cstring>

namespace tidewick::core {
namespace {

constexpr std::uint32_t kLargeThumbnailVga = 0x010001;
constexpr std::uint32_t kLargeThumbnailFullHd = 0x010002;

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  bool little;
  // Subtracting instead of adding keeps a huge offset from wrapping round. The two readers below
  // don't check, so their callers must.
  bool has(std::size_t at, std::size_t bytes) const { return at <= n && bytes <= n - at; }
  std::uint32_t u16(std::size_t at) const {
    return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1];
  }
  std::uint32_t u32(std::size_t at) const {
    return little ? p[at] | p[at + 1] << 8 | p[at + 2] << 16 | std::uint32_t(p[at + 3]) << 24
                  : std::uint32_t(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
  }
};

// One MPF block: its MP header starts `mp` (its byte-order mark), at file offset `base`, from
// which the entries' offsets count.
void readMpf(const std::uint8_t* mp, std::size_t n, std::uint64_t base, std::uint64_t fileSize,
             std::vector<ByteRange>& out) {
  if (n < 8) return;
  Reader r{mp, n, false};
  if (std::memcmp(mp, "II*\0", 4) == 0) r.little = true;
  else if (std::memcmp(mp, "MM\0*", 4) != 0) return;
  const std::size_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return;
  const std::size_t count = r.u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if (!r.has(e, 12)) return;
    if (r.u16(e) != 0xb002) continue;  // MPEntry: 16 bytes per image
    const std::size_t bytes = r.u32(e + 4);
    const std::size_t at = bytes <= 4 ? e + 8 : r.u32(e + 8);
    // Settles the bounds for the whole list, so the loop reads without further checks. Of the
    // lengths stored inside the entry (4 or less), only 0 passes, and it lists nothing.
    if (bytes % 16 != 0 || !r.has(at, bytes)) return;
    for (std::size_t k = 1; k < bytes / 16; ++k) {  // the first is the main picture
      const std::size_t m = at + 16 * k;
      const std::uint32_t attr = r.u32(m);
      const std::uint64_t len = r.u32(m + 4);
      const std::uint64_t off = r.u32(m + 8);
      const std::uint32_t type = attr & 0xffffff;
      const bool jpeg = ((attr >> 24) & 7) == 0;
      if (!jpeg || (type != kLargeThumbnailVga && type != kLargeThumbnailFullHd) || off == 0 || len == 0) continue;
      // Offsets count from the byte-order mark: with the APP2 marker at 2, base is 10, and an
      // offset of 4000 means file byte 4010.
      const std::uint64_t start = base + off;
      if (start < fileSize && len <= fileSize - start) out.push_back({start, len});
    }
    return;
  }
}

}  // namespace

std::vector<ByteRange> jpegPreviews(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize) {
  std::vector<ByteRange> out;
  if (size < 4 || head[0] != 0xff || head[1] != 0xd8) return out;
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    if (head[pos] != 0xff) return out;
    while (pos + 4 <= size && head[pos + 1] == 0xff) ++pos;  // fill bytes
    if (pos + 4 > size) return out;
    const std::uint8_t marker = head[pos + 1];
    if (marker == 0xda || marker == 0xd9) return out;  // the picture's data: no more metadata
    // These markers stand alone, with no length field to skip by.
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    const std::size_t len = std::size_t(head[pos + 2]) << 8 | head[pos + 3];
    // The length counts its own two bytes but not the marker, hence the 2 added here and when
    // stepping on.
    if (len < 2 || pos + 2 + len > size) return out;
    const std::uint8_t* data = head + pos + 4;
    if (marker == 0xe2 && len >= 2 + 4 + 8 && std::memcmp(data, "MPF\0", 4) == 0) {
      readMpf(data + 4, len - 2 - 4, pos + 8, fileSize, out);
      return out;
    }
    pos += 2 + len;
  }
  return out;
}

}  // namespace tidewick::core
