#include "core/scan.h"

#include <array>
#include <cstdint>

#include "core/os.h"

namespace tidewick::core {
namespace {

constexpr std::array<std::string_view, 16> kMediaExtensions{
    "mp4", "mov", "m4v",                                     // video
    "jpg", "jpeg", "png", "heic", "heif",                    // photo
    "arw", "cr2", "cr3", "nef", "dng", "raf", "orf", "rw2"};  // raw photo

// Milliseconds since 1970, truncated; 0 before 1970.
double mtimeMillis(const os::EntryInfo& info) {
  if (info.seconds < 0) return 0.0;
  if (info.seconds > INT64_MAX / 1000 - 1) return static_cast<double>(info.seconds) * 1000.0;
  const std::int64_t ms = info.seconds * 1000 + info.nanoseconds / 1'000'000;
  return static_cast<double>(ms);
}

struct Walk {
  std::string topName;  // the start of every `rel`
  Json entries = Json::array();

  // `path` is the folder's native path; `pathText` and `relText` its text forms, ending in "/"
  // where a name is to follow, converted once per folder rather than once per file.
  void visit(const os::Folder& folder, const os::NativePath& path, const std::string& pathText,
             const std::string& relText) {
    std::vector<os::ListedEntry> listing;
    if (!folder.list(listing)) return;
    auto& list = entries.get_ref<Json::array_t&>();
    for (const auto& entry : listing) {
      // Rules about names work on text; the native name only reaches the system.
      std::string name = os::toText(entry.name);
      if (name.empty() || name[0] == '.') continue;  // hidden, with everything inside
      auto kind = entry.kind;
      if (kind == os::ListedEntry::Kind::Folder || kind == os::ListedEntry::Kind::Unknown) {
        if (kind == os::ListedEntry::Kind::Unknown) {
          const auto info = entry.info ? entry.info : folder.examine(entry.name);
          if (!info) continue;
          kind = info->kind;
        }
        if (kind == os::ListedEntry::Kind::Folder) {
          if (const auto child = folder.openChild(entry.name)) {
            const os::NativePath childPath = os::join(path, entry.name);
            visit(*child, childPath, pathText + name + os::kSeparator, relText + name + "/");
          }
          continue;
        }
      }
      if (kind != os::ListedEntry::Kind::File || !hasMediaExtension(name)) continue;
      const auto info = entry.info ? entry.info : folder.examine(entry.name);
      if (!info || info->kind != os::ListedEntry::Kind::File) continue;
      Json e(Json::value_t::object);
      e.emplace("path", pathText + name);
      e.emplace("rel", relText + name);
      e.emplace("name", std::move(name));
      e.emplace("size", info->size);
      e.emplace("mtime", mtimeMillis(*info));
      list.push_back(std::move(e));
    }
  }
};

}  // namespace

bool hasMediaExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() > 4) return false;
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& known : kMediaExtensions)
    if (lower == known) return true;
  return false;
}

std::string folderName(const std::string& path) {
  // Components as the system splits them; "." adds nothing and ".." names no folder.
  std::string last;
  std::size_t i = os::rootLength(path);
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !os::isSeparator(path[end])) ++end;
    const std::string_view part(path.data() + i, end - i);
    if (!part.empty() && part != ".") last = part;
    i = end + 1;
  }
  if (last.empty() || last == "..") return "Footage";
  return os::toText(last);
}

Outcome scanFolder(const std::string& path) {
  int error = 0;
  const auto native = os::toNative(path, error);
  if (!native) return Outcome::ofError(std::string(kNotAFolder));
  if (!os::isFolder(*native)) return Outcome::ofError(std::string(kNotAFolder));
  Walk walk{folderName(path)};
  // A folder that is there but cannot be listed gives an empty list, like any unreadable folder below it.
  if (const auto top = os::Folder::openTop(*native))
    walk.visit(*top, *native, os::folderText(path, *native), walk.topName + "/");
  return Outcome::ofValue(std::move(walk.entries));
}

}  // namespace tidewick::core
