#include "imaging/thumbnailer.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/jpeg_previews.h"
#include "core/os.h"
#include "core/read_range.h"
#include "core/thumbs.h"

namespace tidewick::imaging {
namespace {

constexpr int kThumbQuality = 75;   // as the page's own thumbnails
constexpr int kScreenQuality = 90;  // pictures wider than thumbnails are seen full window
constexpr unsigned kUpscaleMax = 640;  // up to this width a small picture is enlarged, as the page does

struct ImageRef {
  VipsImage* p = nullptr;
  ~ImageRef() {
    if (p) g_object_unref(p);
  }
};

// libvips' last error, one line, then cleared.
std::string vipsError() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text.empty() ? "unknown error" : text;
}

core::ImageAnswer failure(std::string text) { return core::ImageAnswer{false, {}, std::move(text)}; }

}  // namespace

bool startVips(const char* argv0) {
  if (VIPS_INIT(argv0) != 0) return false;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);
  vips_block_untrusted_set(TRUE);
  // Every loader off, then only those for the kinds of picture the app lists.
  vips_operation_block_set("VipsForeignLoad", TRUE);
  vips_operation_block_set("VipsForeignLoadJpeg", FALSE);
  vips_operation_block_set("VipsForeignLoadPng", FALSE);
  vips_operation_block_set("VipsForeignLoadHeif", FALSE);
  return true;
}

namespace {

// Reads up to `count` bytes at `at`; the bytes read.
std::vector<std::uint8_t> readAt(core::os::ReadFile& file, std::uint64_t at, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  int error = 0;
  std::size_t got = 0;
  if (file.seek(at) != 0) return {};
  while (got < count) {
    const std::int64_t n = file.read(out.data() + got, count - got, error);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  out.resize(got);
  return out;
}

// A picture's header (loading is lazy): refuses one too large before any pixel is decoded.
core::ImageAnswer checkSize(VipsImage* head, std::uint64_t maxPixels) {
  const std::uint64_t w = std::uint64_t(vips_image_get_width(head));
  const std::uint64_t h = std::uint64_t(vips_image_get_height(head));
  if (w * h > maxPixels)
    return failure("The picture is too large: " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                   std::to_string(maxPixels / 1000000) + " megapixels");
  return core::ImageAnswer{true, {}, {}};
}

// Turns `image` in place by a raw file's orientation (`orient`), which its preview does not record.
bool turnForRaw(ImageRef& image, unsigned orient) {
  VipsAngle angle = VIPS_ANGLE_D0;
  const bool landscape = vips_image_get_height(image.p) <= vips_image_get_width(image.p);
  if (orient == 3) angle = VIPS_ANGLE_D180;
  else if (orient == 6 && landscape) angle = VIPS_ANGLE_D90;
  else if (orient == 8 && landscape) angle = VIPS_ANGLE_D270;
  if (angle == VIPS_ANGLE_D0) return true;
  ImageRef turned;
  if (vips_rot(image.p, &turned.p, angle, nullptr) != 0) return false;
  std::swap(image.p, turned.p);
  return true;
}

// A JPEG wider than a thumbnail (a picture for the full window): decoded at the largest scale of
// 1/2, 1/4 or 1/8 that keeps it at least `width` wide upright, then reduced with a linear filter.
// vips_thumbnail's Lanczos reduce took longer than the decode itself. 1 when it is not a JPEG.
int screenJpeg(const char* path, const std::uint8_t* data, std::size_t size, unsigned width, bool noRotate,
               VipsImage** out) {
  ImageRef head;
  head.p = path ? vips_image_new_from_file(path, nullptr) : vips_image_new_from_buffer(data, size, "", nullptr);
  if (!head.p) return -1;
  const char* loader = nullptr;
  if (vips_image_get_string(head.p, "vips-loader", &loader) != 0 || !loader || std::strncmp(loader, "jpegload", 8) != 0) {
    vips_error_clear();
    return 1;
  }
  const int orientation = noRotate ? 1 : vips_image_get_orientation(head.p);
  const bool quarter = orientation >= 5 && orientation <= 8;
  const int upright = quarter ? vips_image_get_height(head.p) : vips_image_get_width(head.p);
  int factor = 1;
  for (int f : {8, 4, 2}) {
    if ((upright + f - 1) / f >= int(width)) {
      factor = f;
      break;
    }
  }
  ImageRef image;
  image.p = path ? vips_image_new_from_file(path, "shrink", factor, nullptr)
                 : vips_image_new_from_buffer(data, size, "", "shrink", factor, nullptr);
  if (!image.p) return -1;
  if (orientation > 1 && orientation <= 8) {
    ImageRef turned;
    if (vips_autorot(image.p, &turned.p, nullptr) != 0) return -1;
    std::swap(image.p, turned.p);
  }
  const int w = vips_image_get_width(image.p);
  if (w > int(width)) {
    ImageRef reduced;
    if (vips_resize(image.p, &reduced.p, double(width) / w, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0) return -1;
    std::swap(image.p, reduced.p);
  }
  *out = image.p;
  image.p = nullptr;
  return 0;
}

// Shrink-on-load where the format has it (JPEG by 2, 4 or 8 while decoding, HEIC's own
// thumbnails), then a resize to exactly `width`.
int shrink(const char* path, const std::uint8_t* data, std::size_t size, unsigned width, bool noRotate, VipsImage** out) {
  if (width > kUpscaleMax) {
    const int rc = screenJpeg(path, data, size, width, noRotate, out);
    if (rc <= 0) return rc;
  }
  const VipsSize fit = width <= kUpscaleMax ? VIPS_SIZE_BOTH : VIPS_SIZE_DOWN;
  return path ? vips_thumbnail(path, out, int(width), "height", VIPS_MAX_COORD, "size", fit, "no_rotate", noRotate, nullptr)
              : vips_thumbnail_buffer(const_cast<std::uint8_t*>(data), size, out, int(width), "height", VIPS_MAX_COORD,
                                      "size", fit, "no_rotate", noRotate, nullptr);
}

// From the header to the answer, for a file (`path`) or bytes in memory (`data`).
core::ImageAnswer thumbnail(const char* path, const std::uint8_t* data, std::size_t size, unsigned width,
                            unsigned orient, std::uint64_t maxPixels) {
  width = core::clampThumbWidth(width);
  vips_error_clear();  // a warning left by the last picture is not this one's error

  ImageRef head;
  head.p = path ? vips_image_new_from_file(path, nullptr) : vips_image_new_from_buffer(data, size, "", nullptr);
  if (!head.p) return failure("The picture could not be read: " + vipsError());
  if (auto checked = checkSize(head.p, maxPixels); !checked.ok) return checked;

  ImageRef thumb;
  if (shrink(path, data, size, width, false, &thumb.p) != 0) return failure("The picture could not be decoded: " + vipsError());
  if (!turnForRaw(thumb, orient)) return failure("The picture could not be turned: " + vipsError());
  return jpegOf(thumb.p, width, "The picture could not be decoded: ");
}

// A JPEG file's own smaller copy (its MPF large thumbnail) when one is at least `width` wide
// upright and shows the whole picture; the smallest such. Nothing when there is none or it
// fails, so that the file itself is decoded.
std::optional<core::ImageAnswer> fromPreview(core::os::ReadFile& file, std::uint64_t size, const char* path,
                                             unsigned width) {
  const std::vector<std::uint8_t> headBytes = readAt(file, 0, std::size_t(std::min<std::uint64_t>(size, core::kJpegHeadBytes)));
  const auto found = core::jpegPreviews(headBytes.data(), headBytes.size(), size);
  if (found.empty()) return std::nullopt;

  ImageRef main;
  main.p = vips_image_new_from_file(path, nullptr);
  if (!main.p) return std::nullopt;
  const double mw = vips_image_get_width(main.p), mh = vips_image_get_height(main.p);
  const int orientation = vips_image_get_orientation(main.p);
  const bool quarter = orientation >= 5 && orientation <= 8;

  std::vector<std::uint8_t> best;
  double bestW = 0, bestH = 0;
  bool bestTurned = false;  // the copy's own data asks for a turn
  for (const core::ByteRange& r : found) {
    if (r.len > core::kThumbMaxRange) continue;
    std::vector<std::uint8_t> bytes = readAt(file, r.start, std::size_t(r.len));
    if (bytes.size() != r.len) continue;
    ImageRef head;
    head.p = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (!head.p) continue;
    const double pw = vips_image_get_width(head.p), ph = vips_image_get_height(head.p);
    // The whole picture (not a crop or a letterboxed one), large enough for the width asked.
    if (std::abs(pw / ph - mw / mh) > 0.01 * (mw / mh) || (quarter ? ph : pw) < width) continue;
    if (best.empty() || pw * ph < bestW * bestH) {
      best = std::move(bytes);
      bestW = pw;
      bestH = ph;
      bestTurned = vips_image_get_orientation(head.p) > 1;
    }
  }
  vips_error_clear();
  if (best.empty()) return std::nullopt;
  // Upright already and at most a quarter wider than asked: sent as it is, to be decoded once,
  // by the page, which scales it down to the width on the way (a screen-size picture only).
  if (width > kUpscaleMax && orientation <= 1 && !bestTurned && bestW <= width * 1.25)
    return core::ImageAnswer{true, std::move(best), {}};

  // The main picture's orientation holds for its copy, whatever the copy's own data says.
  ImageRef thumb;
  const unsigned stored = quarter ? unsigned(std::lround(double(width) * bestW / bestH)) : width;
  if (shrink(nullptr, best.data(), best.size(), std::max(1u, stored), true, &thumb.p) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  if (orientation > 1 && orientation <= 8) {
    ImageRef tagged, upright;
    if (vips_copy(thumb.p, &tagged.p, nullptr) != 0) return std::nullopt;
    vips_image_set_int(tagged.p, VIPS_META_ORIENTATION, orientation);
    if (vips_autorot(tagged.p, &upright.p, nullptr) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    std::swap(thumb.p, upright.p);
  }
  auto answer = jpegOf(thumb.p, width, "The picture could not be decoded: ");
  if (!answer.ok) {
    vips_error_clear();
    return std::nullopt;
  }
  return answer;
}

}  // namespace

core::ImageAnswer jpegOf(VipsImage* image, unsigned width, const std::string& failed) {
  void* out = nullptr;
  size_t outLen = 0;
  // Colour at half resolution, as cameras store it: at quality 90 libvips would keep it whole,
  // which makes the page's decode of a screen-size picture half as costly again.
  if (vips_jpegsave_buffer(image, &out, &outLen, "Q", width <= kUpscaleMax ? kThumbQuality : kScreenQuality, "strip", TRUE,
                           "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, nullptr) != 0)
    return failure(failed + vipsError());
  core::ImageAnswer answer{true, {}, {}};
  answer.jpeg.assign(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + outLen);
  g_free(out);
  return answer;
}

core::ImageAnswer thumbnailOfBytes(const std::uint8_t* data, std::size_t size, unsigned width, unsigned orient,
                                   std::uint64_t maxPixels) {
  if (size == 0) return failure("The picture's byte range is empty");
  return thumbnail(nullptr, data, size, width, orient, maxPixels);
}

core::ImageAnswer makeThumbnail(const core::ImageJob& job, unsigned width) {
  int error = 0;
  const auto native = core::os::toNative(job.path, error);
  if (!native) return failure(core::os::errorText(error));
  const auto file = core::os::ReadFile::open(*native, error);
  if (!file) return failure(core::os::errorText(error));
  const std::uint64_t size = file->size().value_or(0);
  if (job.start >= size || job.len == 0) return failure("The picture's byte range is empty");
  if (job.start == 0 && job.len >= size) {
    if (auto answer = fromPreview(*file, size, native->c_str(), core::clampThumbWidth(width))) return *answer;
    // The whole file goes to the decoder by name, so JPEG loads shrink while they read.
    return thumbnail(native->c_str(), nullptr, 0, width, job.orient, core::kThumbMaxPixels);
  }

  // A range (a raw file's preview) is read into memory, bounded.
  const std::uint64_t want = std::min(job.len, size - job.start);
  if (want > core::kThumbMaxRange) return failure("The picture's byte range is larger than 64 MiB");
  core::Outcome read = core::readRange(job.path, job.start, want);
  if (!read.ok()) return failure(read.error);
  return thumbnailOfBytes(read.bytes.data(), read.bytes.size(), width, job.orient, core::kThumbMaxPixels);
}

}  // namespace tidewick::imaging
