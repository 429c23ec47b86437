// Decoding one picture into a JPEG thumbnail with libvips. Runs only inside the image helper
// process: a picture that crashes the decoder takes the helper down, never the window.
#pragma once

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/image_job.h"

namespace tidewick::imaging {

// Once per process before the first thumbnail: one thread per decode, no operation cache,
// only the loaders for the picture kinds the app shows (JPEG, PNG, HEIC/HEIF).
bool startVips(const char* argv0);

// The picture `job` names as a JPEG `width` pixels wide (height by aspect),
// upright by its EXIF orientation and then turned by `job.orient` as a raw file's preview is.
// A JPEG file's own large-enough preview (MPF) stands in for its full picture. Pictures of more
// than kThumbMaxPixels are refused before they are decoded.
core::ImageAnswer makeThumbnail(const core::ImageJob& job, unsigned width);

// The same for a picture already in memory, with a pixel limit of the caller's.
core::ImageAnswer thumbnailOfBytes(const std::uint8_t* data, std::size_t size, unsigned width, unsigned orient,
                                   std::uint64_t maxPixels);

// `image` as the JPEG sent back, at the quality its width calls for (thumbnails and screen-size
// pictures differ); a failure's text is `failed` followed by libvips' own.
core::ImageAnswer jpegOf(VipsImage* image, unsigned width, const std::string& failed);

}  // namespace tidewick::imaging
