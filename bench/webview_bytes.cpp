// Ways bytes can reach a WebKitGTK page, side by side in one run, on the same bytes from memory:
//   scheme  fetch of a custom URI scheme answer (a GInputStream over the bytes)
//   close   fetch from a bare loopback HTTP server, one answer per connection (as our origin)
//   keep    the same server keeping connections alive
//   msg     a script-message reply carrying the bytes as base64 text, decoded by Uint8Array.fromBase64
// Each case: SIZE bytes COUNT times with IN_FLIGHT requests at once; prints MB/s.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/webview_bytes_bench
//   CASES="kind:size:count:inflight:method;..." picks other cases (method GET or POST).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/sendfile.h>
#include <fcntl.h>
#include <unistd.h>
#include <thread>
#include <string>
#include <vector>
#include <cstring>
#include <cstdio>

// One 64 MiB block that the scheme, the servers and the message reply all send from. It is only
// read after start-up, so the threads share it without a lock; a case's size must not exceed it.
static std::vector<char> g_buf(64 << 20, 'x');
static int g_port;

// Serves the bench scheme: /page is the small document the scripts run in, and other paths are
// taken as /data/N, answered with N bytes.
static void answer(WebKitURISchemeRequest* req, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  if (path == "/page") {
    const char* html = "<html><body>bench</body></html>";
    // The literal lives as long as the process, so the stream gets no function to free it.
    GInputStream* s = g_memory_input_stream_new_from_data(html, strlen(html), nullptr);
    webkit_uri_scheme_request_finish(req, s, strlen(html), "text/html");
    g_object_unref(s);
    return;
  }
  // /data/N
  size_t n = strtoull(path.c_str() + 6, nullptr, 10);
  // Wraps the buffer without copying, so no copy is made here ahead of the transfer. The count
  // follows the six characters of /data/, so /data/524288 gives 524288.
  GBytes* b = g_bytes_new_static(g_buf.data(), n);
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  // The stream holds its own reference to the bytes, so ours can go at once; the response and
  // stream references are dropped the same way after the finish call.
  g_bytes_unref(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, n);
  webkit_uri_scheme_response_set_content_type(r, "application/octet-stream");
  webkit_uri_scheme_request_finish_with_response(req, r);
  g_object_unref(r);
  g_object_unref(s);
}

// Answers postMessage(size) from the page with that many bytes of the buffer as base64. The
// encoding runs inside the measured time.
static gboolean onMsg(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  size_t n = size_t(jsc_value_to_double(value));
  // An ArrayBuffer made here reaches the page as a plain empty object, so the bytes go as text.
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(g_buf.data()), n);
  // Base64 turns 3 bytes into 4 characters, so 524288 bytes travel as 699052. The JavaScript value
  // takes its own copy of the text, which is why it can be freed next.
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  // TRUE tells WebKit that the reply has been dealt with here.
  return TRUE;
}
// Handles one connection on its own thread, one request per turn of the loop. With keep false it
// closes after the first answer; with keep true it goes on until the client closes or a receive
// fails.
static void serveConn(int c, bool keep) {
  int one = 1;
  // Without this the kernel may hold back a short last segment until earlier data is acknowledged,
  // which would show up as delay in the figures.
  setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buf;
  char tmp[8192];
  for (;;) {
    size_t end;
    // The buffer is searched before receiving, because an earlier receive may already have brought
    // in the next request's head.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t k = recv(c, tmp, sizeof tmp, 0);
      if (k <= 0) { close(c); return; }
      buf.append(tmp, k);
    }
    std::string head = buf.substr(0, end);
    size_t cl = 0;
    auto p = head.find("Content-Length: ");
    // Without the header the body length stays 0, as for a GET. The 16 skips the header name,
    // colon and space.
    if (p != std::string::npos) cl = strtoull(head.c_str() + p + 16, nullptr, 10);
    // The POST body is read though its content isn't used: left in the stream, it would be taken
    // for the start of the next request on a kept connection.
    while (buf.size() < end + 4 + cl) { ssize_t k = recv(c, tmp, sizeof tmp, 0); if (k <= 0) { close(c); return; } buf.append(tmp, k); }
    // Removes the head, its 4-byte blank line and the body; bytes beyond them stay for the next
    // turn.
    buf.erase(0, end + 4 + cl);
    std::string method = head.substr(0, head.find(' '));
    // Takes the second word of the request line: GET /data/4096 HTTP/1.1 gives /data/4096.
    std::string url = head.substr(head.find(' ') + 1); url = url.substr(0, url.find(' '));
    std::string out;
    // A CORS preflight gets the permissions and no body. A kept connection then goes on to the
    // real request.
    if (method == "OPTIONS") {
      out = "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: bench://localhost\r\nAccess-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: Content-Type\r\nContent-Length: 0\r\n";
      out += keep ? "\r\n" : "Connection: close\r\n\r\n";
      send(c, out.data(), out.size(), MSG_NOSIGNAL);
      if (!keep) { close(c); return; }
      continue;
    }
    size_t n = strtoull(url.c_str() + 6, nullptr, 10);
    out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: bench://localhost\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(n) + "\r\n";
    out += keep ? "\r\n" : "Connection: close\r\n\r\n";
    // MSG_MORE holds the head back so it can leave together with the first body bytes.
    // MSG_NOSIGNAL makes a closed peer an error return instead of a signal that would end the
    // process.
    send(c, out.data(), out.size(), MSG_NOSIGNAL | MSG_MORE);
    size_t sent = 0;
    // One send may take only part of the data, so the loop continues from what was accepted and
    // gives up on an error.
    while (sent < n) { ssize_t k = send(c, g_buf.data() + sent, n - sent, MSG_NOSIGNAL); if (k <= 0) break; sent += k; }
    if (!keep) { shutdown(c, SHUT_WR); close(c); return; }
  }
}

// Gives each connection a detached thread, so requests in flight don't wait for one another. It
// returns when accept fails.
static void serve(int l, bool keep) {
  for (;;) { int c = accept(l, nullptr, nullptr); if (c < 0) return; std::thread(serveConn, c, keep).detach(); }
}

// The port is left at 0 for the kernel to choose and read back with getsockname. Listening starts
// before the function returns, so early connections queue until serve accepts them.
static int listenOn(int& port) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{}; a.sin_family = AF_INET; a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(l, (sockaddr*)&a, sizeof a); listen(l, 128);
  socklen_t len = sizeof a; getsockname(l, (sockaddr*)&a, &len); port = ntohs(a.sin_port);
  return l;
}

// Body of an async function; runNext puts the constants it uses in front. It starts inFlight
// workers that draw on one counter: with count 500 and inFlight 8, each takes another request as
// soon as its last one ends, until 500 are started. Script code runs on one thread and nothing is
// awaited between the test and the increment, so the count isn't exceeded. The returned line is
// what done prints.
static const char* kScript = R"JS(
const run = async (url, n, count, inFlight, method) => {
  let next = 0, bytes = 0;
  const w = async () => { while (next < count) { next++; const r = await fetch(url(n), method === 'POST' ? {method:'POST', body:'{"a":1}', cache:'no-store'} : {cache:'no-store'}); bytes += (await r.arrayBuffer()).byteLength; } };
  const t = performance.now();
  await Promise.all(Array.from({length: inFlight}, w));
  const ms = performance.now() - t;
  return (bytes / 1e6 / (ms / 1000)).toFixed(0);
};
if (kind === 'msg') {
  let next = 0, bytes = 0;
  const w = async () => { while (next < count) { next++; let b = await window.webkit.messageHandlers.bytes.postMessage(size); const t0 = performance.now(); if (typeof b === 'string') b = Uint8Array.fromBase64(b); window.decodeMs = (window.decodeMs || 0) + performance.now() - t0; bytes += b.byteLength; } };
  const t = performance.now();
  await Promise.all(Array.from({length: inFlight}, w));
  return label + ': ' + (bytes / 1e6 / ((performance.now() - t) / 1000)).toFixed(0) + ' MB/s (of which decoding ' + window.decodeMs.toFixed(0) + ' ms)';
}
const base = kind === 'scheme' ? 'bench://localhost' : 'http://127.0.0.1:' + (kind === 'close' ? PORTC : PORTK);
return label + ': ' + await run((n) => base + '/data/' + n, size, count, inFlight, method) + ' MB/s';
)JS";


// Ports of the two servers: g_pc closes after each answer, g_pk keeps connections. Both are set
// before the page loads, as each script carries them.
int g_pc, g_pk;
// The two texts are borrowed pointers and must outlive the queue: literals for the built-in cases,
// strdup copies for those from CASES.
struct Case { const char* kind; size_t size; int count, inFlight; const char* method; };
static std::vector<Case> g_cases;
static size_t g_next = 0;
static void runNext(WebKitWebView* view);
// Prints a case's line or its error, then starts the next. Cases therefore run strictly one after
// another and don't compete for the machine, and a failed one doesn't stop the rest.
static void done(GObject* view, GAsyncResult* res, gpointer) {
  GError* e = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &e);
  if (e) printf("error: %s\n", e->message); else { char* s = jsc_value_to_string(v); printf("%s\n", s); g_free(s); }
  fflush(stdout);
  runNext(WEBKIT_WEB_VIEW(view));
}
// Takes the next case off the queue and leaves the main loop once the queue is used up, which ends
// the program.
static void runNext(WebKitWebView* view) {
  if (g_next >= g_cases.size()) { gtk_main_quit(); return; }
  Case c = g_cases[g_next++];
  char label[200];
  // Reads, for example, scheme 512K x500 inflight 8 GET.
  snprintf(label, sizeof label, "%s %zuK x%d inflight %d %s", c.kind, c.size / 1024, c.count, c.inFlight, c.method);
  std::string body = "const PORTC=" + std::to_string(g_pc) + ", PORTK=" + std::to_string(g_pk) + ", kind='" + c.kind +
    "', size=" + std::to_string(c.size) + ", count=" + std::to_string(c.count) + ", inFlight=" + std::to_string(c.inFlight) +
    ", method='" + c.method + "', label='" + label + "';\n" + kScript;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, done, nullptr);
}
static void loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  // A second finished load would start another chain of cases beside the first, so just the first
  // one counts.
  static bool once = false; if (once) return; once = true;
  // Keeps the built-in cases whose kind contains this text; it has no effect when CASES is set.
  const char* only = getenv("ONLY");
  // The counts balance the sizes: 500 times 512 KiB is about 262 MB and 64 times 4 MiB about 268
  // MB, so the cases move similar amounts.
  Case all[] = {
    {"scheme", 524288, 500, 8, "GET"}, {"close", 524288, 500, 8, "POST"}, {"keep", 524288, 500, 8, "POST"},
    {"msg", 524288, 500, 8, "GET"},
    {"scheme", 4194304, 64, 1, "GET"}, {"close", 4194304, 64, 1, "GET"}, {"keep", 4194304, 64, 1, "GET"},
    {"msg", 4194304, 64, 1, "GET"},
  };
  double load[1] = {0};
  getloadavg(load, 1);
  printf("bytes into a WebKitGTK %u.%u page (load average %.1f)\n", webkit_get_major_version(), webkit_get_minor_version(), load[0]);
  static std::vector<std::string> keep;
  if (const char* cs = getenv("CASES")) {
    // kind:size:count:inflight:method;...
    std::string all2 = cs; size_t p = 0;
    // Cuts at semicolons. The last piece may end at the end of the text, and a trailing semicolon
    // adds no piece.
    while (p < all2.size()) { size_t e = all2.find(';', p); if (e == std::string::npos) e = all2.size(); keep.push_back(all2.substr(p, e - p)); p = e + 1; }
    for (auto& k : keep) { char kind[16], method[8]; size_t size; int count, inflight;
      // The widths leave room for the terminator in kind and method. keep:524288:100:4:POST asks
      // for 100 answers of 512 KiB, four at once, over kept connections.
      sscanf(k.c_str(), "%15[^:]:%zu:%d:%d:%7s", kind, &size, &count, &inflight, method);
      // The arrays are gone after this turn of the loop, so the queue gets copies.
      g_cases.push_back({strdup(kind), size, count, inflight, strdup(method)}); }
  } else
  for (auto& c : all) if (!only || strstr(c.kind, only)) g_cases.push_back(c);
  runNext(view);
}


int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Both ports must be known before a script is built, so the sockets are opened here and not on
  // the server threads.
  int lc = listenOn(g_pc), lk = listenOn(g_pk);
  std::thread(serve, lc, false).detach();
  std::thread(serve, lk, true).detach();
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "bench", answer, nullptr, nullptr);
  // Lets fetch use the scheme under cross-origin rules; the next call has WebKit treat it as a
  // secure one.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx), "bench");
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bench");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // This name must match both the signal detail below and messageHandlers.bytes in the script.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bytes", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bytes", G_CALLBACK(onMsg), nullptr);
  // Context and content manager can be given only at construction, so the view is built with
  // g_object_new.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  // Connected before the load starts, since the finished event is what sets off the cases.
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/page");
  gtk_main();
}
