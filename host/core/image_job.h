// What the image service is asked and what it answers: one picture of a file, of a byte range
// of it, or a frame of a video, made into a JPEG of a given width. The decoding itself runs outside the core.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tidewick::core {

struct ImageJob {
  std::string path;
  std::uint64_t start = 0;  // the range that holds the picture; the whole file when it covers it
  std::uint64_t len = 0;
  unsigned orient = 1;      // a raw file's EXIF orientation, for a preview that does not carry its own
  bool video = false;       // one frame of the video the whole file holds, rather than a picture
};

struct ImageAnswer {
  bool ok = false;
  std::vector<std::uint8_t> jpeg;  // ok
  std::string error;               // !ok: the text the page gets
};

// Makes every job's JPEG `width` pixels wide; one answer per job, in order. Must not throw.
using ImageService = std::function<std::vector<ImageAnswer>(const std::vector<ImageJob>& jobs, unsigned width)>;

}  // namespace tidewick::core
