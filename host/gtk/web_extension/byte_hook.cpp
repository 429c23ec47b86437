// Loaded by WebKit into the page's process. It gives the app's own top frame one function that
// carries the byte commands (read_range, read_heads, make_thumbs) to the host as a WebKit user
// message and hands the answer back as an ArrayBuffer. A fetch from the loopback origin reaches
// the page 8 KiB at a time, one process hand-off each; this way an answer crosses once.
//
// The host passes, as initialization data, "(ss)": the app origin and the name under which the
// function is put on the window. host_bridge.js takes it from there and removes it.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "gtk/byte_channel_names.h"

namespace {

WebKitWebExtension* theExtension = nullptr;
std::string appOrigin;
std::string hookName;

// The whole memory file, from its start.
bool readAll(int fd, char* into, guint64 size) {
  guint64 done = 0;
  while (done < size) {
    ssize_t n = pread(fd, into + done, size - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += guint64(n);
  }
  return true;
}

struct Call {
  JSCValue* callback;
  ~Call() { g_object_unref(callback); }
};

void answer(Call* call, JSCValue* error, JSCValue* bytes) {
  JSCContext* context = jsc_value_get_context(call->callback);
  JSCValue* result = jsc_value_function_call(call->callback, JSC_TYPE_VALUE, error, JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);  // the page's own callback failing is the page's business
}

void answerError(Call* call, const char* text) {
  JSCContext* context = jsc_value_get_context(call->callback);
  JSCValue* error = jsc_value_new_string(context, text);
  JSCValue* none = jsc_value_new_null(context);
  answer(call, error, none);
  g_object_unref(none);
  g_object_unref(error);
}

// Hands the page `size` bytes that `fill` writes. They go into memory the script engine allocates
// itself: the web process refuses array buffers over outside memory (and the message's memory is
// not ours to hand on).
template <typename Fill>
void answerBytes(Call* call, guint64 size, Fill fill) {
  JSCContext* context = jsc_value_get_context(call->callback);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  char* into = array && jsc_value_is_typed_array(array)
                   ? static_cast<char*>(jsc_value_typed_array_get_data(array, nullptr)) : nullptr;
  if (!array || (!into && size)) {
    if (array) g_object_unref(array);
    jsc_context_clear_exception(context);
    return answerError(call, "The answer is too big for the page's memory");
  }
  if (!fill(into)) {
    g_object_unref(array);
    return answerError(call, "The host did not answer: the answer could not be read");
  }
  JSCValue* bytes = jsc_value_typed_array_get_buffer(array);
  JSCValue* none = jsc_value_new_null(context);
  answer(call, none, bytes);
  g_object_unref(none);
  g_object_unref(bytes);
  g_object_unref(array);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  Call* call = static_cast<Call*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    const std::string text = std::string("The host did not answer: ") + (error ? error->message : "no reply");
    if (error) g_error_free(error);
    answerError(call, text.c_str());
    delete call;
    return;
  }
  if (g_object_is_floating(reply)) g_object_ref_sink(reply);
  const char* name = webkit_user_message_get_name(reply);
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (std::strcmp(name, tidewick::byte_channel::kBytes) == 0 && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(parameters, &size, 1);
    answerBytes(call, size, [&](char* into) {
      if (size) std::memcpy(into, data, size);
      return true;
    });
  } else if (std::strcmp(name, tidewick::byte_channel::kBytesInFile) == 0 && parameters &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ht)"))) {
    gint32 index = 0;
    guint64 size = 0;
    g_variant_get(parameters, "(ht)", &index, &size);
    GUnixFDList* list = webkit_user_message_get_fd_list(reply);
    const int fd = list ? g_unix_fd_list_get(list, index, nullptr) : -1;
    if (fd < 0) {
      answerError(call, "The host did not answer: the answer could not be read");
    } else {
      answerBytes(call, size, [&](char* into) { return readAll(fd, into, size); });
      close(fd);
    }
  } else if (std::strcmp(name, tidewick::byte_channel::kError) == 0 && parameters &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    answerError(call, g_variant_get_string(parameters, nullptr));
  } else {
    answerError(call, "The host did not answer: the answer could not be read");
  }
  g_object_unref(reply);
  delete call;
}

// hook(command, argsJson, callback(errorText | null, ArrayBuffer | null))
void send(const char* command, const char* args, JSCValue* callback, gpointer pageId) {
  if (!jsc_value_is_function(callback)) return;
  auto* call = new Call{JSC_VALUE(g_object_ref(callback))};
  WebKitWebPage* page = webkit_web_extension_get_page(theExtension, GPOINTER_TO_SIZE(pageId));
  if (!page) {
    answerError(call, "The host did not answer: the page is closing");
    delete call;
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new(
      tidewick::byte_channel::kCall, g_variant_new("(ss)", command ? command : "", args ? args : "{}"));
  webkit_web_page_send_message_to_view(page, message, nullptr, onReply, call);
}

void onWindowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !tidewick::byte_channel::onOrigin(webkit_frame_get_uri(frame), appOrigin)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(send),
                                              GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE,
                                              3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, hookName.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  GVariant* config = const_cast<GVariant*>(data);
  if (!config || !g_variant_is_of_type(config, G_VARIANT_TYPE("(ss)"))) return;
  const char *origin = nullptr, *name = nullptr;
  g_variant_get(config, "(&s&s)", &origin, &name);
  if (!*origin || !*name) return;
  appOrigin = origin;
  hookName = name;
  theExtension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowCleared), nullptr);
}
