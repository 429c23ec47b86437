// The command table the page calls through the bridge: names, argument checks,
// where each command runs, and the commands themselves as plain functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/facts.h"
#include "core/image_job.h"

namespace tidewick::core {

// Ordered, so objects keep their members in the order they are written (scan entries).
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// What a command gives back: a JSON value, raw bytes (read_range only), or an error text.
struct Outcome {
  enum class Kind { Value, Bytes, Error } kind = Kind::Value;
  Json value;         // Kind::Value
  Bytes bytes;        // Kind::Bytes
  std::string error;  // Kind::Error: the exact text the page shows

  static Outcome ofValue(Json v) { Outcome o; o.value = std::move(v); return o; }
  static Outcome ofBytes(Bytes b) { Outcome o; o.kind = Kind::Bytes; o.bytes = std::move(b); return o; }
  static Outcome ofError(std::string e) { Outcome o; o.kind = Kind::Error; o.error = std::move(e); return o; }
  bool ok() const { return kind != Kind::Error; }
};

// Small commands answer at once on the caller's (window) thread; heavy ones go to a worker pool.
enum class Weight { Small, Heavy };

// Services only the platform shell can give (opening the file manager, decoding pictures).
struct Platform {
  // Returns an error text on failure, nothing on success. Must not wait for the file manager.
  std::function<std::optional<std::string>(const std::string& path)> openFolder;
  // Thumbnails of pictures and of videos' frames (make_thumbs); without it the command fails.
  ImageService images;
  // The metadata readers run in the host (read_facts); without it the command fails.
  FactsService facts;
};

// nullopt when the name is not in the table (exact, case-sensitive).
std::optional<Weight> commandWeight(std::string_view name);

// True for the commands whose success is raw bytes (read_range, read_heads, make_thumbs).
bool answersInBytes(std::string_view name);

// Decodes `args` (a JSON object) for `name` and runs the command on the calling thread.
// Unknown names give "Command {name} not found"; bad arguments give the
// "invalid args `{argument}` for command `{command}`: {reason}" texts.
Outcome invoke(std::string_view name, const Json& args, const Platform& platform = {});

// The same for arguments still in their JSON text, as the page sends them; text that is not JSON
// gives "invalid args for command `{name}`: the arguments are not JSON".
Outcome invokeText(std::string_view name, std::string_view argsJson, const Platform& platform = {});

}  // namespace tidewick::core
