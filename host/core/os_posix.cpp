// POSIX side of the seam (Linux now).
#include "core/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/utf8.h"

namespace tidewick::core::os {
namespace {

int retryingOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void closeKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Writes all of `size` bytes; 0 or an error code.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

ListedEntry::Kind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return ListedEntry::Kind::File;
  if (S_ISDIR(mode)) return ListedEntry::Kind::Folder;
  if (S_ISLNK(mode)) return ListedEntry::Kind::Link;
  return ListedEntry::Kind::Other;
}

}  // namespace

std::string errorText(int code) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The entry of `folder` whose text form is `text`, when the folder can be listed and has one.
std::optional<NativePath> entryByText(const NativePath& folder, std::string_view text) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<NativePath> found;
  while (const dirent* d = ::readdir(dir)) {
    if (lossyUtf8(d->d_name) == text) {
      found = NativePath(d->d_name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// A name that is not valid UTF-8 reaches the page with U+FFFD in place of its odd bytes, so
// the path the page sends back names no file. Each such component is looked up in its folder
// by its text form instead. Paths that name something as they stand are taken as they stand.
NativePath withReplacedNamesFound(std::string_view text) {
  NativePath path(text);
  if (path.empty() || path[0] != kSeparator || text.find(kReplacement) == std::string_view::npos) return path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return path;
  NativePath out(1, kSeparator);
  std::size_t at = 1;
  while (at < text.size()) {
    std::size_t end = text.find(kSeparator, at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    NativePath next = join(out, NativePath(name));
    if (name.find(kReplacement) != std::string_view::npos && ::lstat(next.c_str(), &st) != 0) {
      if (const auto real = entryByText(out, name)) next = join(out, *real);
    }
    out = std::move(next);
  }
  if (text.back() == kSeparator && out.back() != kSeparator) out += kSeparator;
  return out;
}

}  // namespace

std::optional<NativePath> toNative(std::string_view text, int& error) {
  if (text.find('\0') != std::string_view::npos) {
    error = EINVAL;
    return std::nullopt;
  }
  return withReplacedNamesFound(text);
}

std::string toText(std::string_view native) { return lossyUtf8(native); }

std::optional<NativePath> nameToNative(std::string_view name, int& error) { return toNative(name, error); }

bool isSeparator(char c) { return c == kSeparator; }

std::size_t lastSeparator(std::string_view text) { return text.rfind(kSeparator); }

std::size_t rootLength(std::string_view) { return 0; }

std::string folderText(const std::string&, const NativePath& native) { return toText(join(native, "")); }

NativePath join(const NativePath& folder, const NativePath& name) {
  NativePath out = folder;
  if (!out.empty() && out.back() != kSeparator) out += kSeparator;
  out.append(name);
  return out;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find(kSeparator) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isFolder(const NativePath& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

NativePath parentOf(const NativePath& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == kSeparator) --end;
  if (end == 0) return {};
  const std::size_t cut = path.rfind(kSeparator, end - 1);
  if (cut == NativePath::npos) return {};
  std::size_t keep = cut;
  while (keep > 0 && path[keep - 1] == kSeparator) --keep;
  return keep == 0 ? path.substr(0, 1) : path.substr(0, keep);
}

int makeDirAll(const NativePath& path) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int code = errno;
  if (code == ENOENT) {
    const NativePath parent = parentOf(path);
    if (!parent.empty() && parent != path) {
      if (const int up = makeDirAll(parent); up != 0) return up;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      code = errno;
    }
  }
  // Already there (perhaps just made by someone else) is fine when it is a folder.
  if (isFolder(path)) return 0;
  return code;
}

// Closes a file just written at `path`. When writing it failed (`code`) or closing does, a file
// cut short (a full disk, say) must not pass for the whole: it is taken away again, but only the
// file this write made, never whatever has taken its name since. Gives the first failure.
static int closeOrRemove(int fd, const NativePath& path, int code) {
  struct stat written {};
  const bool haveWritten = ::fstat(fd, &written) == 0;
  if (::close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
  if (code != 0) {
    struct stat there {};
    if (haveWritten && ::lstat(path.c_str(), &there) == 0 && there.st_dev == written.st_dev &&
        there.st_ino == written.st_ino)
      ::unlink(path.c_str());
  }
  return code;
}

int writeFile(const NativePath& path, std::string_view bytes) {
  const int fd = retryingOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return errno;
  return closeOrRemove(fd, path, writeAll(fd, bytes.data(), bytes.size()));
}

std::unique_ptr<ReadFile> ReadFile::open(const NativePath& path, int& error) {
  const int fd = retryingOpen(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = EISDIR;
    return nullptr;
  }
  return std::unique_ptr<ReadFile>(new ReadFile(fd));
}

ReadFile::~ReadFile() { ::close(handle_); }

std::optional<std::uint64_t> ReadFile::size() const {
  struct stat st;
  if (::fstat(handle_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

int ReadFile::seek(std::uint64_t position) {
  // Positions past the largest signed offset are refused by the system as invalid.
  if (::lseek(handle_, static_cast<off_t>(position), SEEK_SET) < 0) return errno;
  return 0;
}

std::int64_t ReadFile::read(std::uint8_t* into, std::size_t count, int& error) {
  for (;;) {
    const ssize_t n = ::read(handle_, into, count);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

std::unique_ptr<Folder> Folder::openTop(const NativePath& path) {
  const int fd = retryingOpen(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Folder>(new Folder(fd));
}

Folder::~Folder() { ::close(handle_); }

bool Folder::list(std::vector<ListedEntry>& entries) const {
  // The listing gets its own handle so this one stays usable for the entries.
  const int copy = ::openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) break;
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    ListedEntry e;
    e.name = n;
    switch (d->d_type) {
      case DT_REG: e.kind = ListedEntry::Kind::File; break;
      case DT_DIR: e.kind = ListedEntry::Kind::Folder; break;
      case DT_LNK: e.kind = ListedEntry::Kind::Link; break;
      case DT_UNKNOWN: e.kind = ListedEntry::Kind::Unknown; break;
      default: e.kind = ListedEntry::Kind::Other; break;
    }
    entries.push_back(std::move(e));
  }
  // A listing that breaks off keeps what it read; the walk goes on with that.
  ::closedir(dir);
  return true;
}

std::unique_ptr<Folder> Folder::openChild(const NativePath& name) const {
  int fd;
  do {
    fd = ::openat(handle_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Folder>(new Folder(fd));
}

std::optional<EntryInfo> Folder::examine(const NativePath& name) const {
  struct stat st;
  if (::fstatat(handle_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  EntryInfo info;
  info.kind = kindOfMode(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.seconds = st.st_mtim.tv_sec;
  info.nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return info;
}

bool sameEntry(const NativePath& a, const NativePath& b) {
  // `a` is followed (a link to the file counts as the file), `b` is taken as it stands.
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
  // One name for the data: it is the same entry. Several names: compare folder and name.
  if (sa.st_nlink <= 1) return true;
  struct stat pa, pb;
  const NativePath parentA = parentOf(a), parentB = parentOf(b);
  if (::stat(parentA.empty() ? "." : parentA.c_str(), &pa) != 0 ||
      ::stat(parentB.empty() ? "." : parentB.c_str(), &pb) != 0)
    return false;
  const auto lastName = [](const NativePath& p) {
    std::size_t end = p.size();
    while (end > 0 && p[end - 1] == kSeparator) --end;
    const std::size_t cut = p.rfind(kSeparator, end == 0 ? 0 : end - 1);
    return p.substr(cut == NativePath::npos ? 0 : cut + 1, end - (cut == NativePath::npos ? 0 : cut + 1));
  };
  return pa.st_dev == pb.st_dev && pa.st_ino == pb.st_ino && lastName(a) == lastName(b);
}

bool entryExists(const NativePath& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int removeFile(const NativePath& path) {
  // Read-only files go too: on POSIX only the folder's permissions matter.
  if (::unlink(path.c_str()) == 0) return 0;
  return errno;
}

int hardLink(const NativePath& source, const NativePath& target) {
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

namespace {

// The source of a copy or clone, opened for reading; folders are refused. 0 or an error code.
int openSource(const NativePath& source, int& fd, struct stat& st) {
  fd = retryingOpen(source.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  int code = 0;
  if (::fstat(fd, &st) != 0) code = errno;
  else if (S_ISDIR(st.st_mode)) code = EISDIR;
  if (code != 0) ::close(fd);
  return code;
}

// The source's permission bits and times on the new file, as a whole-file copy keeps them.
int keepBitsAndTime(int out, const struct stat& st) {
  if (::fchmod(out, st.st_mode & 07777) != 0) return errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) return errno;
  return 0;
}

// True for the file systems that are known to have no clones, where an attempt would only make
// an empty file and take it away again (which costs a hard link's time over again on ext4).
bool neverClones(const NativePath& folder) {
  struct statfs info {};
  if (::statfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  constexpr unsigned long kNtfs = 0x5346544e;  // ntfs3 and ntfs-3g's kernel name
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfs:
    case FUSE_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

int cloneFile(const NativePath& source, const NativePath& target) {
  if (neverClones(parentOf(target))) return EOPNOTSUPP;
  int in = -1;
  struct stat st {};
  if (const int code = openSource(source, in, st); code != 0) return code;
  // A name of its own: nothing left at the target is ever written through.
  const int out = retryingOpen(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 07777);
  if (out < 0) {
    closeKeepingErrno(in);
    return errno;
  }
  int code = ::ioctl(out, FICLONE, in) == 0 ? 0 : errno;
  if (code == 0) code = keepBitsAndTime(out, st);
  ::close(in);
  return closeOrRemove(out, target, code);
}

int copyFile(const NativePath& source, const NativePath& target) {
  int in = -1;
  struct stat st {};
  if (const int code = openSource(source, in, st); code != 0) return code;
  // Never write through a link left at the target.
  const int out = retryingOpen(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, st.st_mode & 07777);
  if (out < 0) {
    closeKeepingErrno(in);
    return errno;
  }

  int code = 0;
  bool plainCopy = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
      plainCopy = true;
    } else {
      code = errno;
    }
    break;
  }
  if (plainCopy) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        code = errno;
        break;
      }
      if (n == 0) break;
      if ((code = writeAll(out, buffer.data(), static_cast<std::size_t>(n))) != 0) break;
    }
  }
  if (code == 0) code = keepBitsAndTime(out, st);
  ::close(in);
  return closeOrRemove(out, target, code);
}

}  // namespace tidewick::core::os
