// read_facts: the command hands the platform's readers a batch whose files it reads on demand,
// and passes on only an answer with one entry per file.
#include <gtest/gtest.h>

#include <fstream>

#include "core/commands.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;

Json filesOf(const std::vector<std::string>& paths) {
  Json list = Json::array();
  // Each entry claims 10 bytes, whatever is on disk. The description checked below therefore gives
  // size 10 even for the missing file and the folder.
  for (const auto& p : paths) list.push_back({{"path", p}, {"size", 10}});
  return list;
}

TEST(ReadFacts, TheBatchReadsEachFileOnDemandAndAFailingFileAlone) {
  TempDir dir;
  std::ofstream(dir / "a.jpg") << "0123456789";
  Platform p;
  std::vector<std::string> seen;
  std::uint64_t clock = 0;
  p.facts = [&](FactsBatch& batch, std::uint64_t now) {
    clock = now;
    std::uint8_t buf[8];
    // The results are collected here and checked after invoke returns, in call order: the
    // description first, then the five reads.
    seen.push_back(batch.describe());
    const auto got = [&](std::uint64_t start, std::size_t len) {
      // A negative count means the read failed, so no bytes are copied out of the buffer then. A
      // good read comes back as count and bytes, such as "3:012".
      const std::int64_t n = batch.readAt(0, start, buf, len);
      return std::to_string(n) + ":" + std::string(buf, buf + (n > 0 ? n : 0));
    };
    // Starting at 6 in a 10-byte file leaves 4 bytes, so asking for 8 gives "4:6789".
    seen.push_back(got(6, 8));
    seen.push_back(got(0, 3));
    seen.push_back(std::to_string(batch.readAt(1, 0, buf, 8)));  // gone
    seen.push_back(std::to_string(batch.readAt(2, 0, buf, 8)));  // a folder
    seen.push_back(std::to_string(batch.readAt(3, 0, buf, 8)));  // no such index
    return FactsAnswer{true, R"([{"date":1},null,null])", ""};
  };
  const Outcome o = invoke("read_facts", {{"files", filesOf({dir / "a.jpg", dir / "gone.jpg", dir.str()})}, {"now", 1234}}, p);
  ASSERT_EQ(o.kind, Outcome::Kind::Value) << o.error;
  EXPECT_EQ(o.value, Json::parse(R"([{"date":1},null,null])"));
  EXPECT_EQ(clock, 1234u);
  ASSERT_EQ(seen.size(), 6u);
  // The readers are told only the last part of each path, which for the temp folder is the text
  // after its last slash.
  EXPECT_EQ(Json::parse(seen[0]), Json::parse(R"([{"name":"a.jpg","size":10},{"name":"gone.jpg","size":10},)"
                                               R"({"name":")" + dir.str().substr(dir.str().rfind('/') + 1) + R"(","size":10}])"));
  EXPECT_EQ(seen[1], "4:6789");  // fewer at the end of the file
  EXPECT_EQ(seen[2], "3:012");
  EXPECT_EQ(seen[3], "-1");
  EXPECT_EQ(seen[4], "-1");
  EXPECT_EQ(seen[5], "-1");
}

TEST(ReadFacts, ARunThatFailsOrAnswersAmissFailsTheRequest) {
  // Two files are asked for, so "[null]" parses but is one entry short, "{}" is not an array, and
  // "[null, nul" does not parse. All three end in the same message, while a run that reports
  // failure passes its own text through.
  const Json args = {{"files", filesOf({"/a.jpg", "/b.jpg"})}, {"now", 0}};
  // No platform is passed here, and the command then answers with an error of its own.
  EXPECT_EQ(invoke("read_facts", args).error, "This host can't read facts itself");
  const struct {
    FactsAnswer answer;
    std::string error;
  } cases[] = {
      {{false, "", "The metadata readers stopped: out of memory"}, "The metadata readers stopped: out of memory"},
      {{true, "[null]", ""}, "The metadata readers gave a malformed answer"},
      {{true, "{}", ""}, "The metadata readers gave a malformed answer"},
      {{true, "[null, nul", ""}, "The metadata readers gave a malformed answer"},
  };
  for (const auto& c : cases) {
    Platform p;
    p.facts = [&](FactsBatch&, std::uint64_t) { return c.answer; };
    EXPECT_EQ(invoke("read_facts", args, p).error, c.error) << c.answer.json;
  }
}

}  // namespace
}  // namespace tidewick::core
