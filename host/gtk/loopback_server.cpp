// A small HTTP/1.1 server on plain sockets, one thread per connection. It replaced libsoup here:
// libsoup 3.2 never noticed a client closing a kept-alive connection (each stayed in CLOSE-WAIT
// until the process ran out of descriptors), and its main-loop hand-offs held byte answers to
// tens of MB/s. A blocking thread per connection sees the client's close at once, reads with
// pread and sends file regions with sendfile.
#include "gtk/loopback_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/commands.h"
#include "core/media.h"

namespace tidewick::gtk {
namespace {

constexpr std::string_view kMediaPrefix = "media/";
constexpr std::string_view kCommandPrefix = "cmd/";
constexpr size_t kHeaderLimit = 32 * 1024;        // request line and headers
constexpr size_t kBodyLimit = 64 * 1024 * 1024;   // command arguments (read_heads: many paths)
constexpr int kIdleMs = 15000;                    // a kept-alive connection waiting for its next request
constexpr int kReadMs = 30000;                    // a request arriving in pieces
constexpr int kMaxConnections = 128;              // open at once; more are answered 503 and closed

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

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for a broken escape or an encoded NUL.
bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
    int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The media path was one encoded component; the core gets it in one canonical encoding.
std::string encodeComponent(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method, target, version;
  Headers headers;
  std::string body;

  const std::string* header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (iequals(k, name)) return &v;
    return nullptr;
  }
};

struct Answer {
  int status = 200;
  Headers headers;                  // in the order they are sent; Content-Length is added
  std::vector<std::uint8_t> body;
  std::optional<core::MediaStream> stream;  // a file region sent with sendfile instead of body
  bool headOnly = false;
};

// One client connection: reads requests, writes answers, closes on any doubt.
class Connection {
 public:
  Connection(int fd, std::string_view host, std::string_view token, const LoopbackOptions& options)
      : fd_(fd), host_(host), token_(token), options_(options) {}

  void serve() {
    for (bool first = true;; first = false) {
      Request request;
      int failure = readRequest(request, first ? kReadMs : kIdleMs);
      if (failure < 0) return;  // the client left, or stayed idle too long
      if (failure > 0) {
        Answer refusal;
        refusal.status = failure;
        send(refusal, false);
        return;
      }
      const std::string* connection = request.header("Connection");
      bool keepAlive = request.version == "HTTP/1.1" ? !(connection && iequals(*connection, "close"))
                                                     : (connection && iequals(*connection, "keep-alive"));
      Answer answer = route(request);
      if (answer.status >= 500) keepAlive = false;
      if (!send(answer, keepAlive) || !keepAlive) return;
    }
  }

 private:
  // 0 with a request; an HTTP status to refuse with; -1 when the connection is over.
  int readRequest(Request& request, int waitMs) {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kHeaderLimit) return 431;
      int got = fill(buffer_.empty() ? waitMs : kReadMs);
      if (got == 0) return buffer_.empty() ? -1 : 400;
      if (got < 0) return buffer_.empty() ? -1 : 408;
    }
    if (end > kHeaderLimit) return 431;
    std::string_view head(buffer_.data(), end);
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return 400;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") return 505;
    while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
      size_t next = head.find("\r\n", lineEnd + 2);
      std::string_view field = head.substr(lineEnd + 2, next == std::string_view::npos ? head.npos : next - lineEnd - 2);
      lineEnd = next;
      size_t colon = field.find(':');
      if (colon == std::string_view::npos || colon == 0) return 400;
      std::string_view value = field.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      request.headers.emplace_back(field.substr(0, colon), value);
    }
    buffer_.erase(0, end + 4);
    if (request.header("Transfer-Encoding")) return 501;
    size_t length = 0;
    if (const std::string* cl = request.header("Content-Length")) {
      char* stop = nullptr;
      errno = 0;
      unsigned long long n = std::strtoull(cl->c_str(), &stop, 10);
      if (cl->empty() || *stop || errno) return 400;
      if (n > kBodyLimit) return 413;
      length = size_t(n);
    }
    while (buffer_.size() < length) {
      int got = fill(kReadMs);
      if (got <= 0) return -1;
    }
    request.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return 0;
  }

  // Bytes read, 0 at the client's end, -1 on time-out or error.
  int fill(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, waitMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    char chunk[16384];
    ssize_t n;
    do n = ::recv(fd_, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    buffer_.append(chunk, size_t(n));
    return int(n);
  }

  Answer refuse(int status) {
    Answer a;
    a.status = status;
    a.headers = {{"Cache-Control", "no-store"}};
    return a;
  }

  Answer route(const Request& request) {
    const std::string* requestHost = request.header("Host");
    if (!requestHost || host_ != *requestHost) return refuse(403);
    std::string_view target = request.target;
    target = target.substr(0, target.find_first_of("?#"));
    // "/TOKEN/..."
    if (target.size() < token_.size() + 2 || target[0] != '/' || target[token_.size() + 1] != '/' ||
        !sameSecret(target.substr(1, token_.size()), token_))
      return refuse(403);
    std::string rest;
    if (!percentDecode(target.substr(token_.size() + 2), rest)) return refuse(400);
    std::string_view restView = rest;
    if (restView.substr(0, kMediaPrefix.size()) == kMediaPrefix)
      return media(request, "/" + encodeComponent(restView.substr(kMediaPrefix.size())));
    if (restView.substr(0, kCommandPrefix.size()) == kCommandPrefix)
      return command(request, std::string(restView.substr(kCommandPrefix.size())));
    return refuse(404);
  }

  Answer media(const Request& request, std::string encodedPath) {
    core::MediaRequest mr;
    mr.method = request.method;
    mr.path = std::move(encodedPath);
    mr.headers = request.headers;
    core::MediaOptions mediaOptions;
    mediaOptions.streamWholeFiles = options_.streamWholeFiles;
    core::MediaResponse response;
    try {
      response = core::answerMedia(mr, mediaOptions);
    } catch (const std::exception&) {
      response = {};
      response.status = 500;
      response.headers = {{"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Allow-Headers", "Range"},
                          {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
    }
    Answer a;
    a.status = response.status;
    a.headers = std::move(response.headers);
    a.body = std::move(response.body);
    a.stream = std::move(response.stream);
    a.headOnly = request.method == "HEAD";
    return a;
  }

  Answer command(const Request& request, const std::string& name) {
    const std::string* origin = request.header("Origin");
    if (!origin || options_.appOrigin != *origin) return refuse(403);
    Answer a;
    a.headers = {{"Access-Control-Allow-Origin", options_.appOrigin}, {"Vary", "Origin"}, {"Cache-Control", "no-store"}};
    if (request.method == "OPTIONS") {
      a.headers.emplace_back("Access-Control-Allow-Methods", "POST");
      a.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
      a.status = 204;
      return a;
    }
    // Only raw-byte answers come this way; JSON commands use the script-message route.
    if (request.method != "POST" || (name != "read_range" && name != "read_heads")) {
      a.status = 404;
      return a;
    }
    core::Json args = core::Json::parse(request.body, nullptr, false);
    core::Outcome outcome;
    if (args.is_discarded()) {
      outcome = core::Outcome::ofError("invalid args for command `" + name + "`: the arguments are not JSON");
    } else {
      try {
        outcome = core::invoke(name, args);
      } catch (const std::exception& e) {
        outcome = core::Outcome::ofError(e.what());
      }
    }
    if (outcome.kind == core::Outcome::Kind::Bytes) {
      a.headers.emplace_back("Content-Type", "application/octet-stream");
      a.body = std::move(outcome.bytes);
    } else if (outcome.kind == core::Outcome::Kind::Error) {
      a.status = 400;
      a.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
      a.body.assign(outcome.error.begin(), outcome.error.end());
    } else {
      a.headers.emplace_back("Content-Type", "application/json");
      std::string text = outcome.value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
      a.body.assign(text.begin(), text.end());
    }
    return a;
  }

  bool writeAll(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }

  // False when the connection can't carry on (write failed, or a stream ended short).
  bool send(Answer& a, bool keepAlive) {
    std::uint64_t length = a.stream ? a.stream->length : a.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reasonPhrase(a.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : a.headers) {
      if (iequals(name, "Content-Length")) {
        hasLength = true;
        head += "Content-Length: " + std::to_string(a.stream || !a.body.empty() ? length : std::strtoull(value.c_str(), nullptr, 10)) + "\r\n";
        continue;
      }
      head += name + ": " + value + "\r\n";
    }
    if (!hasLength && a.status != 204 && a.status != 304) head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (a.headOnly || a.status == 204) return writeAll(head.data(), head.size());
    if (!a.stream) {
      iovec parts[2] = {{head.data(), head.size()}, {a.body.data(), a.body.size()}};
      size_t total = head.size() + a.body.size();
      ssize_t n;
      do n = ::writev(fd_, parts, a.body.empty() ? 1 : 2);
      while (n < 0 && errno == EINTR);
      if (n < 0) return false;
      if (size_t(n) == total) return true;
      // A short write: finish with plain sends.
      size_t done = size_t(n);
      if (done < head.size()) {
        if (!writeAll(head.data() + done, head.size() - done)) return false;
        done = head.size();
      }
      return writeAll(a.body.data() + (done - head.size()), a.body.size() - (done - head.size()));
    }
    if (!writeAll(head.data(), head.size())) return false;
    int file = ::open(a.stream->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;  // the status line is out: the client must see a short body
    off_t offset = off_t(a.stream->offset);
    std::uint64_t left = a.stream->length;
    while (left > 0) {
      ssize_t n = ::sendfile(fd_, file, &offset, size_t(std::min<std::uint64_t>(left, 1u << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left -= std::uint64_t(n);
    }
    ::close(file);
    return left == 0;
  }

  int fd_;
  std::string buffer_;
  std::string_view host_, token_;
  const LoopbackOptions& options_;
};

}  // namespace

struct LoopbackServer::Impl {
  LoopbackOptions options;
  std::string token, host;
  int listenFd = -1;
  int wakePipe[2] = {-1, -1};
  std::thread acceptor;

  std::mutex mutex;
  std::condition_variable idle;
  std::set<int> open;  // client sockets being served
  bool stopping = false;

  void acceptLoop() {
    for (;;) {
      pollfd p[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: back off rather than spin; the client waits in the backlog.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      {
        std::lock_guard lock(mutex);
        if (stopping || int(open.size()) >= kMaxConnections) {
          refuseBusy(fd);
          continue;
        }
        open.insert(fd);
      }
      try {
        std::thread([this, fd] { serveOne(fd); }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: answer at once rather than leave the client hanging.
        {
          std::lock_guard lock(mutex);
          open.erase(fd);
        }
        refuseBusy(fd);
      }
    }
  }

  static void refuseBusy(int fd) {
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 26\r\nConnection: close\r\n\r\nThe host is busy. Retry.\r\n";
    (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
  }

  void serveOne(int fd) {
    try {
      Connection(fd, host, token, options).serve();
    } catch (const std::exception&) {
      // Out of memory or a bad answer: only this connection ends.
    }
    std::lock_guard lock(mutex);
    open.erase(fd);
    ::close(fd);
    idle.notify_all();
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
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 256) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(impl_->wakePipe, O_CLOEXEC) != 0) {
    error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  impl_->listenFd = fd;
  impl_->host = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
  base_ = "http://" + impl_->host + "/" + impl_->token + "/";
  return true;
}

void LoopbackServer::stop() {
  if (!impl_->acceptor.joinable()) return;
  (void)!::write(impl_->wakePipe[1], "x", 1);
  impl_->acceptor.join();
  std::unique_lock lock(impl_->mutex);
  impl_->stopping = true;
  // Wake every connection thread out of its wait; each closes its own socket.
  for (int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
  impl_->idle.wait(lock, [this] { return impl_->open.empty(); });
  lock.unlock();
  ::close(impl_->listenFd);
  ::close(impl_->wakePipe[0]);
  ::close(impl_->wakePipe[1]);
  impl_->listenFd = impl_->wakePipe[0] = impl_->wakePipe[1] = -1;
}

}  // namespace tidewick::gtk
