// The commands that answer at once on the window's thread.
#pragma once

#include <string>

#include "core/commands.h"

namespace tidewick::core {

// True when `path` names a folder (links followed); every failure reads as false.
bool pathExists(const std::string& path);

// Creates the folder and every missing one above it. Null or the system's error text.
Outcome makeDir(const std::string& path);

// Writes `contents` byte for byte, creating missing parent folders. Null or the error text.
Outcome writeText(const std::string& path, const std::string& contents);

// Accepts the message and keeps nothing.
Outcome testLog(const std::string& msg);

// Shows the folder in the file manager through the shell.
Outcome openFolder(const std::string& path, const Platform& platform);

}  // namespace tidewick::core
