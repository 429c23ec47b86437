// read_heads: the first `len` bytes of many files in one answer, for loading a folder without a
// round trip per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/commands.h"

namespace tidewick::core {

// Most bytes asked of one file, and of one answer (paths × len).
inline constexpr std::uint64_t kHeadsMaxLen = 16ull << 20;
inline constexpr std::uint64_t kHeadsMaxTotal = 256ull << 20;

// One body: per path, in order, a 4-byte little-endian header n, then with the top bit clear
// n bytes of the file's start (fewer than `len` at its end), with it set (n & 0x7fffffff)
// bytes of the read's error text (UTF-8). A file that can't be read fails alone.
Outcome readHeads(const std::vector<std::string>& paths, std::uint64_t len);

}  // namespace tidewick::core
