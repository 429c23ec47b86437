// Media answers from real files: statuses, headers in order, bodies.
#include <gtest/gtest.h>

#include "core/media.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Headers are compared as a list, so order counts: these three come first, and preflight and 404
// answers carry nothing else.
const Headers kAccess = {{"Access-Control-Allow-Origin", "*"},
                         {"Access-Control-Allow-Headers", "Range"},
                         {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};

// The URL path the page would use: the whole absolute path as one encoded component.
std::string urlFor(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/";
  // unsigned char keeps bytes above 127 positive; a negative value would be invalid for isalnum
  // and would index before the start of hex.
  for (unsigned char c : path) {
    // The characters kept are those encodeURIComponent leaves alone.
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: "/" is 0x2F, so hex[2] and hex[15] give "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

MediaResponse get(const std::string& path, const char* range = nullptr, const char* method = "GET") {
  MediaRequest r{method, urlFor(path), {}};
  // An unrelated header goes first, so Range has to be found by name and not by place. A null
  // range sends no Range header.
  r.headers.emplace_back("Accept", "*/*");
  if (range) r.headers.emplace_back("Range", range);
  return answerMedia(r);
}

Headers withAccess(Headers rest) {
  Headers all = kAccess;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

std::string bodyOf(const MediaResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(MediaAnswer, PreflightAndMissing) {
  TempDir dir;
  // The file doesn't exist, yet preflight gets 204: a missing target doesn't turn OPTIONS into a
  // 404.
  const MediaResponse options = answerMedia({"OPTIONS", urlFor(dir / "none.mp4"), {{"Range", "bytes=0-1"}}});
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.headers, kAccess);
  EXPECT_TRUE(options.body.empty());

  // A missing file, a folder and an empty path (the URL "/") give the same 404, and the Range
  // header doesn't change that.
  for (const std::string& path : {dir / "none.mp4", dir.str(), std::string("")}) {
    const MediaResponse r = get(path, "bytes=0-1");
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.headers, kAccess);
    EXPECT_TRUE(r.body.empty());
  }
}

TEST(MediaAnswer, WholeAndPartialAnswers) {
  TempDir dir;
  const std::string content = test::patterned(1000);
  test::writeFile(dir / "clip.MP4", content);

  const MediaResponse whole = get(dir / "clip.MP4");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers, withAccess({{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "1000"}}));
  EXPECT_EQ(bodyOf(whole), content);

  struct Case {
    const char* range;
    std::size_t first, count;
  };
  // first and count describe the expected slice: "-300" of 1000 bytes starts at 700. A suffix
  // longer than the file covers it whole but is still a partial answer, 206.
  const Case cases[] = {{"bytes=100-199", 100, 100}, {"bytes=-300", 700, 300}, {"bytes=-5000", 0, 1000},
                        {"bytes=0-99,200-299", 0, 100}, {"bytes=990-", 990, 10}, {"bytes=999-999", 999, 1}};
  for (const auto& c : cases) {
    const MediaResponse r = get(dir / "clip.MP4", c.range);
    ASSERT_EQ(r.status, 206) << c.range;
    // Content-Range names the last byte and not the end: 100 + 100 - 1 gives "100-199".
    const std::string span = std::to_string(c.first) + "-" + std::to_string(c.first + c.count - 1);
    EXPECT_EQ(r.headers, withAccess({{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"},
                                     {"Content-Length", std::to_string(c.count)},
                                     {"Content-Range", "bytes " + span + "/1000"}}))
        << c.range;
    EXPECT_EQ(bodyOf(r), content.substr(c.first, c.count)) << c.range;
  }

  // Malformed headers are ignored: the file comes back whole.
  for (const char* range : {"Bytes=0-99", "bytes=5", "bytes=a-b", "bytes= 1 - 2"}) {
    const MediaResponse r = get(dir / "clip.MP4", range);
    EXPECT_EQ(r.status, 200) << range;
    EXPECT_EQ(r.body.size(), 1000u);
  }
  // HEAD is answered as a read, body and all.
  EXPECT_EQ(bodyOf(get(dir / "clip.MP4", "bytes=0-9", "HEAD")), content.substr(0, 10));
}

TEST(MediaAnswer, HeaderNamesInAnyCase) {
  TempDir dir;
  test::writeFile(dir / "a.jpg", "0123456789");
  // Both spellings match, and the first in the list wins: bytes 2-3 are "23", where the second
  // would give "56".
  MediaRequest r{"GET", urlFor(dir / "a.jpg"), {{"RANGE", "bytes=2-3"}, {"range", "bytes=5-6"}}};
  const MediaResponse answer = answerMedia(r);
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(bodyOf(answer), "23");
}

TEST(MediaAnswer, Unsatisfiable) {
  TempDir dir;
  test::writeFile(dir / "a.jpg", std::string(5000, 'x'));
  test::writeFile(dir / "empty.mp4", "");
  // Unlike a malformed header, which is ignored, these parse well but select no byte. "-0" of 5000
  // gives first 5000 and last 4999; on an empty file, first 0 already equals the size.
  const std::tuple<std::string, const char*, const char*> cases[] = {
      {dir / "a.jpg", "bytes=5000-", "bytes */5000"},
      {dir / "a.jpg", "bytes=-0", "bytes */5000"},
      {dir / "a.jpg", "bytes=500-100", "bytes */5000"},  // last below first
      {dir / "empty.mp4", "bytes=0-", "bytes */0"},
      {dir / "empty.mp4", "bytes=-10", "bytes */0"},
  };
  for (const auto& [path, range, contentRange] : cases) {
    const MediaResponse r = get(path, range);
    EXPECT_EQ(r.status, 416) << range;
    EXPECT_EQ(r.headers, withAccess({{"Content-Range", contentRange}})) << range;
    EXPECT_TRUE(r.body.empty());
  }
  // Without a Range header an empty file is a plain 200 of length 0.
  const MediaResponse empty = get(dir / "empty.mp4");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.headers, withAccess({{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "0"}}));
}

TEST(MediaAnswer, SizeLimits) {
  TempDir dir;
  test::makeSized(dir / "ten.mov", 10'000'000);
  // A partial answer is capped at 4,194,304 bytes (4 MiB), so the open end becomes 4194303 and the
  // rest has to be asked for separately.
  const MediaResponse open = get(dir / "ten.mov", "bytes=0-");
  EXPECT_EQ(open.status, 206);
  EXPECT_EQ(open.body.size(), 4'194'304u);
  EXPECT_EQ(open.headers.back(), (std::pair<std::string, std::string>{"Content-Range", "bytes 0-4194303/10000000"}));

  // 1,000,000 bytes remain, less than the cap, so the answer runs to the last byte.
  const MediaResponse tail = get(dir / "ten.mov", "bytes=9000000-");
  EXPECT_EQ(tail.headers.back().second, "bytes 9000000-9999999/10000000");

  // 67,108,864 bytes (64 MiB) is the largest size returned whole from memory. One byte more, and a
  // request without Range gets 206 with the first 4 MiB.
  test::makeSized(dir / "limit.mp4", 67'108'864);
  const MediaResponse atLimit = get(dir / "limit.mp4");
  EXPECT_EQ(atLimit.status, 200);
  EXPECT_EQ(atLimit.body.size(), 67'108'864u);

  test::makeSized(dir / "over.mp4", 67'108'865);
  const MediaResponse over = get(dir / "over.mp4");
  EXPECT_EQ(over.status, 206);
  EXPECT_EQ(over.body.size(), 4'194'304u);
  EXPECT_EQ(over.headers.back().second, "bytes 0-4194303/67108865");
}

TEST(MediaAnswer, ContentTypesAndPaths) {
  TempDir dir;
  for (const char* name : {"clip.MP4", "IMG_1.HEIF", "DSC1.ARW", "noext", "a b%.mov", "x+y.jpg"})
    test::writeFile(dir / name, "data");
  const std::pair<const char*, const char*> types[] = {{"clip.MP4", "video/mp4"},
                                                       {"IMG_1.HEIF", "image/heic"},
                                                       {"DSC1.ARW", "application/octet-stream"},
                                                       {"noext", "application/octet-stream"},
                                                       {"a b%.mov", "video/quicktime"},
                                                       {"x+y.jpg", "image/jpeg"}};
  for (const auto& [name, type] : types) {
    const MediaResponse r = get(dir / name);
    ASSERT_EQ(r.status, 200) << name;
    // Index 3 is the first header after the three of kAccess.
    EXPECT_EQ(r.headers[3], (std::pair<std::string, std::string>{"Content-Type", type}));
  }
  // Doubled leading slash, a "%" without hex digits and a literal "+" still reach the file.
  EXPECT_EQ(answerMedia({"GET", "//" + urlFor(dir / "a b").substr(1) + "%.mov", {}}).status, 200);
  // urlFor would turn "+" into %2B, so the name is added by hand to send it as it stands.
  EXPECT_EQ(answerMedia({"GET", urlFor(dir.str()) + "%2Fx+y.jpg", {}}).status, 200);
}

TEST(MediaAnswer, StreamedWholeFiles) {
  TempDir dir;
  // One byte over the limit for whole answers in memory, where the same request without streaming
  // gets 206 and 4 MiB.
  test::makeSized(dir / "big.mp4", 67'108'865);
  MediaOptions streaming;
  streaming.streamWholeFiles = true;
  const MediaResponse r = answerMedia({"GET", urlFor(dir / "big.mp4"), {}}, streaming);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, withAccess({{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "67108865"}}));
  // The body stays empty; the caller has to send the region named in stream, whose length equals
  // Content-Length.
  EXPECT_TRUE(r.body.empty());
  ASSERT_TRUE(r.stream.has_value());
  EXPECT_EQ(r.stream->path, dir / "big.mp4");
  EXPECT_EQ(r.stream->offset, 0u);
  EXPECT_EQ(r.stream->length, 67'108'865u);

  // Range requests stay in memory, capped as always.
  const MediaResponse part = answerMedia({"GET", urlFor(dir / "big.mp4"), {{"Range", "bytes=0-"}}}, streaming);
  // streamWholeFiles covers requests without Range; leaving out the body of a part takes
  // streamParts.
  EXPECT_EQ(part.status, 206);
  EXPECT_FALSE(part.stream.has_value());
  EXPECT_EQ(part.body.size(), 4'194'304u);
  // Without the option nothing is streamed.
  EXPECT_FALSE(get(dir / "big.mp4").stream.has_value());
}

// A part left to the shell announces exactly what the in-memory answer would carry, and its
// region holds the bytes that answer would have sent: ranges at either end, past the end,
// suffix ranges and the 4 MiB cap. Ranges that can't be met still answer 416 without a region.
TEST(MediaAnswer, StreamedPartsMatchTheAnswersInMemory) {
  TempDir dir;
  const std::string file = dir / "clip.mp4";
  // Larger than the 4 MiB cap, so "bytes=100-" is cut: offset 100, length 4,194,304, ending at
  // byte 4,194,403.
  const std::string content = test::patterned(5'000'000);
  test::writeFile(file, content);
  MediaOptions parts;
  parts.streamParts = true;
  for (const char* range : {"bytes=0-9", "bytes=4999990-", "bytes=4999000-6000000", "bytes=-100", "bytes=100-",
                            "bytes=1000-1000", "bytes=5000000-", "bytes=9-3"}) {
    // get sends the same Accept and Range headers as the request below, so the options are the
    // sole difference.
    const MediaResponse memory = get(file, range);
    const MediaResponse streamed = answerMedia({"GET", urlFor(file), {{"Accept", "*/*"}, {"Range", range}}}, parts);
    EXPECT_EQ(streamed.status, memory.status) << range;
    EXPECT_EQ(streamed.headers, memory.headers) << range;
    EXPECT_TRUE(streamed.body.empty()) << range;
    // The last two ranges land here: 5000000 is one past the last byte, and 9-3 runs backwards.
    if (memory.status != 206) {
      EXPECT_FALSE(streamed.stream.has_value()) << range;
      continue;
    }
    // A missing region has to end the test here, as the lines below read through the optional.
    ASSERT_TRUE(streamed.stream.has_value()) << range;
    EXPECT_EQ(streamed.stream->path, file);
    EXPECT_EQ(streamed.stream->length, memory.body.size()) << range;
    EXPECT_EQ(content.substr(streamed.stream->offset, streamed.stream->length),
              std::string(memory.body.begin(), memory.body.end()))
        << range;
  }
}

}  // namespace
}  // namespace tidewick::core
