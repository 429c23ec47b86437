// libFuzzer target: the command table's argument decoding, with JSON from the fuzzer.
// Input: one selector byte choosing the command, then the arguments' JSON text.
// Only commands that read run here (nothing may be written or deleted by a fuzz case); every
// answer must be an error text or a well-formed result, and the bodies of read_heads and
// make_thumbs must split into exactly one record per path or image (make_thumbs gets a stand-in
// image service: decoding pictures has a fuzzer of its own); read_facts gets stand-in readers
// that read a little of every file and must be answered one entry per file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/thumbs.h"

using namespace tidewick::core;

namespace {

constexpr const char* kCommands[] = {"read_range", "read_heads", "path_exists", "scan_folder_x", "Read_range", "",
                                     "make_thumbs", "read_facts"};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "command_args_fuzz: %s\n", what);
  std::abort();
}

void checkRecords(size_t paths, const Bytes& body) {
  size_t p = 0, records = 0;
  while (p + 4 <= body.size()) {
    const std::uint32_t n = body[p] | body[p + 1] << 8 | body[p + 2] << 16 | std::uint32_t(body[p + 3]) << 24;
    p += 4 + (n & 0x7fffffff);
    records++;
  }
  if (p != body.size() || records != paths) fail("a body does not split into one record per path or image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* name = kCommands[data[0] % std::size(kCommands)];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Json args = Json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;
  // Bound what one case may ask to read, so the fuzzer measures decoding, not memory.
  if (args.is_object() && args.contains("len") && args["len"].is_number_unsigned() && args["len"].get<std::uint64_t>() > 4096)
    args["len"] = 4096;
  Platform platform;
  platform.images = [](const std::vector<ImageJob>& jobs, unsigned width) {
    if (width < kThumbMinWidth || width > kThumbMaxWidth) fail("a width out of bounds reached the image service");
    std::vector<ImageAnswer> out;
    for (const auto& j : jobs) {
      if (j.orient > 8) fail("an orientation out of bounds reached the image service");
      if (j.orient % 2) out.push_back({false, {}, j.path});  // an empty error text is the command's to replace
      else out.push_back({true, Bytes(j.path.size() % 7, 0xff), {}});
    }
    return out;
  };
  platform.facts = [](FactsBatch& batch, std::uint64_t now) {
    std::uint8_t buf[16];
    std::string json = "[";
    for (std::size_t k = 0; k < batch.count(); ++k) {
      if (batch.readAt(k, now % 64, buf, sizeof buf) > std::int64_t(sizeof buf)) fail("a read gave more than asked");
      json += k ? ",null" : "null";
    }
    if (Json::parse(batch.describe(), nullptr, false).size() != batch.count()) fail("a batch described amiss");
    return FactsAnswer{true, json + "]", ""};
  };
  const Outcome o = invoke(name, args, platform);
  switch (o.kind) {
    case Outcome::Kind::Error:
      if (o.error.empty()) fail("an empty error text");
      break;
    case Outcome::Kind::Bytes:
      if (std::string_view(name) == "read_heads") checkRecords(args.at("paths").size(), o.bytes);
      else if (std::string_view(name) == "make_thumbs") checkRecords(args.at("images").size(), o.bytes);
      else if (o.bytes.size() > 4096) fail("read_range gave more than it was asked for");
      break;
    case Outcome::Kind::Value:
      if (std::string_view(name) == "read_facts") {
        if (!o.value.is_array() || o.value.size() != args.at("files").size()) fail("read_facts answered amiss");
      } else if (std::string_view(name) != "path_exists" || !o.value.is_boolean()) {
        fail("an unexpected value");
      }
      break;
  }
  return 0;
}
