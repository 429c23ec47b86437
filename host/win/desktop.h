// The rest of the desktop: the file manager and the system browser.
#pragma once

#include <optional>
#include <string>

namespace tidewick::win {

// The command line that starts "explorer" with `path` as its one argument, quoted by the
// rules programs use to split their command line.
std::wstring explorerCommandLine(const std::wstring& path);

// Starts the file manager on the folder and does not wait: an error text, or nothing.
std::optional<std::string> openFolderInExplorer(const std::string& path);

// Hands an http(s) address to the system's browser.
void openInBrowser(const std::wstring& uri);

}  // namespace tidewick::win
