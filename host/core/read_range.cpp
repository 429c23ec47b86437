#include "core/read_range.h"

#include <algorithm>

#include "core/os.h"

namespace tidewick::core {
namespace {
constexpr std::uint64_t kFirstReservation = 64ull << 20;  // grows past this as data arrives
constexpr std::uint64_t kGrowStep = 1ull << 20;
constexpr std::size_t kProbe = 64 << 10;
}  // namespace

Outcome readRange(const std::string& path, std::uint64_t start, std::uint64_t len) {
  int error = 0;
  const auto native = os::toNative(path, error);
  if (!native) return Outcome::ofError(os::errorText(error));
  const auto file = os::ReadFile::open(*native, error);
  if (!file) return Outcome::ofError(os::errorText(error));
  if (const int code = file->seek(start); code != 0) return Outcome::ofError(os::errorText(code));

  // Reserve no more than the file can still give, so a huge `len` on a small file stays small;
  // the buffer grows if the file turns out longer.
  std::uint64_t reserve = std::min(len, kFirstReservation);
  if (const auto size = file->size(); size && *size > 0)
    reserve = std::min(reserve, *size > start ? *size - start : 0);

  Bytes buffer;
  buffer.resize(reserve);
  std::uint64_t got = 0;
  while (got < len) {
    if (got == buffer.size()) {
      // Grow by what the file says it still holds; past that, probe in small reads rather
      // than zero-filling a large buffer only to meet the end of the file.
      const auto size = file->size();
      const std::uint64_t at = start + got;
      if (size && *size > at) {
        const std::uint64_t step = std::min({len - got, *size - at, std::max<std::uint64_t>(got, kGrowStep)});
        buffer.resize(got + step);
      } else {
        std::uint8_t probe[kProbe];
        const std::int64_t n = file->read(probe, std::min<std::uint64_t>(len - got, kProbe), error);
        if (n < 0) return Outcome::ofError(os::errorText(error));
        if (n == 0) break;
        buffer.insert(buffer.end(), probe, probe + n);
        got += static_cast<std::uint64_t>(n);
        continue;
      }
    }
    const std::int64_t n = file->read(buffer.data() + got, buffer.size() - got, error);
    if (n < 0) return Outcome::ofError(os::errorText(error));
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  buffer.resize(got);
  return Outcome::ofBytes(std::move(buffer));
}

}  // namespace tidewick::core
