// The one place that knows the operating system: path separator, name conversion,
// error texts and the few file services the commands need: os_posix.cpp and os_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewick::core::os {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
// Paths as the system takes them: UTF-16, absolute ones with the long-path prefix.
using NativePath = std::wstring;
using Handle = void*;
#else
inline constexpr char kSeparator = '/';
// Paths as the system takes them: bytes.
using NativePath = std::string;
using Handle = int;
#endif

// True for the characters that separate names in a path given as text ("/" and "\\" on Windows).
bool isSeparator(char c);

// Where the last separator of a text path is, npos when it has none.
std::size_t lastSeparator(std::string_view text);

// How much of a text path is its root ("/", "C:\\", "\\\\server\\share\\"); its names follow.
std::size_t rootLength(std::string_view text);

// The text form of a folder path the caller gave, ready for a name to be added: the given
// text with one separator at its end (its native form may differ: prefixed, made absolute).
std::string folderText(const std::string& given, const NativePath& native);

// "{system description} (os error {code})".
std::string errorText(int code);

// Text from the page to a system path. Fails (with an error code) for text the system
// cannot take as a path, such as one holding a NUL character. An absolute path whose names
// came from toText with invalid sequences replaced leads back to the entries they came from.
std::optional<NativePath> toNative(std::string_view text, int& error);

// One name inside a folder (no path of its own) as the system takes it.
std::optional<NativePath> nameToNative(std::string_view name, int& error);

// A system name or path as UTF-8 text, every invalid sequence (an unpaired surrogate on
// Windows) replaced by U+FFFD.
std::string toText(std::string_view native);
#ifdef _WIN32
std::string toText(const NativePath& native);
#endif

// Joins a name to a folder path without doubling a separator that already ends it.
NativePath join(const NativePath& folder, const NativePath& name);

// True when `name` is one plain name inside a folder: not empty, "." or "..", and without a
// separator or a NUL character.
bool isPlainFileName(std::string_view name);

// True when `path` names a folder, following links.
bool isFolder(const NativePath& path);

// Creates `path` and every missing folder above it; existing folders are fine. 0 or an error code.
int makeDirAll(const NativePath& path);

// Everything before the last component ("" when there is none).
NativePath parentOf(const NativePath& path);

// Creates or empties the file and writes `bytes`. 0 or an error code.
int writeFile(const NativePath& path, std::string_view bytes);

// A file opened for reading, others still free to read, write and delete it.
class ReadFile {
 public:
  // Folders are refused with the system's "is a directory" code.
  static std::unique_ptr<ReadFile> open(const NativePath& path, int& error);
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // The length from the file's metadata, nothing when it cannot be read.
  std::optional<std::uint64_t> size() const;
  // Sets the position counted from the start. 0 or an error code.
  int seek(std::uint64_t position);
  // Reads up to `count` bytes at the position: bytes read (0 at the end) or -1 with `error` set.
  std::int64_t read(std::uint8_t* into, std::size_t count, int& error);

 private:
  explicit ReadFile(Handle handle) : handle_(handle) {}
  Handle handle_;
  std::uint64_t position_ = 0;
};

// One entry of a folder listing.
enum class EntryKind { File, Folder, Link, Other, Unknown };

// Length and last-write time of an entry, taken without following links.
struct EntryInfo {
  EntryKind kind = EntryKind::Unknown;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;     // since 1970-01-01 UTC, negative before
  std::uint32_t nanoseconds = 0;
};

struct ListedEntry {
  using Kind = EntryKind;
  NativePath name;  // as the system gives it
  Kind kind = Kind::Unknown;
  // Systems whose listings carry length and time (Windows) give them here, saving a query.
  std::optional<EntryInfo> info;
};

// An open folder for the walk: lists once, examines and opens its entries by name.
class Folder {
 public:
  // The starting folder, reached through links if need be; nullptr when it cannot be opened.
  static std::unique_ptr<Folder> openTop(const NativePath& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The entries in the order the file system gives them; false when the listing fails.
  bool list(std::vector<ListedEntry>& entries) const;
  // A sub-folder, never through a link; nullptr when it cannot be opened.
  std::unique_ptr<Folder> openChild(const NativePath& name) const;
  std::optional<EntryInfo> examine(const NativePath& name) const;

 private:
#ifdef _WIN32
  explicit Folder(NativePath path) : path_(std::move(path)) {}
  NativePath path_;
#else
  explicit Folder(int handle) : handle_(handle) {}
  int handle_;
#endif
};

// True when the file `a` leads to (following links) is the very entry `b` names, as opposed
// to another name for the same data.
bool sameEntry(const NativePath& a, const NativePath& b);

// True when something is at `path`, a link (even a broken one) included.
bool entryExists(const NativePath& path);

// Deletes the file (or link) at `path`, read-only ones too. 0 or an error code.
int removeFile(const NativePath& path);

// Hard link at `target` to the file `source` names (following a link at `source`). 0 or a code.
int hardLink(const NativePath& source, const NativePath& target);

// A clone at `target` (a new file sharing the source's data until either is written, so an edit
// of one never reaches the other), keeping the permission bits and the modification time.
// Fails where the file system can't clone, or across file systems. Nothing may be at `target`.
// 0 or a code.
int cloneFile(const NativePath& source, const NativePath& target);

// Whole-file copy that keeps the permission bits and the modification time. 0 or a code.
int copyFile(const NativePath& source, const NativePath& target);

}  // namespace tidewick::core::os
