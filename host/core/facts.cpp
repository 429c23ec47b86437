/*
 * Hands the metadata readers a batch's names and sizes as JSON, then serves their byte reads by
 * file index, keeping the current file open between calls. A file that fails to open is remembered
 * and not tried again.
 */
#include "core/facts.h"

#include <nlohmann/json.hpp>

namespace tidewick::core {

FactsBatch::FactsBatch(std::vector<FactsFile> files)
    : files_(std::move(files)), failed_(files_.size(), false) {}

std::string FactsBatch::describe() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : files_) {
    const auto cut = os::lastSeparator(f.path);
    list.push_back({{"name", cut == std::string::npos ? f.path : f.path.substr(cut + 1)}, {"size", f.size}});
  }
  // Invalid UTF-8 in a name becomes a replacement character here; the default handler would throw.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t FactsBatch::readAt(std::size_t index, std::uint64_t start, std::uint8_t* into, std::size_t len) {
  if (index >= files_.size() || failed_[index]) return -1;
  int code = 0;
  if (!open_ || openIndex_ != index) {
    open_.reset();
    const auto native = os::toNative(files_[index].path, code);
    if (native) open_ = os::ReadFile::open(*native, code);
    if (!open_) {
      failed_[index] = true;
      return -1;
    }
    openIndex_ = index;
  }
  os::ReadFile& file = *open_;
  // Seeking on every call lets reads come in any order within a file. A failure here leaves the
  // file unmarked.
  if (file.seek(start) != 0) return -1;
  std::size_t got = 0;
  while (got < len) {
    const std::int64_t n = file.read(into + got, len - got, code);
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return std::int64_t(got);
}

}  // namespace tidewick::core
