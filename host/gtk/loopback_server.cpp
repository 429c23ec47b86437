#include "gtk/loopback_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/commands.h"
#include "core/media.h"
#include "gtk/worker_pool.h"

namespace tidewick::gtk {
namespace {

constexpr std::string_view kMediaPrefix = "media/";
constexpr std::string_view kCommandPrefix = "cmd/";
constexpr int kStallMs = 60000;  // a client that takes no bytes for this long is dropped

std::string randomToken() {
  unsigned char raw[24];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n <= 0) throw std::runtime_error("no random numbers for the media token");
    got += size_t(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char c : raw) {
    token += hex[c >> 4];
    token += hex[c & 15];
  }
  return token;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// libsoup hands over the request path already percent-decoded. The media path was one encoded
// component, so encoding the decoded bytes again gives the core the same file path.
std::string encodeComponent(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (g_ascii_isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

GBytes* bytesOf(std::vector<std::uint8_t>&& data) {
  auto* owned = new std::vector<std::uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

// A paused message waiting for an answer computed on another thread. The server's signal
// handlers and the worker each hold a reference; the handlers let go when the message ends.
struct Pending {
  SoupServerMessage* msg;
  GMainContext* context;
  std::mutex mutex;
  std::condition_variable changed;
  bool gone = false;  // the message finished or its client went away
  gulong handlers[2] = {0, 0};

  Pending(SoupServerMessage* m, GMainContext* c)
      : msg(SOUP_SERVER_MESSAGE(g_object_ref(m))), context(g_main_context_ref(c)) {}
  ~Pending() {
    g_object_unref(msg);
    g_main_context_unref(context);
  }
};

void markGone(SoupServerMessage* msg, gpointer data) {
  auto pending = *static_cast<std::shared_ptr<Pending>*>(data);
  {
    std::lock_guard lock(pending->mutex);
    pending->gone = true;
    pending->changed.notify_all();
  }
  // Breaks the message -> handler -> Pending -> message cycle.
  for (gulong& id : pending->handlers) {
    if (id) g_signal_handler_disconnect(msg, id);
    id = 0;
  }
}

std::shared_ptr<Pending> pause(SoupServerMessage* msg, GMainContext* context) {
  auto pending = std::make_shared<Pending>(msg, context);
  auto connect = [&](const char* signal, GCallback cb) {
    return g_signal_connect_data(msg, signal, cb, new std::shared_ptr<Pending>(pending),
                                 [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(d); },
                                 GConnectFlags(0));
  };
  pending->handlers[0] = connect("finished", G_CALLBACK(markGone));
  pending->handlers[1] = connect("disconnected", G_CALLBACK(markGone));
  soup_server_message_pause(msg);
  return pending;
}

// Runs `fn` on the server thread if the message is still there.
void onServer(const std::shared_ptr<Pending>& pending, std::function<void(SoupServerMessage*)> fn) {
  struct Call {
    std::shared_ptr<Pending> pending;
    std::function<void(SoupServerMessage*)> fn;
  };
  g_main_context_invoke_full(
      pending->context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        bool gone;
        {
          std::lock_guard lock(call->pending->mutex);
          gone = call->pending->gone;
        }
        if (!gone) call->fn(call->pending->msg);
        return G_SOURCE_REMOVE;
      },
      new Call{pending, std::move(fn)}, [](gpointer data) { delete static_cast<Call*>(data); });
}

void setHeaders(SoupServerMessage* msg, const std::vector<std::pair<std::string, std::string>>& headers) {
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  // The answer's own headers go first, in their order; libsoup's Date moves behind them.
  const char* dateValue = soup_message_headers_get_one(out, "Date");
  std::string date = dateValue ? dateValue : "";
  soup_message_headers_remove(out, "Date");
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0)
      soup_message_headers_set_content_length(out, g_ascii_strtoull(value.c_str(), nullptr, 10));
    else
      soup_message_headers_append(out, name.c_str(), value.c_str());
  }
  if (!date.empty()) soup_message_headers_append(out, "Date", date.c_str());
}

void answerWhole(SoupServerMessage* msg, core::MediaResponse& response) {
  soup_server_message_set_status(msg, response.status, nullptr);
  setHeaders(msg, response.headers);
  if (!response.body.empty()) {
    GBytes* body = bytesOf(std::move(response.body));
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
    g_bytes_unref(body);
  }
  soup_message_body_complete(soup_server_message_get_response_body(msg));
  soup_server_message_unpause(msg);
}

// A 500 with the access headers every media answer carries.
core::MediaResponse mediaFailure() {
  core::MediaResponse r;
  r.status = 500;
  r.headers = {{"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Allow-Headers", "Range"},
               {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
  return r;
}

// The connection taken from libsoup on the server thread, with its socket's descriptor; null
// when the client has gone. The message must not be touched afterwards.
struct Taken {
  GIOStream* stream = nullptr;
  int fd = -1;
};

Taken takeConnection(const std::shared_ptr<Pending>& pending) {
  auto promise = std::make_shared<std::promise<Taken>>();
  auto taken = promise->get_future();
  onServer(pending, [promise](SoupServerMessage* msg) {
    Taken t;
    if (GSocket* socket = soup_server_message_get_socket(msg)) t.fd = g_socket_get_fd(socket);
    t.stream = soup_server_message_steal_connection(msg);
    // Our own accepted connection (libsoup has no socket of its own for a stream handed to it).
    // libsoup hands back its wrapper around the stream we accepted; the socket is in the base.
    if (t.fd < 0 && t.stream) {
      GIOStream* base = nullptr;
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(t.stream), "base-iostream"))
        g_object_get(t.stream, "base-iostream", &base, nullptr);
      GIOStream* plain = base ? base : t.stream;
      if (G_IS_SOCKET_CONNECTION(plain))
        t.fd = g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(plain)));
      if (base) g_object_unref(base);
    }
    promise->set_value(t);
  });
  try {
    return taken.get();
  } catch (const std::future_error&) {
    return {};  // the message ended first: nothing to send to
  }
}

// Waits until the socket takes more bytes; false when the client takes none for kStallMs.
bool writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int r;
  do r = poll(&p, 1, kStallMs);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

bool sendAll(int fd, std::string_view bytes, int flags) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
    if (n > 0) bytes.remove_prefix(size_t(n));
    else if (!(n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && writable(fd))))) return false;
  }
  return true;
}

// The region goes from the page cache straight into the socket, without passing through our
// memory. sendfile has no MSG_NOSIGNAL; GIO's socket set-up ignores SIGPIPE for the whole
// process, so a client gone mid-answer only fails the call.
bool sendRegion(int socket, int file, std::uint64_t offset, std::uint64_t length) {
  off_t at = off_t(offset);
  while (length > 0) {
    ssize_t n = ::sendfile(socket, file, &at, size_t(std::min<std::uint64_t>(length, 1u << 30)));
    if (n > 0) length -= std::uint64_t(n);
    else if (!(n < 0 && (errno == EINTR || (errno == EAGAIN && writable(socket)))))
      return false;  // the client went away, or the file ended early
  }
  return true;
}

// Status line and headers as libsoup writes them for our other answers: Connection first, the
// answer's own headers in their order, Date last.
std::string headOf(SoupHTTPVersion version, const core::MediaResponse& response) {
  std::string head = version == SOUP_HTTP_1_0 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(response.status) + " " + soup_status_get_phrase(guint(response.status)) + "\r\n";
  head += "Connection: close\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  GDateTime* now = g_date_time_new_now_utc();
  char* date = soup_date_time_to_string(now, SOUP_DATE_HTTP);
  head += std::string("Date: ") + date + "\r\n\r\n";
  g_free(date);
  g_date_time_unref(now);
  return head;
}

// A file answer (whole or part) written by the request's thread itself on a connection taken
// from libsoup, then closed: one blocking sendfile instead of chunks handed through the server's
// main loop, and no copy of the bytes in our memory. Every answer closes its connection anyway.
void sendFileAnswer(const std::shared_ptr<Pending>& pending, SoupHTTPVersion version, core::MediaResponse& response) {
  const core::MediaStream& region = *response.stream;
  int file = open(region.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    auto failed = std::make_shared<core::MediaResponse>(mediaFailure());
    return onServer(pending, [failed](SoupServerMessage* msg) { answerWhole(msg, *failed); });
  }
  Taken taken = takeConnection(pending);
  if (taken.stream) {
    if (taken.fd >= 0 && sendAll(taken.fd, headOf(version, response), MSG_MORE))
      sendRegion(taken.fd, file, region.offset, region.length);
    // A short body ends with the connection: the client sees fewer bytes than announced.
    g_io_stream_close(taken.stream, nullptr, nullptr);
    g_object_unref(taken.stream);
  }
  close(file);
}

}  // namespace

struct LoopbackServer::Impl {
  LoopbackOptions options;
  std::string token, host;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::thread thread;

  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
    static_cast<Impl*>(data)->route(msg);
  }

  void refuse(SoupServerMessage* msg, int status) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  }

  void route(SoupServerMessage* msg) {
    // One request per connection. libsoup 3.2 never notices a client closing a kept-alive
    // connection while it waits for the next request, so each such connection stayed open on
    // our side (CLOSE-WAIT) until the process ran out of descriptors. Closing after every
    // answer, success or failure, keeps descriptors bounded; loopback connects are cheap.
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Connection", "close");
    const char* requestHost = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
    if (!requestHost || host != requestHost) return refuse(msg, SOUP_STATUS_FORBIDDEN);
    const char* decoded = g_uri_get_path(soup_server_message_get_uri(msg));
    std::string_view path = decoded ? decoded : "";
    // "/TOKEN/..."
    if (path.size() < token.size() + 2 || path[0] != '/' || path[token.size() + 1] != '/' ||
        !sameSecret(path.substr(1, token.size()), token))
      return refuse(msg, SOUP_STATUS_FORBIDDEN);
    std::string_view rest = path.substr(token.size() + 2);
    if (rest.substr(0, kMediaPrefix.size()) == kMediaPrefix)
      return media(msg, "/" + encodeComponent(rest.substr(kMediaPrefix.size())));
    if (rest.substr(0, kCommandPrefix.size()) == kCommandPrefix)
      return command(msg, std::string(rest.substr(kCommandPrefix.size())));
    refuse(msg, SOUP_STATUS_NOT_FOUND);
  }

  void media(SoupServerMessage* msg, const std::string& encodedPath) {
    core::MediaRequest request;
    request.method = soup_server_message_get_method(msg);
    request.path = encodedPath;
    SoupMessageHeadersIter iter;
    const char *name, *value;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
    while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers.emplace_back(name, value);
    core::MediaOptions mediaOptions;
    mediaOptions.streamWholeFiles = options.streamWholeFiles;
    mediaOptions.streamParts = true;

    auto pending = pause(msg, context);
    const SoupHTTPVersion version = soup_server_message_get_http_version(msg);
    // One thread per request: overlapping range requests of a video run side by side.
    auto work = [pending, request = std::move(request), mediaOptions, version] {
      auto response = std::make_shared<core::MediaResponse>();
      try {
        *response = core::answerMedia(request, mediaOptions);
      } catch (const std::exception&) {
        *response = mediaFailure();
      }
      if (response->stream && request.method != "HEAD")
        sendFileAnswer(pending, version, *response);
      else
        onServer(pending, [response](SoupServerMessage* msg) { answerWhole(msg, *response); });
    };
    try {
      std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
      // No thread to be had: answer at once rather than leave the request hanging.
      core::MediaResponse failed = mediaFailure();
      answerWhole(msg, failed);
    }
  }

  void command(SoupServerMessage* msg, std::string name) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (!origin || options.appOrigin != origin) return refuse(msg, SOUP_STATUS_FORBIDDEN);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_append(out, "Access-Control-Allow-Origin", options.appOrigin.c_str());
    soup_message_headers_append(out, "Vary", "Origin");
    soup_message_headers_append(out, "Cache-Control", "no-store");
    const std::string method = soup_server_message_get_method(msg);
    if (method == "OPTIONS") {
      soup_message_headers_append(out, "Access-Control-Allow-Methods", "POST");
      soup_message_headers_append(out, "Access-Control-Allow-Headers", "Content-Type");
      soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
      return;
    }
    // Raw-byte answers come this way, and the scan and the facts, whose lists the page's workers
    // read here so that a big folder's answers are parsed off the page's thread; other JSON
    // commands use the script-message route.
    if (method != "POST" || !(core::answersInBytes(name) || name == "scan_folder" || name == "read_facts"))
      return refuse(msg, SOUP_STATUS_NOT_FOUND);
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    std::string args(data, size);
    g_bytes_unref(body);

    auto pending = pause(msg, context);
    WorkerPool::shared().run([pending, name, args = std::move(args), platform = options.platform] {
      auto outcome = std::make_shared<core::Outcome>(core::invokeText(name, args, platform));
      onServer(pending, [outcome](SoupServerMessage* msg) {
        SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
        core::MediaResponse response;
        if (outcome->kind == core::Outcome::Kind::Bytes) {
          response.status = 200;
          soup_message_headers_append(out, "Content-Type", "application/octet-stream");
          response.body = std::move(outcome->bytes);
        } else if (outcome->kind == core::Outcome::Kind::Error) {
          response.status = 400;
          soup_message_headers_append(out, "Content-Type", "text/plain; charset=utf-8");
          response.body.assign(outcome->error.begin(), outcome->error.end());
        } else {
          response.status = 200;
          soup_message_headers_append(out, "Content-Type", "application/json");
          std::string text = outcome->value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
          response.body.assign(text.begin(), text.end());
        }
        answerWhole(msg, response);
      });
    });
  }

  // Connections are accepted here and handed to libsoup as streams: through its own listener,
  // libsoup 3.2 keeps a reference to every accepted socket object after the connection is gone
  // (a few hundred bytes each, and a big folder's load makes thousands of connections).
  GSocket* listener = nullptr;
  GSource* accepting = nullptr;
  int listenPort = -1;

  std::string listenLocal() {
    GError* error = nullptr;
    listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    bool ok = listener && g_socket_bind(listener, any, FALSE, &error) && g_socket_listen(listener, &error);
    g_object_unref(any);
    if (ok) {
      GSocketAddress* bound = g_socket_get_local_address(listener, &error);
      ok = bound != nullptr;
      if (ok) {
        listenPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
      }
    }
    if (!ok) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      g_clear_object(&listener);
      return why;
    }
    g_socket_set_blocking(listener, FALSE);
    accepting = g_socket_create_source(listener, G_IO_IN, nullptr);
    g_source_set_callback(accepting, G_SOURCE_FUNC(+[](GSocket* socket, GIOCondition, gpointer self) -> gboolean {
      static_cast<Impl*>(self)->acceptAll(socket);
      return G_SOURCE_CONTINUE;
    }), this, nullptr);
    g_source_attach(accepting, context);
    return {};
  }

  void acceptAll(GSocket* socket) {
    for (;;) {
      GSocket* client = g_socket_accept(socket, nullptr, nullptr);
      if (!client) return;  // none waiting (or a client that left before we got to it)
      // Headers and body go out as separate writes; without this, Nagle's algorithm and the
      // client's delayed ACK hold each answer's tail back by tens of milliseconds.
      g_socket_set_option(client, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
      GSocketConnection* stream = g_socket_connection_factory_create_connection(client);
      GSocketAddress* local = g_socket_get_local_address(client, nullptr);
      GSocketAddress* remote = g_socket_get_remote_address(client, nullptr);
      if (local && remote) soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, nullptr);
      else g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
      if (local) g_object_unref(local);
      if (remote) g_object_unref(remote);
      g_object_unref(stream);
      g_object_unref(client);
    }
  }

  void serve(std::promise<std::string>& ready) {
    g_main_context_push_thread_default(context);
    server = soup_server_new("server-header", nullptr, nullptr);
    std::string why = listenLocal();
    if (!why.empty()) {
      ready.set_value("cannot listen on 127.0.0.1: " + why);
      g_clear_object(&server);
      g_main_context_pop_thread_default(context);
      return;
    }
    soup_server_add_handler(server, nullptr, handle, this, nullptr);
    int port = listenPort;
    host = "127.0.0.1:" + std::to_string(port);
    ready.set_value({});
    g_main_loop_run(loop);
    if (accepting) {
      g_source_destroy(accepting);
      g_source_unref(accepting);
      accepting = nullptr;
    }
    g_clear_object(&listener);
    soup_server_disconnect(server);
    g_clear_object(&server);
    g_main_context_pop_thread_default(context);
  }
};

LoopbackServer::LoopbackServer(LoopbackOptions options) : impl_(new Impl) { impl_->options = std::move(options); }

LoopbackServer::~LoopbackServer() {
  stop();
  delete impl_;
}

bool LoopbackServer::start(std::string& error) {
  try {
    impl_->token = randomToken();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  std::promise<std::string> ready;
  auto result = ready.get_future();
  impl_->thread = std::thread([this, &ready] { impl_->serve(ready); });
  error = result.get();
  if (!error.empty()) {
    impl_->thread.join();
    return false;
  }
  base_ = "http://" + impl_->host + "/" + impl_->token + "/";
  return true;
}

void LoopbackServer::stop() {
  if (!impl_->thread.joinable()) return;
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  impl_->loop = nullptr;
  impl_->context = nullptr;
}

}  // namespace tidewick::gtk
