// Tidewick for Windows: one window holding a WebView2 web view that shows the page carried in
// the executable's resources.
#include <windows.h>
#include <bcrypt.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/os.h"
#include "win/dialogs.h"
#include "win/resources.h"
#include "win/shell.h"
#include "win/util.h"

namespace tidewick::win {
namespace {

constexpr const wchar_t* kIdentifier = L"app.tidewick.desktop";
constexpr const wchar_t* kWindowClass = L"app.tidewick.desktop.main";
constexpr int kWidth = 1440, kHeight = 900;          // inner size at start, logical pixels
constexpr int kMinWidth = 1024, kMinHeight = 640;    // smallest inner size
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

// Written by the start-up thread and read by run only after that thread has ended, so it needs no
// lock. With a non-empty error, config may be only partly filled.
struct Startup {
  ShellConfig config;
  std::string error;
};

// Two digits per byte: 16 bytes give 32 characters, and the byte 0xA7 becomes "a7". The result is
// empty when the system generator fails, which assemble turns into a start-up error.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(raw.data()), ULONG(bytes),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The start-up configuration: identity, the per-user data folder, the embedded page, and this
// run's secrets.
void assemble(Startup& startup) {
  ShellConfig& c = startup.config;
  PWSTR local = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
    ::CoTaskMemFree(local);
    startup.error = "no per-user data folder";
    return;
  }
  c.dataFolder = std::wstring(local) + L"\\" + kIdentifier + L"\\WebView2";
  ::CoTaskMemFree(local);
  c.appOrigin = "https://tidewick.localhost";
  c.mediaOrigin = "https://media.localhost";
  c.token = randomHex(16);
  c.channel = "tidewick_" + randomHex(8);
  // The channel's fixed prefix is 9 characters long, so a size below 10 means that its random part
  // came back empty.
  if (c.token.empty() || c.channel.size() < 10) startup.error = "no random numbers for the run's token";
  else if (!findDocument("/index.html")) startup.error = "the embedded page is missing";
}

DWORD WINAPI assembleThread(void* p) {
  assemble(*static_cast<Startup*>(p));
  return 0;
}

// The folder this program lives in, with a separator at its end.
std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // A path that fits returns its length without the terminator, which is below the buffer size.
    // A cut-off path returns the full size, so the buffer doubles, 260 to 520 and so on, and the
    // call is made again.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Does not return: ExitProcess ends the process without unwinding, so no destructor of a caller
// runs, and the code after a failed check can count on the check having passed.
void reportAndExit(const std::string& text, int status) {
  std::fprintf(stderr, "%s\n", text.c_str());
  showMessage(nullptr, text, false, true);
  ::ExitProcess(UINT(status));
}

const std::string kRuntimeMissing =
    "Tidewick needs the Microsoft Edge WebView2 Runtime, which isn't installed on this computer.\n\n"
    "Install the WebView2 Runtime from Microsoft's website (it is free), then start Tidewick again.";

// Set while run has a Shell to forward to. windowProc is already called during CreateWindowExW,
// before the shell exists, so its users test for null.
Shell* theShell = nullptr;

UINT dpiOf(HWND window) { return window ? ::GetDpiForWindow(window) : ::GetDpiForSystem(); }

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // runPosted sees each message first; when it returns true the message is finished and the switch
  // is skipped.
  if (runPosted(message, wparam, lparam)) return 0;
  switch (message) {
    case WM_SIZE:
      if (theShell) theShell->resize();
      return 0;
    case WM_GETMINMAXINFO: {
      // The smallest inner size, in this monitor's pixels, with the frame around it.
      const UINT dpi = dpiOf(window);
      // At 144 DPI, 1024 x 640 becomes 1536 x 960 before the frame is added.
      RECT r{0, 0, MulDiv(kMinWidth, int(dpi), 96), MulDiv(kMinHeight, int(dpi), 96)};
      ::AdjustWindowRectExForDpi(&r, kStyle, FALSE, 0, dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
      return 0;
    }
    case WM_DPICHANGED: {
      // The system passes a rectangle already scaled for the new DPI. Moving to it also brings a
      // WM_SIZE when the size changes, which resizes the web view.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      // The order counts: the UI window is unset first, the web view is closed while its parent
      // window still exists, and only then is the message loop told to end.
      setUiWindow(nullptr);
      if (theShell) theShell->close();
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Runs on the UI thread from start to end. DPI awareness has to be set before any window exists,
// and the thread has to be a single-threaded apartment that pumps messages, because WebView2
// delivers its callbacks through them.
int run(HINSTANCE instance) {
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    reportAndExit("error while running Reelwright: COM could not be started", 101);

  // 1. The start-up configuration, on a thread of its own with an 8 MiB stack.
  Startup startup;
  // The flag makes the 8 MiB a reservation, not memory committed at once. The thread gets the
  // address of a local variable, which holds because run waits for it right away.
  HANDLE thread = ::CreateThread(nullptr, 8u << 20, assembleThread, &startup, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) reportAndExit("unable to create thread with 8MiB stack", 101);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  if (!startup.error.empty()) reportAndExit("creating the start-up configuration failed: " + startup.error, 101);

  // 2. The web view's loader, beside the program (tests put a stand-in of the same name there).
  const std::wstring loaderPath = programFolder() + L"WebView2Loader.dll";
  // With a full path, this flag makes the DLL's own dependencies be looked for in its folder
  // first, not in the program's.
  HMODULE module = ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
    reportAndExit("Tidewick can't start: WebView2Loader.dll, which it needs beside Tidewick.exe, is missing or "
                  "damaged (" + core::os::errorText(int(::GetLastError())) + "). Install Tidewick again.", 101);
  Loader loader;
  loader.createEnvironment = reinterpret_cast<Loader::CreateEnvironment>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.availableVersion = reinterpret_cast<Loader::AvailableVersion>(
      reinterpret_cast<void*>(::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.createEnvironment || !loader.availableVersion)
    reportAndExit("Tidewick can't start: WebView2Loader.dll beside Tidewick.exe is not the web view's loader. "
                  "Install Tidewick again.", 101);

  // 3. The window: 1440 x 900 inside, placed by the system, in the page's background colour.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  // The same colour as the web view's default background in shell.cpp, so the window does not
  // change shade when the view appears.
  wc.hbrBackground = ::CreateSolidBrush(RGB(27, 27, 28));
  wc.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&wc)) reportAndExit("error while running Reelwright: " + core::os::errorText(int(::GetLastError())), 101);

  const UINT dpi = ::GetDpiForSystem();
  RECT r{0, 0, MulDiv(kWidth, int(dpi), 96), MulDiv(kHeight, int(dpi), 96)};
  ::AdjustWindowRectExForDpi(&r, kStyle, FALSE, 0, dpi);
  HWND window = ::CreateWindowExW(0, kWindowClass, L"Tidewick", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (!window) reportAndExit("error while running Reelwright: " + core::os::errorText(int(::GetLastError())), 101);
  setUiWindow(window);

  // 4. The web view, its bridge and routes, then the page.
  Shell shell(startup.config, loader);
  // Set before the window is shown, so the WM_SIZE from ShowWindow reaches the shell. resize
  // ignores it until there is a controller, and onController then sizes the view itself.
  theShell = &shell;
  // Can be called before start returns or later from the message loop. Both branches end the
  // process, so the result of start is not looked at here.
  shell.start(window, [window](StartFailure failure, HRESULT hr) {
    ::ShowWindow(window, SW_HIDE);
    if (failure == StartFailure::RuntimeMissing) reportAndExit(kRuntimeMissing, 1);
    reportAndExit("Tidewick couldn't start its web view: " + hresultText(hr), 101);
  });
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::UpdateWindow(window);

  // 5. Until the window is closed.
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, so the comparison leaves the loop on
  // either.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The Shell itself is destroyed after CoUninitialize, when run returns; close has released its
  // web view pointers on WM_DESTROY, before COM goes.
  theShell = nullptr;
  ::CoUninitialize();
  return 0;
}

}  // namespace
}  // namespace tidewick::win

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return tidewick::win::run(instance); }
