// The commands on Windows file systems: long paths, sharing, links, read-only targets, listings
// and the system's own error texts (compared with what FormatMessageW says, which differs
// between Windows and wine).
#include <gtest/gtest.h>
#include <windows.h>

#include "core/commands.h"
#include "core/export_file.h"
#include "core/os.h"
#include "core/read_range.h"
#include "core/scan.h"
#include "core/small_commands.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;
namespace fs = test::fs;

// The system's sentence for a code, as a program on this system would show it.
std::string systemText(DWORD code) {
  wchar_t buffer[1024];
  // No arguments are passed, so IGNORE_INSERTS leaves placeholders such as %1 as they are. If the
  // call fails, n is 0 and the result is just " (os error N)" with no sentence before it.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             1024, nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  // UTF-8 needs at most three bytes per UTF-16 unit, so the 1024 units above take at most 3072
  // bytes here.
  char out[4096];
  const int m = ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), out, sizeof out, nullptr, nullptr);
  return std::string(out, std::size_t(m)) + " (os error " + std::to_string(code) + ")";
}

std::wstring wide(const std::string& s) { return fs::path(s).wstring(); }

// Built from the whole range of bytes, so a zero byte in the data doesn't cut the string short.
std::string bytesOf(const Outcome& o) { return std::string(o.bytes.begin(), o.bytes.end()); }

// A folder whose full path is well past the old 260-character limit.
std::string longFolder(const TempDir& dir) {
  std::string path = dir.str();
  // Each round adds 41 characters: a backslash and one letter 40 times. A 60-character start is at
  // 388 after eight rounds and stops at 429 after nine. Each added name stays below the
  // 255-character limit for a single component, so just the total is long. Nothing is created on
  // disk here.
  for (int i = 0; path.size() < 400; ++i) path += "\\" + std::string(40, char('a' + i));
  return path;
}

TEST(WindowsTexts, FailuresSpeakTheSystemsWords) {
  TempDir dir;
  test::writeFile(dir / "f", "abc");
  struct Case {
    std::string path;
    DWORD code;
  };
  // The explicit length 3 keeps the zero byte inside the fourth path, which a plain literal would
  // cut to "a". The 40000 characters exceed the 32767 that Windows can take for a path at all.
  const Case cases[] = {
      {dir / "missing", ERROR_FILE_NOT_FOUND},
      {dir / "nowhere/x.mp4", ERROR_PATH_NOT_FOUND},
      {dir.str(), ERROR_ACCESS_DENIED},  // a folder can't be opened as a file
      {std::string("a\0b", 3), ERROR_INVALID_NAME},
      {std::string(40000, 'x'), ERROR_FILENAME_EXCED_RANGE},
      {"C:\\bad\xff.mp4", ERROR_NO_UNICODE_TRANSLATION},  // not UTF-8, so no UTF-16 either
  };
  for (const auto& c : cases) {
    // A length of 0 leaves nothing to read, yet the path's error must still come back instead of
    // an empty success.
    for (std::uint64_t len : {0ull, 10ull}) {
      const Outcome o = readRange(c.path, 0, len);
      // The path is cut to 80 characters so that the 40000-character case doesn't flood a failure
      // message.
      ASSERT_EQ(o.kind, Outcome::Kind::Error) << c.path.substr(0, 80);
      EXPECT_EQ(o.error, systemText(c.code)) << c.path.substr(0, 80);
    }
  }
  // The name is taken by a file, so this must not pass as a folder that is already there.
  EXPECT_EQ(makeDir(dir / "f").error, systemText(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(writeText(dir.str(), "x").error, systemText(ERROR_ACCESS_DENIED));
  // A name longer than any file system takes.
  const Outcome tooLong = writeText(dir / std::string(300, 'n'), "x");
  ASSERT_FALSE(tooLong.ok());
  EXPECT_NE(tooLong.error.find(" (os error "), std::string::npos);
  // The code isn't fixed here, so it is taken from the message itself: after the last space comes
  // "123)", for example, and stoul stops at the bracket. The sentence must then be the system's
  // own for that number.
  EXPECT_EQ(tooLong.error, systemText(std::stoul(tooLong.error.substr(tooLong.error.rfind(' ') + 1))));
}

TEST(WindowsPaths, LongPathsWorkThroughEveryCommand) {
  TempDir dir;
  const std::string deep = longFolder(dir);
  // The second makeDir runs just when the first has failed, to fetch its error text. None of the
  // levels that longFolder named exist yet, so one call has to create them all.
  ASSERT_TRUE(makeDir(deep).ok()) << makeDir(deep).error;
  EXPECT_TRUE(pathExists(deep));
  // The folder "sub" doesn't exist at this point; writeText has to create it.
  ASSERT_TRUE(writeText(deep + "\\sub\\plan.csv", "a,b\r\n").ok());
  const std::string clip = deep + "\\sub\\C0001.MP4";
  ASSERT_TRUE(writeText(clip, "0123456789").ok());
  EXPECT_EQ(bytesOf(readRange(clip, 2, 3)), "234");

  const Outcome scan = scanFolder(deep);
  ASSERT_TRUE(scan.ok());
  // One entry, although two files were written: plan.csv is not footage and is left out. The clip
  // is found one level down.
  ASSERT_EQ(scan.value.size(), 1u);
  EXPECT_EQ(scan.value[0]["path"], clip);
  EXPECT_EQ(scan.value[0]["size"], 10);

  const Outcome copied = exportFile(clip, deep + "\\out\\post 1", "001.MP4", "copy");
  ASSERT_TRUE(copied.ok()) << copied.error;
  // Asking for 100 bytes of a 10-byte file gives the 10 there are, not an error.
  EXPECT_EQ(bytesOf(readRange(deep + "\\out\\post 1\\001.MP4", 0, 100)), "0123456789");
}

TEST(WindowsPaths, ForwardSlashesAndDotsAreTheSystemsToResolve) {
  TempDir dir;
  test::writeFile(dir / "a/b.jpg", "xy");
  std::string mixed = dir.str();
  for (char& c : mixed)
    if (c == '\\') c = '/';
  EXPECT_EQ(bytesOf(readRange(mixed + "/a/./../a/b.jpg", 0, 2)), "xy");
  // pathExists answers for folders: the file one line further down and the empty path both give
  // false.
  EXPECT_TRUE(pathExists(mixed + "/a/"));
  EXPECT_FALSE(pathExists(mixed + "/a/b.jpg"));
  EXPECT_FALSE(pathExists(""));
}

TEST(WindowsFiles, ReadsLeaveOthersFreeToWriteAndDelete) {
  TempDir dir;
  const std::string file = dir / "clip.mov";
  test::writeFile(file, "before");
  int error = 0;
  const auto native = os::toNative(file, error);
  ASSERT_TRUE(native);
  // This handle stays open until the end of the test; the write and the delete below must succeed
  // beside it.
  auto open = os::ReadFile::open(*native, error);
  ASSERT_TRUE(open) << error;

  // Windows checks sharing both ways: the reader must have allowed writing when it opened, and
  // this call must allow the reading already going on. Without either, it fails with a sharing
  // violation.
  HANDLE writer = ::CreateFileW(wide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD wrote = 0;
  ASSERT_TRUE(::WriteFile(writer, "AFTER!", 6, &wrote, nullptr));
  ::CloseHandle(writer);

  // Positioned reads see the new bytes from wherever they start.
  std::uint8_t got[8] = {};
  // The new text has the same six bytes in length as "before". From offset 3 there are three left,
  // so the 8-byte buffer is filled with "ER!" and the read returns 3.
  ASSERT_EQ(open->seek(3), 0);
  EXPECT_EQ(open->read(got, sizeof got, error), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "ER!");
  EXPECT_EQ(open->size(), 6u);
  // Deleting a file that is still open works if the open handle shares delete access, so this
  // fails if the reader drops that flag.
  EXPECT_TRUE(::DeleteFileW(wide(file).c_str())) << ::GetLastError();
}

TEST(WindowsExport, LinksCopiesAndWhatIsInTheWay) {
  TempDir dir;
  const std::string src = dir / "src/C0001.MP4";
  test::writeFile(src, "footage");
  // A last-write time the copy must keep.
  {
    HANDLE h = ::CreateFileW(wide(src).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME t{0x12345678, 0x01D00000};
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &t));
    ::CloseHandle(h);
  }

  const Outcome linked = exportFile(src, dir / "out/Post 1", "001.MP4", "link");
  ASSERT_EQ(linked.value, "linked") << linked.error;
  test::writeFile(src, "changed");  // one file, two names
  EXPECT_EQ(test::readFile(dir / "out/Post 1/001.MP4"), "changed");

  // A read-only file from an earlier export is replaced.
  ::SetFileAttributesW(wide(dir / "out/Post 1/001.MP4").c_str(), FILE_ATTRIBUTE_READONLY);
  // The target is still a second name for the source here. The copy must replace that name rather
  // than write through it; the later write of "again" to the source shows that the two are
  // separate.
  const Outcome copied = exportFile(src, dir / "out/Post 1", "001.MP4", "copy");
  ASSERT_EQ(copied.value, "copied") << copied.error;
  EXPECT_EQ(test::readFile(dir / "out/Post 1/001.MP4"), "changed");
  WIN32_FILE_ATTRIBUTE_DATA a, b;
  ASSERT_TRUE(::GetFileAttributesExW(wide(src).c_str(), GetFileExInfoStandard, &a));
  ASSERT_TRUE(::GetFileAttributesExW(wide(dir / "out/Post 1/001.MP4").c_str(), GetFileExInfoStandard, &b));
  // Compared as raw FILETIME values, so the times must agree to the last 100 ns unit.
  EXPECT_EQ(::CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0);
  test::writeFile(src, "again");
  EXPECT_EQ(test::readFile(dir / "out/Post 1/001.MP4"), "changed");  // a copy, not a link

  // The mode is matched exactly: "Link" with a capital and the empty string both fall back to
  // copying. From the second round on, m.MP4 already exists and is replaced.
  for (const char* mode : {"copy", "Link", ""})
    EXPECT_EQ(exportFile(src, dir / "out", "m.MP4", mode).value, "copied") << mode;

  // A folder at the target stays, and the system says why.
  fs::create_directories(dir / "out/blocker/inside");
  EXPECT_EQ(exportFile(src, dir / "out", "blocker", "copy").error, systemText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory(dir / "out/blocker/inside"));
  // A missing source: the copy's message, in either mode.
  for (const char* mode : {"link", "copy"})
    EXPECT_EQ(exportFile(dir / "gone.MP4", dir / "out", "g.MP4", mode).error, systemText(ERROR_FILE_NOT_FOUND));
  // Names that would leave the folder.
  for (const char* name : {"..", "a\\b", "a/b", "a:b"}) EXPECT_FALSE(exportFile(src, dir / "out", name, "copy").ok());
}

TEST(WindowsScan, PathsKeepTheGivenFormAndTimesComeFromTheListing) {
  TempDir dir;
  const std::string top = dir / "Trip";
  test::writeFile(top + "/Day 2/C0042.MP4", "12345");
  test::writeFile(top + "/old.JPG", "x");
  test::writeFile(top + "/.hidden/a.mp4", "x");
  test::writeFile(top + "/notes.txt", "x");
  {
    HANDLE h = ::CreateFileW(wide(top + "/Day 2/C0042.MP4").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    // 2021-03-04 05:06:07.891 UTC plus 2345 units of 100 ns, which are cut off.
    ULARGE_INTEGER t;
    // The first number is the count of 100 ns units from 1601, where FILETIME starts, to 1970. The
    // second is milliseconds since 1970, at 10,000 units each. The extra 2345 units are 0.2345 ms,
    // so the scan must report ...891 and not a fraction.
    t.QuadPart = 116'444'736'000'000'000ull + 1'614'834'367'891ull * 10'000 + 2345;
    FILETIME ft{t.LowPart, t.HighPart};
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
    ::CloseHandle(h);
    h = ::CreateFileW(wide(top + "/old.JPG").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The high half is below 0x019DB1DE, the high half of 1970 in this scale. The time would be
    // negative in milliseconds since 1970, and the scan must give 0 instead.
    FILETIME before1970{0, 0x01000000};  // 1601 plus a little
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &before1970));
    ::CloseHandle(h);
  }
  for (const std::string& given : {top, top + "\\", top + "/"}) {
    const Outcome scan = scanFolder(given);
    ASSERT_TRUE(scan.ok()) << given;
    ASSERT_EQ(scan.value.size(), 2u) << scan.value.dump();
    std::map<std::string, Json> byName;
    // Keyed by name so that the checks don't depend on the order of the listing.
    for (const auto& e : scan.value) byName[e["name"].get<std::string>()] = e;
    // A path that ends in a separator has no filename part and keeps the one it was given, even a
    // forward slash; otherwise a backslash is added. So "Trip/" leads to "Trip/Day 2\C0042.MP4".
    const std::string base = test::fs::path(given).has_filename() ? given + "\\" : given;
    const Json& clip = byName["C0042.MP4"];
    EXPECT_EQ(clip["path"], base + "Day 2\\C0042.MP4");
    // Unlike path, rel begins with the scanned folder's own name and has forward slashes in all
    // three forms.
    EXPECT_EQ(clip["rel"], "Trip/Day 2/C0042.MP4");
    EXPECT_EQ(clip["size"], 5);
    EXPECT_EQ(clip["mtime"], 1'614'834'367'891.0);
    EXPECT_EQ(byName["old.JPG"]["mtime"], 0.0);
  }
  EXPECT_EQ(scanFolder(top + "/old.JPG").error, kNotAFolder);

  // Drive and share roots have no folder name of their own and get "Footage". A trailing separator
  // is ignored, so "D:\Trips\Norway\" still gives "Norway".
  const std::pair<const char*, const char*> names[] = {{"E:\\", "Footage"}, {"E:", "Footage"},
                                                      {"D:/Trip", "Trip"},  {"D:\\Trips\\Norway\\", "Norway"},
                                                      {"\\\\nas\\share\\", "Footage"}, {"\\\\nas\\share\\x", "x"}};
  for (const auto& [path, name] : names) EXPECT_EQ(folderName(path), name) << path;
}

TEST(WindowsScan, LinksBelowTheFolderAreNotFollowed) {
  TempDir dir;
  test::writeFile(dir / "elsewhere/far.mp4", "x");
  test::writeFile(dir / "top/near.mp4", "x");
  if (!::CreateSymbolicLinkW(wide(dir / "top\\linked").c_str(), wide(dir.str() + "\\elsewhere").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      ::GetFileAttributesW(wide(dir / "top\\linked").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here (wine reports success but makes none)";
  EXPECT_TRUE(pathExists(dir / "top/linked"));  // followed for the folder test
  const Outcome scan = scanFolder(dir / "top");
  ASSERT_TRUE(scan.ok());
  // Following the link would also bring in far.mp4 and make this two.
  ASSERT_EQ(scan.value.size(), 1u) << scan.value.dump();
  EXPECT_EQ(scan.value[0]["name"], "near.mp4");
  // The starting folder itself may be a link.
  const Outcome through = scanFolder(dir / "top/linked");
  ASSERT_EQ(through.value.size(), 1u);
  EXPECT_EQ(through.value[0]["name"], "far.mp4");
}

TEST(WindowsScan, NamesThatAreNotValidUnicodeStillLeadBackToTheirFiles) {
  TempDir dir;
  const std::wstring odd = wide(dir.str()) + L"\\clip\xD800.mp4";
  HANDLE h = ::CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this file system takes no unpaired surrogates";
  DWORD wrote = 0;
  ::WriteFile(h, "odd", 3, &wrote, nullptr);
  ::CloseHandle(h);
  const Outcome scan = scanFolder(dir.str());
  ASSERT_EQ(scan.value.size(), 1u);
  const std::string path = scan.value[0]["path"];
  // The three bytes are U+FFFD, the replacement character, so the shown name has lost the original
  // unit. The path must not lose it: the read below finds the file through the path alone.
  EXPECT_EQ(scan.value[0]["name"], "clip\xEF\xBF\xBD.mp4");
  EXPECT_EQ(bytesOf(readRange(path, 0, 10)), "odd");
}

}  // namespace
}  // namespace tidewick::core
