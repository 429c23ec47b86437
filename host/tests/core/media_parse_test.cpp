// The text rules of media requests: range headers, URL paths, content types, UTF-8.
#include <gtest/gtest.h>

#include "core/media_parse.h"
#include "core/utf8.h"

namespace tidewick::core {
namespace {

// parseRange reports inclusive positions without judging them: first may lie past last or past the
// end. The caller has to check first against the size as well, since "bytes=0-0" on an empty file
// gives 0 and 0, which looks like one byte.
TEST(RangeHeader, UsableForms) {
  struct Case {
    const char* header;
    std::uint64_t size, first, last;
  };
  // An end past the file is cut to size - 1, so 100-99999 of 1000 ends at 999. A suffix counts
  // from the end: "-100" of 300 starts at 200, and "-500" stops at 0 instead of wrapping.
  const Case cases[] = {
      {"bytes=0-", 10'000'000, 0, 9'999'999},
      {"bytes=100-199", 1000, 100, 199},
      {"bytes=100-99999", 1000, 100, 999},
      {"bytes=-500", 300, 0, 299},
      {"bytes=-100", 300, 200, 299},
      {"bytes=-0", 300, 300, 299},  // first at the end: the caller answers 416
      {"bytes=0-99,200-299", 1000, 0, 99},
      {"bytes=0-99,garbage", 1000, 0, 99},
      {"bytes=+5-+9", 1000, 5, 9},
      {"bytes=\t 5-9 \t", 1000, 5, 9},
      {"bytes=5000-", 5000, 5000, 4999},
      {"bytes=0-0", 0, 0, 0},  // empty file: last counts as 0
      {"bytes=500-100", 1000, 500, 100},
      {"bytes=18446744073709551615-", 10, UINT64_MAX, 9},
      {"bytes=-18446744073709551615", 10, 0, 9},
  };
  for (const auto& c : cases) {
    const auto r = parseRange(c.header, c.size);
    ASSERT_TRUE(r.has_value()) << c.header;
    EXPECT_EQ(r->first, c.first) << c.header;
    EXPECT_EQ(r->last, c.last) << c.header;
  }
}

TEST(RangeHeader, IgnoredForms) {
  // Several have a near twin that is accepted above: blanks around the whole range pass but not
  // beside the dash, "+5" passes but not a lone "+", and 2^64 - 1 fits in 64 bits but 2^64
  // doesn't. The first list item decides, so "0-99,garbage" works and ",0-99" fails.
  for (const char* header :
       {"Bytes=0-99", "bytes=5", "bytes=a-b", "bytes= 1 - 2", "bytes=-", "bytes=+-5", "bytes=-+", "bytes=1 -2",
        "bytes=-5 0", "bytes=0x10-", "bytes=--5", "bytes=-1-", "bytes 0-99", "", "bytes=", "bytes=,0-99",
        "bytes=18446744073709551616-", "bytes=0-18446744073709551616", "bytes=0-99\xc3\xa9", "bytes=0-9\n",
        "bytes=0-9\x7f", " bytes=0-9", "bytes=٣-٤",
        "bytes=1-2-3"}) {  // split at the first dash only: "2-3" is no number
    EXPECT_FALSE(parseRange(header, 1000).has_value()) << header;
  }
}

TEST(MediaPath, Decoding) {
  // Literal leading slashes are dropped, so the slash of an absolute path must arrive as %2F. An
  // escape without two hex digits stays as typed, and "+" isn't a space.
  const std::pair<const char*, const char*> cases[] = {
      {"/%2Fhome%2Fme%2Fa%20b.mp4", "/home/me/a b.mp4"},
      {"//%2Fhome%2Fa.mp4", "/home/a.mp4"},
      {"///x", "x"},
      {"/C%3A%5CTrips%5Ca%20b.mp4", "C:\\Trips\\a b.mp4"},
      {"/%2fx%2Fy", "/x/y"},
      {"/100%.mp4", "100%.mp4"},
      {"/%zz%4", "%zz%4"},
      {"/%", "%"},
      {"/a+b.mp4", "a+b.mp4"},
      {"/%2Fa.mp4?t=5", "/a.mp4"},
      {"/%FF.mp4", "\xEF\xBF\xBD.mp4"},
      {"/%C3%A5", "\xC3\xA5"},
      {"", ""},
      {"/", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(decodeMediaPath(url), std::string(path)) << url;
  // Kept out of the table, whose C strings would end at the NUL.
  EXPECT_EQ(decodeMediaPath("/a%00b"), std::string("a\0b", 3));
}

TEST(MediaPath, ContentTypes) {
  // The extension is what follows the last dot of the last path part, in either case. A name whose
  // sole dot comes first, like ".mp4", has none.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/clip.MP4", "video/mp4"},     {"/x/a.m4v", "video/mp4"},        {"a.Mov", "video/quicktime"},
      {"a.jpg", "image/jpeg"},          {"a.JPEG", "image/jpeg"},         {"a.png", "image/png"},
      {"IMG_1.HEIF", "image/heic"},     {"a.heic", "image/heic"},         {"DSC1.ARW", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {".mp4", "application/octet-stream"},
      {"/dir.mp4/file", "application/octet-stream"}, {"/x/.hidden.mp4", "video/mp4"},
      {"a.mp4.part", "application/octet-stream"}, {"trailing.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

TEST(Utf8, LossyConversion) {
  // One literal is split after \xff because "b" is a hex digit and would join the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Tromsø 🌅", "Tromsø 🌅"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xe2\x82", "\xEF\xBF\xBD"},                              // cut-off sequence: one replacement
      {"\xe2\x82x", "\xEF\xBF\xBDx"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lossyUtf8(cases[i].first), cases[i].second) << i;
    EXPECT_EQ(isValidUtf8(cases[i].first), cases[i].first == cases[i].second) << i;
  }
  // U+10FFFF is the last code point; the next value, F4 90 80 80, is rejected above.
  EXPECT_TRUE(isValidUtf8("\xf4\x8f\xbf\xbf"));
}

}  // namespace
}  // namespace tidewick::core
