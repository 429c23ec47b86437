/*
 * Turns calls from the page into core commands or dialogs and carries the results back. The
 * constructor injects two scripts, one into the page's own world and one into an isolated world
 * that holds the message handler, and gives both the same random channel name. Script messages
 * pass through onMessage to handle, which keeps the owed answer in a PendingReply shared with the
 * closure that will give it. User messages pass through onUserMessage, which packs byte results
 * into a ByteAnswer on a worker. Both routes run commands through runCommand, and worker jobs
 * return through onMainThread before they touch WebKit objects.
 */
#include "gtk/bridge.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "gtk/bridge_scripts.h"
#include "gtk/byte_channel_names.h"
#include "gtk/desktop.h"
#include "gtk/dialogs.h"
#include "gtk/worker_pool.h"

namespace tidewick::gtk {
namespace {

constexpr const char* kHandler = "tidewick";
constexpr const char* kWorld = "tidewick-bridge";

// Compact JSON. Invalid UTF-8 becomes the replacement character; with the library's default
// handler, dump would throw on it.
std::string dump(const core::Json& value) {
  return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

// A reply owed to the page; answered exactly once, on the main loop.
class PendingReply {
 public:
  // Takes its own references on the reply and the script context, because an answer from a dialog
  // or a worker comes after the signal handler that received them has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The page receives a JavaScript string holding JSON text, not the parsed value, so null arrives
  // as the four letters "null".
  void value(const std::string& json) {
    JSCValue* text = jsc_value_new_string(context_, json.c_str());
    webkit_script_message_reply_return_value(reply_, text);
    g_object_unref(text);
  }
  void error(const std::string& text) { webkit_script_message_reply_return_error_message(reply_, text.c_str()); }
  void outcome(const core::Outcome& outcome) {
    switch (outcome.kind) {
      case core::Outcome::Kind::Value: return value(dump(outcome.value));
      case core::Outcome::Kind::Error: return error(outcome.error);
      case core::Outcome::Kind::Bytes: return error("Raw bytes are answered by the loopback origin");
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Answers from this size on go to the page in a memory file: one copy on each side, where the
// message route copies them several times over.
constexpr std::size_t kMemoryFileFrom = 64 * 1024;

// A byte answer made ready off the main loop: small ones as a message value, big ones in a
// memory file (or, if none can be had, as a value after all).
struct ByteAnswer {
  core::Bytes bytes;
  int fd = -1;
  std::size_t size = 0;

  // Runs the slow copy into the memory file. From 65536 bytes on, success leaves fd open and bytes
  // empty; a smaller answer, or a failed step, leaves fd at -1 and bytes intact. message() chooses
  // the form by fd alone.
  explicit ByteAnswer(core::Bytes&& b) : bytes(std::move(b)), size(bytes.size()) {
    if (size < kMemoryFileFrom) return;
    fd = memfd_create("tidewick-answer", MFD_CLOEXEC);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < size) {
      // A write may take only part of the data, so done moves on by what was taken. An interrupted
      // call is simply repeated.
      ssize_t n = ::write(fd, bytes.data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += std::size_t(n);
    }
    // A partly filled file is dropped whole; bytes still holds the full answer for the fallback.
    if (done != size) {
      ::close(fd);
      fd = -1;
      return;
    }
    // Swapping with an empty container frees the memory at once, where clear() could keep the
    // capacity allocated.
    core::Bytes().swap(bytes);
  }
  ~ByteAnswer() {
    if (fd >= 0) ::close(fd);
  }
  ByteAnswer(const ByteAnswer&) = delete;
  ByteAnswer& operator=(const ByteAnswer&) = delete;

  // To be called once: it gives away either the descriptor or the bytes, so a second call would
  // have nothing left to send.
  WebKitUserMessage* message() {
    if (fd < 0) {
      // Moved to the heap so that the variant can use the bytes without copying them; the callback
      // deletes them when the variant is done with them.
      auto* owned = new core::Bytes(std::move(bytes));
      GVariant* value = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE,
                                                [](gpointer p) { delete static_cast<core::Bytes*>(p); }, owned);
      return webkit_user_message_new(byte_channel::kBytes, value);
    }
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    // The list now owns the descriptor and closes it, so the destructor must not close the same
    // number again.
    fd = -1;
    // The 0 is the descriptor's index in the list, not its number. The size travels along as a
    // 64-bit value.
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        byte_channel::kBytesInFile, g_variant_new("(ht)", 0, guint64(size)), list);
    g_object_unref(list);
    return message;
  }
};

// Takes the platform by value, so that setting the folder opener changes only this call's copy and
// not the bridge's configuration.
core::Outcome runCommand(const std::string& name, const std::string& args, core::Platform platform) {
  platform.openFolder = openFolderInFileManager;
  return core::invokeText(name, args, platform);
}

WebKitUserScript* userScript(const char* source, const core::Json& config, const char* world,
                             const std::string& appOrigin) {
  const std::string text = std::string("(") + source + ")(" + dump(config) + ");";
  const std::string pattern = appOrigin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  return world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
               : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

}  // namespace

std::string randomScriptName(const char* prefix) {
  gchar* uuid = g_uuid_string_random();
  std::string name = std::string(prefix) + uuid;
  g_free(uuid);
  // A UUID contains hyphens, which JavaScript would read as minus signs after "globalThis.name".
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

Bridge::Bridge(const BridgeConfig& config)
    : config_(config),
      manager_(webkit_user_content_manager_new()),
      channel_(randomScriptName("tidewick_")),
      dragHook_(randomScriptName("tidewickDrag_")),
      downloadHook_(randomScriptName("tidewickDownload_")) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandler, kWorld);
  // The signal detail after "::" must be the registered handler name, or onMessage would not be
  // called.
  g_signal_connect(manager_, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(onMessage), this);

  // Only the relay learns the two hook names, which deliverDrag and deliverDownload later call in
  // its world. The channel name goes to both scripts.
  core::Json relay = {{"appOrigin", config_.appOrigin}, {"channel", channel_}, {"handler", kHandler},
                      {"dragHook", dragHook_}, {"downloadHook", downloadHook_}};
  core::Json page = {{"appOrigin", config_.appOrigin}, {"channel", channel_}, {"base", config_.mediaBase},
                     {"automated", config_.automated}, {"bytesHook", config_.bytesHook}};
  WebKitUserScript* relayScript = userScript(scripts::bridgeRelay, relay, kWorld, config_.appOrigin);
  WebKitUserScript* pageScript = userScript(scripts::hostBridge, page, nullptr, config_.appOrigin);
  webkit_user_content_manager_add_script(manager_, relayScript);
  webkit_user_content_manager_add_script(manager_, pageScript);
  // The manager keeps its own references to the scripts, so the ones from their creation are
  // released here.
  webkit_user_script_unref(relayScript);
  webkit_user_script_unref(pageScript);
}

Bridge::~Bridge() {
  // The web view may hold the manager longer than this bridge lives, so the handler that carries
  // this pointer has to go first.
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

// Returns TRUE on both paths, which tells WebKit that the reply is taken care of, now or later.
// The text can be freed right after handle, which works on a std::string copy.
gboolean Bridge::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "The host could not read this call");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  static_cast<Bridge*>(self)->handle(text, reply, jsc_value_get_context(value));
  g_free(text);
  return TRUE;
}

// Sorts a call by its "kind" and answers now or passes the PendingReply on. Bad JSON gives a
// discarded value instead of an exception; it is not an object, so kind stays empty and the call
// ends at the error on the last line.
void Bridge::handle(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto answer = std::make_shared<PendingReply>(reply, context);
  const core::Json call = core::Json::parse(text, nullptr, false);
  // Each key is checked with contains first, because operator[] on a const JSON object must not be
  // used with a missing key.
  const std::string kind = call.is_object() && call.contains("kind") && call["kind"].is_string() ? call["kind"] : "";

  if (kind == "invoke" && call.contains("command") && call["command"].is_string()) {
    const std::string name = call["command"];
    const std::string args = call.contains("args") && call["args"].is_string() ? call["args"].get<std::string>() : "{}";
    const auto weight = core::commandWeight(name);
    if (weight != core::Weight::Heavy) return answer->outcome(runCommand(name, args, config_.platform));  // includes unknown names
    // The reply (and the page's script context it holds) must be let go on the main loop: a copy
    // left in this job could be the last one, dropped on the worker thread after the answer.
    WorkerPool::shared().run([answer = std::move(answer), name, args, platform = config_.platform]() mutable {
      auto outcome = std::make_shared<core::Outcome>(runCommand(name, args, platform));
      // The job is mutable so that this move really moves. In a const lambda it would silently
      // copy, and the worker would keep a reference to the reply.
      onMainThread([answer = std::move(answer), outcome] { answer->outcome(*outcome); });
    });
    return;
  }
  if (kind == "pickFolder") {
    const std::string title = call.contains("title") && call["title"].is_string() ? call["title"] : "";
    // The closure's shared copy keeps the reply alive while the chooser is open. A cancel is
    // answered with null, not with an error.
    return pickFolder(parent_, title, config_.automated, [answer](std::optional<std::string> path) {
      answer->value(path ? dump(core::Json(*path)) : "null");
    });
  }
  if (kind == "message") {
    const std::string message = call.contains("text") && call["text"].is_string() ? call["text"] : "";
    const bool okCancel = call.contains("okCancel") && call["okCancel"].is_boolean() && call["okCancel"].get<bool>();
    return showMessage(parent_, message, okCancel, [answer](bool ok) { answer->value(ok ? "true" : "false"); });
  }
  answer->error("The host could not read this call");
}

void Bridge::attach(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), this);
}

// Returns FALSE for message names other than the byte call, leaving them to other handlers. For a
// byte call it returns TRUE even when refusing, since fail has then already answered.
gboolean Bridge::onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  if (std::string(webkit_user_message_get_name(message)) != byte_channel::kCall) return FALSE;
  auto* bridge = static_cast<Bridge*>(self);
  // Keeps the message alive until its answer is sent. The reply closure releases this reference,
  // so each path must call reply or fail exactly once; copies of the closures share the same bare
  // pointer.
  g_object_ref(message);
  auto reply = [message](WebKitUserMessage* answer) {
    webkit_user_message_send_reply(message, answer);
    g_object_unref(message);
  };
  auto fail = [reply](const std::string& text) {
    reply(webkit_user_message_new(byte_channel::kError, g_variant_new_string(text.c_str())));
  };
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Only the app's own page speaks this channel (the extension offers it to nothing else).
  if (!byte_channel::onOrigin(webkit_web_view_get_uri(view), bridge->config_.appOrigin) || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    fail("The host could not read this call");
    return TRUE;
  }
  const char *command = nullptr, *argsText = nullptr;
  // "&s" lends pointers into the message's own data, so both strings are copied before the job
  // starts.
  g_variant_get(parameters, "(&s&s)", &command, &argsText);
  const std::string name = command;
  // Commands that don't answer in bytes are refused before they run, so they can't have an effect
  // through this channel.
  if (!core::answersInBytes(name)) {
    fail("The host could not read this call");
    return TRUE;
  }
  // The job holds its own copy of the services: the window, and this bridge, may be gone when it ends.
  WorkerPool::shared().run([reply, fail, name, args = std::string(argsText), platform = bridge->config_.platform] {
    auto outcome = std::make_shared<core::Outcome>(runCommand(name, args, platform));
    std::shared_ptr<ByteAnswer> bytes;
    // Built here on the worker, so filling the memory file doesn't hold up the main loop. The
    // pointer stays null for other outcomes, which the closure below uses to pick its answer.
    if (outcome->kind == core::Outcome::Kind::Bytes) bytes = std::make_shared<ByteAnswer>(std::move(outcome->bytes));
    onMainThread([reply, fail, outcome, bytes] {
      if (bytes)
        reply(bytes->message());
      else if (outcome->kind == core::Outcome::Kind::Error)
        fail(outcome->error);
      else
        fail("The host could not read this call");
    });
  });
  return TRUE;
}

// Calls the relay's hook in the isolated world, as in globalThis.tidewickDrag_<id>({...}). No
// callback is given, so a script error goes unnoticed here.
void Bridge::deliverDrag(WebKitWebView* view, const core::Json& event) const {
  const std::string script = "globalThis." + dragHook_ + "(" + dump(event) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

void Bridge::deliverDownload(WebKitWebView* view, const core::Json& event) const {
  const std::string script = "globalThis." + downloadHook_ + "(" + dump(event) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tidewick::gtk
