// Reads a command's named arguments out of its JSON object, with the bridge's error texts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"

namespace tidewick::core {

// Thrown by ArgReader; `what()` is the text the page gets.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::string text(std::string_view key) const;
  // A whole number from 0 to 2^64 - 1; negatives, fractions, text and null are refused.
  std::uint64_t wholeNumber(std::string_view key) const;
  // As wholeNumber, and at most `most`.
  std::uint64_t wholeNumberAtMost(std::string_view key, std::uint64_t most) const;
  // An array of strings.
  std::vector<std::string> textList(std::string_view key) const;
  // An optional true or false: false when the key is absent.
  bool flag(std::string_view key) const;
  // An array of objects (each read with an ArgReader of its own).
  std::vector<Json> objectList(std::string_view key) const;
  const std::string& command() const { return command_; }
  [[noreturn]] void refuse(std::string_view key, const std::string& reason) const;

 private:
  const Json& require(std::string_view key) const;

  std::string command_;
  const Json& args_;
};

}  // namespace tidewick::core
