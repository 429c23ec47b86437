// Answers to media requests: local files by URL path, with byte ranges.
// Pure apart from reading the file; the shell only carries the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewick::core {

struct MediaRequest {
  std::string method;                                       // "GET", "HEAD", "OPTIONS", ...
  std::string path;                                         // URL path, still percent-encoded; the
                                                            // shell strips its own prefix (e.g. a token)
                                                            // so the file's encoded path follows one "/"
  std::vector<std::pair<std::string, std::string>> headers; // as received
};

// A region of a file the shell sends itself, reading it in chunks as it goes.
struct MediaStream {
  std::string path;          // the file, as the system names it
  std::uint64_t offset = 0;  // first byte
  std::uint64_t length = 0;  // bytes announced in Content-Length
};

struct MediaResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;                             // the bytes to send
  // Set only when MediaOptions::streamWholeFiles or streamParts asked for it: `body` is then empty
  // and the shell sends `stream` instead. If the file ends early or a read fails, the shell cuts the
  // connection (the status line has gone out already).
  std::optional<MediaStream> stream;
};

struct MediaOptions {
  // Off: the answers exactly as described in media.cpp (a request without a usable range for a
  // file above 64 MiB gets 206 with the first 4 MiB). On: every request without a usable range
  // is answered 200 for the whole file, of any size, with the bytes left to `stream` — for media
  // engines that refuse a 206 to a request that asked for no range.
  bool streamWholeFiles = false;
  // On: a part of a file (206) is also left to `stream`, so the shell can send it from the page
  // cache without reading it into memory first. A file cut short since its size was read then
  // ends the connection early instead of answering 416.
  bool streamParts = false;
};

MediaResponse answerMedia(const MediaRequest& request, const MediaOptions& options = {});

}  // namespace tidewick::core
