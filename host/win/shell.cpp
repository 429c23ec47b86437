/*
 * Brings up the web view, answers the page's calls to the host and takes the view down again.
 * Creation is a chain of callbacks from start through onEnvironment and onController to the first
 * navigation, with failures going to failed_. Calls then arrive as web messages, answered by
 * reply, or as web requests under the run's token, answered by respond. Heavy commands, byte
 * answers and media run on the pool and hand their result back to the UI thread, where the
 * WebView2 objects have to be used. The queued work captures this, so the Shell must outlive it.
 */
#include "win/shell.h"

#include <shlwapi.h>

#include <memory>

#include "core/media.h"
#include "win/desktop.h"
#include "win/dialogs.h"
#include "win/resources.h"
#include "win/util.h"

namespace tidewick::win {

namespace scripts {
// Has to hold a function expression: bridgeScript puts it in parentheses and calls it with the
// settings. Without extern, a const at namespace scope would be private to this file.
extern const char* const hostBridge;
}

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Text from the page or the disk may hold invalid UTF-8; the replace handler writes U+FFFD for it,
// where the default would throw out of a callback.
std::string dump(const core::Json& value) { return value.dump(-1, ' ', false, core::Json::error_handler_t::replace); }

// Goes through all characters even after a mismatch, so the time taken does not show how much of a
// guess was right. A path shorter than the token prefix fails on its length.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The part of `uri` after `origin` when the URI is on that origin ("/..."), nothing otherwise.
std::optional<std::string> pathOn(const std::string& uri, const std::string& origin) {
  // The match is exact, case included. The remainder comes back whole, query and all, and a bare
  // origin counts as "/"; a remainder such as ":81/x" or ".example/x" is refused below.
  if (uri.size() < origin.size() || uri.compare(0, origin.size(), origin) != 0) return std::nullopt;
  std::string rest = uri.substr(origin.size());
  if (rest.empty()) return std::string("/");
  if (rest[0] != '/') return std::nullopt;  // another host that merely starts the same way
  return rest;
}

// "/index.html?v=1#top" becomes "/index.html": the cut is at the first of the two marks, whichever
// it is.
std::string withoutQuery(std::string path) {
  const auto cut = path.find_first_of("?#");
  if (cut != std::string::npos) path.resize(cut);
  return path;
}

// Empty for a missing header, an empty one and a failed call alike; hasHeader is there for callers
// that must tell missing from empty.
std::string requestHeader(ICoreWebView2WebResourceRequest* request, const wchar_t* name) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request->get_Headers(headers.put())) || !headers) return {};
  BOOL has = FALSE;
  if (FAILED(headers->Contains(name, &has)) || !has) return {};
  CoString value;
  if (FAILED(headers->GetHeader(name, value.put()))) return {};
  return narrow(value.str());
}

bool hasHeader(ICoreWebView2WebResourceRequest* request, const wchar_t* name) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  BOOL has = FALSE;
  return SUCCEEDED(request->get_Headers(headers.put())) && headers && SUCCEEDED(headers->Contains(name, &has)) && has;
}

// A null stream counts as an empty body, which is what a request without content has.
std::string readAll(IStream* stream) {
  std::string out;
  if (!stream) return out;
  char buffer[64 * 1024];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    // Appended before the result is checked, because the last read can deliver bytes together with
    // S_FALSE. A short read with S_OK is not taken as the end.
    out.append(buffer, got);
    if (FAILED(hr) || got == 0 || hr == S_FALSE) break;
  }
  return out;
}

// A status not listed gets the phrase for 500, so a new one from core::answerMedia needs its own
// case.
const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
  }
}

// Called on the UI thread and on pool threads alike, so what it needs comes in as arguments and
// not from the Shell.
core::Outcome runCommand(const std::string& name, const std::string& args, const core::Platform& platform) {
  return core::invokeText(name, args, platform);
}

}  // namespace

// Gives "(function)(settings);" with the settings as a JSON literal, so quotes in a value cannot
// break the script. base and mediaBase end in the "/token/" prefix that onResource checks for.
std::string bridgeScript(const ShellConfig& config) {
  const core::Json settings = {{"appOrigin", config.appOrigin},
                               {"channel", config.channel},
                               {"base", config.appOrigin + "/" + config.token + "/"},
                               {"mediaBase", config.mediaOrigin + "/" + config.token + "/"}};
  return std::string("(") + scripts::hostBridge + ")(" + dump(settings) + ");";
}

core::Platform Shell::platform() const {
  core::Platform p;
  p.openFolder = openFolderInExplorer;
  return p;
}

// Call on the UI thread, with a message loop to follow: a success code means only that creation
// has begun. failed can be called before this returns, so it is stored before the first step that
// can fail.
HRESULT Shell::start(HWND window, std::function<void(StartFailure, HRESULT)> failed) {
  window_ = window;
  failed_ = std::move(failed);
  // No runtime: a clear message rather than a window that stays empty.
  CoString version;
  // An empty version counts as a missing runtime too. The code passed on may then be a success
  // code, so the StartFailure is what tells the cause.
  const HRESULT available = loader_.availableVersion(nullptr, version.put());
  if (FAILED(available) || version.str().empty()) {
    failed_(StartFailure::RuntimeMissing, available);
    return available;
  }
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT result, ICoreWebView2Environment* environment) { return onEnvironment(result, environment); });
  // done drops its reference when start returns; the loader holds its own until the callback has
  // run.
  const HRESULT hr = loader_.createEnvironment(nullptr, config_.dataFolder.c_str(), nullptr, done.get());
  if (FAILED(hr))
    failed_(hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? StartFailure::RuntimeMissing : StartFailure::WebViewFailed,
            hr);
  return hr;
}

// Failures go out through failed_, while S_OK only says that the callback ran. A success code with
// a null environment is passed on as E_POINTER, so that failed_ gets a failing code.
HRESULT Shell::onEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    failed_(result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? StartFailure::RuntimeMissing
                                                              : StartFailure::WebViewFailed,
            FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  // The callback's argument is only lent, so borrow adds a reference for the shell. Building a
  // ComPtr straight from the pointer would later release a reference the shell never held.
  environment_ = ComPtr<ICoreWebView2Environment>::borrow(environment);
  auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT r, ICoreWebView2Controller* controller) { return onController(r, controller); });
  const HRESULT hr = environment_->CreateCoreWebView2Controller(window_, done.get());
  if (FAILED(hr)) failed_(StartFailure::WebViewFailed, hr);
  return S_OK;
}

HRESULT Shell::onController(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    failed_(StartFailure::WebViewFailed, FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::borrow(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    failed_(StartFailure::WebViewFailed, E_NOINTERFACE);
    return S_OK;
  }
  // The page's own background colour, so no white flash before it paints.
  if (auto c2 = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
    c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 27, 27, 28});
  // Changed settings take effect at the next navigation, so they are made before the first one.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);  // alert and confirm become system boxes
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  // Any WM_SIZE before this point was ignored for want of a controller, so the view gets its first
  // bounds here.
  resize();
  controller_->put_IsVisible(TRUE);
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);  // keys go to the page
  // Has to come before Navigate: the page comes from the program's resources, and even its first
  // request is answered by onResource.
  addHandlers();

  // The bridge goes in before the page loads, so the page's first script finds it.
  auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [this](HRESULT r, LPCWSTR) {
        if (FAILED(r)) {
          failed_(StartFailure::WebViewFailed, r);
          return S_OK;
        }
        // Waits for the completion callback, because only then is the script registered;
        // navigating right after the call below could load the page without it.
        view_->Navigate(widen(config_.appOrigin + "/index.html").c_str());
        return S_OK;
      });
  const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(widen(bridgeScript(config_)).c_str(), added.get());
  if (FAILED(hr)) failed_(StartFailure::WebViewFailed, hr);
  return S_OK;
}

// Each call overwrites the same token, so the handlers are not removed one by one but live as long
// as the view. The view's reference keeps a handler alive once the temporary ComPtr is gone.
void Shell::addHandlers() {
  EventRegistrationToken token;
  view_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            onWebMessage(args);
            return S_OK;
          })
          .get(),
      &token);

  // Requests from the page's workers too, where the runtime can say so.
  for (const std::string& origin : {config_.appOrigin, config_.mediaOrigin}) {
    // WebResourceRequested is raised only for addresses that match a filter, so requests to other
    // hosts do not come to onResource.
    const std::wstring filter = widen(origin + "/*");
    if (auto v22 = view_.as<ICoreWebView2_22>(IID_ICoreWebView2_22))
      v22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
      view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  view_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            onResource(args);
            return S_OK;
          })
          .get(),
      &token);

  // The view never leaves the app: other addresses go to the system's browser.
  view_->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            args->get_Uri(uri.put());
            if (pathOn(narrow(uri.str()), config_.appOrigin)) return S_OK;
            args->put_Cancel(TRUE);
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            // A navigation begun by script is cancelled without opening anything; only a user's
            // own action gets as far as the browser, and openInBrowser drops addresses that are
            // not http or https.
            if (user) openInBrowser(uri.str());
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);  // no second window
            CoString uri;
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            if (SUCCEEDED(args->get_Uri(uri.put())) && user) openInBrowser(uri.str());
            return S_OK;
          })
          .get(),
      &token);

  // alert and confirm as system message boxes, answered after the event has returned.
  view_->add_ScriptDialogOpening(
      handler<ICoreWebView2ScriptDialogOpeningEventHandler>(
          IID_ICoreWebView2ScriptDialogOpeningEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* raw) {
            // The dialog is answered after this handler has returned, so args needs a reference
            // that lasts until then.
            auto args = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::borrow(raw);
            CoString uri, text;
            args->get_Uri(uri.put());
            COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
            args->get_Kind(&kind);
            args->get_Message(text.put());
            if (!pathOn(narrow(uri.str()), config_.appOrigin)) return S_OK;  // dismissed
            // prompt and beforeunload boxes end here without Accept, which counts as cancelling
            // them.
            if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT && kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM)
              return S_OK;
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(deferral.put());
            const bool confirm = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
            // A modal box runs its own message loop, which must not happen inside a WebView2
            // event. The deferral keeps the page's script waiting meanwhile, and the text is
            // copied because the CoString ends with the handler.
            onUiThread([this, args, deferral, confirm, message = narrow(text.str())] {
              // The box is shown in both cases, as showMessage is evaluated first. An alert is
              // accepted however it was closed, a confirm only on OK.
              if (showMessage(window_, message, confirm) || !confirm) args->Accept();
              // Without this the page's script would stay stopped at its alert or confirm.
              if (deferral) deferral->Complete();
            });
            return S_OK;
          })
          .get(),
      &token);
}

// Call on the UI thread. The channel name is itself the key that marks a reply, and the id goes
// back as a double: 7 is written 7.0, the same number to JavaScript. After close there is no view
// and a late answer is dropped.
void Shell::reply(double id, bool ok, const core::Json& value) {
  core::Json message = {{config_.channel, "reply"}, {"id", id}, {"ok", ok}};
  message[ok ? "value" : "error"] = value;
  if (view_) view_->PostWebMessageAsJson(widen(dump(message)).c_str());
}

void Shell::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the app's own page may call the host.
  CoString source;
  if (FAILED(args->get_Source(source.put())) || !pathOn(narrow(source.str()), config_.appOrigin)) return;
  CoString text;
  // Fails when the page posted something other than a string; such a message is ignored.
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;
  // The last argument makes bad JSON give a discarded value instead of an exception, and is_object
  // is false for it. A message without a numeric id is dropped, since no answer could be matched
  // to it; past this check each branch leads to a reply.
  const core::Json call = core::Json::parse(narrow(text.str()), nullptr, false);
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number()) return;
  const double id = call["id"].get<double>();
  // A missing key or a value of another type gives an empty string, where get would throw.
  auto textOf = [&](const char* key) {
    return call.contains(key) && call[key].is_string() ? call[key].get<std::string>() : std::string();
  };
  const std::string kind = textOf("kind");

  if (kind == "invoke" && call.contains("command") && call["command"].is_string()) {
    const std::string name = call["command"];
    // The arguments travel as JSON text inside the JSON message, hence a string; without one the
    // command gets an empty object.
    const std::string argsText = call.contains("args") && call["args"].is_string() ? textOf("args") : "{}";
    // Captures by value, because for a heavy command it runs after this method has returned. Byte
    // results are refused here, as a reply carries JSON only.
    auto answer = [this, id](const core::Outcome& o) {
      if (o.kind == core::Outcome::Kind::Value) return reply(id, true, o.value);
      if (o.kind == core::Outcome::Kind::Error) return reply(id, false, o.error);
      reply(id, false, "Raw bytes are answered on the byte route");
    };
    // A command that is not Heavy runs right here and holds up the window until it is done, so a
    // slow one must be marked Heavy.
    if (core::commandWeight(name) != core::Weight::Heavy) return answer(runCommand(name, argsText, platform()));
    const bool queued = onPool([this, answer, name, argsText, p = platform()] {
      // The shared pointer carries the outcome to the UI thread without copying it; the answer has
      // to be posted from there.
      auto outcome = std::make_shared<core::Outcome>(runCommand(name, argsText, p));
      onUiThread([answer, outcome] { answer(*outcome); });
    });
    if (!queued) reply(id, false, "The host has no thread left for this call");
    return;
  }
  if (kind == "pickFolder") {
    // Put off so that the modal picker opens after this event has returned. A cancelled picker is
    // still a successful call, with null as its value.
    onUiThread([this, id, title = textOf("title")] {
      const auto path = pickFolder(window_, title);
      reply(id, true, path ? core::Json(*path) : core::Json(nullptr));
    });
    return;
  }
  if (kind == "message") {
    // Anything but a JSON true gives a box with OK alone.
    const bool okCancel = call.contains("okCancel") && call["okCancel"].is_boolean() && call["okCancel"].get<bool>();
    onUiThread([this, id, okCancel, message = textOf("text")] { reply(id, true, showMessage(window_, message, okCancel)); });
    return;
  }
  if (kind == "drop") {
    // The dropped files' paths, from the File objects the page posted with the message.
    core::Json paths = core::Json::array();
    ComPtr<ICoreWebView2WebMessageReceivedEventArgs2> args2;
    // Older runtimes lack this interface; count then stays 0 and the page gets an empty array.
    args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2, reinterpret_cast<void**>(args2.put()));
    ComPtr<ICoreWebView2ObjectCollectionView> objects;
    UINT32 count = 0;
    if (args2 && SUCCEEDED(args2->get_AdditionalObjects(objects.put())) && objects) objects->get_Count(&count);
    for (UINT32 i = 0; i < count; ++i) {
      ComPtr<IUnknown> object;
      if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
      auto file = object.as<ICoreWebView2File>(IID_ICoreWebView2File);
      CoString path;
      // Objects that are not files or give no path are left out, so the array can be shorter than
      // what was posted and positions need not match.
      if (file && SUCCEEDED(file->get_Path(path.put()))) paths.push_back(narrow(path.str()));
    }
    return reply(id, true, paths);
  }
  reply(id, false, "The host could not read this call");
}

// Each header becomes a "Name: value" line ended by CRLF. Call on the UI thread, before the event
// returns or before its deferral is completed; a response set later has no effect.
void Shell::respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, const char* reason,
                    const Headers& headers, const void* body, std::size_t size) {
  std::string headerText;
  for (const auto& [name, value] : headers) headerText += name + ": " + value + "\r\n";
  ComPtr<IStream> stream;
  // An empty 200 or 206 still gets a stream, of length zero, while other empty answers get none.
  // SHCreateMemStream copies the bytes, so body has to last only for this call.
  if (size > 0 || status == 200 || status == 206)
    stream = ComPtr<IStream>(::SHCreateMemStream(static_cast<const BYTE*>(body), UINT(size)));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), status, widen(reason).c_str(),
                                                        widen(headerText).c_str(), response.put())))
    args->put_Response(response.get());
}

// Decides by origin, then by token. Refusals and embedded documents are answered at once on the UI
// thread; commands and media take a deferral and are answered later.
void Shell::onResource(ICoreWebView2WebResourceRequestedEventArgs* raw) {
  auto args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::borrow(raw);
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  CoString uriText, methodText;
  request->get_Uri(uriText.put());
  request->get_Method(methodText.put());
  const std::string uri = narrow(uriText.str()), method = narrow(methodText.str());
  const Headers noStore = {{"Cache-Control", "no-store"}};
  // Both slashes belong to the prefix. With the token "ab12", "/ab12/cmd/list" leaves "cmd/list"
  // on the app's origin, while "/ab12/a.mp4" gives the media path "/a.mp4", since that branch
  // keeps the last slash.
  const std::string tokenPrefix = "/" + config_.token + "/";

  if (auto path = pathOn(uri, config_.appOrigin)) {
    const std::string plain = withoutQuery(*path);
    if (!sameSecret(plain.substr(0, tokenPrefix.size()), tokenPrefix)) {
      // The page and its read-me, for anyone on the app's origin (nothing else is there).
      if (auto document = findDocument(plain); document && (method == "GET" || method == "HEAD"))
        return respond(args.get(), 200, "OK", {{"Content-Type", document->contentType}, {"Cache-Control", "no-store"}},
                       document->bytes.data(), document->bytes.size());
      return respond(args.get(), 404, "Not Found", noStore, nullptr, 0);
    }
    // The byte route: only for the app's own page (a POST carries its origin).
    const std::string rest = plain.substr(tokenPrefix.size());
    // A same-origin GET normally carries no Origin header, so it ends here with 403 before its
    // method is looked at.
    if (requestHeader(request.get(), L"Origin") != config_.appOrigin)
      return respond(args.get(), 403, "Forbidden", noStore, nullptr, 0);
    if (rest.rfind("cmd/", 0) != 0) return respond(args.get(), 404, "Not Found", noStore, nullptr, 0);
    const std::string name = rest.substr(4);
    // The counterpart of the check in onWebMessage: only commands that answer in bytes are taken
    // here. The name is what follows the 4 characters of "cmd/".
    if (method != "POST" || !core::answersInBytes(name)) return respond(args.get(), 404, "Not Found", noStore, nullptr, 0);
    ComPtr<IStream> content;
    request->get_Content(content.put());
    ComPtr<ICoreWebView2Deferral> deferral;
    // From here on the request stays open after the event returns, and it ends only when Complete
    // is called, so each later path has to do that.
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral)
      return respond(args.get(), 500, "Internal Server Error", noStore, nullptr, 0);
    // The body is read here, on the UI thread, because the stream belongs to the web view; the
    // pool job gets a plain string.
    return answerCommand(args, deferral, name, readAll(content.get()));
  }

  if (auto path = pathOn(uri, config_.mediaOrigin)) {
    // Media answers allow any origin to read them, so only this run's own addresses are answered.
    if (!sameSecret(path->substr(0, tokenPrefix.size()), tokenPrefix))
      return respond(args.get(), 403, "Forbidden", noStore, nullptr, 0);
    core::MediaRequest media;
    media.method = method;
    media.path = path->substr(tokenPrefix.size() - 1);  // "/" and the encoded file path
    // Passed on only when present, so that core::answerMedia can tell a request for the whole file
    // from one for a part.
    if (hasHeader(request.get(), L"Range")) media.headers.emplace_back("Range", requestHeader(request.get(), L"Range"));
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral)
      return respond(args.get(), 500, "Internal Server Error", noStore, nullptr, 0);
    return answerMedia(args, deferral, std::move(media));
  }
}

// The request body is the command's argument text. args and deferral are captured by value, which
// keeps both objects alive until the answer is given on the UI thread.
void Shell::answerCommand(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                          ComPtr<ICoreWebView2Deferral> deferral, const std::string& name, std::string body) {
  auto work = [this, args, deferral, name, body = std::move(body), p = platform()] {
    auto outcome = std::make_shared<core::Outcome>(runCommand(name, body, p));
    onUiThread([this, args, deferral, outcome] {
      const Headers base = {{"Access-Control-Allow-Origin", config_.appOrigin}, {"Cache-Control", "no-store"}};
      Headers headers = base;
      if (outcome->kind == core::Outcome::Kind::Bytes) {
        headers.emplace_back("Content-Type", "application/octet-stream");
        respond(args.get(), 200, "OK", headers, outcome->bytes.data(), outcome->bytes.size());
      } else {
        const std::string text =
            outcome->kind == core::Outcome::Kind::Error ? outcome->error : "The host could not read this call";
        headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        // Errors come as plain text under status 400, so the page can tell them from a byte result
        // by the status alone.
        respond(args.get(), 400, "Bad Request", headers, text.data(), text.size());
      }
      deferral->Complete();
    });
  };
  // On false the job will not run, so nothing else would complete the deferral. args and deferral
  // were copied into work and are still valid here after the move.
  if (!onPool(std::move(work))) {
    const std::string text = "The host has no thread left for this call";
    respond(args.get(), 400, "Bad Request", {{"Content-Type", "text/plain; charset=utf-8"}}, text.data(), text.size());
    deferral->Complete();
  }
}

void Shell::answerMedia(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                        ComPtr<ICoreWebView2Deferral> deferral, core::MediaRequest request) {
  // The disk is read off the window's thread; each request is a job of its own.
  auto work = [this, args, deferral, request = std::move(request)] {
    auto response = std::make_shared<core::MediaResponse>();
    // An exception leaving the job would skip the hand-over below and leave the request open, so
    // it becomes an ordinary 500 with an empty body.
    try {
      *response = core::answerMedia(request);
    } catch (const std::exception&) {
      response->status = 500;
      // The page and its media are on different origins, so the page's scripts can read even an
      // error answer only with these headers.
      response->headers = {{"Access-Control-Allow-Origin", "*"},
                           {"Access-Control-Allow-Headers", "Range"},
                           {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
    }
    onUiThread([this, args, deferral, response] {
      // The shared response holds the body until respond has copied it into the stream.
      respond(args.get(), response->status, reasonFor(response->status), response->headers, response->body.data(),
              response->body.size());
      deferral->Complete();
    });
  };
  // As in answerCommand, a refused job is answered and completed on the spot.
  if (!onPool(std::move(work))) {
    respond(args.get(), 500, "Internal Server Error", {{"Access-Control-Allow-Origin", "*"}}, nullptr, 0);
    deferral->Complete();
  }
}

// Called for each WM_SIZE and once from onController. The client area starts at 0,0 and is in
// physical pixels, which is what put_Bounds takes by default.
void Shell::resize() {
  if (!controller_) return;
  RECT bounds;
  ::GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

// The controller is closed while its parent window still exists, and only then are the pointers
// dropped. Afterwards resize and reply find them empty and do nothing, and a second close has no
// effect.
void Shell::close() {
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

}  // namespace tidewick::win
