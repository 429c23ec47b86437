/*
 * Converts text between UTF-8 and UTF-16, words system errors, and hands closures to the window's
 * thread or the system pool. A closure travels as a raw heap pointer, either in a posted message's
 * LPARAM to runPosted or as the pool callback's context. onUiThread refuses work while uiWindow is
 * null, so setUiWindow has to come first.
 */
#include "win/util.h"

#include <memory>

#include "core/os.h"

namespace tidewick::win {
namespace {
constexpr UINT kRunPosted = WM_APP + 1;
HWND uiWindow = nullptr;
}  // namespace

std::wstring widen(std::string_view utf8) {
  // MultiByteToWideChar fails on a zero length.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) { return core::os::toText(std::wstring(utf16)); }

// 0x80070005 is looked up as 5; 0x80004005 keeps its full value, negative as an int.
std::string hresultText(HRESULT hr) {
  // Win32 errors wrapped in an HRESULT read as the plain code, like every other system error.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return core::os::errorText(HRESULT_CODE(hr));
  return core::os::errorText(int(hr));
}

void setUiWindow(HWND window) { uiWindow = window; }

bool onUiThread(std::function<void()> work) {
  auto* posted = new std::function<void()>(std::move(work));
  if (uiWindow && ::PostMessageW(uiWindow, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) return true;
  // No message carries the pointer, so it is still owned here.
  delete posted;
  return false;
}

bool runPosted(UINT message, WPARAM, LPARAM lparam) {
  if (message != kRunPosted) return false;
  std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
  (*work)();
  return true;
}

bool onPool(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  const BOOL ok = ::TrySubmitThreadpoolCallback(
      [](PTP_CALLBACK_INSTANCE, void* p) {
        std::unique_ptr<std::function<void()>> w(static_cast<std::function<void()>*>(p));
        (*w)();
      },
      job, nullptr);
  // The callback owns job now and may already have freed it.
  if (ok) return true;
  delete job;
  return false;
}

}  // namespace tidewick::win
