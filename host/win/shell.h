// The window's web view (WebView2) and everything the page reaches through it: the bridge's
// web messages, the app's page from resources, the byte route and the media origin.
#pragma once

#include <webview2_sdk.h>  // written by scripts/webview2.sh beside the SDK's WebView2.h

#include <string>

#include "core/commands.h"
#include "core/media.h"
#include "win/com.h"

namespace tidewick::win {

struct ShellConfig {
  std::wstring dataFolder;  // the web view's per-user data, stable across runs
  std::string appOrigin;    // the page's own origin: "https://tidewick.localhost"
  std::string mediaOrigin;  // named after the scheme "media": "https://media.localhost"
  std::string token;        // this run's secret, the first path segment of the byte and media routes
  std::string channel;      // marks the host's replies among the page's web messages
};

// The loader's entry points, from WebView2Loader.dll (or a stand-in of the same name).
struct Loader {
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  CreateEnvironment createEnvironment = nullptr;
  AvailableVersion availableVersion = nullptr;
};

// What start-up failures the shell reports; each ends the process after its message box.
enum class StartFailure { None, RuntimeMissing, WebViewFailed };

class Shell {
 public:
  Shell(ShellConfig config, Loader loader) : config_(std::move(config)), loader_(loader) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Asks for the web view in `window`; `failed` is called (on this thread) if it can't be had.
  HRESULT start(HWND window, std::function<void(StartFailure, HRESULT)> failed);
  void resize();
  void close();

 private:
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
  void addHandlers();
  void onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void onResource(ICoreWebView2WebResourceRequestedEventArgs* args);
  void reply(double id, bool ok, const core::Json& value);
  void answerCommand(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, ComPtr<ICoreWebView2Deferral> deferral,
                     const std::string& name, std::string body);
  void answerMedia(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, ComPtr<ICoreWebView2Deferral> deferral,
                   core::MediaRequest request);
  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, const char* reason,
               const std::vector<std::pair<std::string, std::string>>& headers, const void* body, std::size_t size);
  core::Platform platform() const;

  ShellConfig config_;
  Loader loader_;
  HWND window_ = nullptr;
  std::function<void(StartFailure, HRESULT)> failed_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

// The script injected before the page's own: window.tidewickHost with this run's settings.
std::string bridgeScript(const ShellConfig& config);

}  // namespace tidewick::win
