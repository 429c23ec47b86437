// The text rules of media requests: URL path to file path, the Range header, content types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewick::core {

// Query dropped, every leading "/" removed, then "%XX" decoded ("%" without two hex digits
// and "+" pass through); invalid UTF-8 replaced by U+FFFD.
std::string decodeMediaPath(std::string_view urlPath);

// The positions a Range header asks for, before the 4 MiB cap. `first` may lie at or past the
// end (the caller answers 416). Nothing when the header is to be ignored as if absent.
struct RequestedRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
std::optional<RequestedRange> parseRange(std::string_view header, std::uint64_t size);

// Content-Type from the extension of the path's last component.
std::string_view contentTypeFor(std::string_view path);

}  // namespace tidewick::core
