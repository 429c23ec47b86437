#include "core/export_file.h"

#include "core/os.h"

namespace tidewick::core {

Outcome exportFile(const std::string& src, const std::string& destDir, const std::string& name,
                   const std::string& mode) {
  // A name that could reach outside the destination folder is refused before anything is touched.
  if (!os::isPlainFileName(name))
    return Outcome::ofError("Can't export a file under the name \"" + name + "\": a file name must not be empty, "
#ifdef _WIN32
                            "\".\" or \"..\", nor contain \"/\", \"\\\", \":\" or a NUL character.");
#else
                            "\".\" or \"..\", nor contain \"/\" or a NUL character.");
#endif
  int error = 0;
  const auto source = os::toNative(src, error);
  if (!source) return Outcome::ofError(os::errorText(error));
  const auto folder = os::toNative(destDir, error);
  if (!folder) return Outcome::ofError(os::errorText(error));

  const auto fileName = os::nameToNative(name, error);
  if (!fileName) return Outcome::ofError(os::errorText(error));

  if (const int code = os::makeDirAll(*folder); code != 0) return Outcome::ofError(os::errorText(code));
  const os::NativePath target = os::join(*folder, *fileName);

  if (os::entryExists(target)) {
    // Clearing the target must never delete the source itself.
    if (os::sameEntry(*source, target))
      return Outcome::ofError("Can't export \"" + src + "\" onto itself: choose another folder.");
    if (const int code = os::removeFile(target); code != 0) return Outcome::ofError(os::errorText(code));
  }
  if (mode == "link") {
    // A clone takes no space either, and an app that saves over it leaves the footage as it was;
    // a hard link is the footage itself under a second name.
    if (os::cloneFile(*source, target) == 0) return Outcome::ofValue("cloned");
    if (os::hardLink(*source, target) == 0) return Outcome::ofValue("linked");
  }
  if (const int code = os::copyFile(*source, target); code != 0) return Outcome::ofError(os::errorText(code));
  return Outcome::ofValue("copied");
}

}  // namespace tidewick::core
