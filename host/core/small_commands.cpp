/*
 * Each command turns the path text into its native form, makes one or two os calls and reports an
 * Outcome: a null value on success, or the text for the error code on failure. Nothing is kept
 * between calls. The folder check is the exception, giving a plain bool, and opening a folder goes
 * to a callback on the Platform instead of the os layer.
 */
#include "core/small_commands.h"

#include "core/os.h"

namespace tidewick::core {

bool pathExists(const std::string& path) {
  int error = 0;
  const auto native = os::toNative(path, error);
  return native && os::isFolder(*native);
}

Outcome makeDir(const std::string& path) {
  int error = 0;
  const auto native = os::toNative(path, error);
  if (!native) return Outcome::ofError(os::errorText(error));
  if (const int code = os::makeDirAll(*native); code != 0) return Outcome::ofError(os::errorText(code));
  return Outcome::ofValue(nullptr);
}

Outcome writeText(const std::string& path, const std::string& contents) {
  int error = 0;
  const auto native = os::toNative(path, error);
  if (!native) return Outcome::ofError(os::errorText(error));
  // An empty parent means there is no folder to create, so the write goes ahead directly.
  if (const auto parent = os::parentOf(*native); !parent.empty()) {
    if (const int code = os::makeDirAll(parent); code != 0) return Outcome::ofError(os::errorText(code));
  }
  if (const int code = os::writeFile(*native, contents); code != 0) return Outcome::ofError(os::errorText(code));
  return Outcome::ofValue(nullptr);
}

Outcome testLog(const std::string&) { return Outcome::ofValue(nullptr); }

Outcome openFolder(const std::string& path, const Platform& platform) {
  if (!platform.openFolder) return Outcome::ofError("Opening a folder in the file manager isn't available here.");
  // A value returned by the callback is the failure text; an empty one means success.
  if (auto failure = platform.openFolder(path)) return Outcome::ofError(std::move(*failure));
  return Outcome::ofValue(nullptr);
}

}  // namespace tidewick::core
