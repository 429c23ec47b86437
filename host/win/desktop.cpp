#include "win/desktop.h"

#include <windows.h>
#include <shellapi.h>

#include "core/os.h"
#include "win/util.h"

namespace tidewick::win {

std::wstring explorerCommandLine(const std::wstring& path) {
  std::wstring line = L"explorer ";
  if (!path.empty() && path.find_first_of(L" \t\n\v\"") == std::wstring::npos) return line + path;
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : path) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');  // before the closing quote
  line += L'"';
  return line;
}

std::optional<std::string> openFolderInExplorer(const std::string& path) {
  std::wstring line = explorerCommandLine(widen(path));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Looked up the way the system finds programs; the path itself is explorer's to deal with.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return core::os::errorText(int(::GetLastError()));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return std::nullopt;
}

void openInBrowser(const std::wstring& uri) {
  if (uri.rfind(L"https://", 0) != 0 && uri.rfind(L"http://", 0) != 0) return;
  ::ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tidewick::win
