/*
 * Looks a command up by name in a fixed table, reads its arguments and runs it, giving an Outcome
 * for success and failure alike. Text input goes through invokeText, which parses it and hands
 * over to invoke; there the table entry's function pulls typed values from an ArgReader and calls
 * the worker. Bad arguments surface as exceptions that invoke turns into error outcomes. The table
 * also holds each command's weight, which can be asked for without running it.
 */
#include "core/commands.h"

#include <array>
#include <exception>

#include "core/args.h"
#include "core/export_file.h"
#include "core/read_heads.h"
#include "core/read_range.h"
#include "core/scan.h"
#include "core/small_commands.h"
#include "core/thumbs.h"

namespace tidewick::core {
namespace {

// One table row. The run functions capture nothing, so they convert to plain pointers and the
// table can be built at compile time; what they need from the host comes in through platform.
struct Command {
  std::string_view name;
  Weight weight;
  Outcome (*run)(const ArgReader& args, const Platform& platform);
};

// The readers' answer must be one entry per file; anything else fails the request as a whole.
Outcome readFacts(std::vector<FactsFile> files, std::uint64_t now, const FactsService& service) {
  // A host without this service gives an ordinary error the caller can handle.
  if (!service) return Outcome::ofError("This host can't read facts itself");
  FactsBatch batch(std::move(files));
  const FactsAnswer answer = service(batch, now);
  if (!answer.ok) return Outcome::ofError(answer.error);
  // With exceptions off, bad JSON comes back as a discarded value, which the next test catches
  // along with a list of the wrong length.
  Json list = Json::parse(answer.json, nullptr, false);
  if (list.is_discarded() || !list.is_array() || list.size() != batch.count())
    return Outcome::ofError("The metadata readers gave a malformed answer");
  return Outcome::ofValue(std::move(list));
}

// Arguments are read in the order the command takes them; the first bad one is reported.
constexpr std::array<Command, 11> kCommands{{
    {"scan_folder", Weight::Heavy,
     [](const ArgReader& a, const Platform&) { return scanFolder(a.text("path")); }},
    {"read_range", Weight::Heavy,
     [](const ArgReader& a, const Platform&) {
       // Each argument gets its own statement because the order in which C++ evaluates call
       // arguments is unspecified. Nested in the call, two bad arguments could be reported in
       // either order.
       auto path = a.text("path");
       const auto start = a.wholeNumber("start");
       const auto len = a.wholeNumber("len");
       return readRange(path, start, len);
     }},
    {"read_heads", Weight::Heavy,
     [](const ArgReader& a, const Platform&) {
       auto paths = a.textList("paths");
       const auto len = a.wholeNumberAtMost("len", kHeadsMaxLen);
       // Dividing the limit avoids multiplying count by length, which could overflow. With a total
       // of 100 and a len of 30 the quotient is 3, so a fourth path is refused. A len of 0 skips
       // the test, as it would divide by zero.
       if (len > 0 && paths.size() > kHeadsMaxTotal / len)
         a.refuse("paths", "invalid length " + std::to_string(paths.size()) + ", expected at most " +
                               std::to_string(kHeadsMaxTotal / len) + " paths of " + std::to_string(len) + " bytes");
       return readHeads(paths, len);
     }},
    {"make_thumbs", Weight::Heavy,
     [](const ArgReader& a, const Platform& p) {
       const auto images = a.objectList("images");
       // The count is checked before any entry is read or space reserved.
       if (images.size() > kThumbsMaxJobs)
         a.refuse("images", "invalid length " + std::to_string(images.size()) + ", expected at most " +
                                std::to_string(kThumbsMaxJobs) + " images");
       std::vector<ImageJob> jobs;
       jobs.reserve(images.size());
       for (const Json& image : images) {
         // A reader over this one entry, under the same command name. It refers to image, which
         // stays in images for the whole loop. Its errors name the inner key, such as path, and
         // not the entry's position.
         const ArgReader item(a.command(), image);
         ImageJob job;
         job.path = item.text("path");
         job.start = item.wholeNumber("start");
         job.len = item.wholeNumber("len");
         // The bound of 8 is checked before the cast, so narrowing to unsigned loses nothing.
         job.orient = unsigned(item.wholeNumberAtMost("orient", 8));
         job.video = item.flag("video");
         jobs.push_back(std::move(job));
       }
       // Read after the images, so a bad image is reported ahead of a bad width.
       const auto width = a.wholeNumber("width");
       return makeThumbs(jobs, width, p.images);
     }},
    {"read_facts", Weight::Heavy,
     [](const ArgReader& a, const Platform& p) {
       const auto list = a.objectList("files");
       if (list.size() > kFactsMaxFiles)
         a.refuse("files", "invalid length " + std::to_string(list.size()) + ", expected at most " +
                               std::to_string(kFactsMaxFiles) + " files");
       std::vector<FactsFile> files;
       files.reserve(list.size());
       // Every entry must have both path and size; one bad entry refuses the whole request before
       // the service is called.
       for (const Json& entry : list) {
         const ArgReader item(a.command(), entry);
         FactsFile f;
         f.path = item.text("path");
         f.size = item.wholeNumber("size");
         files.push_back(std::move(f));
       }
       const auto now = a.wholeNumber("now");
       return readFacts(std::move(files), now, p.facts);
     }},
    {"export_file", Weight::Heavy,
     [](const ArgReader& a, const Platform&) {
       auto src = a.text("src");
       auto destDir = a.text("destDir");
       auto name = a.text("name");
       auto mode = a.text("mode");
       return exportFile(src, destDir, name, mode);
     }},
    {"write_text", Weight::Small,
     [](const ArgReader& a, const Platform&) {
       auto path = a.text("path");
       auto contents = a.text("contents");
       return writeText(path, contents);
     }},
    {"make_dir", Weight::Small, [](const ArgReader& a, const Platform&) { return makeDir(a.text("path")); }},
    {"open_folder", Weight::Small,
     [](const ArgReader& a, const Platform& p) { return openFolder(a.text("path"), p); }},
    {"path_exists", Weight::Small,
     [](const ArgReader& a, const Platform&) { return Outcome::ofValue(pathExists(a.text("path"))); }},
    {"test_log", Weight::Small, [](const ArgReader& a, const Platform&) { return testLog(a.text("msg")); }},
}};

// A linear search is enough for a table this small. The pointer leads into static storage and
// stays valid; null means an unknown name.
const Command* find(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

// An unknown name gives no value, which a caller can tell apart from both weights.
std::optional<Weight> commandWeight(std::string_view name) {
  if (const Command* c = find(name)) return c->weight;
  return std::nullopt;
}

// This list is kept apart from the table, so a new command that answers in bytes must be added
// here as well.
bool answersInBytes(std::string_view name) {
  return name == "read_range" || name == "read_heads" || name == "make_thumbs";
}

Outcome invoke(std::string_view name, const Json& args, const Platform& platform) {
  const Command* command = find(name);
  if (!command) return Outcome::ofError("Command " + std::string(name) + " not found");
  try {
    // The temporary reader lives until run returns and refers to args, so a command must not keep
    // it for later work.
    return command->run(ArgReader(name, args), platform);
  } catch (const ArgumentError& e) {
    return Outcome::ofError(e.what());
  } catch (const std::exception& e) {
    // A command that breaks down still answers, with what went wrong.
    return Outcome::ofError(e.what());
  }
}

Outcome invokeText(std::string_view name, std::string_view argsJson, const Platform& platform) {
  Json args;
  try {
    // The false turns syntax errors into a discarded value, leaving the catch for failures such as
    // running out of memory.
    args = Json::parse(argsJson.begin(), argsJson.end(), nullptr, false);
  } catch (const std::exception& e) {  // out of memory for a huge text
    return Outcome::ofError(e.what());
  }
  if (args.is_discarded())
    return Outcome::ofError("invalid args for command `" + std::string(name) + "`: the arguments are not JSON");
  // Any valid JSON passes on, even a number or an array; a command that requires a key then
  // reports it as missing.
  return invoke(name, args, platform);
}

}  // namespace tidewick::core
