#include "imaging/thumbnailer.h"

#include <vips/vips.h>

#include <memory>
#include <string>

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

// From the header to the JPEG, for a file (`path`) or bytes in memory (`data`).
core::ImageAnswer thumbnail(const char* path, const std::uint8_t* data, std::size_t size, unsigned width,
                            unsigned orient, std::uint64_t maxPixels) {
  width = core::clampThumbWidth(width);
  vips_error_clear();  // a warning left by the last picture is not this one's error

  // The header only (loading is lazy): refuse a picture too large before any pixel is decoded.
  ImageRef head;
  head.p = path ? vips_image_new_from_file(path, nullptr) : vips_image_new_from_buffer(data, size, "", nullptr);
  if (!head.p) return failure("The picture could not be read: " + vipsError());
  const std::uint64_t w = std::uint64_t(vips_image_get_width(head.p));
  const std::uint64_t h = std::uint64_t(vips_image_get_height(head.p));
  if (w * h > maxPixels)
    return failure("The picture is too large: " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                   std::to_string(maxPixels / 1000000) + " megapixels");

  // Shrink-on-load where the format has it (JPEG, HEIC's own thumbnails); upright by EXIF.
  ImageRef thumb;
  const VipsSize fit = width <= kUpscaleMax ? VIPS_SIZE_BOTH : VIPS_SIZE_DOWN;
  const int rc = path ? vips_thumbnail(path, &thumb.p, int(width), "height", VIPS_MAX_COORD, "size", fit, nullptr)
                      : vips_thumbnail_buffer(const_cast<std::uint8_t*>(data), size, &thumb.p, int(width), "height",
                                              VIPS_MAX_COORD, "size", fit, nullptr);
  if (rc != 0) return failure("The picture could not be decoded: " + vipsError());

  // A raw file's preview does not record which way up the camera was held.
  VipsAngle angle = VIPS_ANGLE_D0;
  const bool landscape = vips_image_get_height(thumb.p) <= vips_image_get_width(thumb.p);
  if (orient == 3) angle = VIPS_ANGLE_D180;
  else if (orient == 6 && landscape) angle = VIPS_ANGLE_D90;
  else if (orient == 8 && landscape) angle = VIPS_ANGLE_D270;
  if (angle != VIPS_ANGLE_D0) {
    ImageRef turned;
    if (vips_rot(thumb.p, &turned.p, angle, nullptr) != 0) return failure("The picture could not be turned: " + vipsError());
    std::swap(thumb.p, turned.p);
  }

  return jpegOf(thumb.p, width, "The picture could not be decoded: ");
}

}  // namespace

core::ImageAnswer jpegOf(VipsImage* image, unsigned width, const std::string& failed) {
  void* out = nullptr;
  size_t outLen = 0;
  if (vips_jpegsave_buffer(image, &out, &outLen, "Q", width <= kUpscaleMax ? kThumbQuality : kScreenQuality, "strip", TRUE, nullptr) != 0)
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
  // The whole file goes to the decoder by name, so JPEG loads shrink while they read.
  if (job.start == 0 && job.len >= size) return thumbnail(native->c_str(), nullptr, 0, width, job.orient, core::kThumbMaxPixels);

  // A range (a raw file's preview) is read into memory, bounded.
  const std::uint64_t want = std::min(job.len, size - job.start);
  if (want > core::kThumbMaxRange) return failure("The picture's byte range is larger than 64 MiB");
  core::Outcome read = core::readRange(job.path, job.start, want);
  if (!read.ok()) return failure(read.error);
  return thumbnailOfBytes(read.bytes.data(), read.bytes.size(), width, job.orient, core::kThumbMaxPixels);
}

}  // namespace tidewick::imaging
