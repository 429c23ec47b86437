// read_range: up to `len` bytes of a file from `start`.
#pragma once

#include <cstdint>
#include <string>

#include "core/commands.h"

namespace tidewick::core {

// The bytes read (shorter at the end of the file), or the system's error text.
Outcome readRange(const std::string& path, std::uint64_t start, std::uint64_t len);

}  // namespace tidewick::core
