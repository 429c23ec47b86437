/*
 * Puts up the two kinds of modal system box the shell uses, a folder picker through COM and a
 * plain message box, and turns each answer into a simple value. Both entry points look for the
 * test log first; when it is set they write one entry and return a canned answer before any window
 * or COM object is made. Otherwise they hold the calling thread until the user has answered, while
 * the box runs its own message loop.
 */
#include "win/dialogs.h"

#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "win/com.h"
#include "win/util.h"

namespace tidewick::win {
namespace {

const wchar_t* kTitle = L"Tidewick";

// The test log, when tests asked for one.
const wchar_t* dialogLog() { return _wgetenv(L"TIDEWICK_DIALOG_LOG"); }

void logDialog(const wchar_t* log, const nlohmann::json& entry) {
  if (FILE* f = _wfopen(log, L"ab")) {
    // The replace handler writes U+FFFD for invalid UTF-8, where the default would throw; -1 keeps
    // the entry on one line.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace

std::optional<std::string> pickFolder(HWND owner, const std::string& title) {
  if (const wchar_t* log = dialogLog()) {
    logDialog(log, {{"kind", "pickFolder"}, {"title", title}});
    const wchar_t* pick = _wgetenv(L"TIDEWICK_DIALOG_PICK");
    if (!pick || !*pick) return std::nullopt;
    return narrow(pick);
  }
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.put()))))
    return std::nullopt;
  DWORD options = 0;
  dialog->GetOptions(&options);
  // Added to the options the dialog already has. FOS_FORCEFILESYSTEM keeps out items without a
  // disk path, which SIGDN_FILESYSPATH below could not name.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!title.empty()) dialog->SetTitle(widen(title).c_str());
  if (dialog->Show(owner) != S_OK) return std::nullopt;  // cancelled, or no dialog to be had
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
  CoString path;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) return std::nullopt;
  return narrow(path.str());
}

bool showMessage(HWND owner, const std::string& text, bool okCancel, bool warning) {
  if (const wchar_t* log = dialogLog()) {
    logDialog(log, {{"kind", okCancel ? "confirm" : "message"}, {"text", text}});
    return true;
  }
  const UINT style = (okCancel ? MB_OKCANCEL : MB_OK) | (warning ? MB_ICONWARNING : 0) | MB_SETFOREGROUND;
  return ::MessageBoxW(owner, widen(text).c_str(), kTitle, style) == IDOK;
}

}  // namespace tidewick::win
