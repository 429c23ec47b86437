/*
 * Checks and repairs UTF-8 with one shared scanner. sequenceAt judges the bytes at one position,
 * and its sign tells the callers whether to accept or replace them. Both loops advance by the size
 * it reports, which is at least one byte, so they always finish.
 */
#include "core/utf8.h"

#include <cstdint>

namespace tidewick::core {
namespace {

// Length of the valid sequence starting at `i`, or the length of the invalid
// part to replace (negated), following the "maximal subpart" rule.
int sequenceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t c = b(i);
  if (c < 0x80) return 1;
  int need;
  // These bounds apply to the second byte only; the special cases below narrow them to shut out
  // overlong forms and values above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // Input cut short counts as one bad part: E2 82 at the end returns -2 and becomes a single
    // U+FFFD.
    if (i + k >= s.size()) return -k;
    const std::uint8_t t = b(i + k);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return -k;
  }
  return need + 1;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequenceAt(bytes, i);
    if (n < 0) return false;
    i += n;
  }
  return true;
}

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequenceAt(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += -n;
    }
  }
  return out;
}

}  // namespace tidewick::core
