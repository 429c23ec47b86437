// UTF-8 checks and the lossy conversion used for file names and decoded URL paths.
#pragma once

#include <string>
#include <string_view>

namespace tidewick::core {

bool isValidUtf8(std::string_view bytes);

// Valid sequences kept, each maximal invalid part replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes);

}  // namespace tidewick::core
