// make_thumbs: JPEG thumbnails of many pictures in one answer, made by the host's image service.
// Also the framing of one job between the host and its image helper process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/image_job.h"

namespace tidewick::core {

inline constexpr unsigned kThumbMinWidth = 16;
inline constexpr unsigned kThumbMaxWidth = 4096;
inline constexpr std::size_t kThumbsMaxJobs = 64;
// A picture's pixel count above which it is refused before decoding (memory per image).
inline constexpr std::uint64_t kThumbMaxPixels = 100'000'000;
// The most bytes of a range read into memory for one picture (raw previews are far smaller).
inline constexpr std::uint64_t kThumbMaxRange = 64ull << 20;

// The width as asked, kept within kThumbMinWidth..kThumbMaxWidth.
unsigned clampThumbWidth(std::uint64_t width);

// One body, records as read_heads': per job, in order, a 4-byte little-endian header n, then
// with the top bit clear n bytes of JPEG, with it set (n & 0x7fffffff) bytes of the job's error
// text. A picture that can't be made fails alone.
Outcome makeThumbs(const std::vector<ImageJob>& jobs, std::uint64_t width, const ImageService& service);

// Host -> helper: a 4-byte little-endian length, then width (u32), orient (u32), kind (u32: 0 a
// picture, 1 a video), start (u64), len (u64), all little-endian, then the path's bytes.
Bytes encodeImageRequest(const ImageJob& job, unsigned width);
struct ImageRequest {
  ImageJob job;
  unsigned width = 0;
};
inline constexpr std::size_t kImageRequestMax = 64 << 10;  // a request's body, path included
// Decodes a request's body (after its length); nothing for a body that is not a sound request.
std::optional<ImageRequest> decodeImageRequest(const std::uint8_t* data, std::size_t size);

// Helper -> host: the same 4-byte record header as the command's body, then its bytes.
Bytes encodeImageAnswer(const ImageAnswer& answer);

}  // namespace tidewick::core
