#include "core/jpeg_previews.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mpf.h"

namespace tidewick {
namespace {

using core::ByteRange;
using core::jpegPreviews;

const std::string kMedia = std::string(TIDEWICK_SHARED) + "/fixtures/media/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<ByteRange> previewsOf(const std::string& file, std::size_t head = core::kJpegHeadBytes) {
  head = std::min(head, file.size());
  return jpegPreviews(reinterpret_cast<const std::uint8_t*>(file.data()), head, file.size());
}

TEST(JpegPreviews, TheLargeThumbnailOfAnMpfBlockInEitherByteOrder) {
  const std::string photo = readFile(kMedia + "photos/canon-dslr.jpg");  // EXIF in APP1, no MPF
  const std::string preview = readFile(kMedia + "photos/door-knocker.jpg");
  EXPECT_TRUE(previewsOf(photo).empty());
  for (bool little : {true, false}) {
    for (std::uint32_t type : {0x010001u, 0x010002u}) {
      SCOPED_TRACE(std::to_string(little) + " " + std::to_string(type));
      const std::string file = test::withMpf(photo, preview, {little, type});
      const auto found = previewsOf(file);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0], (ByteRange{file.size() - preview.size(), preview.size()}));
      EXPECT_EQ(file.substr(found[0].start, found[0].len), preview);
    }
  }
}

TEST(JpegPreviews, OtherImagesAndBrokenBlocksGiveNothing) {
  const std::string photo = readFile(kMedia + "photos/canon-dslr.jpg");
  const std::string preview = readFile(kMedia + "photos/door-knocker.jpg");
  // A second view of a stereo pair or a panorama part is not a copy of the picture.
  EXPECT_TRUE(previewsOf(test::withMpf(photo, preview, {true, 0x020002})).empty());
  // An offset past the end of the file.
  EXPECT_TRUE(previewsOf(test::withMpf(photo, preview, {true, 0x010002, 1})).empty());
  // The block cut off by the end of what was read, at every length: nothing until all of it is there.
  const std::string file = test::withMpf(photo, preview);
  const std::size_t mpf = file.find(std::string("MPF\0", 4));
  const std::size_t blockEnd = mpf - 2 + (std::size_t(std::uint8_t(file[mpf - 2])) << 8 | std::uint8_t(file[mpf - 1]));
  for (std::size_t n = 0; n < blockEnd; n += n < mpf - 8 ? 97 : 1) EXPECT_TRUE(previewsOf(file, n).empty()) << n;
  EXPECT_EQ(previewsOf(file, blockEnd).size(), 1u);
  // Not a JPEG at all.
  EXPECT_TRUE(previewsOf(readFile(kMedia + "photos/PNG.png")).empty());
}

}  // namespace
}  // namespace tidewick
