// Handing things to the desktop through GIO's default handlers (never a shell command line).
#pragma once

#include <optional>
#include <string>

namespace tidewick::gtk {

// Shows a folder in the file manager: the default handler for its file:// URI. Does not wait
// for the file manager; returns the system's text when it cannot be started.
std::optional<std::string> openFolderInFileManager(const std::string& path);

// Opens a web link in the user's browser, without waiting.
void openInBrowser(const std::string& uri);

}  // namespace tidewick::gtk
