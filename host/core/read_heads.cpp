#include "core/read_heads.h"

#include "core/read_range.h"

namespace tidewick::core {

Outcome readHeads(const std::vector<std::string>& paths, std::uint64_t len) {
  Bytes body;
  auto header = [&body](std::uint32_t n) {
    for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(n >> (8 * i)));
  };
  for (const auto& path : paths) {
    Outcome one = readRange(path, 0, len);
    if (one.kind == Outcome::Kind::Bytes) {
      header(std::uint32_t(one.bytes.size()));
      body.insert(body.end(), one.bytes.begin(), one.bytes.end());
    } else {
      const std::string& text = one.error;
      const std::uint32_t n = std::uint32_t(std::min<std::size_t>(text.size(), 0x7fffffff));
      header(0x80000000u | n);
      body.insert(body.end(), text.begin(), text.begin() + n);
    }
  }
  return Outcome::ofBytes(std::move(body));
}

}  // namespace tidewick::core
