// Names shared by the host and its web-process extension for the byte channel: the page's call
// ("(ss)": command, JSON arguments) and the answers: "ay" bytes; "(ht)" a memory file in the
// message's descriptor list and its size, for big answers (the bytes then never pass through
// WebKit's message encoding); "s" error text.
#pragma once

namespace tidewick::byte_channel {
constexpr const char* kCall = "tidewick-bytes";
constexpr const char* kBytes = "bytes";
constexpr const char* kBytesInFile = "bytes-in-file";
constexpr const char* kError = "error";
}  // namespace tidewick::byte_channel
