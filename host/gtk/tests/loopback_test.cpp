// The loopback origin under a long run of requests: every connection it is handed is closed or
// reused, whether the answer succeeded or failed, so descriptors and CLOSE-WAIT sockets stay bounded.
#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/commands.h"
#include "gtk/loopback_server.h"

namespace {

namespace fs = std::filesystem;
using tidewick::gtk::LoopbackOptions;
using tidewick::gtk::LoopbackServer;

constexpr const char* kAppOrigin = "tidewick://localhost";

// A socket connected to the server on 127.0.0.1, or -1.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

int openDescriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') n++;
  closedir(dir);
  return n - 1;  // the listing's own descriptor
}

// Sockets on `port` (our side) that the client closed and we have not: state 08 in /proc/net/tcp.
int closeWaitOn(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  int n = 0;
  while (std::getline(in, line)) {
    unsigned local = 0, lport = 0, rem = 0, rport = 0, st = 0;
    if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x", &local, &lport, &rem, &rport, &st) == 5 &&
        int(lport) == port && st == 0x08)
      n++;
  }
  return n;
}

struct Answer {
  int status = 0;
  std::string body;
  bool closed = false;  // the server closed the connection after the answer
};

// A minimal HTTP/1.1 client over one socket: enough for Content-Length answers.
class Client {
 public:
  explicit Client(int port) : port_(port) {}
  ~Client() { drop(); }

  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  Answer send(const std::string& request) {
    if (fd_ < 0) connectNow();
    EXPECT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    Answer a;
    size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) {
        a.closed = true;
        drop();
        return a;
      }
    std::string head = buffer_.substr(0, headerEnd);
    buffer_.erase(0, headerEnd + 4);
    a.status = std::atoi(head.c_str() + head.find(' ') + 1);
    long long length = -1;
    std::string lower = head;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (size_t p = lower.find("\r\ncontent-length:"); p != std::string::npos)
      length = std::atoll(lower.c_str() + p + 17);
    bool closeAfter = lower.find("\r\nconnection: close") != std::string::npos;
    if (length >= 0) {
      while (buffer_.size() < size_t(length))
        if (!fill()) break;
      a.body = buffer_.substr(0, size_t(length));
      buffer_.erase(0, a.body.size());
    } else {
      while (fill()) {}
      a.body = buffer_;
      closeAfter = true;
    }
    if (closeAfter) {
      a.closed = true;
      drop();
    }
    return a;
  }

 private:
  void connectNow() {
    fd_ = connectTo(port_);
    ASSERT_GE(fd_, 0);
  }
  bool fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
    return true;
  }
  int port_;
  int fd_ = -1;
  std::string buffer_;
};

std::string encode(const std::string& path) {
  std::string out;
  char buf[4];
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class LoopbackLeak : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tw-loopback-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    small_ = (dir_ / "small.jpg").string();
    big_ = (dir_ / "big.mp4").string();
    std::ofstream(small_) << std::string(3000, 's');
    std::ofstream(big_) << std::string(300000, 'b');
    server_ = std::make_unique<LoopbackServer>(LoopbackOptions{kAppOrigin, true});
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    const std::string& base = server_->base();  // http://127.0.0.1:PORT/TOKEN/
    size_t colon = base.find(':', 7);
    port_ = std::atoi(base.c_str() + colon + 1);
    host_ = base.substr(7, base.find('/', 7) - 7);
    prefix_ = base.substr(base.find('/', 7));
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }

  std::string get(const std::string& file, const std::string& extra = "") const {
    return "GET " + prefix_ + "media/" + encode(file) + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + extra + "\r\n";
  }
  std::string readRange(const std::string& body) const { return post("read_range", body); }
  std::string post(const std::string& command, const std::string& body, const std::string& origin = kAppOrigin) const {
    return "POST " + prefix_ + "cmd/" + command + " HTTP/1.1\r\nHost: " + host_ + "\r\n" +
           (origin.empty() ? "" : "Origin: " + origin + "\r\n") +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Waits for the server's side of closed connections to settle, then reads both gauges.
  void expectBounded(int baselineFds, const char* when) {
    int fds = 0, waiting = 0;
    for (int i = 0; i < 100; ++i) {
      fds = openDescriptors();
      waiting = closeWaitOn(port_);
      if (fds <= baselineFds + 20 && waiting == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(fds, baselineFds + 20) << when;
    EXPECT_EQ(waiting, 0) << when;
  }

  fs::path dir_;
  std::string small_, big_, host_, prefix_;
  int port_ = 0;
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(LoopbackLeak, FiftyThousandRequestsKeepDescriptorsBounded) {
  const int baseline = openDescriptors();
  const std::string missing = (dir_ / "gone.mp4").string();
  const std::string goodRange = R"({"path":")" + small_ + R"(","start":0,"len":100})";
  const std::string missingRange = R"({"path":")" + missing + R"(","start":0,"len":100})";
  const std::string badArgs = R"({"path":")" + small_ + R"(","start":-1,"len":100})";

  // Each kind of request with what it must answer: successes, failures and refusals.
  struct Case {
    std::string request;
    int status;
    size_t bodySize;  // 0: not checked
  };
  const std::vector<Case> cases = {
      {get(small_), 200, 3000},
      {get(big_), 200, 300000},
      {get(big_, "Range: bytes=1000-1999\r\n"), 206, 1000},
      {get(big_, "Range: bytes=900000-\r\n"), 416, 0},
      {get(missing), 404, 0},
      {readRange(goodRange), 200, 100},
      {readRange(missingRange), 400, 0},
      {readRange(badArgs), 400, 0},
      {readRange("not json"), 400, 0},
      {"GET /wrong-token/media/x HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403, 0},
  };

  const int kRequests = std::getenv("TW_REQUESTS") ? std::atoi(std::getenv("TW_REQUESTS")) : 50000;
  Client keepAlive(port_);
  for (int i = 0; i < kRequests; ++i) {
    const Case& c = cases[size_t(i) % cases.size()];
    Answer a;
    if (i % 2 == 0) {
      a = keepAlive.send(c.request);
    } else {
      // One connection per request, closed by the client as soon as it has the answer.
      Client once(port_);
      a = once.send(c.request);
    }
    ASSERT_EQ(a.status, c.status) << "request " << i;
    if (c.bodySize) ASSERT_EQ(a.body.size(), c.bodySize) << "request " << i;
    if (i % 5000 == 4999) expectBounded(baseline, ("after " + std::to_string(i + 1) + " requests").c_str());
  }
  keepAlive.drop();
  expectBounded(baseline, "at the end");
}

// The scan comes this way too (the page's workers read it here): the same list and texts as the
// script-message route, for the app's own origin only; other JSON commands stay refused.
TEST_F(LoopbackLeak, ScanFolderAnswersItsListOrItsTextToTheAppOnly) {
  const std::string scanDir = R"({"path":")" + dir_.string() + R"("})";
  Answer a = Client(port_).send(post("scan_folder", scanDir));
  ASSERT_EQ(a.status, 200) << a.body;
  const auto list = tidewick::core::Json::parse(a.body);
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::string> names;
  for (const auto& e : list) {
    names.push_back(e.at("name"));
    EXPECT_EQ(e.at("path"), (dir_ / e.at("name").get<std::string>()).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big.mp4", "small.jpg"}));

  struct Case {
    std::string request;
    int status;
    std::string body;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {post("scan_folder", R"({"path":")" + small_ + R"("})"), 400, "That isn't a folder. Choose or drop a folder of footage."},
      {post("scan_folder", "{}"), 400, "invalid args `path` for command `scan_folder`: command scan_folder missing required key path"},
      {post("scan_folder", scanDir, ""), 403, ""},
      {post("scan_folder", scanDir, "http://127.0.0.1:8000"), 403, ""},
      {post("path_exists", scanDir), 404, ""},
  };
  for (const auto& c : cases) {
    a = Client(port_).send(c.request);
    EXPECT_EQ(a.status, c.status) << c.request;
    if (!c.body.empty()) EXPECT_EQ(a.body, c.body);
  }
}

// Nothing of a connection outlives it. Each of these requests comes on its own connection, as
// the web view's do; the server's memory in use must not grow with their number (libsoup's own
// listener kept every accepted socket object, about 340 bytes a connection, 1 MB here).
TEST_F(LoopbackLeak, ConnectionsLeaveNoMemoryBehind) {
  const std::string goodRange = R"({"path":")" + small_ + R"(","start":0,"len":100})";
  const std::vector<std::pair<std::string, int>> cases = {
      {get(small_), 200},
      {get(big_, "Range: bytes=1000-1999\r\n"), 206},
      {get((dir_ / "gone.jpg").string()), 404},
      {readRange(goodRange), 200},
      {readRange("not json"), 400},
      {"GET /wrong-token/media/x HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403},
  };
  auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const auto& [request, status] = cases[size_t(i) % cases.size()];
      ASSERT_EQ(Client(port_).send(request).status, status) << request;
    }
  };
  run(600);  // threads, caches and pools reach their working size
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const size_t before = inUse();
  run(3000);
  size_t grown = 0;
  for (int i = 0; i < 50; ++i) {  // the server thread lets go of the last connections shortly after
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    grown = inUse() > before ? inUse() - before : 0;
    if (grown < 256 * 1024) break;
  }
  EXPECT_LT(grown, 256u * 1024) << "bytes in use after 3,000 more connections";
}

// Clients that open a connection and leave before a whole request has arrived. (Kept short: a
// client this eager outruns the listener's backlog and waits out SYN retries.)
TEST_F(LoopbackLeak, ConnectionsClosedBeforeARequestAreClosedToo) {
  const int baseline = openDescriptors();
  const std::string partial = "GET " + prefix_ + "media/x HTTP/1.1\r\nHost: ";
  for (int i = 0; i < 100; ++i) {
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    if (i % 2) ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
  expectBounded(baseline, "after 100 abandoned connections");
}

// File answers go out by sendfile on a connection taken from libsoup: each carries exactly the
// file's bytes for its range, and a client that leaves mid-answer (the write then fails with
// EPIPE, whose signal would end the process) costs nothing but its own connection.
TEST_F(LoopbackLeak, FileAnswersCarryTheFilesBytesAndSurviveClientsLeaving) {
  const std::string clip = (dir_ / "clip.mp4").string();
  std::string bytes(20'000'000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);  // position shows
  std::ofstream(clip, std::ios::binary) << bytes;
  struct Case {
    const char* range;
    int status;
    size_t offset, length;
  };
  const std::vector<Case> cases = {
      {"bytes=0-99", 206, 0, 100},
      {"bytes=19999900-", 206, 19'999'900, 100},
      {"bytes=1000-", 206, 1000, 4u << 20},  // at most 4 MiB a part
      {"bytes=-10", 206, 19'999'990, 10},
      {nullptr, 200, 0, 20'000'000},  // no range: the whole file
      {"bytes=20000000-", 416, 0, 0},
  };
  for (const Case& c : cases) {
    const Answer a = Client(port_).send(get(clip, c.range ? std::string("Range: ") + c.range + "\r\n" : ""));
    EXPECT_EQ(a.status, c.status) << (c.range ? c.range : "whole");
    EXPECT_TRUE(a.body == bytes.substr(c.offset, c.length)) << (c.range ? c.range : "whole") << ": " << a.body.size();
  }

  const int baseline = openDescriptors();
  const std::string whole = get(clip);
  for (int i = 0; i < 20; ++i) {
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    ::send(fd, whole.data(), whole.size(), MSG_NOSIGNAL);
    char head[4096];
    ASSERT_GT(::recv(fd, head, sizeof head, 0), 0);
    const linger reset{1, 0};  // close with a reset: the server's next write fails at once
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  expectBounded(baseline, "after 20 clients left mid-answer");
  EXPECT_TRUE(Client(port_).send(get(clip, "Range: bytes=0-99\r\n")).body == bytes.substr(0, 100));
}

}  // namespace
