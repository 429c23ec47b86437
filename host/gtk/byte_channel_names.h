// Names shared by the host and its web-process extension for the byte channel: the page's call
// ("(ss)": command, JSON arguments) and the answers: "ay" bytes; "(ht)" a memory file in the
// message's descriptor list and its size, for big answers (the bytes then never pass through
// WebKit's message encoding); "s" error text. Both sides speak it only with a page on the app's
// own origin.
#pragma once

#include <cstring>
#include <string>

namespace tidewick::byte_channel {
constexpr const char* kCall = "tidewick-bytes";
constexpr const char* kBytes = "bytes";
constexpr const char* kBytesInFile = "bytes-in-file";
constexpr const char* kError = "error";

// The address is a document of that origin, not merely one that starts like it.
inline bool onOrigin(const char* uri, const std::string& origin) {
  return uri && std::strncmp(uri, origin.c_str(), origin.size()) == 0 && uri[origin.size()] == '/';
}
}  // namespace tidewick::byte_channel
