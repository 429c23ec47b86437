/*
 * Hands out the build's TIDEWICK_VERSION macro as a C string.
 */
#include "core/version.h"

namespace tidewick::core {
const char* version() { return TIDEWICK_VERSION; }
}  // namespace tidewick::core
