// Text conversion, system texts and running work on the window's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace tidewick::win {

std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// "{system text} (os error {code})" for an HRESULT, as the commands word it.
std::string hresultText(HRESULT hr);

// Where the window's thread takes work posted from other threads.
void setUiWindow(HWND window);
// Runs `work` on the window's thread; false (and `work` dropped) once the window is gone.
bool onUiThread(std::function<void()> work);
// Call from the window procedure for the message onUiThread posts; true when it was one.
bool runPosted(UINT message, WPARAM, LPARAM lparam);

// Runs `work` on the system's thread pool; false when no thread could take it.
bool onPool(std::function<void()> work);

}  // namespace tidewick::win
