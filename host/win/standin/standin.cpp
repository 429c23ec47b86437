// A stand-in for the WebView2 runtime, loaded by the shell in place of WebView2Loader.dll in
// tests. Written from the SDK's documented interfaces (WebView2.h, in its C form): it exports the
// loader's two entry points, hands the shell an environment, a controller and a view, and then
// drives the shell as the runtime would, following a plan:
//   TIDEWICK_STANDIN_PLAN    JSON file: {"steps": [...]} (below)
//   TIDEWICK_STANDIN_RECORD  JSON file it writes: what the shell did and answered
//   TIDEWICK_STANDIN_NO_RUNTIME=1  answers as a machine without the runtime does
// Steps, run one after another once the shell has navigated:
//   {"request": {"method", "uri", "headers": {name: value}, "body"}}  a resource request
//   {"message": {"source", "text", "reply": true|false}}           a web message from the page
//   {"navigate": {"uri", "user": true|false}}                        a navigation starting
//   {"dialog": {"uri", "kind": "alert"|"confirm", "message"}}        the page's alert or confirm
// In every string, "{base}" and "{mediaBase}" stand for the addresses the shell's bridge script
// was given, as the page would read them.
#define CINTERFACE
#define COBJMACROS
#include <webview2_sdk.h>  // written by scripts/webview2.sh beside the SDK's WebView2.h

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {

// ---- small helpers ----------------------------------------------------------------------

std::wstring widen(const std::string& s) {
  // An empty string returns early, because MultiByteToWideChar fails when given a length of zero.
  // The length is passed explicitly, so the result counts no terminator and embedded zero bytes
  // survive: the two UTF-8 bytes of "é" give n = 1 and one wide character.
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* s) {
  if (!s || !*s) return {};
  // Passing -1 makes the API measure up to and including the terminating zero, so n is one more
  // than the text's length. For L"abc" n is 4; the buffer holds the terminator too, and the final
  // resize cuts it back to 3.
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.resize(std::size_t(n - 1));
  return out;
}

// The text comes from CoTaskMemAlloc because COM callers free returned strings with CoTaskMemFree;
// the caller owns the result. The extra element carries the terminator, which c_str() guarantees
// at index size(), so an empty string still yields a valid one-character buffer.
LPWSTR coString(const std::string& s) {
  const std::wstring w = widen(s);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
  return out;
}

// Bodies go into the JSON record this way because they may be arbitrary bytes, which a JSON string
// can't hold as they are.
std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes become 24 bits, read back as four 6-bit indexes: "Man" gives "TWFu". The casts
    // to unsigned char matter because a byte above 127 would otherwise sign-extend and spill ones
    // over the bits of its neighbours.
    const unsigned n = unsigned((unsigned char)bytes[i]) << 16 | unsigned((unsigned char)bytes[i + 1]) << 8 |
                       (unsigned char)bytes[i + 2];
    out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
  }
  // The loop leaves zero, one or two bytes over. One byte fills two characters and takes two pads:
  // "M" is 77, so the indexes are 77 >> 2 = 19 and (77 & 3) << 4 = 16, giving "TQ==". Two bytes
  // take one pad: "Ma" gives "TWE=".
  if (i + 1 == bytes.size()) {
    const unsigned n = unsigned((unsigned char)bytes[i]) << 16;
    out += {table[n >> 18], table[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = unsigned((unsigned char)bytes[i]) << 16 | unsigned((unsigned char)bytes[i + 1]) << 8;
    out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
  }
  return out;
}

// An unset variable and an empty one look the same to callers, since narrow turns a null pointer
// into an empty string.
std::string envText(const wchar_t* name) { return narrow(_wgetenv(name)); }

// Every slot of a C vtable starts as "not implemented"; the objects set the ones they serve.
// (x64 has one calling convention, so one function serves any slot.)
HRESULT STDMETHODCALLTYPE notImplemented() { return E_NOTIMPL; }

// V must be a plain struct of function pointers, as the SDK's C form declares its vtables, because
// it is filled as an array of sizeof(V) / sizeof(void*) slots. A call to a slot nobody replaced
// returns E_NOTIMPL and leaves its out parameters untouched.
template <class V>
V* blankVtbl() {
  auto* v = new V;
  void** slots = reinterpret_cast<void**>(v);
  for (std::size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&notImplemented);
  return v;
}

// The common head of every object: its vtable, then its count.
struct Object {
  // This must stay the first member: a COM interface pointer in C form points at a struct whose
  // first field is the vtable pointer. For the same reason neither this struct nor those derived
  // from it may gain virtual functions, which would put a hidden pointer in front.
  const void* vtbl;
  // The count starts at one, which is the reference held by whoever called make. That holder must
  // either release it or hand it to a caller through an out parameter.
  std::atomic<LONG> refs{1};
  // Release knows only the common head, so each object carries the function that deletes it as its
  // real type. Without it the strings, JSON values and callbacks in the derived structs would not
  // be destroyed.
  void (*destroy)(Object*);
  // The interfaces queryInterface admits to, besides IUnknown. They all share the object's one
  // vtable, so an interface listed here must match that table's layout.
  std::vector<const IID*> iids;
};

// Turns the interface pointer a method receives back into the object behind it. This holds because
// the derived structs inherit from Object alone, which puts the vtable pointer at their start;
// as() is the same step in the other direction.
template <class T>
T* self(void* p) {
  return reinterpret_cast<T*>(p);
}

// Answers with the same pointer whichever interface is asked for, and a successful answer adds a
// reference the caller must release. An unknown interface gets a null pointer and E_NOINTERFACE,
// so callers can probe for newer interfaces and fall back.
HRESULT STDMETHODCALLTYPE queryInterface(void* p, REFIID riid, void** out) {
  auto* o = self<Object>(p);
  if (IsEqualIID(riid, IID_IUnknown)) {
    *out = p;
    ++o->refs;
    return S_OK;
  }
  for (const IID* iid : o->iids)
    if (IsEqualIID(riid, *iid)) {
      *out = p;
      ++o->refs;
      return S_OK;
    }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE addRef(void* p) { return ULONG(++self<Object>(p)->refs); }
ULONG STDMETHODCALLTYPE release(void* p) {
  auto* o = self<Object>(p);
  // The new count is kept in a local because destroy deletes the object, after which its refs
  // field can't be read for the return value.
  const LONG n = --o->refs;
  if (n == 0) o->destroy(o);
  return ULONG(n);
}

// Puts the shared reference counting into the first three slots of a table. It has to run after
// blankVtbl, which fills those slots with notImplemented.
template <class V>
void setUnknown(V* v) {
  v->QueryInterface = reinterpret_cast<decltype(v->QueryInterface)>(&queryInterface);
  v->AddRef = reinterpret_cast<decltype(v->AddRef)>(&addRef);
  v->Release = reinterpret_cast<decltype(v->Release)>(&release);
}

template <class T, class V>
T* make(const V* vtbl, std::vector<const IID*> iids) {
  auto* t = new T;
  t->vtbl = vtbl;
  t->iids = std::move(iids);
  // The lambda captures nothing, so it converts to the plain function pointer in destroy. The cast
  // back to T is what makes delete run the destructor of the full type.
  t->destroy = [](Object* o) { delete static_cast<T*>(o); };
  return t;
}

// ---- what the stand-in remembers ------------------------------------------------------------

struct Recorder {
  Json record = Json::object();
  Json plan = Json::object();
  // Index of the next plan entry to start. It moves on as a step begins, while stepDone tells
  // whether that step has also ended; tick starts nothing new until it has.
  std::size_t step = 0;
  bool stepDone = true;
  DWORD stepStarted = 0;
  HWND parent = nullptr;
  // Callbacks waiting for a later tick. Completion handlers go through here so that they run after
  // the call that registered them has returned, as with the real asynchronous API.
  std::deque<std::function<void()>> later;
  // Both are empty until the shell hands over its bridge script, from which
  // AddScriptToExecuteOnDocumentCreated reads them; fill depends on them.
  std::string base, mediaBase;
  bool finished = false;
  // Taken when the library's globals are initialised, so the time limit in tick counts from
  // loading and not from the first step.
  DWORD started = GetTickCount();
} state;

void writeRecord() {
  const std::string path = envText(L"TIDEWICK_STANDIN_RECORD");
  if (path.empty()) return;
  if (FILE* f = _wfopen(widen(path).c_str(), L"wb")) {
    // The replace handler puts a replacement character where a string isn't valid UTF-8. The
    // default handler would throw instead, and the whole record would be lost over one bad string.
    const std::string text = state.record.dump(1, ' ', false, Json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// Ends the run once; later calls return at the guard, so the first verdict on timedOut stands. The
// record is written before the window is told to close, because closing may end the process.
// WM_CLOSE is posted, not sent, so the current tick can unwind first.
void finish(bool timedOut) {
  if (state.finished) return;
  state.finished = true;
  state.record["timedOut"] = timedOut;
  writeRecord();
  if (state.parent) PostMessageW(state.parent, WM_CLOSE, 0, 0);
}

// Replaces each occurrence of both placeholders. With base "B", "{base}/a" becomes "B/a". It is
// applied when a step runs, not when the plan is loaded, since the addresses are only known once
// the bridge script has arrived.
std::string fill(std::string s) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{base}", state.base},
                                   std::pair<std::string, std::string>{"{mediaBase}", state.mediaBase}}) {
    for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  }
  return s;
}

void runStep();

// Work the runtime would do later, on the window's thread.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  // What is due now; work it queues runs at the next tick.
  std::deque<std::function<void()>> due;
  // Swapping empties the shared queue before anything runs. Callbacks such as the poll in
  // webMessage queue themselves again, and looping over the live deque would both spin on them and
  // break its iterators. A tick nested inside a handler's own message loop likewise sees only
  // newly queued work.
  due.swap(state.later);
  for (auto& work : due) work();
  if (state.finished) return;
  // Thirty seconds bounds the whole run, so a step that never completes still ends with a written
  // record. Unsigned subtraction keeps the elapsed time right when the tick counter wraps around.
  if (GetTickCount() - state.started > 30000) return finish(true);
  if (state.stepDone) runStep();
}

// ---- interfaces --------------------------------------------------------------------------

struct Settings : Object {};
// Completion is a callback set by whoever creates the deferral, so resource requests and dialogs
// share this one type.
struct Deferral : Object {
  std::function<void()> done;
};
struct Headers : Object {
  Json values = Json::object();
};
struct Request : Object {
  std::string uri, method, body;
  Headers* headers = nullptr;
};
// The answer as the shell built it. The headers stay one block of raw text, as they were passed
// in, and are recorded in that form.
struct Response : Object {
  int status = 0;
  std::string reason, headers, body;
};
// One resource request in flight. A null response means the handler has set none, which is
// recorded as status -1; deferred tells resourceRequest that the result will be recorded by the
// deferral instead.
struct ResourceArgs : Object {
  Request* request = nullptr;
  Response* response = nullptr;
  bool deferred = false;
};
struct MessageArgs : Object {
  std::string source, text;
};
struct NavigationArgs : Object {
  std::string uri;
  bool user = false, cancel = false;
};
// The page's dialog as the handler sees it. It counts as dismissed unless Accept is called, so
// accepted starts as false.
struct DialogArgs : Object {
  std::string uri, message;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  bool accepted = false, deferred = false;
};
// Keeps the handlers the shell registers, each with a reference added at registration. A slot that
// is still null means the event has no listener, and the step functions then skip the call and
// record the default outcome.
struct View : Object {
  ICoreWebView2ScriptDialogOpeningEventHandler* onDialog = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* onMessage = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* onResource = nullptr;
  ICoreWebView2NavigationStartingEventHandler* onNavigation = nullptr;
  Settings* settings = nullptr;
};
struct Controller : Object {
  View* view = nullptr;
};
struct Environment : Object {};

// The step functions raise their events on this view. It is set when the controller is delivered,
// and the view's creation reference is never given up, so the pointer outlives the shell's own
// references.
View* theView = nullptr;
Environment* theEnvironment = nullptr;

template <class I>
I* as(Object* o) {
  return reinterpret_cast<I*>(o);
}

const ICoreWebView2SettingsVtbl* settingsVtbl() {
  // The table is built on the first call and then shared by all objects of this type; the other
  // vtable functions follow the same pattern. The slot lambdas capture nothing, as they must to
  // become C function pointers, and reach shared data through the global state.
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2SettingsVtbl>();
    setUnknown(v);
    v->put_AreDefaultScriptDialogsEnabled = [](ICoreWebView2Settings*, BOOL on) {
      state.record["settings"]["defaultScriptDialogs"] = bool(on);
      return S_OK;
    };
    v->put_IsStatusBarEnabled = [](ICoreWebView2Settings*, BOOL on) {
      state.record["settings"]["statusBar"] = bool(on);
      return S_OK;
    };
    v->put_AreDevToolsEnabled = [](ICoreWebView2Settings*, BOOL on) {
      state.record["settings"]["devTools"] = bool(on);
      return S_OK;
    };
    v->put_IsZoomControlEnabled = [](ICoreWebView2Settings*, BOOL on) {
      state.record["settings"]["zoomControl"] = bool(on);
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2DeferralVtbl* deferralVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2DeferralVtbl>();
    setUnknown(v);
    v->Complete = [](ICoreWebView2Deferral* This) {
      auto* d = self<Deferral>(This);
      // The callback is taken out before it runs, so a second Complete does nothing and the step
      // can't be recorded twice. A deferral released without Complete never runs it, and the step
      // then stays open until the time limit in tick.
      if (d->done) std::exchange(d->done, nullptr)();
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2HttpRequestHeadersVtbl* headersVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2HttpRequestHeadersVtbl>();
    setUnknown(v);
    // Header names match in any case, as HTTP has them.
    static auto find = [](Headers* h, LPCWSTR name) -> const Json* {
      const std::string wanted = narrow(name);
      for (auto it = h->values.begin(); it != h->values.end(); ++it)
        if (lstrcmpiA(it.key().c_str(), wanted.c_str()) == 0) return &it.value();
      return nullptr;
    };
    v->GetHeader = [](ICoreWebView2HttpRequestHeaders* This, LPCWSTR name, LPWSTR* value) {
      const Json* found = find(self<Headers>(This), name);
      // A missing header is an error code and not an empty string, and the out parameter stays
      // untouched, so the caller has to check the result before reading it.
      if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
      *value = coString(found->get<std::string>());
      return S_OK;
    };
    v->Contains = [](ICoreWebView2HttpRequestHeaders* This, LPCWSTR name, BOOL* has) {
      *has = find(self<Headers>(This), name) != nullptr;
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2WebResourceRequestVtbl* requestVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2WebResourceRequestVtbl>();
    setUnknown(v);
    v->get_Uri = [](ICoreWebView2WebResourceRequest* This, LPWSTR* uri) {
      *uri = coString(self<Request>(This)->uri);
      return S_OK;
    };
    v->get_Method = [](ICoreWebView2WebResourceRequest* This, LPWSTR* method) {
      *method = coString(self<Request>(This)->method);
      return S_OK;
    };
    v->get_Content = [](ICoreWebView2WebResourceRequest* This, IStream** content) {
      // A request without a body succeeds with a null stream, so the shell must test the pointer
      // as well as the result. Otherwise SHCreateMemStream copies the bytes, and the stream stays
      // readable after the request object is gone.
      const std::string& body = self<Request>(This)->body;
      *content = body.empty() ? nullptr : SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), UINT(body.size()));
      return S_OK;
    };
    v->get_Headers = [](ICoreWebView2WebResourceRequest* This, ICoreWebView2HttpRequestHeaders** headers) {
      auto* r = self<Request>(This);
      ++r->headers->refs;
      *headers = as<ICoreWebView2HttpRequestHeaders>(r->headers);
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2WebResourceResponseVtbl* responseVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2WebResourceResponseVtbl>();
    setUnknown(v);
    v->get_StatusCode = [](ICoreWebView2WebResourceResponse* This, int* status) {
      *status = self<Response>(This)->status;
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2WebResourceRequestedEventArgsVtbl* resourceArgsVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    setUnknown(v);
    v->get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* This, ICoreWebView2WebResourceRequest** out) {
      auto* a = self<ResourceArgs>(This);
      ++a->request->refs;
      *out = as<ICoreWebView2WebResourceRequest>(a->request);
      return S_OK;
    };
    v->put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* This, ICoreWebView2WebResourceResponse* r) {
      auto* a = self<ResourceArgs>(This);
      if (a->response) release(a->response);
      // The cast is valid only for responses made by CreateWebResourceResponse below, whose
      // objects really are Response structs. The arguments hold their own reference, so the shell
      // may release its pointer right after this call.
      a->response = self<Response>(r);
      if (r) ++a->response->refs;
      return S_OK;
    };
    v->get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) {
      *c = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
      return S_OK;
    };
    v->GetDeferral = [](ICoreWebView2WebResourceRequestedEventArgs* This, ICoreWebView2Deferral** out) {
      auto* a = self<ResourceArgs>(This);
      a->deferred = true;
      auto* d = make<Deferral>(deferralVtbl(), {&IID_ICoreWebView2Deferral});
      // The deferral keeps the arguments alive after resourceRequest has released its own
      // reference; the callback gives this one back as its last act, once the answer has been
      // read.
      ++a->refs;
      d->done = [a] {
        // The runtime reads the answer once the handler says it is there.
        Json answer = {{"status", a->response ? a->response->status : -1}};
        if (a->response) {
          answer["reason"] = a->response->reason;
          answer["headers"] = a->response->headers;
          answer["body"] = base64(a->response->body);
        }
        state.record["steps"].push_back(answer);
        // Lets the next tick move on to the following step. The answer is pushed first, which
        // keeps the recorded steps in plan order.
        state.stepDone = true;
        release(a);
      };
      *out = as<ICoreWebView2Deferral>(d);
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2WebMessageReceivedEventArgsVtbl* messageArgsVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    setUnknown(v);
    v->get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* This, LPWSTR* source) {
      *source = coString(self<MessageArgs>(This)->source);
      return S_OK;
    };
    v->TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* This, LPWSTR* text) {
      *text = coString(self<MessageArgs>(This)->text);
      return S_OK;
    };
    v->get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* This, LPWSTR* json) {
      *json = coString(Json(self<MessageArgs>(This)->text).dump());
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2NavigationStartingEventArgsVtbl* navigationArgsVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2NavigationStartingEventArgsVtbl>();
    setUnknown(v);
    v->get_Uri = [](ICoreWebView2NavigationStartingEventArgs* This, LPWSTR* uri) {
      *uri = coString(self<NavigationArgs>(This)->uri);
      return S_OK;
    };
    v->get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs* This, BOOL* user) {
      *user = self<NavigationArgs>(This)->user;
      return S_OK;
    };
    v->put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* This, BOOL cancel) {
      self<NavigationArgs>(This)->cancel = cancel;
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2ScriptDialogOpeningEventArgsVtbl* dialogArgsVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2ScriptDialogOpeningEventArgsVtbl>();
    setUnknown(v);
    v->get_Uri = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, LPWSTR* uri) {
      *uri = coString(self<DialogArgs>(This)->uri);
      return S_OK;
    };
    v->get_Kind = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) {
      *kind = self<DialogArgs>(This)->kind;
      return S_OK;
    };
    v->get_Message = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, LPWSTR* message) {
      *message = coString(self<DialogArgs>(This)->message);
      return S_OK;
    };
    v->Accept = [](ICoreWebView2ScriptDialogOpeningEventArgs* This) {
      self<DialogArgs>(This)->accepted = true;
      return S_OK;
    };
    v->GetDeferral = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, ICoreWebView2Deferral** out) {
      auto* a = self<DialogArgs>(This);
      a->deferred = true;
      auto* d = make<Deferral>(deferralVtbl(), {&IID_ICoreWebView2Deferral});
      ++a->refs;
      d->done = [a] {
        // Accepted is read only when the deferral completes, so an Accept made at any moment
        // before that counts. The deferred flag in the record tells this path from an answer given
        // inside the handler.
        state.record["steps"].push_back({{"accepted", a->accepted}, {"deferred", true}});
        state.stepDone = true;
        release(a);
      };
      *out = as<ICoreWebView2Deferral>(d);
      return S_OK;
    };
    return v;
  }();
  return v;
}

// ---- the view: what the shell sets up, then the plan -----------------------------------------

void resourceRequest(const Json& r) {
  auto* request = make<Request>(requestVtbl(), {&IID_ICoreWebView2WebResourceRequest});
  request->uri = fill(r.value("uri", ""));
  request->method = r.value("method", "GET");
  request->body = fill(r.value("body", ""));
  request->headers = make<Headers>(headersVtbl(), {&IID_ICoreWebView2HttpRequestHeaders});
  if (r.contains("headers"))
    for (auto it = r["headers"].begin(); it != r["headers"].end(); ++it)
      request->headers->values[it.key()] = fill(it.value().get<std::string>());
  auto* args = make<ResourceArgs>(resourceArgsVtbl(), {&IID_ICoreWebView2WebResourceRequestedEventArgs});
  args->request = request;
  // Must come before the handler runs. The handler may complete its deferral before returning, and
  // clearing the flag afterwards would wipe out that completion and stall the plan.
  state.stepDone = false;
  if (theView->onResource)
    theView->onResource->lpVtbl->Invoke(theView->onResource, as<ICoreWebView2>(theView),
                                        as<ICoreWebView2WebResourceRequestedEventArgs>(args));
  if (!args->deferred) {
    // Answered in the handler itself, or left to the network (no answer: recorded as -1).
    Json answer = {{"status", args->response ? args->response->status : -1}};
    if (args->response) {
      answer["reason"] = args->response->reason;
      answer["headers"] = args->response->headers;
      answer["body"] = base64(args->response->body);
    }
    state.record["steps"].push_back(answer);
    state.stepDone = true;
  }
  // Drops the creator's reference. If a deferral is still open its reference keeps the arguments
  // alive; otherwise they are deleted here.
  release(args);
}

void webMessage(const Json& m) {
  auto* args = make<MessageArgs>(messageArgsVtbl(), {&IID_ICoreWebView2WebMessageReceivedEventArgs});
  args->source = m.value("source", "");
  args->text = fill(m.value("text", ""));
  // Counted before the handler runs, so a reply posted from inside the handler is noticed too.
  // With two messages already posted, a third makes the size 3 > 2 and is taken as the reply.
  const std::size_t before = state.record["posted"].size();
  if (theView->onMessage)
    theView->onMessage->lpVtbl->Invoke(theView->onMessage, as<ICoreWebView2>(theView),
                                       as<ICoreWebView2WebMessageReceivedEventArgs>(args));
  release(args);
  // Done at the reply, or, when none is due, after a while in which none came.
  const bool reply = m.value("reply", true);
  state.stepDone = false;
  const DWORD since = GetTickCount();
  struct Wait {
    // Checks once per tick and queues itself again until the step is decided. When a reply is due,
    // the first new message ends the step, and if none comes only the overall time limit does.
    // When none is due, it waits out just over 500 ms and records whether one came anyway. It is a
    // static member function because a lambda can't call itself by name.
    static void poll(std::size_t before, bool reply, DWORD since) {
      const bool replied = state.record["posted"].size() > before;
      if ((reply && replied) || (!reply && GetTickCount() - since > 500)) {
        state.record["steps"].push_back(
            {{"reply", replied ? state.record["posted"].back() : Json(nullptr)}, {"replied", replied}});
        state.stepDone = true;
        return;
      }
      state.later.push_back([before, reply, since] { poll(before, reply, since); });
    }
  };
  state.later.push_back([before, reply, since] { Wait::poll(before, reply, since); });
}

void navigation(const Json& n) {
  auto* args = make<NavigationArgs>(navigationArgsVtbl(), {&IID_ICoreWebView2NavigationStartingEventArgs});
  args->uri = n.value("uri", "");
  args->user = n.value("user", false);
  if (theView->onNavigation)
    theView->onNavigation->lpVtbl->Invoke(theView->onNavigation, as<ICoreWebView2>(theView),
                                          as<ICoreWebView2NavigationStartingEventArgs>(args));
  // The verdict is read straight after the handler returns, since these arguments offer no
  // deferral. The step is over within this call, so stepDone is left as it was.
  state.record["steps"].push_back({{"cancelled", args->cancel}});
  release(args);
}

void scriptDialog(const Json& d) {
  auto* args = make<DialogArgs>(dialogArgsVtbl(), {&IID_ICoreWebView2ScriptDialogOpeningEventArgs});
  args->uri = d.value("uri", "");
  args->message = d.value("message", "");
  // Any kind other than "confirm", including none at all, is raised as an alert.
  args->kind = d.value("kind", "alert") == "confirm" ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM
                                                     : COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  // Cleared before the event for two reasons: the handler may complete its deferral at once, and
  // if it shows a message box, ticks can arrive inside that box's message loop and must not start
  // the next step meanwhile.
  state.stepDone = false;
  if (theView->onDialog)
    theView->onDialog->lpVtbl->Invoke(theView->onDialog, as<ICoreWebView2>(theView),
                                      as<ICoreWebView2ScriptDialogOpeningEventArgs>(args));
  if (!args->deferred) {
    // Answered at once: the dialog is over with whatever the handler chose.
    state.record["steps"].push_back({{"accepted", args->accepted}, {"deferred", false}});
    state.stepDone = true;
  }
  release(args);
}

void runStep() {
  // Navigate's queued callback sets this key, and until then step stays at 0. That is what lets
  // the callback put the document request at the front of the plan and have it run first.
  if (!state.record.contains("navigated")) return;  // the page is not there yet
  const Json& steps = state.plan["steps"];
  // Reached only when the last step has completed, because tick calls this function only while
  // stepDone is set. An empty plan still runs the document request that Navigate inserts.
  if (state.step >= steps.size()) return finish(false);
  const Json& s = steps[state.step++];
  if (s.contains("request")) return resourceRequest(s["request"]);
  if (s.contains("message")) return webMessage(s["message"]);
  if (s.contains("navigate")) return navigation(s["navigate"]);
  if (s.contains("dialog")) return scriptDialog(s["dialog"]);
  // An entry of unknown kind still leaves a record, so results stay lined up with the plan, and
  // the run goes on at the next tick.
  state.record["steps"].push_back({{"error", "unknown step"}});
}

const ICoreWebView2Vtbl* viewVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2Vtbl>();
    setUnknown(v);
    v->get_Settings = [](ICoreWebView2* This, ICoreWebView2Settings** out) {
      auto* view = self<View>(This);
      ++view->settings->refs;
      *out = as<ICoreWebView2Settings>(view->settings);
      return S_OK;
    };
    v->AddScriptToExecuteOnDocumentCreated = [](ICoreWebView2*, LPCWSTR script,
                                                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
      const std::string text = narrow(script);
      state.record["scripts"].push_back(text);
      // The page reads its settings from the call's argument: "(function ...)({...});".
      const auto at = text.rfind(")({");
      if (at != std::string::npos) {
        // Skips ")(" at the front and drops ");" at the end. For (f)({"a":1}); the size is 13 and
        // at is 2, so 7 characters from index 4 give {"a":1}. The script must end in exactly ");".
        // With exceptions turned off, text that doesn't parse gives a value that is no object and
        // is ignored.
        const Json config = Json::parse(text.substr(at + 2, text.size() - at - 4), nullptr, false);
        if (config.is_object()) {
          state.base = config.value("base", "");
          state.mediaBase = config.value("mediaBase", "");
          state.record["bridgeConfig"] = config;
        }
      }
      if (done) {
        // The handler is called on a later tick, after the shell may have dropped its own pointer,
        // so a reference is held until the call has been made.
        done->lpVtbl->AddRef(done);
        state.later.push_back([done] {
          done->lpVtbl->Invoke(done, S_OK, L"script-1");
          done->lpVtbl->Release(done);
        });
      }
      return S_OK;
    };
    v->Navigate = [](ICoreWebView2*, LPCWSTR uri) {
      state.record["navigations"].push_back(narrow(uri));
      // Shows whether the bridge script was added before the page was asked for; a script added
      // later would miss the document's creation. The contains test avoids creating an empty
      // "scripts" entry just by looking.
      state.record["scriptsBeforeNavigation"] = state.record.contains("scripts") ? state.record["scripts"].size() : 0;
      // The runtime asks for the document itself first.
      state.later.push_back([page = narrow(uri)] {
        state.record["navigated"] = true;
        // The page's own request becomes step 0, so with a single navigation the first recorded
        // step is the document and plan entry i is found at i + 1.
        state.plan["steps"].insert(state.plan["steps"].begin(), Json{{"request", {{"method", "GET"}, {"uri", page}}}});
      });
      return S_OK;
    };
    v->add_WebMessageReceived = [](ICoreWebView2* This, ICoreWebView2WebMessageReceivedEventHandler* h,
                                   EventRegistrationToken* token) {
      h->lpVtbl->AddRef(h);
      self<View>(This)->onMessage = h;
      token->value = 1;
      return S_OK;
    };
    v->add_WebResourceRequested = [](ICoreWebView2* This, ICoreWebView2WebResourceRequestedEventHandler* h,
                                     EventRegistrationToken* token) {
      h->lpVtbl->AddRef(h);
      self<View>(This)->onResource = h;
      token->value = 2;
      return S_OK;
    };
    v->add_NavigationStarting = [](ICoreWebView2* This, ICoreWebView2NavigationStartingEventHandler* h,
                                   EventRegistrationToken* token) {
      h->lpVtbl->AddRef(h);
      self<View>(This)->onNavigation = h;
      token->value = 3;
      return S_OK;
    };
    v->add_NewWindowRequested = [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler*,
                                   EventRegistrationToken* token) {
      // The handler isn't kept, because no plan step opens a new window. Registration still
      // succeeds, so the shell's set-up can carry on.
      token->value = 4;
      return S_OK;
    };
    v->add_ScriptDialogOpening = [](ICoreWebView2* This, ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                    EventRegistrationToken* token) {
      h->lpVtbl->AddRef(h);
      self<View>(This)->onDialog = h;
      token->value = 5;
      return S_OK;
    };
    v->AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
      state.record["filters"].push_back(narrow(uri));
      return S_OK;
    };
    v->PostWebMessageAsJson = [](ICoreWebView2*, LPCWSTR json) {
      // Messages are stored parsed, so the record holds them as JSON values and not as quoted
      // text. The growth of this array is also what webMessage watches to detect a reply.
      state.record["posted"].push_back(Json::parse(narrow(json), nullptr, false));
      return S_OK;
    };
    v->PostWebMessageAsString = [](ICoreWebView2*, LPCWSTR text) {
      state.record["posted"].push_back(narrow(text));
      return S_OK;
    };
    return v;
  }();
  return v;
}

const ICoreWebView2ControllerVtbl* controllerVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2ControllerVtbl>();
    setUnknown(v);
    v->put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) {
      state.record["visible"] = bool(visible);
      return S_OK;
    };
    v->put_Bounds = [](ICoreWebView2Controller*, RECT r) {
      // Only width and height are kept; the position of the view inside the window isn't recorded.
      state.record["bounds"] = {r.right - r.left, r.bottom - r.top};
      return S_OK;
    };
    v->get_CoreWebView2 = [](ICoreWebView2Controller* This, ICoreWebView2** out) {
      auto* c = self<Controller>(This);
      ++c->view->refs;
      *out = as<ICoreWebView2>(c->view);
      return S_OK;
    };
    v->Close = [](ICoreWebView2Controller*) { return S_OK; };
    return v;
  }();
  return v;
}

const ICoreWebView2EnvironmentVtbl* environmentVtbl() {
  static auto* v = [] {
    auto* v = blankVtbl<ICoreWebView2EnvironmentVtbl>();
    setUnknown(v);
    v->CreateCoreWebView2Controller = [](ICoreWebView2Environment*, HWND parent,
                                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
      // Remembered so that finish can close this window at the end of the run.
      state.parent = parent;
      wchar_t title[256] = {};
      GetWindowTextW(parent, title, 256);
      state.record["windowTitle"] = narrow(title);
      RECT client{};
      GetClientRect(parent, &client);
      // A client rectangle starts at 0,0, so its right and bottom are already the width and
      // height.
      state.record["clientSize"] = {client.right, client.bottom};
      // Looks at the window class only; an icon set on the window itself with WM_SETICON would not
      // show up here.
      state.record["windowIcon"] = GetClassLongPtrW(parent, GCLP_HICON) != 0;
      done->lpVtbl->AddRef(done);
      state.later.push_back([done] {
        auto* view = make<View>(viewVtbl(), {&IID_ICoreWebView2});
        view->settings = make<Settings>(settingsVtbl(), {&IID_ICoreWebView2Settings});
        theView = view;
        auto* controller = make<Controller>(controllerVtbl(), {&IID_ICoreWebView2Controller});
        // The pointer is shared without adding a reference, and destroying the controller doesn't
        // release the view, so the view's lifetime doesn't depend on the controller's.
        controller->view = view;
        done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(controller));
        done->lpVtbl->Release(done);
        // Gives up the creation reference once the handler has run. The shell must have added its
        // own inside the handler, or the controller is deleted here.
        release(controller);
      });
      return S_OK;
    };
    v->CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason,
                                      LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
      auto* r = make<Response>(responseVtbl(), {&IID_ICoreWebView2WebResourceResponse});
      r->status = status;
      r->reason = narrow(reason);
      r->headers = narrow(headers);
      if (content) {
        char buffer[65536];
        ULONG got = 0;
        // Reads from the stream's current position to its end, 64 KB at a time. The end may be
        // reported with a success code, so a count of zero is what stops the loop. The bytes are
        // copied, so the caller may release the stream afterwards.
        while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &got)) && got > 0)
          r->body.append(buffer, got);
      }
      *out = as<ICoreWebView2WebResourceResponse>(r);
      return S_OK;
    };
    return v;
  }();
  return v;
}

void loadPlan() {
  const std::string path = envText(L"TIDEWICK_STANDIN_PLAN");
  if (path.empty()) return;
  if (FILE* f = _wfopen(widen(path).c_str(), L"rb")) {
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    // Parsing without exceptions turns malformed text into a value that is no object, which the
    // next line replaces with an empty plan. Such a run still makes the document request and then
    // finishes.
    state.plan = Json::parse(text, nullptr, false);
    if (!state.plan.is_object()) state.plan = Json::object();
  }
  if (!state.plan.contains("steps")) state.plan["steps"] = Json::array();
  state.record["steps"] = Json::array();
  state.record["posted"] = Json::array();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR, LPWSTR* version) {
  // Only this entry point looks at the variable, so the shell has to ask for the version first to
  // learn that the runtime is missing. The null version matches the error, and there is nothing to
  // free.
  if (envText(L"TIDEWICK_STANDIN_NO_RUNTIME") == "1") {
    *version = nullptr;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  *version = coString("0.0.0.0 stand-in");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  loadPlan();
  // A null folder is recorded as JSON null, which keeps it apart from an empty path; narrow alone
  // would turn both into an empty string.
  state.record["browserFolder"] = browserFolder ? Json(narrow(browserFolder)) : Json(nullptr);
  state.record["userDataFolder"] = narrow(userDataFolder);
  // With no window given, the timer's messages go to the calling thread's queue. Nothing moves
  // until the shell runs its message loop, and the handlers then run on that same thread.
  SetTimer(nullptr, 0, 10, tick);
  done->lpVtbl->AddRef(done);
  state.later.push_back([done] {
    // The creation reference stays with the global, so the environment lives on however the shell
    // counts its own references.
    theEnvironment = make<Environment>(environmentVtbl(), {&IID_ICoreWebView2Environment});
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Environment>(theEnvironment));
    done->lpVtbl->Release(done);
  });
  return S_OK;
}
