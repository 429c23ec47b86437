// read_heads: many files' first bytes in one body; a file that fails answers its own error.
#include <gtest/gtest.h>

#include "core/commands.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;

struct Record {
  bool error;
  std::string bytes;
};

std::vector<Record> split(const Bytes& body) {
  std::vector<Record> out;
  size_t p = 0;
  while (p + 4 <= body.size()) {
    std::uint32_t n = body[p] | body[p + 1] << 8 | body[p + 2] << 16 | std::uint32_t(body[p + 3]) << 24;
    p += 4;
    const size_t len = n & 0x7fffffff;
    EXPECT_LE(p + len, body.size());
    out.push_back({(n & 0x80000000u) != 0, std::string(body.begin() + long(p), body.begin() + long(p + len))});
    p += len;
  }
  EXPECT_EQ(p, body.size());
  return out;
}

TEST(ReadHeads, RecordsInOrderWithAMissingFileMidBatch) {
  TempDir dir;
  std::ofstream(dir / "a.jpg") << "0123456789";
  std::ofstream(dir / "b.mp4") << "abc";
  std::ofstream(dir / "empty.jpg") << "";
  const Outcome o = invoke("read_heads", {{"paths", {dir / "a.jpg", dir / "gone.jpg", dir / "b.mp4", dir / "empty.jpg", dir.str()}},
                                          {"len", 4}});
  ASSERT_EQ(o.kind, Outcome::Kind::Bytes);
  const auto records = split(o.bytes);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].bytes, "0123");
  EXPECT_FALSE(records[0].error);
  EXPECT_TRUE(records[1].error);
  EXPECT_EQ(records[1].bytes, "No such file or directory (os error 2)");
  EXPECT_EQ(records[2].bytes, "abc");  // shorter at the end of the file
  EXPECT_FALSE(records[3].error);
  EXPECT_EQ(records[3].bytes, "");
  EXPECT_TRUE(records[4].error);  // a folder is not a file
  EXPECT_EQ(records[4].bytes, "Is a directory (os error 21)");
}

TEST(ReadHeads, LongAndShortHeadsInTurnEachGetTheirOwnBytes) {
  // Heads are read through a buffer kept between calls: no bytes of an earlier, longer file
  // may show up in a later, shorter one.
  TempDir dir;
  std::string big(3u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7919) % 26);
  std::ofstream(dir / "big.dng", std::ios::binary) << big;
  std::ofstream(dir / "small.jpg") << "xyz";
  for (const std::uint64_t len : {std::uint64_t(2u << 20), std::uint64_t(64u << 10), std::uint64_t(5)}) {
    const Outcome o = invoke("read_heads", {{"paths", {dir / "big.dng", dir / "small.jpg", dir / "big.dng"}}, {"len", len}});
    ASSERT_EQ(o.kind, Outcome::Kind::Bytes);
    const auto records = split(o.bytes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].bytes, big.substr(0, len));
    EXPECT_EQ(records[1].bytes, "xyz");
    EXPECT_EQ(records[2].bytes, big.substr(0, len));
  }
}

TEST(ReadHeads, NoPathsOrNoBytes) {
  Outcome o = invoke("read_heads", {{"paths", Json::array()}, {"len", 65536}});
  ASSERT_EQ(o.kind, Outcome::Kind::Bytes);
  EXPECT_TRUE(o.bytes.empty());
  TempDir dir;
  std::ofstream(dir / "a.jpg") << "xyz";
  o = invoke("read_heads", {{"paths", {dir / "a.jpg"}}, {"len", 0}});
  ASSERT_EQ(o.kind, Outcome::Kind::Bytes);
  EXPECT_EQ(o.bytes, (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tidewick::core
