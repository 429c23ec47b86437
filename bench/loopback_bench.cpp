// The loopback origin's byte paths against a plain pread loop of the same bytes, in one run:
// media ranges of 4 MiB over a large file and read_range answers of 512 KiB, each over one
// connection as long as the server keeps it, as a client on this machine sees them. The media
// ranges are also fetched from a bare server (a thread per connection, one sendfile per answer):
// what HTTP over loopback can give on this machine at this moment.
//   loopback_bench [DIR]   (files are made in DIR, default /tmp)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtk/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// CPU seconds of this process (client and server threads alike): on a loaded machine wall
// time mostly measures the wait for a core, this the work done.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Client {
  int fd = -1, port;
  bool closeAfter = false;
  std::string buf;
  explicit Client(int p) : port(p) { open(); }
  void open() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(2);
    buf.clear();
  }
  ~Client() { ::close(fd); }
  // Sends one request and reads its answer; returns the body size. Honours "Connection: close"
  // as a browser does: the next request goes on a new connection.
  size_t ask(const std::string& req) {
    if (closeAfter) {
      ::close(fd);
      open();
    }
    if (::send(fd, req.data(), req.size(), 0) != ssize_t(req.size())) std::exit(3);
    size_t end;
    char chunk[1 << 16];
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) std::exit(4);
      buf.append(chunk, size_t(n));
    }
    closeAfter = buf.substr(0, end).find("Connection: close") != std::string::npos;
    size_t p = buf.find("Content-Length: ");
    size_t len = std::strtoull(buf.c_str() + p + 16, nullptr, 10);
    buf.erase(0, end + 4);
    size_t have = std::min(buf.size(), len);
    buf.erase(0, have);
    static std::vector<char> sink(8 << 20);
    while (have < len) {
      ssize_t n = ::recv(fd, sink.data(), std::min(sink.size(), len - have), 0);
      if (n <= 0) std::exit(5);
      have += size_t(n);
    }
    return len;
  }
};

// Answers "Range: bytes=A-B" of one file with a head and one sendfile, then closes.
int startBareServer(const std::string& file) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 64) != 0) std::exit(6);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread([listener, file] {
    for (;;) {
      int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) return;
      std::thread([c, file] {
        std::string req;
        char chunk[4096];
        while (req.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
          if (n <= 0) return (void)::close(c);
          req.append(chunk, size_t(n));
        }
        size_t p = req.find("bytes=");
        off_t first = off_t(std::strtoull(req.c_str() + p + 6, nullptr, 10));
        size_t last = std::strtoull(req.c_str() + req.find('-', p) + 1, nullptr, 10);
        size_t count = last - size_t(first) + 1;
        std::string head = "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(count) + "\r\n\r\n";
        ::send(c, head.data(), head.size(), MSG_MORE | MSG_NOSIGNAL);
        int f = ::open(file.c_str(), O_RDONLY);
        while (count > 0) {
          ssize_t n = ::sendfile(c, f, &first, count);
          if (n <= 0) break;
          count -= size_t(n);
        }
        ::close(f);
        ::close(c);
      }).detach();
    }
  }).detach();
  return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(argc > 1 ? argv[1] : "/tmp") / "tidewick-loopback-bench";
  fs::create_directories(dir);
  const size_t bigSize = 256u << 20, range = 4u << 20, small = 512u << 10;
  const int files = 500;
  std::string big = (dir / "big.mp4").string();
  if (!fs::exists(big) || fs::file_size(big) != bigSize) {
    std::ofstream out(big, std::ios::binary);
    std::vector<char> block(1 << 20, 'v');
    for (size_t i = 0; i < bigSize; i += block.size()) out.write(block.data(), std::streamsize(block.size()));
  }
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    names.push_back((dir / ("p" + std::to_string(i) + ".jpg")).string());
    if (!fs::exists(names.back())) std::ofstream(names.back(), std::ios::binary) << std::string(small, 'p');
  }

  tidewick::gtk::LoopbackServer server({"tidewick://localhost", true});
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string& base = server.base();
  const std::string hostPort = base.substr(7, base.find('/', 7) - 7);
  const int port = std::atoi(hostPort.c_str() + hostPort.find(':') + 1);
  const std::string prefix = base.substr(base.find('/', 7));
  auto encode = [](const std::string& s) {
    std::string o;
    char b[4];
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') o += char(c);
      else { std::snprintf(b, sizeof b, "%%%02X", c); o += b; }
    }
    return o;
  };

  std::vector<char> buffer(range);
  for (int round = 0; round < 3; ++round) {
    // Plain: pread of the same regions.
    auto t = Clock::now();
    int fd = ::open(big.c_str(), O_RDONLY);
    size_t plain = 0;
    for (size_t at = 0; at < bigSize; at += range) plain += size_t(::pread(fd, buffer.data(), range, off_t(at)));
    ::close(fd);
    double plainS = secondsSince(t);

    Client media(port);
    t = Clock::now();
    double cpu = cpuSeconds();
    size_t got = 0;
    for (size_t at = 0; at < bigSize; at += range)
      got += media.ask("GET " + prefix + "media/" + encode(big) + " HTTP/1.1\r\nHost: " + hostPort + "\r\nRange: bytes=" +
                       std::to_string(at) + "-" + std::to_string(at + range - 1) + "\r\n\r\n");
    double mediaS = secondsSince(t), mediaCpu = cpuSeconds() - cpu;

    static const int barePort = startBareServer(big);
    Client bare(barePort);
    t = Clock::now();
    cpu = cpuSeconds();
    size_t gotBare = 0;
    for (size_t at = 0; at < bigSize; at += range)
      gotBare += bare.ask("GET /big.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(at) + "-" +
                          std::to_string(at + range - 1) + "\r\n\r\n");
    double bareS = secondsSince(t), bareCpu = cpuSeconds() - cpu;

    t = Clock::now();
    size_t plainSmall = 0;
    for (const auto& n : names) {
      int f = ::open(n.c_str(), O_RDONLY);
      plainSmall += size_t(::pread(f, buffer.data(), small, 0));
      ::close(f);
    }
    double plainSmallS = secondsSince(t);

    Client cmd(port);
    t = Clock::now();
    size_t gotSmall = 0;
    for (const auto& n : names) {
      std::string body = R"({"path":")" + n + R"(","start":0,"len":)" + std::to_string(small) + "}";
      gotSmall += cmd.ask("POST " + prefix + "cmd/read_range HTTP/1.1\r\nHost: " + hostPort +
                          "\r\nOrigin: tidewick://localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    double cmdS = secondsSince(t);
    if (got != plain || gotBare != plain || gotSmall != plainSmall) {
      std::fprintf(stderr, "short answers\n");
      return 1;
    }
    std::printf("round %d: media 4 MiB ranges %7.0f MB/s (bare sendfile server %7.0f MB/s, plain pread %7.0f MB/s) | "
                "read_range 512 KiB %7.0f MB/s (plain %7.0f MB/s)\n",
                round + 1, got / 1e6 / mediaS, gotBare / 1e6 / bareS, plain / 1e6 / plainS, gotSmall / 1e6 / cmdS,
                plainSmall / 1e6 / plainSmallS);
    const double answers = double(bigSize / range);
    std::printf("         CPU per 4 MiB answer, client and server: ours %.2f ms, bare server %.2f ms\n",
                mediaCpu / answers * 1e3, bareCpu / answers * 1e3);
  }
  return 0;
}
