/*
 * Turns the text of a media request into what the answer is built from: a file path, a byte range
 * and a content type. The functions share no state and do not touch the file. A range that is well
 * formed but reversed or past the end is still returned, because the caller must tell it from a
 * header to be ignored.
 */
#include "core/media_parse.h"

#include "core/os.h"
#include "core/utf8.h"

namespace tidewick::core {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits after an optional "+", fitting 64 bits.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: 18446744073709551615 is accepted, and one more
    // gives nothing.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string decodeMediaPath(std::string_view urlPath) {
  // Cut before decoding, so a "%3F" in a file name survives as "?".
  if (const auto q = urlPath.find('?'); q != std::string_view::npos) urlPath = urlPath.substr(0, q);
  while (!urlPath.empty() && urlPath.front() == '/') urlPath.remove_prefix(1);
  std::string bytes;
  bytes.reserve(urlPath.size());
  for (std::size_t i = 0; i < urlPath.size(); ++i) {
    // A decoded "%" is not read again: "%2541" becomes "%41", not "A".
    if (urlPath[i] == '%' && i + 2 < urlPath.size()) {
      const int hi = hexValue(urlPath[i + 1]), lo = hexValue(urlPath[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(urlPath[i]);
  }
  // Repaired only once all bytes are decoded, as one character may span several escapes
  // ("%C3%A9").
  return lossyUtf8(bytes);
}

std::optional<RequestedRange> parseRange(std::string_view header, std::uint64_t size) {
  for (char c : header) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return std::nullopt;
  }
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rangeSet = header.substr(kPrefix.size());
  // Only the first range of a list counts: "bytes=0-9,20-29" asks for 0 to 9.
  rangeSet = rangeSet.substr(0, rangeSet.find(','));
  while (!rangeSet.empty() && isAsciiSpace(rangeSet.front())) rangeSet.remove_prefix(1);
  while (!rangeSet.empty() && isAsciiSpace(rangeSet.back())) rangeSet.remove_suffix(1);
  const std::size_t dash = rangeSet.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view before = rangeSet.substr(0, dash), after = rangeSet.substr(dash + 1);
  // An empty file gives 0 here too; the caller catches it because first is then never below the
  // size.
  const std::uint64_t end = size == 0 ? 0 : size - 1;

  RequestedRange r;
  if (!before.empty()) {
    const auto first = parseNumber(before);
    if (!first) return std::nullopt;
    r.first = *first;
    if (after.empty()) {
      r.last = end;
    } else {
      const auto last = parseNumber(after);
      if (!last) return std::nullopt;
      r.last = std::min(*last, end);
    }
  } else {
    const auto suffix = parseNumber(after);
    if (!suffix) return std::nullopt;
    // For 1000 bytes, "-200" gives 800 to 999 and "-5000" the whole file; "-0" gives first = 1000,
    // past the end.
    r.first = *suffix > size ? 0 : size - *suffix;
    r.last = end;
  }
  return r;
}

std::string_view contentTypeFor(std::string_view path) {
  const std::size_t slash = os::lastSeparator(path);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot that opens the name starts no extension, so ".mp4" gets the general type.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "mp4" || ext == "m4v") return "video/mp4";
  if (ext == "mov") return "video/quicktime";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "heic" || ext == "heif") return "image/heic";
  return "application/octet-stream";
}

}  // namespace tidewick::core
