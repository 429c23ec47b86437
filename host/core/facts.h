// read_facts: many files' metadata facts in one answer. The readers themselves are the page's
// own modules; the platform runs them in the host (FactsService) so that a folder's bytes never
// travel to the page, only the facts do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/os.h"

namespace tidewick::core {

inline constexpr std::size_t kFactsMaxFiles = 2000;

struct FactsFile {
  std::string path;
  std::uint64_t size = 0;  // as the scan found it; the readers keep within it
};

// One request's files. Only the file read last is kept open (the readers go through a batch
// one file at a time), so a batch never holds more than one descriptor.
class FactsBatch {
 public:
  explicit FactsBatch(std::vector<FactsFile> files);
  std::size_t count() const { return files_.size(); }
  // JSON text of [{ name, size }]: what the readers are told of each file.
  std::string describe() const;
  // Reads up to `len` bytes from byte `start` of file `index`: bytes read (fewer at its end),
  // or -1 when the file can't be opened or read.
  std::int64_t readAt(std::size_t index, std::uint64_t start, std::uint8_t* into, std::size_t len);

 private:
  std::vector<FactsFile> files_;
  std::unique_ptr<os::ReadFile> open_;
  std::size_t openIndex_ = 0;
  std::vector<bool> failed_;
};

// What a reader run gives: JSON text of an array with one entry per file (facts or null), or
// the error text of the run as a whole.
struct FactsAnswer {
  bool ok = false;
  std::string json;
  std::string error;
};

// Runs the readers over a batch; `now` fixes their clock (milliseconds since 1970). Must not throw.
using FactsService = std::function<FactsAnswer(FactsBatch& batch, std::uint64_t now)>;

}  // namespace tidewick::core
