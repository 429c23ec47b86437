#pragma once

namespace tidewick::core {
// The product version, compiled in from the project's CMake version.
const char* version();
}  // namespace tidewick::core
