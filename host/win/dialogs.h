// The system's folder picker and message boxes.
// With TIDEWICK_DIALOG_LOG set (tests only), no box is shown: each one's kind and text is
// appended to that file as a line of JSON and it answers OK (the picker: TIDEWICK_DIALOG_PICK,
// or cancel), so the shell can be driven without anyone at the screen.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tidewick::win {

// The chosen folder's absolute path, nothing when the user cancels.
std::optional<std::string> pickFolder(HWND owner, const std::string& title);

// True when the user pressed OK.
bool showMessage(HWND owner, const std::string& text, bool okCancel, bool warning = false);

}  // namespace tidewick::win
