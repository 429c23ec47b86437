// One frame of a video as a JPEG thumbnail, with GStreamer and libvips. Runs only inside the
// image helper process, like the picture decoding: a decoder that crashes takes the helper down.
#pragma once

#include "core/image_job.h"

namespace tidewick::imaging {

// The longest one video may take inside the helper before it answers an error (the helper pool's
// own deadline still stops a decoder that does not come back at all).
inline constexpr int kVideoTimeoutMs = 10000;

// Once per process, after startVips.
bool startVideo();

// The frame at min(1 s, a third of its length) of the video `job.path`, upright by the video's
// rotation and scaled to `width` pixels wide (height by aspect), as a JPEG. Anything that is not a
// video with a picture track fails with its own text; `timeoutMs` bounds the whole attempt.
core::ImageAnswer makeVideoThumbnail(const core::ImageJob& job, unsigned width, int timeoutMs = kVideoTimeoutMs);

}  // namespace tidewick::imaging
