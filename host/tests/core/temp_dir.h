// A real folder for one test, removed afterwards, plus small file helpers.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tidewick::test {

namespace fs = std::filesystem;

#ifdef _WIN32
// A fresh folder under the system's temporary folder, with "/" between its names as the page's
// tests write them (the system takes either separator).
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    for (;;) {
      const fs::path p = fs::temp_directory_path() / ("tw-" + std::to_string(random()));
      if (fs::create_directory(p)) {
        path_ = p.string();
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& str() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};
#else

// Caps the size of files this process writes, standing in for a disk that fills: with SIGXFSZ
// ignored, a write past the cap fails with "File too large". The old limit returns at scope end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &was_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = was_;
    cap.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit was_ {};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
};

#endif  // _WIN32

#ifndef _WIN32
class TempDir {
 public:
  // Under `base` when given (to choose the file system), else the build folder.
  explicit TempDir(const std::string& base = "") {
    const fs::path root = base.empty() ? fs::path(TIDEWICK_TEST_TMP) : fs::path(base);
    fs::create_directories(root);
    std::string pattern = (root / "tw-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Make everything deletable again before removing it.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& str() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};
#endif

inline void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of `size` bytes without writing them (sparse).
inline void makeSized(const std::string& path, std::uint64_t size) {
  writeFile(path, "");
  fs::resize_file(path, size);
}

// Bytes whose value tells their position, so a wrong offset shows.
inline std::string patterned(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

#ifndef _WIN32
inline void setMtime(const std::string& path, long long seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed");
}

#endif

}  // namespace tidewick::test
