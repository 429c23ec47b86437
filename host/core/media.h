// Answers to media requests: local files by URL path, with byte ranges.
// Pure apart from reading the file; the shell only carries the answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewick::core {

struct MediaRequest {
  std::string method;                                       // "GET", "HEAD", "OPTIONS", ...
  std::string path;                                         // URL path, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers; // as received
};

struct MediaResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;                             // the bytes to send
};

MediaResponse answerMedia(const MediaRequest& request);

}  // namespace tidewick::core
