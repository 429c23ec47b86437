/*
 * Answers WebKit's requests on a custom URI scheme out of the resource lookup. registerAppScheme
 * installs answer as the callback; it parses the URI, looks up the document and passes the result
 * to finish, which builds the status, headers and body stream. A URI that doesn't parse, a
 * different host and an unknown path all end in the same 404.
 */
#include "gtk/app_scheme.h"

#include <gio/gio.h>

#include <optional>

#include "resources/resources.h"

namespace tidewick::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& contentType,
            std::string* bytes) {
  GInputStream* stream;
  gint64 length = 0;
  if (bytes) {
    length = gint64(bytes->size());
    // The stream can be read after this function returns, so the bytes move into a heap string
    // that the GBytes deletes when its last reference goes.
    auto* owned = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    stream = g_memory_input_stream_new_from_bytes(data);
    // The stream holds its own reference to the data.
    g_bytes_unref(data);
  } else {
    stream = g_memory_input_stream_new();
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_set_content_length(headers, length);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void answer(WebKitURISchemeRequest* request, gpointer) {
  // Only the app's own host; the path is matched exactly (the query plays no part).
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  std::optional<tidewick::resources::Document> doc;
  // The host and path strings belong to uri, so the lookup has to come before the unref below.
  if (host && g_strcmp0(host, "localhost") == 0) doc = tidewick::resources::find(g_uri_get_path(uri));
  if (uri) g_uri_unref(uri);
  // Null bytes give an empty body with length 0.
  if (!doc) return finish(request, 404, "Not Found", "text/plain; charset=utf-8", nullptr);
  finish(request, 200, "OK", doc->contentType, &doc->bytes);
}

}  // namespace

void registerAppScheme(WebKitWebContext* context, const std::string& scheme) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, nullptr, nullptr);
}

}  // namespace tidewick::gtk
