// read_range: offsets, short reads at the end, large lengths and failures.
#include <gtest/gtest.h>

#include "core/read_range.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;

std::string bytesOf(const Outcome& o) { return std::string(o.bytes.begin(), o.bytes.end()); }

// A range that reaches past the end is not an error: it gives the bytes that exist, or none.
// Starting at 9'990 with length 100 in a 10'000-byte file returns the last 10 bytes.
TEST(ReadRange, Ranges) {
  TempDir dir;
  const std::string content = test::patterned(10'000);
  const std::string file = dir / "clip.mp4";
  test::writeFile(file, content);

  struct Case {
    std::uint64_t start, len;
    std::string expected;
  };
  // The UINT64_MAX length could never be allocated, so the result has to be sized by what the file
  // holds and not by what was asked for.
  const Case cases[] = {
      {0, 16, content.substr(0, 16)},
      {4096, 100, content.substr(4096, 100)},
      {9'990, 100, content.substr(9'990)},  // past the end: what is there
      {0, 10'000, content},
      {0, UINT64_MAX, content},
      {10'000, 5, ""},  // at the end
      {20'000, 5, ""},  // beyond it
      {5, 0, ""},
      {1ull << 40, 10, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = readRange(file, c.start, c.len);
    ASSERT_EQ(o.kind, Outcome::Kind::Bytes) << c.start << "+" << c.len << ": " << o.error;
    EXPECT_EQ(bytesOf(o), c.expected) << c.start << "+" << c.len;
  }
}

// The last check starts at 2^63, one above the largest signed 64-bit file offset, and expects an
// error even though no bytes are asked for.
TEST(ReadRange, Failures) {
  TempDir dir;
  test::writeFile(dir / "f", "abc");
  // "f/below" treats a regular file as a folder, which the system reports differently from a
  // missing name.
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir.str(), "Is a directory (os error 21)"},
      {dir / "f/below", "Not a directory (os error 20)"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& [path, error] : cases) {
    for (std::uint64_t len : {0ull, 10ull}) {  // len 0 still opens
      const Outcome o = readRange(path, 0, len);
      ASSERT_EQ(o.kind, Outcome::Kind::Error) << path;
      EXPECT_EQ(o.error, error) << path;
    }
  }
  // A position the system cannot take.
  EXPECT_EQ(readRange(dir / "f", 1ull << 63, 0).error, "Invalid argument (os error 22)");
}

TEST(ReadRange, LengthAboveTheFirstReservation) {
  TempDir dir;
  const std::string file = dir / "big.mov";
  test::makeSized(file, 300ull << 20);
  {
    // Mode "r+b" changes bytes in place, where "wb" would cut the file to nothing first. 'Z' is
    // the last byte inside the range read below and 'A' the first one after it, so a range one
    // byte too long would end in 'A'. The file is closed before the read so that the buffered
    // bytes are in it.
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    std::fseek(f, (100ll << 20) - 1, SEEK_SET);
    std::fputc('Z', f);
    std::fseek(f, 100ll << 20, SEEK_SET);
    std::fputc('A', f);
    std::fclose(f);
  }
  const Outcome o = readRange(file, 0, 100ull << 20);
  ASSERT_EQ(o.kind, Outcome::Kind::Bytes) << o.error;
  ASSERT_EQ(o.bytes.size(), 100ull << 20);
  EXPECT_EQ(o.bytes.back(), 'Z');
}

// The length of 1 MiB is only an upper limit here. A reader that trusted the reported size of 0
// would return nothing, so finding "Name:" shows that it went on reading.
TEST(ReadRange, FilesWithoutATrueSize) {
  // Files under /proc report size 0 yet have content: the buffer grows as data comes.
  const Outcome o = readRange("/proc/self/status", 0, 1 << 20);
  ASSERT_EQ(o.kind, Outcome::Kind::Bytes) << o.error;
  EXPECT_NE(bytesOf(o).find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace tidewick::core
