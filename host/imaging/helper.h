// The image helper process: `tidewick --image-helper`. Reads framed requests (core/thumbs.h)
// on one descriptor and answers each on another, one at a time, until its input ends.
#pragma once

#include <functional>

#include "core/thumbs.h"

namespace tidewick::imaging {

inline constexpr const char* kHelperFlag = "--image-helper";
// The helper's address-space limit: a decoder that runs away fails to allocate instead of
// taking the machine's memory (pictures themselves are capped at kThumbMaxPixels).
inline constexpr unsigned long long kHelperAddressSpace = 4ull << 30;

// Returns the process's exit status. `beforeDecode` lets tests stand in for a decoder that
// crashes or hangs.
int runImageHelper(int in, int out, const char* argv0,
                   const std::function<void(const core::ImageRequest&)>& beforeDecode = {});

}  // namespace tidewick::imaging
