// scan_folder: every video and photo below a folder, as scan entries.
#pragma once

#include <string>
#include <string_view>

#include "core/commands.h"

namespace tidewick::core {

inline constexpr std::string_view kNotAFolder = "That isn't a folder. Choose or drop a folder of footage.";

// A JSON list of {path, rel, name, size, mtime}, or the "That isn't a folder" text.
Outcome scanFolder(const std::string& path);

// The name `rel` starts with: the path's last component, or "Footage" when it has none.
std::string folderName(const std::string& path);

// True when the name has one of the sixteen media extensions (ASCII letters folded).
bool hasMediaExtension(std::string_view name);

}  // namespace tidewick::core
