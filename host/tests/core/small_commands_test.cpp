// path_exists, make_dir, write_text and test_log on real folders.
#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/small_commands.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Links are followed, so the answer depends on what a link leads to. The dangling one exists as an
// entry but still counts as missing.
TEST(PathExists, OnlyFoldersCount) {
  TempDir dir;
  test::writeFile(dir / "file.txt", "x");
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "file.txt", dir / "link-to-file");
  fs::create_symlink(dir / "gone", dir / "dangling");

  // The path with the NUL is 6 bytes long. Cut off at the NUL it would be "/tmp" and wrongly give
  // true.
  const std::pair<std::string, bool> cases[] = {
      {dir / "folder", true},
      {dir / "folder/", true},
      {dir / "link-to-folder", true},
      {dir / "file.txt", false},
      {dir / "link-to-file", false},
      {dir / "dangling", false},
      {dir / "missing", false},
      {"", false},
      {std::string("/tmp\0x", 6), false},
      {dir / "file.txt/below", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(pathExists(path), expected) << path;
}

TEST(MakeDir, CreatesEveryMissingLevel) {
  TempDir dir;
  const std::string deep = dir / "a/b/c";
  // Success carries a JSON null as its value, with nothing for the caller to read from it.
  EXPECT_EQ(makeDir(deep).value, nullptr);
  EXPECT_TRUE(fs::is_directory(deep));

  test::writeFile(dir / "a/b/c/keep.txt", "keep");
  EXPECT_TRUE(makeDir(deep).ok());  // existing: fine and untouched
  EXPECT_EQ(test::readFile(dir / "a/b/c/keep.txt"), "keep");
}

TEST(MakeDir, AFileInTheWayFails) {
  TempDir dir;
  test::writeFile(dir / "plain", "x");
  // A folder that already exists is a success, but a file of that name is not. One level further
  // down, the same file gives a different error because it cannot be passed through.
  EXPECT_EQ(makeDir(dir / "plain").error, "File exists (os error 17)");
  EXPECT_EQ(makeDir(dir / "plain/below").error, "Not a directory (os error 20)");
  EXPECT_EQ(makeDir("").error, "No such file or directory (os error 2)");
  // A system call would stop at the NUL and create a folder "a" in the working directory, so the
  // whole path is refused.
  EXPECT_EQ(makeDir(std::string("a\0b", 3)).error, "Invalid argument (os error 22)");
}

TEST(WriteText, CreatesParentsAndReplacesContent) {
  TempDir dir;
  const std::string file = dir / "Exports/Plan/posting-plan.csv";
  // The first text is longer than the second, so a write that did not drop the old content would
  // leave its tail after "short".
  ASSERT_EQ(writeText(file, "first,line\r\nsecond line that is longer\n").value, nullptr);
  ASSERT_TRUE(writeText(file, "short").ok());
  EXPECT_EQ(test::readFile(file), "short");

  const std::string text = "Blåbær, Tromsø 🌅\r\n\"quoted\"";
  ASSERT_TRUE(writeText(file, text).ok());
  EXPECT_EQ(test::readFile(file), text);  // bytes as given: no BOM, line ends kept

  ASSERT_TRUE(writeText(file, "").ok());
  EXPECT_EQ(fs::file_size(file), 0u);

  // The length is given because a plain literal would end at the NUL. Unlike in a path, a NUL in
  // the text is written like any other byte.
  const std::string withNul("a\0b", 3);
  ASSERT_TRUE(writeText(dir / "nul.txt", withNul).ok());
  EXPECT_EQ(test::readFile(dir / "nul.txt"), withNul);
}

TEST(WriteText, FailuresGiveTheSystemText) {
  TempDir dir;
  test::writeFile(dir / "plain", "x");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(writeText(dir / "plain/sub/f.csv", "x").error, "Not a directory (os error 20)");
  EXPECT_EQ(writeText(dir / "folder", "x").error, "Is a directory (os error 21)");
  EXPECT_EQ(writeText("", "x").error, "No such file or directory (os error 2)");
  // The failed attempt to create a folder below this file has left its content alone.
  EXPECT_EQ(test::readFile(dir / "plain"), "x");
}

TEST(WriteText, AWriteCutOffLeavesNoPartialFile) {
  // A file-size limit stands in for a disk that fills while the spreadsheet is written.
  TempDir dir;
  // The outcomes are declared outside the block so that they can be checked after the limit's
  // scope has ended.
  Outcome o, small;
  {
    // The limit is 1 MiB and the text 3 MiB, so the write fails partway and the file begun must be
    // removed. The small file is written under the same limit, which shows that the failure does
    // not affect the next write.
    test::FileSizeLimit cap(1 << 20);
    ASSERT_TRUE(cap.ok());
    o = writeText(dir / "plan.csv", std::string(3 << 20, 'x'));
    small = writeText(dir / "small.csv", "fits");
  }
  EXPECT_EQ(o.error, "File too large (os error 27)");
  EXPECT_FALSE(fs::exists(dir / "plan.csv"));
  EXPECT_TRUE(small.ok());
  EXPECT_EQ(test::readFile(dir / "small.csv"), "fits");
}

TEST(TestLog, AcceptsAnyTextAndWritesNothing) {
  TempDir dir;
  // An empty message and one outside ASCII are accepted like any other, each with a null value.
  for (const char* msg : {"", "hello", "ünïcødé"}) EXPECT_EQ(invoke("test_log", {{"msg", msg}}).value, nullptr);
  EXPECT_TRUE(fs::is_empty(dir.str()));
}

}  // namespace
}  // namespace tidewick::core
