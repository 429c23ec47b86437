// export_file: folders, replacing targets, links and copies, failures.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>

#include "core/export_file.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;
namespace fs = test::fs;

// lstat describes the name itself, so a symbolic link isn't followed. A failed call is recorded
// without ending the test, and the caller then gets a zeroed struct.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Inode numbers repeat between file systems, so device and inode must both match before two names
// count as one file. A symbolic link to the file has an inode of its own and doesn't pass.
bool sameData(const std::string& a, const std::string& b) {
  const auto sa = statOf(a), sb = statOf(b);
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TEST(ExportFile, LinkOnTheSameFileSystem) {
  TempDir dir;
  test::writeFile(dir / "src/C0001.MP4", "video");
  const std::string dest = dir / "out/2025-06-14 Export/Post 1";  // several missing levels
  const Outcome o = exportFile(dir / "src/C0001.MP4", dest, "01 C0001.MP4", "link");
  ASSERT_EQ(o.value, "linked") << o.error;
  EXPECT_TRUE(sameData(dir / "src/C0001.MP4", dest + "/01 C0001.MP4"));
}

// Linking needs the exact text "link": another case, a trailing space or an empty mode ends in a
// copy.
TEST(ExportFile, OtherModesCopyKeepingBitsAndTime) {
  TempDir dir;
  const std::string src = dir / "src.jpg";
  test::writeFile(src, test::patterned(3 << 20));
  ::chmod(src.c_str(), 0640);
  // Set after the write, which would move the time again. The odd nanoseconds catch a copy that
  // keeps whole seconds only.
  test::setMtime(src, 1'600'000'000, 123'456'789);
  for (const char* mode : {"copy", "Link", "", "link ", "LINK"}) {
    const std::string dest = dir / ("out-" + std::string(mode));
    const Outcome o = exportFile(src, dest, "a.jpg", mode);
    ASSERT_EQ(o.value, "copied") << mode << " " << o.error;
    const std::string target = dest + "/a.jpg";
    EXPECT_FALSE(sameData(src, target));
    EXPECT_EQ(test::readFile(target), test::readFile(src));
    const auto st = statOf(target);
    // 07777 drops the file type and keeps the permission, set-id and sticky bits. Under the common
    // umask 022 a new file gets 0644, so 0640 has to come from the source.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
  }
}

// Nothing is cleared between rounds, so four exports hit one target: a link to an empty place, a
// link over that link, a copy over the link, a copy over the copy. In the second and third the
// target shares its inode with the source, so it must be replaced, not refused and not written
// into: truncating it would empty the source too.
TEST(ExportFile, ExportingTwiceGivesTheSameResult) {
  TempDir dir;
  test::writeFile(dir / "a.mp4", "first");
  for (const char* mode : {"link", "copy"}) {
    ASSERT_TRUE(exportFile(dir / "a.mp4", dir / "out", "a.mp4", mode).ok());
    const Outcome again = exportFile(dir / "a.mp4", dir / "out", "a.mp4", mode);
    EXPECT_EQ(again.value, std::string(mode) == "link" ? "linked" : "copied") << again.error;
    EXPECT_EQ(test::readFile(dir / "out/a.mp4"), "first");
    EXPECT_EQ(test::readFile(dir / "a.mp4"), "first");  // the source never changes
  }
}

// Opening a 0444 file for writing fails for an ordinary user, while removing or renaming over it
// needs rights on the folder. Success therefore rests on replacing the name, unless the tests run
// as root.
TEST(ExportFile, ReadOnlyTargetIsReplaced) {
  TempDir dir;
  test::writeFile(dir / "new.jpg", "new");
  test::writeFile(dir / "out/a.jpg", "old");
  ::chmod((dir / "out/a.jpg").c_str(), 0444);
  const Outcome o = exportFile(dir / "new.jpg", dir / "out", "a.jpg", "copy");
  ASSERT_EQ(o.value, "copied") << o.error;
  EXPECT_EQ(test::readFile(dir / "out/a.jpg"), "new");
}

// One link leads to a real file and the other to nothing. Writing through the first would
// overwrite victim.jpg; writing through the second would create nowhere.jpg.
TEST(ExportFile, LinksAtTheTargetAreReplacedNotFollowed) {
  TempDir dir;
  test::writeFile(dir / "src.jpg", "new");
  test::writeFile(dir / "victim.jpg", "keep me");
  fs::create_directory(dir / "out");
  fs::create_symlink(dir / "victim.jpg", dir / "out/a.jpg");
  fs::create_symlink(dir / "nowhere.jpg", dir / "out/b.jpg");
  ASSERT_EQ(exportFile(dir / "src.jpg", dir / "out", "a.jpg", "copy").value, "copied");
  ASSERT_EQ(exportFile(dir / "src.jpg", dir / "out", "b.jpg", "copy").value, "copied");
  EXPECT_EQ(test::readFile(dir / "victim.jpg"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "nowhere.jpg"));
  EXPECT_FALSE(fs::is_symlink(dir / "out/a.jpg"));
  EXPECT_EQ(test::readFile(dir / "out/b.jpg"), "new");
}

// The target name belongs to a folder with a file in it. Replacing covers files and links, so the
// export has to give up before it removes what's inside.
TEST(ExportFile, FolderAtTheTargetFailsAndStays) {
  TempDir dir;
  test::writeFile(dir / "src.jpg", "x");
  test::writeFile(dir / "out/a.jpg/inside.txt", "keep");
  const Outcome o = exportFile(dir / "src.jpg", dir / "out", "a.jpg", "link");
  EXPECT_EQ(o.error, "Is a directory (os error 21)");
  EXPECT_EQ(test::readFile(dir / "out/a.jpg/inside.txt"), "keep");
}

TEST(ExportFile, MissingSourceFailsWithTheCopyText) {
  TempDir dir;
  for (const char* mode : {"link", "copy"}) {
    const Outcome o = exportFile(dir / "gone.mp4", dir / "out", "a.mp4", mode);
    EXPECT_EQ(o.error, "No such file or directory (os error 2)") << mode;
    EXPECT_FALSE(fs::exists(dir / "out/a.mp4"));
  }
}

TEST(ExportFile, FolderCreationFailure) {
  TempDir dir;
  test::writeFile(dir / "src.jpg", "x");
  test::writeFile(dir / "blocker", "x");
  // Three ways to have no folder: a regular file as the parent (ENOTDIR), a regular file where the
  // folder should be (EEXIST), and an empty path (ENOENT).
  EXPECT_EQ(exportFile(dir / "src.jpg", dir / "blocker/sub", "a.jpg", "copy").error, "Not a directory (os error 20)");
  EXPECT_EQ(exportFile(dir / "src.jpg", dir / "blocker", "a.jpg", "copy").error, "File exists (os error 17)");
  EXPECT_EQ(exportFile(dir / "src.jpg", "", "a.jpg", "copy").error, "No such file or directory (os error 2)");
}

TEST(ExportFile, SourceIsAFolder) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // Linux refuses a hard link to a folder with EPERM, so the expected text shows that the link
  // call's own error isn't the one returned.
  EXPECT_EQ(exportFile(dir / "folder", dir / "out", "a", "link").error, "Is a directory (os error 21)");
}

TEST(ExportFile, NamesThatLeaveTheFolderAreRefusedUntouched) {
  TempDir dir;
  test::writeFile(dir / "src.jpg", "x");
  test::writeFile(dir / "outside.jpg", "keep");
  // "../outside.jpg" would reach the file next to out. The last name needs its length given, since
  // a plain literal would stop at the NUL; a system call would stop there too and see just "a".
  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../outside.jpg"),
                                  std::string("a/b.jpg"), std::string("/etc/passwd"), std::string("a\0b", 3)}) {
    const Outcome o = exportFile(dir / "src.jpg", dir / "out", name, "copy");
    ASSERT_EQ(o.kind, Outcome::Kind::Error) << name;
    EXPECT_NE(o.error.find("a file name must not be empty"), std::string::npos) << o.error;
  }
  EXPECT_FALSE(fs::exists(dir / "out"));  // nothing touched, not even the folder
  EXPECT_EQ(test::readFile(dir / "outside.jpg"), "keep");
  // Dots inside a name are fine.
  EXPECT_EQ(exportFile(dir / "src.jpg", dir / "out", "..a.jpg", "copy").value, "copied");
}

// Source and target are one path here. Clearing the target first would destroy the sole copy, so
// the refusal has to come before that step.
TEST(ExportFile, NeverDeletesTheSourceItself) {
  TempDir dir;
  test::writeFile(dir / "Trip/C0001.MP4", "original");
  for (const char* mode : {"link", "copy"}) {
    const Outcome o = exportFile(dir / "Trip/C0001.MP4", dir / "Trip", "C0001.MP4", mode);
    EXPECT_EQ(o.kind, Outcome::Kind::Error) << mode;
    EXPECT_EQ(test::readFile(dir / "Trip/C0001.MP4"), "original");
  }
  // Also when reached by another spelling of the folder, or through a link.
  EXPECT_FALSE(exportFile(dir / "Trip/C0001.MP4", dir / "Trip/./", "C0001.MP4", "copy").ok());
  // The source is now a link that resolves to the target. The path texts differ, so comparing
  // strings would miss it; the files behind them have to be compared.
  fs::create_symlink(dir / "Trip/C0001.MP4", dir / "link.MP4");
  EXPECT_FALSE(exportFile(dir / "link.MP4", dir / "Trip", "C0001.MP4", "link").ok());
  EXPECT_EQ(test::readFile(dir / "Trip/C0001.MP4"), "original");
}

TEST(ExportFile, LinkAcrossFileSystemsFallsBackToCopy) {
  struct stat shm {}, build {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(TIDEWICK_TEST_TMP, &build) != 0 || shm.st_dev == build.st_dev)
    GTEST_SKIP() << "no second file system here (/dev/shm shares the build folder's)";
  TempDir other("/dev/shm"), dir;
  test::writeFile(other / "clip.mp4", "frames");
  const Outcome o = exportFile(other / "clip.mp4", dir / "out", "clip.mp4", "link");
  ASSERT_EQ(o.value, "copied") << o.error;
  EXPECT_EQ(test::readFile(dir / "out/clip.mp4"), "frames");
}


// A 1 MiB tmpfs over a fresh folder, unmounted again at the end; `ok` is false (with the
// system's reason in `why`) where the machine refuses the mount, as it does without root.
struct SmallDisk {
  // The destructor body runs before the members are destroyed, so the tmpfs is unmounted before
  // this folder goes.
  TempDir dir;
  bool ok = false;
  std::string why;
  SmallDisk() {
    if (::mount("tmpfs", dir.str().c_str(), "tmpfs", 0, "size=1m") == 0) ok = true;
    else why = std::strerror(errno);
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
    if (ok) ::umount2(dir.str().c_str(), MNT_DETACH);
  }
  std::string operator/(const std::string& rel) const { return dir / rel; }
};

TEST(ExportFile, FullDiskStopsWithTheSystemTextAndLeavesNoPartialFile) {
  SmallDisk disk;
  if (!disk.ok) GTEST_SKIP() << "can't mount a small tmpfs here (" << disk.why << "), so no real full disk";
  TempDir dir;
  // The disk holds 1,048,576 bytes: small takes 204,800, and big with 3,145,728 wouldn't fit even
  // on an empty one.
  const std::string small = test::patterned(200 << 10), big = test::patterned(3 << 20);
  test::writeFile(dir / "small.jpg", small);
  test::writeFile(dir / "big.mp4", big);
  test::setMtime(dir / "big.mp4", 1'600'000'000, 0);
  ASSERT_EQ(exportFile(dir / "small.jpg", disk / "Post 01", "01_small.jpg", "copy").value, "copied");
  for (const char* mode : {"copy", "link"}) {  // a link can't cross file systems, so both copy
    // An earlier export's file at the target goes first; the failed copy must not stand in for it.
    test::writeFile(disk / "Post 01/02_big.mp4", "earlier");
    const Outcome o = exportFile(dir / "big.mp4", disk / "Post 01", "02_big.mp4", mode);
    EXPECT_EQ(o.error, "No space left on device (os error 28)") << mode;
    EXPECT_FALSE(fs::exists(disk / "Post 01/02_big.mp4")) << mode;
  }
  EXPECT_EQ(test::readFile(disk / "Post 01/01_small.jpg"), small);  // what was written stays
  EXPECT_EQ(test::readFile(dir / "big.mp4"), big);
  EXPECT_EQ(statOf(dir / "big.mp4").st_mtim.tv_sec, 1'600'000'000);
  // With room again, the same file goes through.
  fs::remove(disk / "Post 01/01_small.jpg");
  // 614,400 bytes go in only if the failed copies gave their space back.
  const std::string fits = test::patterned(600 << 10);
  test::writeFile(dir / "fits.mp4", fits);
  ASSERT_EQ(exportFile(dir / "fits.mp4", disk / "Post 01", "02_big.mp4", "copy").value, "copied");
  EXPECT_EQ(test::readFile(disk / "Post 01/02_big.mp4"), fits);
}

// Where no disk can be filled, a file-size limit cuts the copy off part-way just as well.
TEST(ExportFile, CopyCutOffByAFileSizeLimitLeavesNoPartialFile) {
  TempDir dir;
  test::writeFile(dir / "big.mp4", test::patterned(3 << 20));
  Outcome o;
  {
    // The cap is 1,048,576 bytes, a third of the source, which is why the source is written before
    // it starts.
    test::FileSizeLimit cap(1 << 20);
    ASSERT_TRUE(cap.ok());
    o = exportFile(dir / "big.mp4", dir / "out", "big.mp4", "copy");
  }
  EXPECT_EQ(o.error, "File too large (os error 27)");
  EXPECT_FALSE(fs::exists(dir / "out/big.mp4"));
  EXPECT_EQ(fs::file_size(dir / "big.mp4"), 3u << 20);
}

}  // namespace
}  // namespace tidewick::core
