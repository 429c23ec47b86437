// Windows side of the seam: UTF-16 paths with the long-path prefix, error texts from the system.
#include "core/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "core/utf8.h"

namespace tidewick::core::os {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::size_t kMaxPath = 32767;                    // the system's limit, prefix included

// Converts, closes and keeps the last error for the caller.
int lastError() { return static_cast<int>(::GetLastError()); }

class Owned {
 public:
  explicit Owned(HANDLE h) : h_(h) {}
  ~Owned() {
    if (ok()) ::CloseHandle(h_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool isWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Root length of a native path, prefix included: "\\?\C:\", "\\?\UNC\server\share\", "C:\".
std::size_t nativeRootLength(const NativePath& p) {
  std::size_t at = 0;
  bool unc = false;
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    at = 8;
    unc = true;
  } else if (p.rfind(L"\\\\?\\", 0) == 0 || p.rfind(L"\\\\.\\", 0) == 0) {
    at = 4;
  } else if (p.size() >= 2 && isWideSeparator(p[0]) && isWideSeparator(p[1])) {
    at = 2;
    unc = true;
  }
  if (unc) {
    for (int part = 0; part < 2; ++part) {  // server, share
      while (at < p.size() && !isWideSeparator(p[at])) ++at;
      if (at < p.size()) ++at;
    }
    return at;
  }
  if (p.size() >= at + 2 && p[at + 1] == L':') {
    at += 2;
    if (at < p.size() && isWideSeparator(p[at])) ++at;
    return at;
  }
  if (at == 0 && !p.empty() && isWideSeparator(p[0])) return 1;
  return at;
}

std::wstring widen(std::string_view text, int& error) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) {
    error = lastError();
    return {};
  }
  std::wstring out(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), out.data(), n);
  return out;
}

// The absolute form with the long-path prefix, so names past 260 characters still work.
std::optional<NativePath> prefixed(const std::wstring& wide, int& error) {
  if (wide.empty()) return NativePath();  // the system answers for an empty path itself
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) {
    error = lastError();
    return std::nullopt;
  }
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) {
    error = got == 0 ? lastError() : ERROR_FILENAME_EXCED_RANGE;
    return std::nullopt;
  }
  full.resize(got);
  // Devices ("\\.\COM1", "NUL") stay as the system resolved them.
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;
  NativePath out;
  if (full.rfind(L"\\\\", 0) == 0)
    out = L"\\\\?\\UNC\\" + full.substr(2);
  else
    out = L"\\\\?\\" + full;
  if (out.size() >= kMaxPath) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return std::nullopt;
  }
  return out;
}

bool exists(const NativePath& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The entry of `folder` whose text form is `text`, found by listing the folder.
std::optional<NativePath> entryByText(const NativePath& folder, std::string_view text) {
  WIN32_FIND_DATAW data;
  const NativePath pattern = join(folder, L"*");
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<NativePath> found;
  do {
    if (toText(NativePath(data.cFileName)) == text) {
      found = NativePath(data.cFileName);
      break;
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return found;
}

// A name holding an unpaired surrogate reaches the page with U+FFFD in its place; such a
// component is found again by its text form. Paths naming something as they stand are kept.
NativePath withReplacedNamesFound(const NativePath& path, std::string_view text) {
  if (text.find(kReplacement) == std::string_view::npos || exists(path)) return path;
  const std::size_t root = nativeRootLength(path);
  NativePath out = path.substr(0, root);
  std::size_t at = root;
  while (at < path.size()) {
    std::size_t end = path.find(L'\\', at);
    if (end == NativePath::npos) end = path.size();
    const NativePath name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    NativePath next = join(out, name);
    const std::string nameText = toText(name);
    if (nameText.find(kReplacement) != std::string::npos && !exists(next)) {
      if (const auto real = entryByText(out, nameText)) next = join(out, *real);
    }
    out = std::move(next);
  }
  return out;
}

std::int64_t fileTimeTo100ns(const FILETIME& t) {
  return static_cast<std::int64_t>((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

constexpr std::int64_t kUnixEpoch = 116'444'736'000'000'000;  // 1970-01-01 in 100-ns units since 1601

void setTime(EntryInfo& info, const FILETIME& t) {
  const std::int64_t since = fileTimeTo100ns(t) - kUnixEpoch;
  std::int64_t seconds = since / 10'000'000;
  std::int64_t rest = since % 10'000'000;
  if (rest < 0) {
    rest += 10'000'000;
    --seconds;
  }
  info.seconds = seconds;
  info.nanoseconds = static_cast<std::uint32_t>(rest * 100);
}

// Symbolic links and junctions are links; other reparse points (cloud placeholders, dedup) are
// what their attributes say.
EntryKind kindOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT))
    return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

// Opens for attributes only: `follow` false opens a link itself.
HANDLE openForQuery(const NativePath& path, bool follow, DWORD access = FILE_READ_ATTRIBUTES) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr);
}

// Writes all of `bytes`; 0 or an error code.
int writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &wrote, nullptr)) return lastError();
    bytes.remove_prefix(wrote);
  }
  return 0;
}

}  // namespace

std::string errorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  std::string out = text.empty() ? "Unknown error " + std::to_string(code) : toText(text);
  return out + " (os error " + std::to_string(code) + ")";
}

std::optional<NativePath> toNative(std::string_view text, int& error) {
  if (text.find('\0') != std::string_view::npos) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  int code = 0;
  const std::wstring wide = widen(text, code);
  if (code != 0) {
    error = code;
    return std::nullopt;
  }
  if (wide.size() >= kMaxPath) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return std::nullopt;
  }
  auto path = prefixed(wide, error);
  if (!path) return std::nullopt;
  return withReplacedNamesFound(*path, text);
}

std::optional<NativePath> nameToNative(std::string_view name, int& error) {
  if (name.find('\0') != std::string_view::npos) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  int code = 0;
  NativePath wide = widen(name, code);
  if (code != 0) {
    error = code;
    return std::nullopt;
  }
  return wide;
}

std::string toText(std::string_view native) { return lossyUtf8(native); }

std::string toText(const NativePath& native) {
  // Every unpaired surrogate becomes U+FFFD; everything else converts as it is.
  std::string out;
  out.reserve(native.size());
  auto put = [&](std::uint32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < native.size(); ++i) {
    const std::uint32_t c = native[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < native.size() && native[i + 1] >= 0xDC00 && native[i + 1] <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(native[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t lastSeparator(std::string_view text) { return text.find_last_of("\\/"); }

std::size_t rootLength(std::string_view text) {
  std::wstring wide(text.begin(), text.end());  // only ASCII matters for the root
  return std::min(nativeRootLength(wide), text.size());
}

std::string folderText(const std::string& given, const NativePath&) {
  if (!given.empty() && isSeparator(given.back())) return given;
  return given + kSeparator;
}

NativePath join(const NativePath& folder, const NativePath& name) {
  NativePath out = folder;
  if (!out.empty() && !isWideSeparator(out.back())) out += L'\\';
  out.append(name);
  return out;
}

bool isPlainFileName(std::string_view name) {
  // ":" would name a stream of another file rather than a file.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

bool isFolder(const NativePath& path) {
  if (path.empty()) return false;
  Owned h(openForQuery(path, true));
  BY_HANDLE_FILE_INFORMATION info;
  return h.ok() && ::GetFileInformationByHandle(h.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

NativePath parentOf(const NativePath& path) {
  const std::size_t root = nativeRootLength(path);
  std::size_t end = path.size();
  while (end > root && isWideSeparator(path[end - 1])) --end;
  if (end <= root) return {};
  std::size_t cut = end;
  while (cut > root && !isWideSeparator(path[cut - 1])) --cut;
  if (cut <= root) return root == 0 ? NativePath() : path.substr(0, root);
  std::size_t keep = cut - 1;
  while (keep > root && isWideSeparator(path[keep - 1])) --keep;
  return path.substr(0, std::max(keep, root));
}

int makeDirAll(const NativePath& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
  int code = lastError();
  if (code == ERROR_PATH_NOT_FOUND) {
    const NativePath parent = parentOf(path);
    if (!parent.empty() && parent != path) {
      if (const int up = makeDirAll(parent); up != 0) return up;
      if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
      code = lastError();
    }
  }
  // Already there (perhaps just made by someone else) is fine when it is a folder.
  if (isFolder(path)) return 0;
  return code;
}

int writeFile(const NativePath& path, std::string_view bytes) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  int code = writeAll(h, bytes);
  if (code != 0) {
    // A file cut short (a full disk) must not pass for the whole: this very file goes again.
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  if (!::CloseHandle(h) && code == 0) code = lastError();
  return code;
}

std::unique_ptr<ReadFile> ReadFile::open(const NativePath& path, int& error) {
  // A folder fails here with the system's own code (access denied), as it does for any program.
  HANDLE h = ::CreateFileW(path.empty() ? L"" : path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = lastError();
    return nullptr;
  }
  return std::unique_ptr<ReadFile>(new ReadFile(h));
}

ReadFile::~ReadFile() { ::CloseHandle(handle_); }

std::optional<std::uint64_t> ReadFile::size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

int ReadFile::seek(std::uint64_t position) {
  // The system checks the position (one past the largest signed offset is refused).
  LARGE_INTEGER to, at;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!::SetFilePointerEx(handle_, to, &at, FILE_BEGIN)) return lastError();
  position_ = position;
  return 0;
}

std::int64_t ReadFile::read(std::uint8_t* into, std::size_t count, int& error) {
  // A positioned read: the handle's own pointer is not relied on.
  OVERLAPPED at{};
  at.Offset = DWORD(position_);
  at.OffsetHigh = DWORD(position_ >> 32);
  DWORD got = 0;
  const DWORD chunk = DWORD(std::min<std::size_t>(count, 1u << 30));
  if (!::ReadFile(handle_, into, chunk, &got, &at)) {
    const int code = lastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    error = code;
    return -1;
  }
  position_ += got;
  return got;
}

std::unique_ptr<Folder> Folder::openTop(const NativePath& path) {
  if (!isFolder(path)) return nullptr;
  return std::unique_ptr<Folder>(new Folder(path));
}

Folder::~Folder() = default;

bool Folder::list(std::vector<ListedEntry>& entries) const {
  WIN32_FIND_DATAW data;
  const NativePath pattern = join(path_, L"*");
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root
  do {
    const wchar_t* n = data.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    ListedEntry e;
    e.name = n;
    EntryInfo info;
    info.kind = kindOf(data.dwFileAttributes, data.dwReserved0);
    info.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    setTime(info, data.ftLastWriteTime);
    e.kind = info.kind;
    e.info = info;
    entries.push_back(std::move(e));
  } while (::FindNextFileW(find, &data));
  // A listing that breaks off keeps what it read; the walk goes on with that.
  ::FindClose(find);
  return true;
}

std::unique_ptr<Folder> Folder::openChild(const NativePath& name) const {
  const NativePath child = join(path_, name);
  const DWORD attributes = ::GetFileAttributesW(child.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return nullptr;  // never through a link
  return std::unique_ptr<Folder>(new Folder(child));
}

std::optional<EntryInfo> Folder::examine(const NativePath& name) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  const NativePath child = join(path_, name);
  if (!::GetFileAttributesExW(child.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  DWORD tag = 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileExW(child.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
      tag = found.dwReserved0;
      ::FindClose(find);
    }
  }
  EntryInfo info;
  info.kind = kindOf(data.dwFileAttributes, tag);
  info.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  setTime(info, data.ftLastWriteTime);
  return info;
}

bool sameEntry(const NativePath& a, const NativePath& b) {
  Owned ha(openForQuery(a, true)), hb(openForQuery(b, false));
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!ha.ok() || !hb.ok() || !::GetFileInformationByHandle(ha.get(), &ia) ||
      !::GetFileInformationByHandle(hb.get(), &ib))
    return false;
  if (ia.dwVolumeSerialNumber != ib.dwVolumeSerialNumber || ia.nFileIndexHigh != ib.nFileIndexHigh ||
      ia.nFileIndexLow != ib.nFileIndexLow)
    return false;
  // One name for the data: the same entry. Several names: compare the names the system resolves.
  if (ia.nNumberOfLinks <= 1) return true;
  auto finalName = [](HANDLE h) {
    std::wstring name(1024, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    if (n >= name.size()) {
      name.resize(n + 1);
      n = ::GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    }
    name.resize(n < name.size() ? n : 0);
    return name;
  };
  const std::wstring na = finalName(ha.get()), nb = finalName(hb.get());
  return !na.empty() && ::CompareStringOrdinal(na.c_str(), int(na.size()), nb.c_str(), int(nb.size()), TRUE) ==
                            CSTR_EQUAL;
}

bool entryExists(const NativePath& path) { return !path.empty() && exists(path); }

int removeFile(const NativePath& path) {
  if (::DeleteFileW(path.c_str())) return 0;
  const int code = lastError();
  if (code != ERROR_ACCESS_DENIED) return code;
  // Read-only: delete through a handle with the attribute ignored and the name released at once.
  // Never opened as a folder (no backup semantics), so a folder stays as it is.
  Owned h(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) return code;
  FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                              0x10 /* ignore read-only */};
  // FileDispositionInfoEx (21); mingw names it only for a newer _WIN32_WINNT form than ours.
  constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  if (::SetFileInformationByHandle(h.get(), kDispositionEx, &ex, sizeof ex)) return 0;
  // Systems without the extended flags: clear the attribute, then mark the file for deletion.
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return code;
  basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic)) return code;
  FILE_DISPOSITION_INFO gone{TRUE};
  if (::SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone)) return 0;
  return code;
}

int hardLink(const NativePath& source, const NativePath& target) {
  if (::CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return 0;
  return lastError();
}

int cloneFile(const NativePath&, const NativePath&) {
  // Not tried here yet (ReFS can, through FSCTL_DUPLICATE_EXTENTS_TO_FILE): link mode links.
  return ERROR_NOT_SUPPORTED;
}

int copyFile(const NativePath& source, const NativePath& target) {
  // The system's whole-file copy: data, attributes and last-write time.
  if (::CopyFileExW(source.c_str(), target.c_str(), nullptr, nullptr, nullptr, 0)) return 0;
  return lastError();
}

}  // namespace tidewick::core::os
