// The image service end to end: the make_thumbs command, the helper processes and libvips,
// on real camera files and on broken ones. This binary is its own image helper (see main).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "../core/mpf.h"
#include "../core/temp_dir.h"
#include "core/commands.h"
#include "core/thumbs.h"
#include "imaging/helper.h"
#include "imaging/helper_pool.h"
#include "imaging/video_thumbnailer.h"

namespace tidewick {
namespace {

using core::Json;
using test::TempDir;

// Ends in a slash, so the tests append names such as "photos/noexif.jpg" directly.
const std::string kMedia = std::string(TIDEWICK_SHARED) + "/fixtures/media/";

// Starts this same binary again with the helper flag, which sends the new process into the first
// branch of main. The 2 is the number of helpers; the timeout is the time allowed for a picture,
// in milliseconds.
imaging::HelperOptions helperOptions(int timeoutMs = 30000) {
  return {{"/proc/self/exe", imaging::kHelperFlag}, 2, timeoutMs};
}

// Built at the first call and then shared, so tests can compare process ids before and after a
// batch. A process started as a helper leaves main without calling this and so builds no pool of
// its own. Tests that kill or stall helpers use pools of their own.
imaging::HelperPool& sharedPool() {
  static imaging::HelperPool pool(helperOptions());
  return pool;
}

// Stays 0 x 0 when the bytes are not a readable JPEG, so any check on the size fails as well.
struct Size {
  int w = 0, h = 0;
};
// Checks the format along with the size: libvips records which loader opened the bytes, and
// anything but its JPEG buffer loader gives 0 x 0. A PNG of the right dimensions would therefore
// still fail a test.
Size jpegSize(const std::vector<std::uint8_t>& jpeg) {
  VipsImage* im = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  if (!im) return {};
  Size s{vips_image_get_width(im), vips_image_get_height(im)};
  const char* loader = nullptr;
  vips_image_get_string(im, "vips-loader", &loader);
  // The loader name belongs to the image, so it has to be compared before the image is released on
  // the next line.
  const bool isJpeg = loader && std::strcmp(loader, "jpegload_buffer") == 0;
  g_object_unref(im);
  return isJpeg ? s : Size{};
}

// Starts at 0 with a length of 1 TiB, far past the end of any fixture, which stands for the whole
// file without looking up its size.
core::ImageJob whole(const std::string& path, unsigned orient = 1) { return {path, 0, std::uint64_t(1) << 40, orient}; }
// The same open-ended range with the video flag set, so the job goes to the video decoders instead
// of the picture ones.
core::ImageJob video(const std::string& path) { return {path, 0, std::uint64_t(1) << 40, 1, true}; }

// Gives an empty string when the file cannot be opened, so a missing fixture shows up in the
// checks that follow and not here.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a helper process opens it. The folder must exist already.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The embedded JPEG exiftool found in a raw fixture: offset and length from the manifest.
std::pair<std::uint64_t, std::uint64_t> embedded(const std::string& rel, std::size_t which = 0) {
  const Json manifest = Json::parse(readFile(kMedia + "manifest.json"));
  for (const auto& f : manifest["files"]) {
    if (f["path"] != rel) continue;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    // Takes just the entries that start as a JPEG and were located in the file; of several offsets
    // the first is used.
    for (const auto& e : f["derived"]["embedded_images"])
      if (e.value("starts_with_jpeg_soi", false) && !e["found_at_offsets"].empty())
        found.emplace_back(e["found_at_offsets"][0].get<std::uint64_t>(), e["length"].get<std::uint64_t>());
    // Longest first, so the default `which` of 0 picks the biggest embedded JPEG.
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.second > b.second; });
    if (which < found.size()) return found[which];
  }
  // An unknown file or too few previews gives a zero length, which the caller's check on the
  // length catches.
  return {0, 0};
}

// One batch of mixed formats, whose answers must come back in the order of the jobs. Expected
// heights follow from the upright picture: 3456 * 320 / 5184 = 213.3 gives 213, 188 * 320 / 250 =
// 240.6 gives 241, and 48 x 80 upright gives 80 * 320 / 48 = 533.
TEST(ImageService, RealPhotosWholeFiles) {
  struct Case {
    const char* file;
    int w, h;
  } cases[] = {
      {"photos/canon-dslr.jpg", 320, 213},           // 5184 x 3456, shrunk on load
      {"photos/IMG_20180725_163423.jpg", 320, 240},  // 4048 x 3036
      {"photos/heic-iphone.heic", 320, 240},         // HEIC 4032 x 3024
      {"photos/heic-iphone7.heic", 320, 240},
      {"photos/noexif.jpg", 320, 241},               // 250 x 188: enlarged, as the page does up to 640
      {"photos/png_exif_gen.png", 320, 180},         // PNG 160 x 90
      {"photos/orientation/f6t.jpg", 320, 533},      // stored 80 x 48 with orientation 6: upright
      {"photos/orientation/f3t.jpg", 320, 533},
  };
  std::vector<core::ImageJob> jobs;
  for (const auto& c : cases) jobs.push_back(whole(kMedia + c.file));
  const auto answers = sharedPool().run(jobs, 320);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    const Size s = jpegSize(answers[i].jpeg);
    EXPECT_EQ(s.w, cases[i].w);
    EXPECT_EQ(s.h, cases[i].h);
  }
}

// Each job names a byte range inside the raw file, and the orientation comes from the job because
// it is the raw file's and not the embedded JPEG's.
TEST(ImageService, RawPreviewsByRangeTurnedByTheRawFilesOrientation) {
  const auto [nefAt, nefLen] = embedded("raw/Nikon-preview.nef");  // 1280 x 854 JpgFromRaw
  ASSERT_GT(nefLen, 2000u);
  const std::string nef = kMedia + "raw/Nikon-preview.nef";
  const auto answers = sharedPool().run({{nef, nefAt, nefLen, 1},
                                         {nef, nefAt, nefLen, 6},
                                         {nef, nefAt, nefLen, 8},
                                         {nef, nefAt, nefLen, 3},
                                         {nef, nefAt, nefLen + 100000, 1}},  // past the end: up to it
                                        320);
  // The width applies before the turn: 1280 x 854 shrinks to 320 x 214 (213.5 rounded up), and
  // orientations 6 and 8 then swap the sides to 214 x 320. Orientation 3 is a half turn and keeps
  // them.
  const Size expect[] = {{320, 214}, {214, 320}, {214, 320}, {320, 214}, {320, 214}};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    const Size s = jpegSize(answers[i].jpeg);
    EXPECT_EQ(s.w, expect[i].w);
    EXPECT_EQ(s.h, expect[i].h);
  }
  // A quarter turn for 6 and for 8 goes opposite ways: the two pictures differ.
  EXPECT_NE(answers[1].jpeg, answers[2].jpeg);

  // A portrait picture with orientation 6 is taken as upright already.
  TempDir dir;
  const std::string tall = dir / "tall.jpg";
  writeFile(tall, readFile(kMedia + "photos/orientation/f1t.jpg"));  // 48 x 80, orientation 1
  const auto portrait = sharedPool().run({{tall, 0, 1u << 20, 6}}, 64);
  ASSERT_TRUE(portrait[0].ok) << portrait[0].error;
  // 48 x 80 at width 64 is 80 * 64 / 48 = 107 high. Had the quarter turn been applied to this
  // picture, the longer side would no longer be its height.
  EXPECT_EQ(jpegSize(portrait[0].jpeg).h, 107);
}

// A JPEG made from `from` at `width` (its colours inverted when asked), as the bytes of a file.
std::string jpegFrom(const std::string& from, int width, bool invert, int cropHeight = 0) {
  // `a` holds the current picture and `b` receives the result of each step. After the swap `b` is
  // the older picture, and releasing it is fine because libvips keeps its own reference to the
  // input of an operation.
  VipsImage* a = nullptr;
  VipsImage* b = nullptr;
  // The huge height leaves the width as the only bound, and no_rotate keeps the pixels as stored,
  // so a preview matches the stored main picture: f6t stays 80 x 48. libvips does not copy the
  // input buffer, so `from` must live until the save below has read it.
  EXPECT_EQ(vips_thumbnail_buffer(const_cast<char*>(from.data()), from.size(), &a, width, "height", VIPS_MAX_COORD,
                                  "no_rotate", TRUE, nullptr), 0);
  if (invert) {
    EXPECT_EQ(vips_invert(a, &b, nullptr), 0);
    std::swap(a, b);
    g_object_unref(b);
  }
  // Keeps the top `cropHeight` rows at full width, which changes the proportions: 2400 x 1600
  // becomes 2400 x 1200.
  if (cropHeight) {
    EXPECT_EQ(vips_crop(a, &b, 0, 0, vips_image_get_width(a), cropHeight, nullptr), 0);
    std::swap(a, b);
    g_object_unref(b);
  }
  void* out = nullptr;
  size_t len = 0;
  // libvips works lazily, so the decoding, inverting and cropping set up above mostly run here,
  // while the JPEG is written.
  EXPECT_EQ(vips_jpegsave_buffer(a, &out, &len, "Q", 90, nullptr), 0);
  g_object_unref(a);
  // Copied into the string first, since the buffer was allocated by libvips and is released with
  // g_free on the next line.
  std::string bytes(static_cast<char*>(out), len);
  g_free(out);
  return bytes;
}

// Average over all pixels and bands, or -1 when the bytes cannot be read. Inverting an 8-bit
// picture turns a mean of m into 255 - m, which lets a test tell from brightness alone which
// source an answer was made from. Re-encoding shifts the mean a little, hence the tolerances.
double meanOf(const std::vector<std::uint8_t>& jpeg) {
  VipsImage* im = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  double mean = -1;
  if (im) vips_avg(im, &mean, nullptr);
  if (im) g_object_unref(im);
  return mean;
}

TEST(ImageService, AJpegsOwnPreviewStandsInWhenItIsLargeEnoughAndWhole) {
  TempDir dir;
  const std::string photo = readFile(kMedia + "photos/canon-dslr.jpg");  // 5184 x 3456
  // Previews inverted, so the answer shows which picture it was made from.
  const std::string withPreview = dir / "mpf.jpg";
  // 2400 pixels meet the widths asked below in different ways: for 1600 the preview is shrunk, for
  // 1920 it lies exactly on the limit of a quarter more (1920 * 1.25 = 2400) and is passed on, and
  // for 3000 it is too small.
  const std::string preview = jpegFrom(photo, 2400, true);
  writeFile(withPreview, test::withMpf(photo, preview));
  const std::string cropped = dir / "cropped.jpg";
  // At 2400 x 1200 the preview is 2:1 while the photo is 3:2, so its shape gives it away as a part
  // of the picture.
  writeFile(cropped, test::withMpf(photo, jpegFrom(photo, 2400, true, 1200)));  // not the whole picture
  const std::string plain = kMedia + "photos/canon-dslr.jpg";

  const auto screen = sharedPool().run({whole(plain), whole(withPreview), whole(cropped)}, 1600);
  const auto larger = sharedPool().run({whole(withPreview)}, 3000);  // more than the preview has
  // A preview at most a quarter wider than asked goes as it is, for the page to decode once.
  const auto asItIs = sharedPool().run({whole(withPreview)}, 1920);
  ASSERT_TRUE(asItIs[0].ok) << asItIs[0].error;
  // Equal byte for byte, so the preview was handed over without being decoded and encoded again.
  EXPECT_EQ(asItIs[0].jpeg, std::vector<std::uint8_t>(preview.begin(), preview.end()));
  const auto thumb = sharedPool().run({whole(plain), whole(withPreview)}, 320);
  for (const auto* set : {&screen, &larger, &thumb})
    for (const auto& a : *set) ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(jpegSize(screen[1].jpeg).w, 1600);
  EXPECT_EQ(jpegSize(screen[1].jpeg).h, 1067);
  EXPECT_EQ(jpegSize(larger[0].jpeg).w, 3000);
  const double original = meanOf(screen[0].jpeg);
  // A mean near 127.5 would look the same inverted, and the checks below would prove nothing. A
  // gap of more than 20 between the two means leaves ample room beside the tolerance of 3.
  ASSERT_GT(std::abs(original - (255 - original)), 20) << "the test photo must not be mid-grey";
  EXPECT_NEAR(meanOf(screen[1].jpeg), 255 - original, 3);  // from the preview
  EXPECT_NEAR(meanOf(screen[2].jpeg), original, 3);        // a cropped preview is passed over
  EXPECT_NEAR(meanOf(larger[0].jpeg), original, 3);        // too small: the full picture
  EXPECT_NEAR(meanOf(thumb[1].jpeg), 255 - meanOf(thumb[0].jpeg), 3);

  // The main picture's orientation turns its preview: stored 80 x 48 with orientation 6.
  const std::string turned = dir / "turned.jpg";
  const std::string f6 = readFile(kMedia + "photos/orientation/f6t.jpg");
  // Made 80 wide without turning, so the preview has the stored 80 x 48 shape of the main picture
  // and needs the same quarter turn to 48 x 80.
  writeFile(turned, test::withMpf(f6, jpegFrom(f6, 80, true)));
  const auto upright = sharedPool().run({whole(turned), whole(kMedia + "photos/orientation/f6t.jpg")}, 48);
  ASSERT_TRUE(upright[0].ok && upright[1].ok);
  EXPECT_EQ(jpegSize(upright[0].jpeg).w, 48);
  EXPECT_EQ(jpegSize(upright[0].jpeg).h, 80);
  EXPECT_NEAR(meanOf(upright[0].jpeg), 255 - meanOf(upright[1].jpeg), 6);
  const auto wider = sharedPool().run({whole(turned)}, 64);  // the preview is 48 wide upright
  ASSERT_TRUE(wider[0].ok);
  EXPECT_EQ(jpegSize(wider[0].jpeg).h, 107);
  // Here the mean matches the main picture itself, not its inverse: a preview 48 wide does not
  // reach 64, so the full picture was decoded.
  EXPECT_NEAR(meanOf(wider[0].jpeg), meanOf(upright[1].jpeg), 6);
}

// Takes a landscape photo of 3:2, one of 4:3 and a tiny turned picture through the same widths.
// The first two must come out at exactly the width asked, while the tiny one keeps its own upright
// size.
TEST(ImageService, ScreenSizePicturesAreExactlyTheWidthAskedAndUpright) {
  // Decoded at a power-of-two scale, then reduced: the widths of a window, and a turned photo.
  const std::string photo = kMedia + "photos/canon-dslr.jpg";
  const std::string phone = kMedia + "photos/IMG_20180725_163423.jpg";  // 4048 x 3036
  // All four lie above 640, up to which small pictures are enlarged. That is why f6t stays 48 x 80
  // here but grows to 320 x 533 in the whole-file test.
  for (unsigned width : {1280u, 1440u, 1920u, 2560u}) {
    SCOPED_TRACE(width);
    const auto a = sharedPool().run({whole(photo), whole(phone), whole(kMedia + "photos/orientation/f6t.jpg")}, width);
    for (const auto& one : a) ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(jpegSize(a[0].jpeg).w, int(width));
    // For 1280 the exact height is 853.3, for 1440 it is 960; the tolerance of 1 covers rounding
    // either way.
    EXPECT_NEAR(jpegSize(a[0].jpeg).h, width * 3456.0 / 5184, 1);
    EXPECT_EQ(jpegSize(a[1].jpeg).w, int(width));
    EXPECT_EQ(jpegSize(a[2].jpeg).w, 48);  // 48 x 80 upright: never enlarged past a thumbnail's width
    EXPECT_EQ(jpegSize(a[2].jpeg).h, 80);
  }
}

TEST(ImageService, BadRangesAnswerTheirOwnErrors) {
  TempDir dir;
  const std::string photo = kMedia + "photos/canon-dslr.jpg";
  const std::uint64_t size = readFile(photo).size();
  // A sparse file bigger than the in-memory bound.
  const std::string big = dir / "big.jpg";
  { std::ofstream(big, std::ios::binary) << readFile(photo); }
  // Stretches the copy to 80 MiB with a hole, so the file is large without taking the space. The
  // JPEG at its start stays intact, which the last check of this test relies on.
  ASSERT_EQ(::truncate(big.c_str(), off_t(80) << 20), 0);

  // The first two ranges start at or past the end and the third has no length, so all three hold
  // no bytes. The range in the big file starts at 1, so it is not the whole file and must meet the
  // 64 MiB bound.
  const auto answers = sharedPool().run({{photo, size, 100, 1},
                                         {photo, size + 5000, 100, 1},
                                         {photo, 0, 0, 1},
                                         {photo, 1000, 50000, 1},  // the middle of a JPEG
                                         {big, 1, std::uint64_t(80) << 20, 1},
                                         {dir.str(), 0, 100, 1}},
                                        320);
  const char* expect[] = {"The picture's byte range is empty",
                          "The picture's byte range is empty",
                          "The picture's byte range is empty",
                          "The picture could not be read: ",
                          "The picture's byte range is larger than 64 MiB",
                          "Is a directory (os error 21)"};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(answers[i].ok);
    // Only as much as the expected text is compared, because the decoder's message continues with
    // details from the library.
    EXPECT_EQ(answers[i].error.substr(0, std::strlen(expect[i])), expect[i]);
  }
  // The whole sparse file still goes to the decoder as a file, not into memory.
  const auto wholeBig = sharedPool().run({whole(big)}, 320);
  EXPECT_TRUE(wholeBig[0].ok) << wholeBig[0].error;
}

// A PNG whose header says w x h, with no real pixels behind it.
std::string pngHeader(std::uint32_t w, std::uint32_t h) {
  // PNG stores its numbers with the highest byte first.
  auto be = [](std::uint32_t n) {
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  };
  // Frames one chunk as length, type, data and checksum. The length leaves out the 4 letters of
  // the type, so "IHDR" with 13 bytes of data says 13, while the CRC-32 covers type and data
  // together. The checksum has to be right, so that the size in the header is what gets the
  // picture refused.
  auto chunk = [&](const std::string& typeAndData) {
    std::uint32_t crc = 0xffffffff;
    for (unsigned char c : typeAndData) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return be(std::uint32_t(typeAndData.size() - 4)) + typeAndData + be(~crc);
  };
  // The lengths are given explicitly because a string made from a literal ends at its first NUL:
  // the 5 bytes after the height would shrink to 2 and the header would be malformed.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR" + be(w) + be(h) + std::string("\x08\x02\x00\x00\x00", 5)) +
         chunk(std::string("IDAT\x78\x9c", 6)) + chunk("IEND");
}

// Damaged input may give either a partial picture or an error, but the error must come from
// decoding and the helper must survive. The process ids before and after the batch show whether
// one was replaced.
TEST(ImageService, CorruptTruncatedAndHugePicturesNeverTakeAHelperDown) {
  TempDir dir;
  const std::string jpeg = readFile(kMedia + "photos/canon-dslr.jpg");
  const std::string heic = readFile(kMedia + "photos/heic-iphone.heic");
  writeFile(dir / "truncated.jpg", jpeg.substr(0, jpeg.size() / 3));
  writeFile(dir / "header-only.jpg", jpeg.substr(0, 700));
  std::string flipped = jpeg;
  // Damages one byte in 997 and leaves the first 200 alone, so the file is still recognised as a
  // JPEG and the damage reaches the decoder.
  for (std::size_t i = 200; i < flipped.size(); i += 997) flipped[i] = char(~flipped[i]);
  writeFile(dir / "flipped.jpg", flipped);
  writeFile(dir / "truncated.heic", heic.substr(0, heic.size() / 2));
  std::string heicFlipped = heic;
  for (std::size_t i = 100; i < 4000; i += 37) heicFlipped[i] = char(heicFlipped[i] ^ 0x5a);
  writeFile(dir / "flipped.heic", heicFlipped);
  writeFile(dir / "noise.jpg", std::string("\xff\xd8\xff", 3) + std::string(5000, '\x7f'));
  writeFile(dir / "empty.jpg", "");
  writeFile(dir / "text.png", "not a picture at all");
  writeFile(dir / "huge.png", pngHeader(20000, 20000));
  // 10001 x 10000 is 100,010,000 pixels, just over the limit of 100 megapixels, while 20000 x
  // 20000 is four times the limit.
  writeFile(dir / "wide.png", pngHeader(10001, 10000));
  // Not a kind the app shows: refused even though libvips could read it.
  writeFile(dir / "picture.jpg", "P5\n4 4\n255\n" + std::string(16, 'x'));

  // A good picture first, so that a helper is running when its process id is noted. Slots with an
  // id of 0 are skipped in the comparison at the end.
  const auto before = sharedPool().run({whole(kMedia + "photos/noexif.jpg")}, 320);
  ASSERT_TRUE(before[0].ok);
  const auto pids = sharedPool().pids();

  const char* names[] = {"truncated.jpg", "header-only.jpg", "flipped.jpg", "truncated.heic", "flipped.heic",
                         "noise.jpg",     "empty.jpg",       "text.png",    "huge.png",       "wide.png",
                         "picture.jpg"};
  std::vector<core::ImageJob> jobs;
  for (const char* n : names) jobs.push_back(whole(dir / n));
  const auto answers = sharedPool().run(jobs, 320);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (answers[i].ok) EXPECT_GT(jpegSize(answers[i].jpeg).w, 0);  // a partial picture is still a JPEG
    else EXPECT_EQ(answers[i].error.find("image helper"), std::string::npos) << answers[i].error;
  }
  EXPECT_EQ(answers[8].error, "The picture is too large: 20000 x 20000 pixels, more than 100 megapixels");
  EXPECT_EQ(answers[9].error, "The picture is too large: 10001 x 10000 pixels, more than 100 megapixels");
  EXPECT_FALSE(answers[6].ok);
  EXPECT_FALSE(answers[7].ok);
  EXPECT_FALSE(answers[10].ok);
  const auto after = sharedPool().pids();  // no helper died on any of them
  for (std::size_t i = 0; i < pids.size(); ++i)
    if (pids[i]) EXPECT_EQ(after[i], pids[i]);
}

TEST(ImageService, AHelperThatDiesOrStallsAnswersAnErrorAndTheNextPictureWorks) {
  // A pool of its own, since this test costs helpers their lives. The short deadline of 1.5
  // seconds keeps the stalled case below quick.
  imaging::HelperPool pool(helperOptions(1500));
  TempDir dir;
  const std::string good = kMedia + "photos/noexif.jpg";
  // Both files are copies of a sound photo; their names alone make the helper in main crash or
  // hang.
  writeFile(dir / "crash.jpg", readFile(good));
  writeFile(dir / "hang.jpg", readFile(good));

  auto crashed = pool.run({whole(dir / "crash.jpg"), whole(good)}, 320);
  EXPECT_EQ(crashed[0].error, "The image helper stopped while decoding this picture");
  EXPECT_TRUE(crashed[1].ok);

  // Killed from outside while it works on a picture (one helper, so it is the one holding it).
  imaging::HelperPool single({{"/proc/self/exe", imaging::kHelperFlag}, 1, 60000});
  // Looks for the helper's process id every 10 ms, for up to 30 seconds, then waits 300 ms so that
  // the helper has the picture in hand. The pool's deadline of 60 seconds is longer than that, so
  // the answer comes from the kill and not from the timeout.
  std::thread killer([&] {
    for (int i = 0; i < 3000; ++i) {
      if (const pid_t pid = single.pids()[0]; pid > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto killed = single.run({whole(dir / "hang.jpg")}, 320);
  // Joined before the next batch, so no late kill can hit the helper that works on the good
  // picture.
  killer.join();
  EXPECT_EQ(killed[0].error, "The image helper stopped while decoding this picture");
  const auto next = single.run({whole(good)}, 320);
  EXPECT_TRUE(next[0].ok) << next[0].error;

  // Stalled: stopped at the deadline.
  const auto stalled = pool.run({whole(dir / "hang.jpg"), whole(good)}, 320);
  EXPECT_EQ(stalled[0].error, "The image helper took too long over this picture and was stopped");
  EXPECT_TRUE(stalled[1].ok);
  const auto after = pool.run({whole(good)}, 320);
  EXPECT_TRUE(after[0].ok) << after[0].error;
}

// Heights follow from the upright frame at width 240: 160 x 90 gives 135, and 90 x 160 gives
// 426.7, rounded to 427. One clip without frames closes the batch and must fail without spoiling
// the others.
TEST(VideoFrames, EveryFixtureVideoGivesAJpegOfTheAskedWidth) {
  struct Case {
    const char* file;
    int h;  // at width 240
  } cases[] = {
      {"C0001.MP4", 135},                // 160 x 90 H.264
      {"C0002.MP4", 135},
      {"GX010123.MP4", 135},             // moov at the end, 64-bit mdat
      {"DJI_0001.MP4", 135},             // timescale 90000
      {"PXL_20250614_184207.mp4", 427},  // stored portrait, 90 x 160
      {"IMG_1234.MOV", 135},             // HEVC
      {"IMG_1235.MOV", 427},             // 160 x 90 with a quarter-turn rotation matrix: upright
      {"VID-20250614-WA0003.mp4", 135},
      {"export_0001.m4v", 135},
      {"frag_0001.mp4", 135},            // fragmented, no length in the header
      {"mvhd_v1.mp4", 135},
  };
  std::vector<core::ImageJob> jobs;
  for (const auto& c : cases) jobs.push_back(video(kMedia + "video/" + c.file));
  // exiftool's QuickTime.mov sample has a movie header but no frames.
  jobs.push_back(video(kMedia + "video/QuickTime.mov"));
  const auto answers = sharedPool().run(jobs, 240);
  ASSERT_EQ(answers.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    const Size s = jpegSize(answers[i].jpeg);
    EXPECT_EQ(s.w, 240);
    EXPECT_EQ(s.h, cases[i].h);
  }
  EXPECT_EQ(answers.back().error, "The video has no frame to show");
  // The frame a second in, or a third into a shorter clip: the 2 s and 5 s clips of the same test
  // pattern (its clock drawn in the picture) show different frames; the portrait one turned by
  // its matrix differs from the one stored portrait.
  EXPECT_NE(answers[0].jpeg, answers[1].jpeg);
  EXPECT_NE(answers[4].jpeg, answers[6].jpeg);
}

// Puts broken and foreign files around two copies of a good clip, at positions 4 and 11. Both must
// match the answer from before the batch byte for byte, so a failure leaves nothing behind in the
// helper that changes a later job.
TEST(VideoFrames, BrokenVideosAndOtherFilesFailAloneMidBatch) {
  TempDir dir;
  const std::string moovFirst = readFile(kMedia + "video/C0002.MP4");
  const std::string moovLast = readFile(kMedia + "video/GX010123.MP4");
  writeFile(dir / "cut-moov-first.mp4", moovFirst.substr(0, moovFirst.size() / 3));
  writeFile(dir / "cut-moov-last.mp4", moovLast.substr(0, moovLast.size() / 2));
  std::string flipped = moovFirst;
  // Flips one byte in 101 after the first 3000, so the beginning of the file stays readable.
  for (std::size_t i = 3000; i < flipped.size(); i += 101) flipped[i] = char(~flipped[i]);
  writeFile(dir / "flipped.mp4", flipped);
  // The length of 12 is needed because the text begins with NUL bytes. The literal is split after
  // \x18 since the "f" of "ftyp" is a hex digit too and would be read as part of the escape.
  writeFile(dir / "noise.mp4", std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(20000, '\x5a'));
  writeFile(dir / "empty.mp4", "");
  writeFile(dir / "notes.mov", "not a video at all, only words\n");
  const std::string good = kMedia + "video/C0001.MP4";

  const auto before = sharedPool().run({video(good)}, 320);
  ASSERT_TRUE(before[0].ok) << before[0].error;
  const auto pids = sharedPool().pids();
  const auto answers = sharedPool().run({video(dir / "cut-moov-first.mp4"), video(dir / "cut-moov-last.mp4"),
                                         video(dir / "flipped.mp4"), video(dir / "noise.mp4"), video(good),
                                         video(dir / "empty.mp4"), video(dir / "notes.mov"),
                                         video(kMedia + "photos/noexif.jpg"), video(kMedia + "photos/PNG.png"),
                                         video(dir / "gone.mp4"), video(dir.str()), video(good)},
                                        320);
  ASSERT_EQ(answers.size(), 12u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    // The flipped and cut files may or may not give a frame. If not, the error must not be one of
    // the pool's own messages about a stopped or stalled helper.
    if (answers[i].ok) EXPECT_EQ(jpegSize(answers[i].jpeg).w, 320);  // what could be decoded, at the asked width
    else EXPECT_EQ(answers[i].error.find("image helper"), std::string::npos) << answers[i].error;
  }
  EXPECT_EQ(answers[1].error.rfind("The video could not be decoded: ", 0), 0u) << answers[1].error;
  EXPECT_FALSE(answers[3].ok);
  EXPECT_EQ(answers[4].jpeg, before[0].jpeg);
  EXPECT_FALSE(answers[5].ok);
  EXPECT_EQ(answers[6].error, "The file is not a video of a kind the decoders know");
  EXPECT_EQ(answers[7].error, "The file is not a video (image/jpeg)");
  EXPECT_EQ(answers[8].error, "The file is not a video (image/png)");
  EXPECT_EQ(answers[9].error, "No such file or directory (os error 2)");
  EXPECT_FALSE(answers[10].ok);
  EXPECT_EQ(answers[11].jpeg, before[0].jpeg);
  const auto after = sharedPool().pids();  // no helper died on any of them
  for (std::size_t i = 0; i < pids.size(); ++i)
    if (pids[i]) EXPECT_EQ(after[i], pids[i]);
}

TEST(VideoFrames, AVideoPastItsTimeLimitAnswersAnError) {
  // In this process, as the helper would: no time at all to decode.
  ASSERT_TRUE(imaging::startVideo());
  // The last argument is the time limit; 0 is used up before the first frame. The second call
  // leaves it at its default and shows that the same clip decodes after a timeout.
  const auto late = imaging::makeVideoThumbnail(video(kMedia + "video/C0001.MP4"), 320, 0);
  EXPECT_EQ(late.error, "The video took too long to decode");
  const auto inTime = imaging::makeVideoThumbnail(video(kMedia + "video/C0001.MP4"), 320);
  EXPECT_TRUE(inTime.ok) << inTime.error;
}

// Connects the command's image service to the shared pool, so invoke runs the whole path from JSON
// arguments to helper processes.
core::Platform platform() {
  core::Platform p;
  p.images = [](const std::vector<core::ImageJob>& jobs, unsigned width) { return sharedPool().run(jobs, width); };
  return p;
}

// One answer out of a make_thumbs body: the JPEG, or the error text when `error` is set.
struct Record {
  bool error;
  std::string bytes;
};
// Each record begins with 4 bytes, lowest first: the top bit marks an error and the other 31 give
// the length. So 05 00 00 80 announces an error text of 5 bytes. The position must end exactly at
// the end of the body, so leftover bytes fail the test.
std::vector<Record> split(const core::Bytes& body) {
  std::vector<Record> out;
  std::size_t p = 0;
  while (p + 4 <= body.size()) {
    const std::uint32_t n = body[p] | body[p + 1] << 8 | body[p + 2] << 16 | std::uint32_t(body[p + 3]) << 24;
    const std::size_t len = n & 0x7fffffff;
    out.push_back({(n & 0x80000000u) != 0, std::string(body.begin() + long(p + 4), body.begin() + long(p + 4 + len))});
    p += 4 + len;
  }
  EXPECT_EQ(p, body.size());
  return out;
}

// The same photo stands on both sides of the missing file. The third record must equal the first,
// which shows that the error took up one record and shifted nothing.
TEST(MakeThumbs, AMissingFileMidBatchAnswersItsOwnError) {
  const Json image = {{"path", kMedia + "photos/canon-dslr.jpg"}, {"start", 0}, {"len", 1u << 30}, {"orient", 1}};
  Json gone = image;
  gone["path"] = kMedia + "photos/gone.jpg";
  const core::Outcome o = core::invoke("make_thumbs", {{"images", {image, gone, image}}, {"width", 200}}, platform());
  ASSERT_EQ(o.kind, core::Outcome::Kind::Bytes);
  const auto records = split(o.bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].error);
  EXPECT_EQ(jpegSize({records[0].bytes.begin(), records[0].bytes.end()}).w, 200);
  EXPECT_TRUE(records[1].error);
  EXPECT_EQ(records[1].bytes, "No such file or directory (os error 2)");
  EXPECT_EQ(records[2].bytes, records[0].bytes);

  // The width is kept within 16..4096.
  const core::Outcome tiny = core::invoke("make_thumbs", {{"images", {image}}, {"width", 1}}, platform());
  // With a single image the body is one record, so skipping its 4-byte header leaves the JPEG. The
  // width of 1 that was asked became 16.
  EXPECT_EQ(jpegSize({tiny.bytes.begin() + 4, tiny.bytes.end()}).w, 16);
  EXPECT_TRUE(split(core::invoke("make_thumbs", {{"images", Json::array()}, {"width", 320}}, platform()).bytes).empty());
}

TEST(MakeThumbs, VideosAndPicturesShareABatch) {
  const Json photo = {{"path", kMedia + "photos/canon-dslr.jpg"}, {"start", 0}, {"len", 1u << 30}, {"orient", 1}};
  Json clip = {{"path", kMedia + "video/C0001.MP4"}, {"start", 0}, {"len", 1u << 30}, {"orient", 1}, {"video", true}};
  // The same clip with the flag off, so the only difference between the first and third job is
  // which decoders get it.
  Json asPicture = clip;
  asPicture["video"] = false;
  const auto records = split(core::invoke("make_thumbs", {{"images", {clip, photo, asPicture}}, {"width", 200}}, platform()).bytes);
  ASSERT_EQ(records.size(), 3u);
  ASSERT_FALSE(records[0].error) << records[0].bytes;
  EXPECT_EQ(jpegSize({records[0].bytes.begin(), records[0].bytes.end()}).w, 200);
  EXPECT_FALSE(records[1].error);
  // Without the flag a video goes to the picture decoders, which do not read it.
  EXPECT_TRUE(records[2].error);
  EXPECT_EQ(records[2].bytes.rfind("The picture could not be read: ", 0), 0u) << records[2].bytes;
}

// Arguments are refused before any image work, so "/x.jpg" need not exist. Each case spoils one
// thing in an otherwise valid call and compares the full text, including the name of the argument
// blamed.
TEST(MakeThumbs, ArgumentErrorsAndNoService) {
  const Json image = {{"path", "/x.jpg"}, {"start", 0}, {"len", 10}, {"orient", 1}};
  Json noPath = image;
  noPath.erase("path");
  Json badOrient = image;
  badOrient["orient"] = 9;
  Json negative = image;
  negative["start"] = -1;
  Json textFlag = image;
  textFlag["video"] = "yes";
  const struct {
    Json args;
    const char* error;
  } cases[] = {
      {{{"width", 320}}, "invalid args `images` for command `make_thumbs`: command make_thumbs missing required key images"},
      {{{"images", "x"}, {"width", 320}},
       "invalid args `images` for command `make_thumbs`: invalid type: string \"x\", expected a sequence of maps"},
      {{{"images", {1}}, {"width", 320}},
       "invalid args `images` for command `make_thumbs`: invalid type: integer `1` at position 0, expected a map"},
      {{{"images", {noPath}}, {"width", 320}},
       "invalid args `path` for command `make_thumbs`: command make_thumbs missing required key path"},
      {{{"images", {badOrient}}, {"width", 320}},
       "invalid args `orient` for command `make_thumbs`: invalid value: integer `9`, expected a whole number of at most 8"},
      {{{"images", {negative}}, {"width", 320}},
       "invalid args `start` for command `make_thumbs`: invalid value: integer `-1`, expected a whole number of at least 0"},
      {{{"images", {textFlag}}, {"width", 320}},
       "invalid args `video` for command `make_thumbs`: invalid type: string \"yes\", expected a boolean"},
      {{{"images", {image}}, {"width", 2.5}},
       "invalid args `width` for command `make_thumbs`: invalid type: floating point `2.5`, expected a whole number of at "
       "least 0"},
      {{{"images", Json(std::vector<Json>(65, image))}, {"width", 320}},
       "invalid args `images` for command `make_thumbs`: invalid length 65, expected at most 64 images"},
  };
  for (const auto& c : cases) {
    const core::Outcome o = core::invoke("make_thumbs", c.args, platform());
    EXPECT_EQ(o.error, c.error) << c.args.dump();
  }
  // Valid arguments but a default platform: the missing service is reported as an error text
  // instead of being called.
  EXPECT_EQ(core::invoke("make_thumbs", {{"images", {image}}, {"width", 320}}).error, "This host has no image service");
  EXPECT_EQ(core::commandWeight("make_thumbs"), core::Weight::Heavy);
  EXPECT_TRUE(core::answersInBytes("make_thumbs"));
}

TEST(ImageRequest, FramingRoundTripsAndRefusesBrokenBodies) {
  // The start is larger than 32 bits can hold (4,294,967,295), so a field cut short would show.
  // The path has a space and a letter of two bytes in UTF-8.
  const core::ImageJob job{"/a b/ç.jpg", 12345678901ull, 77, 6};
  const core::Bytes framed = core::encodeImageRequest(job, 320);
  // A length of 4 bytes, 28 bytes of fixed fields, then the path, counted in bytes and not in
  // letters. The decoder takes what follows the length, hence the + 4 and - 4 in the calls below.
  ASSERT_EQ(framed.size(), 4 + 28 + job.path.size());
  const auto r = core::decodeImageRequest(framed.data() + 4, framed.size() - 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 320u);
  EXPECT_EQ(r->job.path, job.path);
  EXPECT_EQ(r->job.start, job.start);
  EXPECT_EQ(r->job.len, job.len);
  EXPECT_EQ(r->job.orient, 6u);
  EXPECT_FALSE(r->job.video);
  const core::Bytes clip = core::encodeImageRequest({"/v.mp4", 0, 9, 1, true}, 320);
  const auto v = core::decodeImageRequest(clip.data() + 4, clip.size() - 4);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->job.video);
  EXPECT_EQ(v->job.len, 9u);
  // Passing just the 28 fixed bytes leaves an empty path, which is refused.
  EXPECT_FALSE(core::decodeImageRequest(framed.data() + 4, 28));  // no path
  core::Bytes bad = framed;
  // The width comes first after the length, lowest byte first. 320 is stored as 0x40 0x01, and
  // overwriting both bytes gives 8, below the minimum of 16.
  bad[4] = 8;  // width 8
  bad[5] = 0;
  EXPECT_FALSE(core::decodeImageRequest(bad.data() + 4, bad.size() - 4));
  bad = framed;
  bad.back() = 0;  // NUL in the path
  EXPECT_FALSE(core::decodeImageRequest(bad.data() + 4, bad.size() - 4));
  bad = framed;
  bad[12] = 2;  // a kind of job there is not
  EXPECT_FALSE(core::decodeImageRequest(bad.data() + 4, bad.size() - 4));
}

}  // namespace
}  // namespace tidewick

// Runs either as the test program or, when a pool starts it with the helper flag, as an image
// helper. The flag must be checked before anything else: otherwise each helper would run the whole
// test suite and start helpers in turn.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], tidewick::imaging::kHelperFlag) == 0) {
    // Stand-ins for a decoder that crashes or hangs on a picture.
    return tidewick::imaging::runImageHelper(0, 1, argv[0], [](const tidewick::core::ImageRequest& r) {
      // The hook sees each request and acts on the file name alone. The sizes are compared before
      // subtracting because an unsigned difference would wrap around for a shorter path, and the
      // leading slash makes the whole file name match.
      const std::string& p = r.job.path;
      if (p.size() >= 10 && p.compare(p.size() - 10, 10, "/crash.jpg") == 0) std::abort();
      if (p.size() >= 9 && p.compare(p.size() - 9, 9, "/hang.jpg") == 0)
        for (;;) ::pause();
    });
  }
  // The test process needs libvips as well, since jpegSize, jpegFrom and meanOf call it directly,
  // so it must be ready before the first test runs.
  if (VIPS_INIT(argv[0]) != 0) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
