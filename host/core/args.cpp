/*
 * Turns entries of a command's JSON arguments into C++ values, or throws ArgumentError with a text
 * naming the key, the command and the reason. Each reader first looks the key up through require,
 * or tests for it itself when it is optional, then checks the JSON type and only then converts. No
 * value is coerced: the text "5" is not a number and 5.0 is not a whole number. The reader keeps a
 * reference to the arguments, so they must outlive it.
 */
#include "core/args.h"

namespace tidewick::core {
namespace {

// How a value that does not fit is named in the reason.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Strings are dumped with quotes and escapes. Invalid UTF-8 is replaced, because the default
    // handling would throw from here and hide the real reason.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

// The reference points into the arguments, so nothing is copied until a caller converts it.
// Arguments that aren't an object are reported like a missing key; a key holding null counts as
// present and fails the caller's type check.
const Json& ArgReader::require(std::string_view key) const {
  if (args_.is_object()) {
    const auto it = args_.find(key);
    if (it != args_.end()) return *it;
  }
  refuse(key, "command " + command_ + " missing required key " + std::string(key));
}

// Builds, for example: invalid args `len` for command `read_range`: invalid type: null, expected a
// whole number of at least 0.
void ArgReader::refuse(std::string_view key, const std::string& reason) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

std::string ArgReader::text(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) refuse(key, "invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}

std::uint64_t ArgReader::wholeNumber(std::string_view key) const {
  const Json& v = require(key);
  // Must come before the next test, which is true for unsigned numbers too: 18446744073709551615
  // doesn't fit the signed type read there.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // Signed storage can still hold a value of 0 or more when the JSON was built in code and not
    // parsed.
    if (n >= 0) return static_cast<std::uint64_t>(n);
    refuse(key, "invalid value: " + describe(v) + ", expected a whole number of at least 0");
  }
  refuse(key, "invalid type: " + describe(v) + ", expected a whole number of at least 0");
}

std::uint64_t ArgReader::wholeNumberAtMost(std::string_view key, std::uint64_t most) const {
  const std::uint64_t n = wholeNumber(key);
  if (n > most)
    refuse(key, "invalid value: integer `" + std::to_string(n) + "`, expected a whole number of at most " +
                    std::to_string(most));
  return n;
}

bool ArgReader::flag(std::string_view key) const {
  // Only absence gives false; a key that is there with null or 0 is refused below.
  if (!args_.is_object() || !args_.contains(key)) return false;
  const Json& v = args_.at(key);
  if (!v.is_boolean()) refuse(key, "invalid type: " + describe(v) + ", expected a boolean");
  return v.get<bool>();
}

std::vector<std::string> ArgReader::textList(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) refuse(key, "invalid type: " + describe(v) + ", expected a sequence of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    // The first bad item ends the reading. The output size equals its zero-based position: in
    // ["a", 3] the number is reported at position 1.
    if (!item.is_string())
      refuse(key, "invalid type: " + describe(item) + " at position " + std::to_string(out.size()) + ", expected a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Works like textList but copies whole objects, so the result doesn't depend on the arguments; the
// fields inside are still unchecked.
std::vector<Json> ArgReader::objectList(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) refuse(key, "invalid type: " + describe(v) + ", expected a sequence of maps");
  std::vector<Json> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_object())
      refuse(key, "invalid type: " + describe(item) + " at position " + std::to_string(out.size()) + ", expected a map");
    out.push_back(item);
  }
  return out;
}

}  // namespace tidewick::core
